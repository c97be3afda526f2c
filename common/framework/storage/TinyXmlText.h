#pragma once

#include <tinyxml.h>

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

inline const char* parseXmlText(TiXmlDocument& doc, const char* text, size_t length) {
  std::string padded(text, length);
  padded.append(8, '\0');
  return doc.Parse(padded.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
}

inline const char* parseXmlText(TiXmlDocument& doc, const char* text) {
  return parseXmlText(doc, text, std::strlen(text));
}
