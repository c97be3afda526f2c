#pragma once
// Text helpers of the platform layer. Wide text holds one code point per wchar_t here;
// UTF-16 is what crosses a process or is stored.

#include <string>

namespace vxplatform {

std::wstring utf8ToWide(const std::string& text);
std::string wideToUtf8(const std::wstring& text);
std::u16string wideToUtf16(const std::wstring& text);
// An unpaired surrogate is kept as it is (wide text here holds any 32-bit value).
std::wstring utf16ToWide(const std::u16string& text);

}  // namespace vxplatform
