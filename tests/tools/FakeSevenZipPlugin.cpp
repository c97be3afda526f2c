// A stand-in for the system's 7-Zip plug-in that fails one check of the loader: the fault named
// by VX_FAKE_7Z_FAULT ("interface", "version", "iid", "format", "coder"; "none": every check
// passes but no object is made). It exports the functions and ids the loader looks at and nothing
// else, so it links against nothing of the program.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

// The members add up to 16 bytes without padding (4 + 2 + 2 + 8), so a whole Guid can be copied as
// raw bytes, as GetHandlerProperty2 does.
struct Guid {
  std::uint32_t a;
  std::uint16_t b, c;
  std::uint8_t d[8];
};

// vt tells which union member holds the value. The functions below zero the whole struct first, so
// a property they don't know goes back as kEmpty or as a zero number.
struct Value {
  std::uint16_t vt, r1, r2, r3;
  union {
    std::uint32_t u32;
    std::uint64_t u64;
    short flag;
    wchar_t* text;
  };
};

constexpr std::uint16_t kEmpty = 0, kText = 8, kFlag = 11, kU32 = 19, kU64 = 21;
constexpr std::int32_t kOk = 0, kNotImplemented = static_cast<std::int32_t>(0x80004001u);

// Reads the environment on each call. With the variable unset no fault is on, and a name must
// match in full.
bool fault(const char* name) {
  const char* set = std::getenv("VX_FAKE_7Z_FAULT");
  return set && std::strcmp(set, name) == 0;
}

// The ids differ in two bytes only: archiveIid(0x06, 0x60) gives
// 23170F69-40C1-278A-0000-000600600000.
constexpr Guid archiveIid(std::uint8_t group, std::uint8_t id) {
  return Guid{0x23170F69, 0x40C1, 0x278A, {0, 0, 0, group, 0, id, 0, 0}};
}

}  // namespace

#define VX_EXPORT __attribute__((visibility("default")))

extern "C" {

// The byte count sits in the 4 bytes before the returned pointer, and calloc supplies the closing
// zero. With a 4-byte wchar_t, L"7z" takes 4 + 12 bytes and its count is 8.
VX_EXPORT wchar_t* SysAllocStringLen(const wchar_t* text, unsigned length) {
  auto* block = static_cast<char*>(std::calloc(1, 4 + (length + 1) * sizeof(wchar_t)));
  if (!block) return nullptr;
  const std::uint32_t bytes = length * sizeof(wchar_t);
  std::memcpy(block, &bytes, 4);
  auto* out = reinterpret_cast<wchar_t*>(block + 4);
  if (text) std::wmemcpy(out, text, length);
  return out;
}

// The block starts 4 bytes before the text, so only pointers from SysAllocStringLen may come here;
// null is ignored.
VX_EXPORT void SysFreeString(wchar_t* text) {
  if (text) std::free(reinterpret_cast<char*>(text) - 4);
}

VX_EXPORT unsigned SysStringByteLen(wchar_t* text) {
  std::uint32_t bytes = 0;
  if (text) std::memcpy(&bytes, reinterpret_cast<char*>(text) - 4, 4);
  return bytes;
}

// A const at namespace scope has internal linkage in C++; extern makes the symbol visible to a
// lookup by name.
VX_EXPORT extern const Guid IID_IUnknown = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
VX_EXPORT extern const Guid IID_IProgress = archiveIid(0x00, 0x05);
VX_EXPORT extern const Guid IID_ISequentialInStream = archiveIid(0x03, 0x01);
VX_EXPORT extern const Guid IID_ISequentialOutStream = archiveIid(0x03, 0x02);
VX_EXPORT extern const Guid IID_IInStream = archiveIid(0x03, 0x03);
VX_EXPORT extern const Guid IID_IOutStream = archiveIid(0x03, 0x04);
VX_EXPORT extern const Guid IID_IStreamGetSize = archiveIid(0x03, 0x06);
VX_EXPORT extern const Guid IID_ICryptoGetTextPassword = archiveIid(0x05, 0x10);
VX_EXPORT extern const Guid IID_ISetProperties = archiveIid(0x06, 0x03);
VX_EXPORT extern const Guid IID_IArchiveOpenCallback = archiveIid(0x06, 0x10);
VX_EXPORT extern const Guid IID_IArchiveExtractCallback = archiveIid(0x06, 0x20);
// The fault "iid": an id of another interface.
VX_EXPORT extern const Guid IID_IInArchive = archiveIid(0x06, fault("iid") ? 0x61 : 0x60);
VX_EXPORT extern const Guid IID_IArchiveUpdateCallback = archiveIid(0x06, 0x80);
VX_EXPORT extern const Guid IID_IArchiveUpdateCallback2 = archiveIid(0x06, 0x82);
VX_EXPORT extern const Guid IID_IArchiveUpdateCallbackFile = archiveIid(0x06, 0x83);
VX_EXPORT extern const Guid IID_IOutArchive = archiveIid(0x06, 0xA0);

VX_EXPORT std::int32_t GetModuleProp(std::uint32_t id, Value* value) {
  std::memset(value, 0, sizeof *value);
  value->vt = kU32;
  if (id == 0) value->u32 = fault("interface") ? 1 : 0;
  // The major number is in the upper 16 bits: 26 and 2 give 0x1A0002, the faulty 22 and 1 give
  // 0x160001.
  if (id == 1) value->u32 = fault("version") ? (22u << 16 | 1u) : (26u << 16 | 2u);
  return kOk;
}

VX_EXPORT std::int32_t GetNumberOfFormats(std::uint32_t* count) {
  *count = 1;
  return kOk;
}

VX_EXPORT std::int32_t GetHandlerProperty2(std::uint32_t, std::uint32_t id, Value* value) {
  std::memset(value, 0, sizeof *value);
  if (id == 0) {
    value->vt = kText;
    value->text = SysAllocStringLen(fault("format") ? L"zip" : L"7z", fault("format") ? 3 : 2);
  } else if (id == 1) {
    const Guid format = {0x23170F69, 0x40C1, 0x278A, {0x10, 0, 0, 1, 0x10, 7, 0, 0}};
    value->vt = kText;
    // The string carries 16 raw bytes, not text: null leaves it zeroed for the memcpy. Its length
    // must come from SysStringByteLen, since the id contains zero bytes.
    value->text = SysAllocStringLen(nullptr, sizeof format / sizeof(wchar_t));
    std::memcpy(value->text, &format, sizeof format);
  }
  return kOk;
}

VX_EXPORT std::int32_t GetNumberOfMethods(std::uint32_t* count) {
  *count = 3;
  return kOk;
}

VX_EXPORT std::int32_t GetMethodProperty(std::uint32_t index, std::uint32_t id, Value* value) {
  static const std::uint64_t ids[] = {0x030101, 0x03030103, 0x0303011B};
  std::memset(value, 0, sizeof *value);
  // Keeps ids[index] in bounds; the value stays empty though the call succeeds.
  if (index >= 3) return kOk;
  if (id == 0) {
    value->vt = kU64;
    value->u64 = ids[index];
  } else if (id == 7 || id == 8) {
    value->vt = kFlag;
    // True is -1, all bits set, in this kind of flag. The fault "coder" clears both flags of the
    // last method alone.
    value->flag = (index == 2 && fault("coder")) ? 0 : -1;
  } else {
    value->vt = kEmpty;
  }
  return kOk;
}

VX_EXPORT std::int32_t CreateObject(const Guid*, const Guid*, void** object) {
  *object = nullptr;
  return kNotImplemented;
}

}  // extern "C"
