#pragma once
// Property ids of archive items.

#include "Common/MyTypes.h"
#include "win/propidl.h"

enum {
  kpidNoProperty = 0,
  kpidMainSubfile,
  kpidHandlerItemIndex,
  kpidPath,
  kpidName,
  kpidExtension,
  kpidIsDir,
  kpidSize,
  kpidPackSize,
  kpidAttrib,
  kpidCTime,
  kpidATime,
  kpidMTime
};

// Properties of the archive as a whole (GetArchiveProperty).
constexpr PROPID kpidErrorFlags = 71;
constexpr PROPID kpidWarningFlags = 72;

// Bits of kpidErrorFlags.
constexpr UInt32 kpv_ErrorFlags_IsNotArc = 1u << 0;
constexpr UInt32 kpv_ErrorFlags_HeadersError = 1u << 1;
constexpr UInt32 kpv_ErrorFlags_UnexpectedEnd = 1u << 5;
constexpr UInt32 kpv_ErrorFlags_UnsupportedMethod = 1u << 7;
constexpr UInt32 kpv_ErrorFlags_DataError = 1u << 9;
constexpr UInt32 kpv_ErrorFlags_CrcError = 1u << 10;
