#pragma once

// The framework's exported classes and functions (the library builds with hidden visibility).
#define VXCOMMON_EXPORT __attribute__((visibility("default")))

// printf-style checking of a member or free function's format argument.
#define VX_PRINTF_FORMAT(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))
