/*
 * Adds a cursor, m_pCurrent, to a TinyXML document, and navigates, reads and edits from there.
 * Open and OpenSubPath place the cursor by path, creating missing elements on request, and the
 * other methods work relative to it. Loading, parsing and clearing reset it to null, so a path or
 * the root must be opened before attributes or text are used. The cursor only points into the
 * tree, which owns the nodes, so code that removes nodes has to move or reset it. Methods
 * returning int give 1 on success and 0 on failure.
 */
#include "framework/storage/KTinyXml.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "framework/utils/FileUtil.h"
#include "storage/TinyXmlText.h"
#include "win/fileapi.h"
#include "win/fileio.h"
#include "win/kernel.h"

namespace {

// 2 MiB, applied to loads by wide path only.
constexpr DWORD kMaxLoadSize = 0x200000;

bool isEmpty(const char* text) { return !text || !*text; }

}  // namespace

KTinyXml::KTinyXml() = default;

// The cursor is not copied, since it would point into the other document's tree.
KTinyXml::KTinyXml(const KTinyXml& other) : TiXmlDocument(other) {}

// Moving copies the tree, here and in the move assignment, so the source keeps its content.
KTinyXml::KTinyXml(KTinyXml&& other) : TiXmlDocument(other) {}

KTinyXml& KTinyXml::operator=(const KTinyXml& other) {
  if (this != &other) {
    TiXmlDocument::operator=(other);
    // The assignment deleted the old nodes, so the old cursor would dangle.
    m_pCurrent = nullptr;
  }
  return *this;
}

KTinyXml& KTinyXml::operator=(KTinyXml&& other) { return *this = static_cast<const KTinyXml&>(other); }

KTinyXml::~KTinyXml() = default;

int KTinyXml::LoadFile(const char* path) {
  // Cleared before anything can fail, so a failed open leaves an empty document and not the
  // earlier one.
  Clear();
  if (!path) return 0;
  std::ifstream file(path, std::ios::binary);
  if (!file) return 0;
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return 0;
  const std::string text = xmlLineEnds(bytes.data(), bytes.size());
  SetValue(path);
  parseXmlText(*this, text.c_str());
  return Error() ? 0 : 1;
}

int KTinyXml::LoadFile(const wchar_t* path) {
  Clear();
  CStringT<char> content;
  if (!_LoadFile(path, content) || content.IsEmpty()) return 0;
  parseXmlText(*this, content.GetString());
  return Error() ? 0 : 1;
}

int KTinyXml::Parse(const char* text) {
  Clear();
  if (!text) return 0;
  parseXmlText(*this, text);
  return Error() ? 0 : 1;
}

int KTinyXml::SaveFile(const char* path) {
  if (isEmpty(path)) return 0;
  // The document is printed as TinyXML saves it, into a scratch file, and written beside the target and renamed
  // over it with every write checked, so a failed save leaves the old file whole.
  std::unique_ptr<FILE, int (*)(FILE*)> scratch(std::tmpfile(), &std::fclose);
  if (!scratch) return 0;
  if (!TiXmlDocument::SaveFile(scratch.get()) || std::fflush(scratch.get()) != 0 || std::ferror(scratch.get()))
    return 0;
  // The position after the last write is the length. tmpfile opens in binary mode, so it counts
  // the bytes exactly.
  const long size = std::ftell(scratch.get());
  if (size < 0 || std::fseek(scratch.get(), 0, SEEK_SET) != 0) return 0;
  QByteArray bytes(static_cast<int>(size), Qt::Uninitialized);
  if (size > 0 && std::fread(bytes.data(), 1, static_cast<size_t>(size), scratch.get()) != static_cast<size_t>(size))
    return 0;
  return FileUtil::saveFileAtomic(QString::fromUtf8(path), bytes) ? 1 : 0;
}

CStringT<char> KTinyXml::ToXml() {
  TiXmlPrinter printer;
  Accept(&printer);
  return CStringT<char>(std::string(printer.CStr(), printer.Size()));
}

// TiXmlNode::Clear deletes the children, so the cursor must go with them.
void KTinyXml::Clear() {
  TiXmlNode::Clear();
  m_pCurrent = nullptr;
}

// An empty path selects the root element. On failure the cursor becomes null, and the earlier
// position is lost.
int KTinyXml::Open(const char* path, int create) {
  if (isEmpty(path)) {
    m_pCurrent = FirstChildElement();
  } else {
    m_pCurrent = _Open(nullptr, path, create);
  }
  return m_pCurrent && m_pCurrent->ToElement() ? 1 : 0;
}

