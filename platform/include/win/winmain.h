#pragma once

#include "win/types.h"

#ifndef WINAPI
#define WINAPI
#endif

// The entry point of a GUI program. The layer's main() (library vxWinMain) calls it with the text
// that follows the program's name: the arguments joined by single blanks, so one argument arrives
// exactly as it was given, quotes included.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);
