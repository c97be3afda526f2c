#pragma once

#include <QJsonObject>
#include <QString>
#include <list>
#include <string>

#include "atl/cstringt.h"
#include "framework/vxCommonGlobal.h"

// Text operations shared by the framework. Wide strings hold one character per element;
// QString holds UTF-16.
class VXCOMMON_EXPORT StringUtil {
 public:
  // Conversions between string types. ANSI is the system's active code page.
  static QString cs2qs(CStringT<wchar_t> text);
  static CStringT<wchar_t> qs2cs(QString text);
  static QString str2qs(std::string text);
  static std::wstring stringToWstring(const std::string& text);
  static std::string wstringToString(const std::wstring& text);
  static bool MBCSToUnicode(const std::string& input, std::wstring& output, int codePage);
  static bool MBCSToUnicode(const char* input, std::wstring& output, int codePage);
  static bool UnicodeToMBCS(const std::wstring& input, std::string& output, int codePage);
  static bool UnicodeToMBCS(const wchar_t* input, std::string& output, int codePage);

  static QString QStrToBase64(QString text);
  static QString Base64ToQStr(QString text);
  static QString QUrlEncode(const QString& text);
  static QString jsonObjectToQueryString(const QJsonObject& object);

  // printf-style formatting; wide formats take "%ls" for wide text.
  static std::wstring Printf(const wchar_t* format, ...);
  static const std::string& StringPrintf(std::string& dst, const char* format, ...) VX_PRINTF_FORMAT(2, 3);
  static const std::wstring& StringPrintf(std::wstring& dst, const wchar_t* format, ...);

  static size_t ReplaceAll(const std::string& find, const std::string& replacement, std::string& target);
  static size_t ReplaceAll(const std::wstring& find, const std::wstring& replacement, std::wstring& target);

  static std::list<std::string> Split(const std::string& text, const std::string& delimiters);
  static std::list<std::wstring> Split(const std::wstring& text, const std::wstring& delimiters);
  static int StringTokenize(const std::string& text, const std::string& delimiters, std::list<std::string>& tokens);

  // Blanks are the space and every unit up to 29.
  static std::string Trim(const char* text);
  static std::wstring Trim(const wchar_t* text);
  static std::string& Trim(std::string& text);
  static std::wstring& Trim(std::wstring& text);
  static std::string TrimLeft(const char* text);
  static std::wstring TrimLeft(const wchar_t* text);
  static std::string& TrimLeft(std::string& text);
  static std::wstring& TrimLeft(std::wstring& text);
  static std::string TrimRight(const char* text);
  static std::wstring TrimRight(const wchar_t* text);
  static std::string& TrimRight(std::string& text);
  static std::wstring& TrimRight(std::wstring& text);

  // ASCII letters only.
  static std::wstring MakeLowerString(const std::wstring& text);
  static void MakeLowerString(std::string& text);
  static std::wstring MakeUpperString(const std::wstring& text);

  static std::wstring ReparsePath(const std::wstring& path);

  // True when version is newer than other (dotted decimal numbers).
  static bool compareVersion(std::string version, std::string other);
};