int KTinyXml::OpenSubPath(const char* path, int create) {
  if (isEmpty(path)) return 0;
  if (!m_pCurrent) return Open(path, create);
  // After ParentElement on the root, the cursor is the document itself, so the first part is
  // looked up among its top-level elements.
  if (m_pCurrent->ToDocument()) {
    KPathParser<char> parts(path);
    m_pCurrent = (parts.IsMalformed() || parts.GetCount() == 0) ? nullptr : walk(this, parts, 0, create);
  } else {
    m_pCurrent = _Open(m_pCurrent->ToElement(), path, create);
  }
  return m_pCurrent && m_pCurrent->ToElement() ? 1 : 0;
}

void KTinyXml::RootElement() { m_pCurrent = FirstChildElement(); }

// From the root this moves to the document and returns 1; the next call returns 0, which ends a
// loop going upward.
int KTinyXml::ParentElement() {
  if (!m_pCurrent || !m_pCurrent->ToElement() || !m_pCurrent->Parent()) return 0;
  m_pCurrent = m_pCurrent->Parent();
  return 1;
}

// Also works from the document, where it finds the root. If there is no match, the cursor stays
// put.
int KTinyXml::FirstChild(const char* name) {
  if (!m_pCurrent) return 0;
  TiXmlElement* found = isEmpty(name) ? m_pCurrent->FirstChildElement() : m_pCurrent->FirstChildElement(name);
  if (!found) return 0;
  m_pCurrent = found;
  return 1;
}

int KTinyXml::NextSibling(const char* name) {
  if (!m_pCurrent || !m_pCurrent->ToElement()) return 0;
  TiXmlElement* found = isEmpty(name) ? m_pCurrent->NextSiblingElement() : m_pCurrent->NextSiblingElement(name);
  if (!found) return 0;
  m_pCurrent = found;
  return 1;
}

// Null when the cursor is unset or on the document, which is why the attribute and text methods do
// nothing there.
TiXmlElement* KTinyXml::GetElement() { return m_pCurrent ? m_pCurrent->ToElement() : nullptr; }

int KTinyXml::AddChild(const char* name, int makeCurrent) {
  if (isEmpty(name) || !m_pCurrent) return 0;
  // The tree takes ownership of the new element. With makeCurrent 0 the cursor stays, so several
  // children can be added in a row.
  TiXmlNode* added = m_pCurrent->LinkEndChild(new TiXmlElement(name));
  if (!added) return 0;
  if (makeCurrent) m_pCurrent = added;
  return 1;
}

int KTinyXml::AddSibling(const char* name, int makeCurrent) {
  TiXmlElement* current = GetElement();
  if (!current || !current->Parent()) return 0;
  // The new element goes to the end of the parent's children, not right after the current one.
  // Without a name it repeats the current tag.
  TiXmlNode* added = current->Parent()->LinkEndChild(new TiXmlElement(isEmpty(name) ? current->Value() : name));
  if (!added) return 0;
  if (makeCurrent) m_pCurrent = added;
  return 1;
}

int KTinyXml::DeleteCurrentElement() {
  TiXmlElement* current = GetElement();
  if (!current || !current->Parent()) return 0;
  TiXmlNode* parent = current->Parent();
  // RemoveChild deletes the element, so the parent was fetched first and becomes the cursor.
  parent->RemoveChild(current);
  m_pCurrent = parent;
  return 1;
}

int KTinyXml::Read(const char* name, int& value) {
  TiXmlElement* element = GetElement();
  if (!element || !name) return 0;
  int read = 0;
  // value is written only on success, so a default set by the caller survives a missing attribute.
  if (element->QueryIntAttribute(name, &read) != TIXML_SUCCESS) return 0;
  value = read;
  return 1;
}

// value is emptied first, so a missing attribute and an empty one read the same.
void KTinyXml::Read(const char* name, CStringT<char>& value) {
  value.Empty();
  TiXmlElement* element = GetElement();
  if (!element || !name) return;
  if (const char* text = element->Attribute(name)) value = text;
}

void KTinyXml::Read(const char* name, CStringT<wchar_t>& value) {
  value.Empty();
  TiXmlElement* element = GetElement();
  if (!element || !name) return;
  if (const char* text = element->Attribute(name)) value = KUTF8ToUTF16Ex<128>(text).m_psz;
}

// TinyXML's GetText looks only at the first child: "<a>x<b/></a>" gives "x", but "<a><b/>x</a>"
// gives nothing.
void KTinyXml::ReadText(CStringT<char>& value) {
  value.Empty();
  TiXmlElement* element = GetElement();
  if (!element) return;
  if (const char* text = element->GetText()) value = text;
}

