// The 7z writers: a small tree made from the input (names, sizes, empty files and folders, x86
// program headers among the data) is written by the 7z handler with settings from the input, once
// through the system's 7-Zip plug-in (where it is in use) and once by the built-in writer. The
// handler's reader of the same side must read every item back with its name and bytes, and
// libarchive every item of the built-in writer's archive with its name, kind and bytes.
#include <archive.h>
#include <archive_entry.h>

#include <locale.h>

#include <QString>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "7zip/Archive/7z/7zHandler.h"
#include "7zip/SystemPlugin.h"
#include "fuzz/FuzzTarget.h"
#include "tools/SevenZipStreams.h"
#include "win/oleauto.h"

namespace {

using Item = vxtest::ArchiveItem;

// Takes bytes from the input, then zeros.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  uint8_t next() { return m_at < m_size ? m_data[m_at++] : 0; }
  QByteArray take(size_t n) {
    QByteArray out;
    for (size_t i = 0; i < n; ++i) out += static_cast<char>(next());
    return out;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

const wchar_t* const kParts[] = {L"a", L"bin", L"lib.so", L"setup.exe", L"资源", L"ü b", L"#%", L"x.dll", L"dir"};

// An ELF or PE header of an x86 machine (or another machine), then bytes full of call opcodes.
QByteArray programFile(Input& in, size_t size) {
  QByteArray out(static_cast<int>(std::max<size_t>(size, 0x200)), '\0');
  const uint8_t kind = in.next();
  if (kind & 1) {
    std::memcpy(out.data(), "\x7f" "ELF\x02\x01\x01", 7);
    const uint16_t machine = (kind & 2) ? 62 : ((kind & 4) ? 3 : 40);
    out[18] = static_cast<char>(machine & 0xFF);
    out[19] = static_cast<char>(machine >> 8);
  } else {
    out[0] = 'M';
    out[1] = 'Z';
    out[0x3C] = static_cast<char>(0x80);
    std::memcpy(out.data() + 0x80, "PE\0\0", 4);
    const uint16_t machine = (kind & 2) ? 0x8664 : ((kind & 4) ? 0x14C : 0x1C0);
    out[0x84] = static_cast<char>(machine & 0xFF);
    out[0x85] = static_cast<char>(machine >> 8);
  }
  for (int i = 0x100; i < out.size(); ++i) {
    const uint8_t b = in.next();
    out[i] = static_cast<char>(b % 5 == 0 ? 0xE8 : (b % 7 == 0 ? 0xE9 : b));
  }
  out.truncate(static_cast<int>(size));
  return out;
}

bool setProperties(IOutArchive* archive, uint8_t a, uint8_t b) {
  CMyComPtr<ISetProperties> settings;
  if (archive->QueryInterface(IID_ISetProperties, reinterpret_cast<void**>(&settings)) != S_OK) return false;
  const wchar_t* names[] = {L"x", L"0", L"0fb", L"mt"};
  PROPVARIANT values[4];
  for (PROPVARIANT& v : values) PropVariantInit(&v);
  values[0].vt = VT_UI4;
  values[0].ulVal = a % 10;
  values[1].vt = VT_BSTR;
  values[1].bstrVal = SysAllocString((a & 0x80) ? L"LZMA2" : L"LZMA");
  values[2].vt = VT_UI4;
  values[2].ulVal = 5 + b % 269;
  values[3].vt = VT_UI4;
  values[3].ulVal = 1 + (b >> 6);
  const bool ok = settings->SetProperties(names, values, 4) == S_OK;
  for (PROPVARIANT& v : values) PropVariantClear(&v);
  return ok;
}

// The archive's bytes as a seekable stream.
class BytesInStream : public IInStream, public CMyUnknownImp {
 public:
  explicit BytesInStream(const QByteArray& bytes) : m_bytes(bytes) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IInStream && iid != IID_ISequentialInStream) return E_NOINTERFACE;
    *object = static_cast<IInStream*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return addRefImp(); }
  ULONG STDMETHODCALLTYPE Release() override { return releaseImp(); }
  HRESULT STDMETHODCALLTYPE Read(void* data, UInt32 size, UInt32* processed) override {
    const UInt64 left = m_at < static_cast<UInt64>(m_bytes.size()) ? m_bytes.size() - m_at : 0;
    const UInt32 n = static_cast<UInt32>(std::min<UInt64>(size, left));
    if (n) std::memcpy(data, m_bytes.constData() + m_at, n);
    m_at += n;
    if (processed) *processed = n;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Seek(Int64 offset, UInt32 origin, UInt64* position) override {
    const Int64 base = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? static_cast<Int64>(m_at) : m_bytes.size();
    if (origin > STREAM_SEEK_END || base + offset < 0) return E_INVALIDARG;
    m_at = static_cast<UInt64>(base + offset);
    if (position) *position = m_at;
    return S_OK;
  }

 private:
  const QByteArray& m_bytes;
  UInt64 m_at = 0;
};

// Collects each item's bytes and how it ended.
class Collector : public IArchiveExtractCallback, public ISequentialOutStream, public CMyUnknownImp {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return addRefImp(); }
  ULONG STDMETHODCALLTYPE Release() override { return releaseImp(); }
  HRESULT STDMETHODCALLTYPE SetTotal(UInt64) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetCompleted(const UInt64*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetStream(UInt32 index, ISequentialOutStream** stream, Int32) override {
    m_index = index;
    contents[index];
    *stream = static_cast<ISequentialOutStream*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PrepareOperation(Int32) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetOperationResult(Int32 result) override {
    if (result != NArchive::NExtract::NOperationResult::kOK) ++bad;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void* data, UInt32 size, UInt32* processed) override {
    contents[m_index].append(static_cast<const char*>(data), static_cast<int>(size));
    if (processed) *processed = size;
    return S_OK;
  }
  std::map<UInt32, QByteArray> contents;
  int bad = 0;

 private:
  UInt32 m_index = 0;
};

// The handler's own reader (the same side as the writer) gives every item back.
void readBack(const QByteArray& bytes, const std::vector<Item>& items) {
  CMyComPtr<IInArchive> handler(new NArchive::N7z::CHandler());
  CMyComPtr<IInStream> in(new BytesInStream(bytes));
  const UInt64 maxStart = 0;
  VX_FUZZ_CHECK(handler->Open(in, &maxStart, nullptr) == S_OK);
  UInt32 count = 0;
  VX_FUZZ_CHECK(handler->GetNumberOfItems(&count) == S_OK);
  std::map<std::wstring, const Item*> expected;
  for (const Item& item : items) expected[item.name] = &item;
  std::map<UInt32, const Item*> byIndex;
  for (UInt32 i = 0; i < count; ++i) {
    PROPVARIANT path;
    PropVariantInit(&path);
    VX_FUZZ_CHECK(handler->GetProperty(i, kpidPath, &path) == S_OK && path.vt == VT_BSTR);
    std::wstring name(path.bstrVal);
    PropVariantClear(&path);
    std::replace(name.begin(), name.end(), L'\\', L'/');
    const auto it = expected.find(name);
    VX_FUZZ_CHECK(it != expected.end());
    byIndex[i] = it->second;
    expected.erase(it);
  }
  VX_FUZZ_CHECK(expected.empty());
  auto* collector = new Collector();
  CMyComPtr<IArchiveExtractCallback> callback(collector);
  VX_FUZZ_CHECK(handler->Extract(nullptr, static_cast<UInt32>(-1), 0, callback) == S_OK);
  VX_FUZZ_CHECK(collector->bad == 0);
  for (const auto& entry : byIndex) VX_FUZZ_CHECK(collector->contents[entry.first] == entry.second->data);
}

// Writes the items with the settings a, b; the handler's own reader and, for the built-in writer,
// libarchive read every one back.
void roundTrip(const std::vector<Item>& items, uint8_t a, uint8_t b, bool builtIn) {
  CMyComPtr<IOutArchive> archive(new NArchive::N7z::CHandler());
  if (!setProperties(archive, a, b)) return;
  auto* out = new vxtest::MemoryOutStream();
  CMyComPtr<ISequentialOutStream> outStream(out);
  auto* answers = new vxtest::ItemsCallback(items);
  answers->maxRead = 4093;  // small reads, to try the writer's loops
  CMyComPtr<IArchiveUpdateCallback> callback(answers);
  const HRESULT written = archive->UpdateItems(outStream, static_cast<UInt32>(items.size()), callback);
  // Only files with data are read.
  for (const auto& open : answers->opened) VX_FUZZ_CHECK(!items[open.first].isDir && !items[open.first].data.isEmpty());
  VX_FUZZ_CHECK(written == S_OK);
  readBack(out->bytes, items);
  // libarchive refuses 7-Zip's archives where only some items carry attributes.
  if (!builtIn) return;

  std::map<std::string, const Item*> expected;
  for (const Item& item : items) expected[QString::fromStdWString(item.name).toStdString()] = &item;
  // Names come back as UTF-8 whatever the process's locale.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  const locale_t previous = utf8 ? uselocale(utf8) : nullptr;
  struct archive* a7 = archive_read_new();
  archive_read_support_format_7zip(a7);
  VX_FUZZ_CHECK(archive_read_open_memory(a7, out->bytes.constData(), static_cast<size_t>(out->bytes.size())) ==
                ARCHIVE_OK);
  struct archive_entry* entry = nullptr;
  size_t found = 0;
  int r;
  while ((r = archive_read_next_header(a7, &entry)) == ARCHIVE_OK) {
    const char* name = archive_entry_pathname_utf8(entry);
    VX_FUZZ_CHECK(name != nullptr);
    std::string path(name);
    if (!path.empty() && path.back() == '/') path.pop_back();
    const auto it = expected.find(path);
    VX_FUZZ_CHECK(it != expected.end());
    const Item& item = *it->second;
    VX_FUZZ_CHECK((archive_entry_filetype(entry) == AE_IFDIR) == item.isDir);
    VX_FUZZ_CHECK(archive_entry_size(entry) == (item.isDir ? 0 : item.data.size()));
    QByteArray content;
    char buffer[8192];
    la_ssize_t n;
    while ((n = archive_read_data(a7, buffer, sizeof(buffer))) > 0) content.append(buffer, static_cast<int>(n));
    VX_FUZZ_CHECK(n == 0);
    VX_FUZZ_CHECK(content == item.data);
    expected.erase(it);
    ++found;
  }
  VX_FUZZ_CHECK(r == ARCHIVE_EOF);
  VX_FUZZ_CHECK(expected.empty());
  VX_FUZZ_CHECK(found == items.size());
  archive_read_free(a7);
  if (previous) uselocale(previous);
}

}  // namespace

std::vector<QByteArray> vxfuzz::seeds() {
  return {
      QByteArray("\x09\x00\x03\x02\x10\x01\x05\x00", 8),
      QByteArray("\x89\xC0\x06\x03\x40\x03\x20\x13\x02\x00\x61\x11\x05hello\x10\x00", 19),
      QByteArray(64, '\x7f'),
      QByteArray(300, '\x13'),
      // Attributes and times given for some items and not for others.
      QByteArray("\x09\x41\x03\xc4\x01\x02\x03\x00\x00\x0b\x04\x05\x10\x02hello world\x48\x02\x03\x01", 29),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const uint8_t a = in.next(), b = in.next();

  std::vector<Item> items;
  std::map<std::wstring, int> seen;
  const int count = in.next() % 10;
  for (int i = 0; i < count; ++i) {
    const uint8_t kind = in.next();
    Item item;
    // Attributes and times for some items only.
    if (kind & 0x40) item.attributes = (kind & 0x20) ? 0x81 : 0x80;
    if (kind & 0x80) item.mtime = 132000000000000000ull + kind;
    const int depth = 1 + kind % 3;
    for (int d = 0; d < depth; ++d) {
      if (d) item.name += L'/';
      item.name += kParts[in.next() % (sizeof(kParts) / sizeof(kParts[0]))];
    }
    item.name += std::to_wstring(i);  // no two items alike, none the parent of another
    const size_t length = static_cast<size_t>(in.next()) * (1 + in.next() % 64);
    switch ((kind >> 2) % 4) {
      case 0: item.isDir = true; break;
      case 1: break;  // an empty file
      case 2: item.data = programFile(in, length + 0x40); break;
      default: {
        item.data = in.take(std::min<size_t>(length, 512));
        while (static_cast<size_t>(item.data.size()) < length) item.data += item.data.isEmpty() ? "z" : item.data;
        item.data.truncate(static_cast<int>(length));
      }
    }
    items.push_back(item);
  }

  // The plug-in's writer (where it is in use), then the built-in one.
  static const bool plugin = sevenzip::pluginInUse();
  if (plugin) roundTrip(items, a, b, false);
  setenv("VX_7Z_PLUGIN", "off", 1);
  roundTrip(items, a, b, true);
  unsetenv("VX_7Z_PLUGIN");
  return 0;
}
