// The ShellLink class. A shortcut file holds one "[Shell Link]" group of key=value lines
// in UTF-8; values escape '\', tabs and line ends with a '\'.

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "com/com_internal.h"
#include "core/posix_file.h"
#include "files/fileinternal.h"
#include "vxplatform/text.h"
#include "win/comobject.h"
#include "win/error.h"
#include "win/fileapi.h"
#include "win/shlobj.h"

const CLSID CLSID_ShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IShellLinkW = {0x000214F9, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

const char kGroup[] = "[Shell Link]";
// A shortcut is a few short lines; reading stops after this much of a file.
constexpr size_t kMaxLinkFileBytes = 1u << 20;

// Line ends in the value are escaped, which keeps each value on the single line that Load expects.
// unescape undoes the two steps in reverse order.
std::string escape(const std::wstring& value) { return vxplatform::detail::escapeField(vxplatform::wideToUtf8(value)); }

std::wstring unescape(const std::string& value) { return vxplatform::utf8ToWide(vxplatform::detail::unescapeField(value)); }

// Pass errno straight after the failed call, before anything else can overwrite it.
HRESULT fromErrno(int err) { return HRESULT_FROM_WIN32(vxplatform::errorFromErrno(err)); }

// Text that does not fit is cut without an error: "abcdef" with size 4 gives "abc" plus the
// terminator and S_OK. The size is checked before the subtraction, which would wrap for 0.
HRESULT copyOut(const std::wstring& text, LPWSTR buffer, int size) {
  if (!buffer || size <= 0) return E_INVALIDARG;
  size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), buffer);
  buffer[n] = L'\0';
  return S_OK;
}

