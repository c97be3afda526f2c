#pragma once

#include <tinyxml.h>

#include <string>
#include <vector>

#include "atl/cstringt.h"
#include "framework/vxCommonGlobal.h"
#include "win/strconv.h"

// Splits an element path ("packet/app", "packet\app") into its components.
// A leading separator, two separators in a row or a component that starts with a
// backslash make the path malformed; a separator at the very end is allowed.
template <typename T>
class KPathParser {
 public:
  explicit KPathParser(const T* path) {
    if (!path) return;
    const T* p = path;
    while (*p) {
      const T* start = p;
      while (*p && *p != T('/') && *p != T('\\')) ++p;
      if (p == start) {
        m_malformed = true;
        m_parts.clear();
        return;
      }
      m_parts.emplace_back(start, static_cast<size_t>(p - start));
      if (*p) ++p;
    }
  }

  bool IsMalformed() const { return m_malformed; }
  int GetCount() const { return static_cast<int>(m_parts.size()); }
  const T* GetAt(int index) const { return m_parts[static_cast<size_t>(index)].c_str(); }

 private:
  std::vector<std::basic_string<T>> m_parts;
  bool m_malformed = false;
};

// Zero-terminated wide text to zero-terminated UTF-8; short results stay in the object.
template <int t_nBufferLength = 128>
class KUTF16ToUTF8Ex {
 public:
  explicit KUTF16ToUTF8Ex(const wchar_t* text) {
    if (!text) return;
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    m_psz = size > t_nBufferLength ? new char[static_cast<size_t>(size)] : m_szBuffer;
    m_nLength = size > 0 ? WideCharToMultiByte(CP_UTF8, 0, text, -1, m_psz, size, nullptr, nullptr) : 0;
    if (m_nLength <= 0) {
      m_nLength = 0;
      m_psz[0] = 0;
    }
  }
  virtual ~KUTF16ToUTF8Ex() {
    if (m_psz && m_psz != m_szBuffer) delete[] m_psz;
  }
  KUTF16ToUTF8Ex(const KUTF16ToUTF8Ex&) = delete;
  KUTF16ToUTF8Ex& operator=(const KUTF16ToUTF8Ex&) = delete;

  operator const char*() const { return m_psz; }

  char* m_psz = nullptr;
  char m_szBuffer[t_nBufferLength] = {0};
  int m_nLength = 0;
};

// Zero-terminated UTF-8 to zero-terminated wide text; short results stay in the object.
template <int t_nBufferLength = 128>
class KUTF8ToUTF16Ex {
 public:
  explicit KUTF8ToUTF16Ex(const char* text) {
    if (!text) return;
    int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    m_psz = size > t_nBufferLength ? new wchar_t[static_cast<size_t>(size)] : m_szBuffer;
    m_nLength = size > 0 ? MultiByteToWideChar(CP_UTF8, 0, text, -1, m_psz, size) : 0;
    if (m_nLength <= 0) {
      m_nLength = 0;
      m_psz[0] = 0;
    }
  }
  virtual ~KUTF8ToUTF16Ex() {
    if (m_psz && m_psz != m_szBuffer) delete[] m_psz;
  }
  KUTF8ToUTF16Ex(const KUTF8ToUTF16Ex&) = delete;
  KUTF8ToUTF16Ex& operator=(const KUTF8ToUTF16Ex&) = delete;

  operator const wchar_t*() const { return m_psz; }

  wchar_t* m_psz = nullptr;
  wchar_t m_szBuffer[t_nBufferLength] = {0};
  int m_nLength = 0;
};

// An XML document edited through one current position addressed by element paths.
// Results of type int are 1 for success and 0 for failure.
class VXCOMMON_EXPORT KTinyXml : public TiXmlDocument {
 public:
  KTinyXml();
  KTinyXml(const KTinyXml& other);
  KTinyXml(KTinyXml&& other);
  KTinyXml& operator=(const KTinyXml& other);
  KTinyXml& operator=(KTinyXml&& other);
  ~KTinyXml() override;

  int LoadFile(const char* path);
  int LoadFile(const wchar_t* path);
  int Parse(const char* text);
  int SaveFile(const char* path);
  CStringT<char> ToXml();
  void Clear();

  int Open(const char* path, int create);
  int OpenSubPath(const char* path, int create);
  void RootElement();
  int ParentElement();
  int FirstChild(const char* name);
  int NextSibling(const char* name);
  TiXmlElement* GetElement();

  int AddChild(const char* name, int makeCurrent);
  int AddSibling(const char* name, int makeCurrent);
  int DeleteCurrentElement();

  int Read(const char* name, int& value);
  void Read(const char* name, CStringT<char>& value);
  void Read(const char* name, CStringT<wchar_t>& value);
  void ReadText(CStringT<char>& value);
  void ReadText(CStringT<wchar_t>& value);
  int Write(const char* name, const char* value);
  int Write(const char* name, int value);
  int Write(const char* name, const wchar_t* value);
  int WriteText(const char* text, int cdata);
  int WriteText(const wchar_t* text, int cdata);

 protected:
  TiXmlElement* _Open(TiXmlElement* start, const char* path, int create);
  TiXmlElement* _Create(TiXmlNode* parent, KPathParser<char>& components, int first);
  int _LoadFile(const wchar_t* path, CStringT<char>& content);

 private:
  // Walks from a node (an element or the document) along the components from index on.
  TiXmlElement* walk(TiXmlNode* from, KPathParser<char>& components, int index, int create);

  TiXmlNode* m_pCurrent = nullptr;
};
