#pragma once
// The calling thread's execution state (keeping the display and the system awake).

#include "win/types.h"

typedef DWORD EXECUTION_STATE;

#define ES_SYSTEM_REQUIRED ((EXECUTION_STATE)0x00000001)
#define ES_DISPLAY_REQUIRED ((EXECUTION_STATE)0x00000002)
#define ES_USER_PRESENT ((EXECUTION_STATE)0x00000004)
#define ES_AWAYMODE_REQUIRED ((EXECUTION_STATE)0x00000040)
#define ES_CONTINUOUS ((EXECUTION_STATE)0x80000000)

// With ES_CONTINUOUS the flags stay in force for the thread until the next continuous call or
// the thread's end. Returns the previous state, 0 for flags it does not know.
EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags);
