#include "vxplatform/paths.h"

namespace {

wchar_t folded(wchar_t c) { return c == L'\\' ? L'/' : c; }

// Walks both texts while they agree; returns the places where they stop.
void skipCommon(const wchar_t*& a, const wchar_t*& b) {
  while (*a && *b && folded(*a) == folded(*b)) {
    ++a;
    ++b;
  }
}

}  // namespace

namespace vxplatform {

bool pathStartsWith(const wchar_t* path, const wchar_t* prefix) {
  if (!path || !prefix) return false;
  skipCommon(path, prefix);
  return *prefix == L'\0';
}

bool samePath(const wchar_t* a, const wchar_t* b) {
  if (!a || !b) return false;
  skipCommon(a, b);
  return *a == L'\0' && *b == L'\0';
}

}  // namespace vxplatform