// Holds a shortcut in memory. The setters change fields and mark the object dirty; Load replaces
// all fields from a file, and Save writes them out. curFile_ remembers the file that a later Save
// without a name goes to.
class ShellLink final : public vxplatform::ComObject<IShellLinkW, IPersistFile> {
 public:
  // IShellLinkW
  HRESULT STDMETHODCALLTYPE GetPath(LPWSTR file, int size, WIN32_FIND_DATAW* data, DWORD) override {
    // The find data is only cleared, never filled from the target.
    if (data) *data = WIN32_FIND_DATAW{};
    HRESULT hr = copyOut(path_, file, size);
    // An empty path still leaves a valid empty string in the buffer; S_FALSE tells the caller that
    // no path is set.
    return FAILED(hr) ? hr : (path_.empty() ? S_FALSE : S_OK);
  }
  HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR name, int size) override { return copyOut(description_, name, size); }
  HRESULT STDMETHODCALLTYPE SetDescription(LPCWSTR name) override { return set(description_, name); }
  HRESULT STDMETHODCALLTYPE GetArguments(LPWSTR args, int size) override { return copyOut(arguments_, args, size); }
  HRESULT STDMETHODCALLTYPE SetArguments(LPCWSTR args) override { return set(arguments_, args); }
  HRESULT STDMETHODCALLTYPE GetShowCmd(int* showCmd) override {
    if (!showCmd) return E_POINTER;
    *showCmd = showCmd_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetShowCmd(int showCmd) override {
    showCmd_ = showCmd;
    dirty_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetPath(LPCWSTR file) override {
    // Tested here as well as in set, because the conversion runs first and needs a real string.
    if (!file) return E_INVALIDARG;
    // The native form is what gets stored, so GetPath returns that and not the text passed in.
    return set(path_, vxplatform::utf8ToWide(vxplatform::nativePath(file)).c_str());
  }

  // IPersistFile
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_ShellLink;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE Load(LPCOLESTR fileName, DWORD) override {
    if (!fileName) return E_INVALIDARG;
    std::string text;
    if (!vxplatform::detail::readFile(vxplatform::nativePath(fileName), text, kMaxLinkFileBytes)) {
      return fromErrno(errno);
    }
    // Starting with one empty line keeps back() and lines[0] valid for an empty file, which then
    // fails the group check. Dropping '\r' lets files with CRLF line ends load as well.
    std::vector<std::string> lines(1);
    for (char c : text) {
      if (c == '\n') lines.emplace_back();
      else if (c != '\r') lines.back().push_back(c);
    }
    if (lines[0] != kGroup) return E_FAIL;
    // Parsed into locals that start at the defaults, so a key absent from the file resets its
    // field and does not keep the value the object had before. The failure returns above leave the
    // object as it was.
    std::wstring path, args, description;
    int show = SW_SHOWNORMAL;
    for (size_t i = 1; i < lines.size(); ++i) {
      // Only the first '=' separates: "Arguments=--x=1" gives the value "--x=1". Lines without
      // one, such as the empty piece after the last line end, are skipped, and unknown keys are
      // ignored.
      size_t eq = lines[i].find('=');
      if (eq == std::string::npos) continue;
      std::string key = lines[i].substr(0, eq);
      std::string value = lines[i].substr(eq + 1);
      if (key == "Target") path = unescape(value);
      else if (key == "Arguments") args = unescape(value);
      else if (key == "Description") description = unescape(value);
      else if (key == "ShowCmd") show = std::atoi(value.c_str());
    }
    path_ = path;
    arguments_ = args;
    description_ = description;
    showCmd_ = show;
    curFile_ = fileName;
    dirty_ = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Save(LPCOLESTR fileName, BOOL remember) override {
    // A null name means the current file; with neither, there is nowhere to write.
    std::wstring target = fileName ? std::wstring(fileName) : curFile_;
    if (target.empty()) return E_INVALIDARG;
    std::string text = std::string(kGroup) + "\n";
    // Target is written even when empty, while empty arguments and descriptions are left out; Load
    // reads an absent key as empty, so both forms come back the same.
    text += "Target=" + escape(path_) + "\n";
    if (!arguments_.empty()) text += "Arguments=" + escape(arguments_) + "\n";
    if (!description_.empty()) text += "Description=" + escape(description_) + "\n";
    text += "ShowCmd=" + std::to_string(showCmd_) + "\n";

    if (!vxplatform::detail::replaceFile(vxplatform::nativePath(target.c_str()), text,
                                         vxplatform::detail::kSharedFileMode)) {
      return fromErrno(errno);
    }
    // Saving under a given name without remember writes a copy: the current file and the dirty
    // flag stay as they were. A null name saves to the current file, so the flag is cleared
    // whatever remember says.
    if (remember || !fileName) {
      curFile_ = target;
      dirty_ = false;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* fileName) override {
    if (!fileName) return E_POINTER;
    // The caller owns the string and frees it with CoTaskMemFree, also when S_FALSE comes back
    // with an empty one. The extra element is for the terminator.
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((curFile_.size() + 1) * sizeof(OLECHAR)));
    if (!out) return E_OUTOFMEMORY;
    std::copy(curFile_.begin(), curFile_.end(), out);
    out[curFile_.size()] = L'\0';
    *fileName = out;
    return curFile_.empty() ? S_FALSE : S_OK;
  }

 private:
  // Private, so that code outside the class cannot delete the object directly or put it on the
  // stack; its lifetime follows the reference count.
  ~ShellLink() override = default;

  // Marks the object dirty even if the new value equals the old one. A null value changes nothing.
  HRESULT set(std::wstring& field, LPCWSTR value) {
    if (!value) return E_INVALIDARG;
    field = value;
    dirty_ = true;
    return S_OK;
  }

  // curFile_ keeps the name as the caller gave it; Save converts it to a native path on each use.
  std::wstring path_, arguments_, description_, curFile_;
  int showCmd_ = SW_SHOWNORMAL;
  bool dirty_ = false;
};

}  // namespace

namespace vxplatform {

HRESULT createShellLink(REFIID iid, void** object) {
  return createComObject<ShellLink>(iid, object);
}

}  // namespace vxplatform
