#include "win/oleauto.h"

#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <limits>

namespace {

// The byte count stands in the 32 bits before the text; the block starts 8 bytes before it so
// that the text stays aligned for any character type.
constexpr std::size_t kPrefix = 8;

std::uint32_t& byteCount(BSTR text) {
  return *reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(text) - sizeof(std::uint32_t));
}

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  if (length > (std::numeric_limits<std::uint32_t>::max() - kPrefix) / sizeof(OLECHAR) - 1) return nullptr;
  const std::size_t bytes = static_cast<std::size_t>(length) * sizeof(OLECHAR);
  char* block = static_cast<char*>(std::calloc(1, kPrefix + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  BSTR result = reinterpret_cast<BSTR>(block + kPrefix);
  byteCount(result) = static_cast<std::uint32_t>(bytes);
  if (text) std::wmemcpy(result, text, length);
  return result;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(std::wcslen(text)));
}

void SysFreeString(BSTR text) {
  if (text) std::free(reinterpret_cast<char*>(text) - kPrefix);
}

UINT SysStringByteLen(BSTR text) { return text ? byteCount(text) : 0; }

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }
