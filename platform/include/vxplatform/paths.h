#pragma once
// File paths compared as the file system here compares them: '\' and '/' are one separator,
// and letter case counts (A.png and a.png name two files).

namespace vxplatform {

// Whether path begins with prefix.
bool pathStartsWith(const wchar_t* path, const wchar_t* prefix);
// Whether a and b are the same path text.
bool samePath(const wchar_t* a, const wchar_t* b);

}  // namespace vxplatform
