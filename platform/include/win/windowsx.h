#pragma once
// Message parameter helpers.

#include "win/types.h"

// The signed x and y of a point packed into a message's LPARAM (screen coordinates may be negative).
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))
