/*
 * Joins the arguments after the program name with single spaces and passes them to WinMain.
 */
#include <string>

#include "win/winmain.h"

int main(int argc, char** argv) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  const int kShowDefault = 10;
  return WinMain(nullptr, nullptr, &commandLine[0], kShowDefault);
}
