#pragma once
// The fixed-size integer names of the archive code.

#include <cstdint>

typedef std::int32_t Int32;
typedef std::uint32_t UInt32;
typedef std::int64_t Int64;
typedef std::uint64_t UInt64;
