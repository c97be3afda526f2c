#pragma once

#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <string>

// TinyXML steps over a whole UTF-8 sequence once it sees its lead byte, without looking for the end of the text:
// a text that ends inside a sequence is read past its end. Texts are parsed from a copy that ends in enough zero
// bytes for the longest step.
// Line ends as TinyXML's own file loading turns them: CR LF and a lone CR become LF.
inline std::string xmlLineEnds(const char* data, size_t size) {
  std::string text;
  text.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != '\r') {
      text += data[i];
      continue;
    }
    text += '\n';
    if (i + 1 < size && data[i + 1] == '\n') ++i;
  }
  return text;
}

// Deepest element nesting a parsed document may have. TinyXML parses each level of elements with a call of its
// own: a document nested far deeper (a damaged file) would overflow the stack and takes time and memory that
// grow much faster than its size.
constexpr size_t kMaxXmlDepth = 256;

namespace xmltext {

// Where the text from `at` on first holds `end`; the end of the text when it does not.
inline size_t skipPast(const char* text, size_t length, size_t at, const char* end) {
  const size_t n = std::strlen(end);
  for (size_t i = at; i + n <= length; ++i) {
    if (std::memcmp(text + i, end, n) == 0) return i + n;
  }
  return length;
}

inline bool startsWith(const char* text, size_t length, size_t at, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return at + n <= length && std::memcmp(text + at, prefix, n) == 0;
}

}  // namespace xmltext

// The deepest element nesting of the text, read the way TinyXML tells its nodes apart, in one pass: comments
// and CDATA sections hold no elements, declarations and other "<?" and "<!" nodes end at the first '>', a tag
// ends at the first '>' outside a quoted attribute value, "/>" closes its own tag. Stops counting once `limit`
// is passed.
inline size_t xmlDepth(const char* text, size_t length, size_t limit) {
  using namespace xmltext;
  size_t depth = 0;
  size_t deepest = 0;
  size_t i = 0;
  while (i < length && deepest <= limit) {
    if (text[i] != '<') {
      ++i;
      continue;
    }
    if (startsWith(text, length, i, "<!--")) {
      i = skipPast(text, length, i + 4, "-->");
    } else if (startsWith(text, length, i, "<![CDATA[")) {
      i = skipPast(text, length, i + 9, "]]>");
    } else if (startsWith(text, length, i, "<?") || startsWith(text, length, i, "<!")) {
      i = skipPast(text, length, i + 2, ">");
    } else if (startsWith(text, length, i, "</")) {
      if (depth > 0) --depth;
      i = skipPast(text, length, i + 2, ">");
    } else {
      char quote = 0;
      size_t j = i + 1;
      for (; j < length; ++j) {
        const char c = text[j];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      const bool selfClosed = j < length && text[j - 1] == '/';
      if (!selfClosed) deepest = std::max(deepest, ++depth);
      i = j + 1;
    }
  }
  return deepest;
}

inline const char* parseXmlText(TiXmlDocument& doc, const char* text, size_t length) {
  if (xmlDepth(text, length, kMaxXmlDepth) > kMaxXmlDepth) {
    // Read as a document that does not parse: the callers' handling of a damaged file applies.
    doc.SetError(TiXmlBase::TIXML_ERROR_PARSING_ELEMENT, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
    return nullptr;
  }
  std::string padded(text, length);
  padded.append(8, '\0');
  return doc.Parse(padded.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
}

inline const char* parseXmlText(TiXmlDocument& doc, const char* text) {
  return parseXmlText(doc, text, std::strlen(text));
}
