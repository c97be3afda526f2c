#pragma once
// Conversions of members of the host's JSON texts. A member of the wrong kind throws the JSON
// library's type error, which ends the read of the whole text.

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

namespace VXABR {

// A floating number truncated toward zero into T, clamped to T's range (NaN gives 0).
template <class T>
T truncatedToRange(double value) {
  if (std::isnan(value)) return 0;
  const double whole = std::trunc(value);
  if (whole <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  // The limit rounds up to a power of two here, so everything below it fits.
  if (whole >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(whole);
}

// A JSON number as T: an integer cut to T's bits, a floating number truncated toward zero and
// clamped to T's range; with acceptBool a boolean too (true is 1). Any other kind throws.
template <class T>
T jsonNumber(const nlohmann::json& value, bool acceptBool) {
  switch (value.type()) {
    case nlohmann::json::value_t::number_integer:
      return static_cast<T>(value.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return static_cast<T>(value.get<uint64_t>());
    case nlohmann::json::value_t::number_float:
      return truncatedToRange<T>(value.get<double>());
    case nlohmann::json::value_t::boolean:
      if (acceptBool) return value.get<bool>() ? 1 : 0;
      break;
    default:
      break;
  }
  throw nlohmann::json::type_error::create(302, std::string("type must be number, but is ") + value.type_name(),
                                           &value);
}

// The member of object named key, or null when value is not an object or has no such member.
inline const nlohmann::json* jsonMember(const nlohmann::json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// Reads member key of value into out when it is present: a number (or boolean) as T.
template <class T>
void readJsonNumber(const nlohmann::json& value, const char* key, T& out, bool acceptBool) {
  if (const nlohmann::json* member = jsonMember(value, key)) out = jsonNumber<T>(*member, acceptBool);
}

// Reads member key of value into out when it is present: it must be a JSON string.
inline void readJsonString(const nlohmann::json& value, const char* key, std::string& out) {
  if (const nlohmann::json* member = jsonMember(value, key)) out = member->get<std::string>();
}

// Parses a JSON text of the host strictly, every byte of it. The parser takes a NUL byte for the
// end of its input and would ignore what follows, so a text holding one is a syntax error here.
inline nlohmann::json parseJsonText(const std::string& text) {
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) {
    throw nlohmann::json::parse_error::create(101, nul + 1, "syntax error while parsing value - NUL byte inside the text",
                                              nullptr);
  }
  return nlohmann::json::parse(text);
}

// A decimal text as the C function atoi reads it (leading blanks, a sign, the digits up to the
// first other character, 0 without digits), clamped to the signed 32-bit range.
int32_t decimalTextToInt32(const std::string& text);

}  // namespace VXABR