void KTinyXml::ReadText(CStringT<wchar_t>& value) {
  value.Empty();
  TiXmlElement* element = GetElement();
  if (!element) return;
  if (const char* text = element->GetText()) value = KUTF8ToUTF16Ex<128>(text).m_psz;
}

int KTinyXml::Write(const char* name, const char* value) {
  TiXmlElement* element = GetElement();
  if (!element || !name || !value) return 0;
  // Replaces an attribute of the same name or adds a new one.
  element->SetAttribute(name, value);
  return 1;
}

int KTinyXml::Write(const char* name, int value) {
  TiXmlElement* element = GetElement();
  if (!element || !name) return 0;
  element->SetAttribute(name, value);
  return 1;
}

int KTinyXml::Write(const char* name, const wchar_t* value) {
  if (!value) return 0;
  KUTF16ToUTF8Ex<128> utf8(value);
  return Write(name, utf8.m_psz);
}

// Appends a text node and replaces nothing, so ReadText still returns text that was already the
// first child.
int KTinyXml::WriteText(const char* text, int cdata) {
  TiXmlElement* element = GetElement();
  if (!element || !text) return 0;
  TiXmlText* node = new TiXmlText(text);
  node->SetCDATA(cdata != 0);
  element->LinkEndChild(node);
  return 1;
}

int KTinyXml::WriteText(const wchar_t* text, int cdata) {
  if (!text) return 0;
  KUTF16ToUTF8Ex<128> utf8(text);
  return WriteText(utf8.m_psz, cdata);
}

// Without a start element, the first part must name the root. For parts cfg, a, b and root cfg,
// walk goes on from index 1. An empty document gets a declaration and the whole chain if create is
// set; a root of another name gives null even then.
TiXmlElement* KTinyXml::_Open(TiXmlElement* start, const char* path, int create) {
  if (isEmpty(path)) return nullptr;
  KPathParser<char> parts(path);
  if (parts.IsMalformed() || parts.GetCount() == 0) return nullptr;
  if (start) return walk(start, parts, 0, create);

  TiXmlElement* top = FirstChildElement();
  if (!top) {
    if (!create) return nullptr;
    LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", "no"));
    return _Create(this, parts, 0);
  }
  if (std::string(top->Value()) != parts.GetAt(0)) return nullptr;
  return walk(top, parts, 1, create);
}

// Nests each new element in the one before and returns the innermost, or null when no parts are
// left.
TiXmlElement* KTinyXml::_Create(TiXmlNode* parent, KPathParser<char>& components, int first) {
  TiXmlElement* last = nullptr;
  for (int i = first; parent && i < components.GetCount(); ++i) {
    TiXmlNode* added = parent->LinkEndChild(new TiXmlElement(components.GetAt(i)));
    last = added ? added->ToElement() : nullptr;
    parent = added;
  }
  return last;
}

// Follows the first child with each name. If only a exists of a, b, c, the search stops at index 1
// and _Create adds b and c under a. With no parts left it returns the starting element, as for a
// path naming just the root.
TiXmlElement* KTinyXml::walk(TiXmlNode* from, KPathParser<char>& components, int index, int create) {
  TiXmlNode* current = from;
  for (int i = index; i < components.GetCount(); ++i) {
    TiXmlElement* child = current->FirstChildElement(components.GetAt(i));
    if (!child) return create ? _Create(current, components, i) : nullptr;
    current = child;
  }
  return current->ToElement();
}

int KTinyXml::_LoadFile(const wchar_t* path, CStringT<char>& content) {
  content.Empty();
  if (!path) return 0;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;

  int result = 0;
  DWORD high = 0;
  const DWORD size = GetFileSize(file, &high);
  // Empty files fail too. high is nonzero for files of 4 GiB or more, whose low half alone could
  // look small.
  if (size != INVALID_FILE_SIZE && high == 0 && size <= kMaxLoadSize && size > 0) {
    std::string bytes(size, '\0');
    DWORD total = 0;
    result = 1;
    while (total < size) {
      DWORD got = 0;
      // ReadFile may return fewer bytes than asked, hence the loop. Zero bytes means the file
      // ended before its reported size, and the load fails rather than passing on part of it.
      if (!ReadFile(file, &bytes[total], size - total, &got, nullptr) || got == 0) {
        result = 0;
        break;
      }
      total += got;
    }
    if (result) content = bytes.c_str();
  }
  CloseHandle(file);
  return result;
}
