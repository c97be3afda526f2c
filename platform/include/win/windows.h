#pragma once
// Everything of the platform layer that product code reaches as <windows.h>.

#include "win/types.h"
#include "win/error.h"
#include "win/strconv.h"
#include "win/kernel.h"
#include "win/fileapi.h"
#include "win/shell.h"
#include "win/registry.h"
#include "win/process.h"
#include "win/synch.h"
#include "win/namedobjects.h"
#include "win/session.h"
#include "win/shellapi.h"
#include "win/libloader.h"
#include "win/version.h"
