#pragma once

#if defined(VXCOMMON_STATIC)
#  define VXCOMMON_EXPORT
#elif defined(VXCOMMON_LIBRARY)
#  define VXCOMMON_EXPORT __attribute__((visibility("default")))
#else
#  define VXCOMMON_EXPORT __attribute__((visibility("default")))
#endif

// printf-style checking of a member or free function's format argument.
#define VX_PRINTF_FORMAT(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))
