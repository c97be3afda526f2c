// Resource updates of program files over the PE reader and writer (vxplatform/pe_image.h).

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cwctype>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/posix_file.h"
#include "kernel/handle.h"
#include "vxplatform/pe_image.h"
#include "vxplatform/text.h"
#include "win/fileapi.h"
#include "win/resupdate.h"

namespace {

namespace pe = vxplatform::pe;

// One update: the file, the image as it was opened, and the resources it will hold.
class ResourceUpdate : public vxplatform::KernelObject {
 public:
  // Native path, read at the start and replaced at the end of the update.
  std::string path;
  // Not changed by UpdateResourceW; EndUpdateResourceW builds the new file from it and the list
  // below.
  pe::Image image;
  // Guards `resources`, since several threads may use one handle.
  std::mutex mutex;
  // The complete set for the new file, not a list of changes.
  std::vector<pe::Resource> resources;
};

BOOL fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// A number, or a text in upper case (as Windows stores resource names).
bool resourceId(LPCWSTR value, pe::ResourceId& id) {
  if (!value) return false;
  // Small integers are passed in place of a pointer, so this test must come before the value is
  // read as text.
  if (IS_INTRESOURCE(value)) {
    id.id = static_cast<std::uint16_t>(reinterpret_cast<ULONG_PTR>(value));
    return true;
  }
  std::wstring upper(value);
  if (upper.empty()) return false;
  for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
  id.name = vxplatform::wideToUtf16(upper);
  // The length of a resource name is stored in 16 bits.
  return id.name.size() <= 0xFFFF;
}

// The comparison is exact. It ignores the case of a caller's names only because resourceId has
// already raised them to upper case. A number never equals a name, even one spelled with the same
// digits.
bool sameId(const pe::ResourceId& a, const pe::ResourceId& b) {
  return a.named() == b.named() && (a.named() ? a.name == b.name : a.id == b.id);
}

}  // namespace

// Opens the update and collects the starting set of resources; the file itself stays untouched
// until EndUpdateResourceW. With deleteExistingResources the set starts empty, so the finished
// file holds only what is added through the handle.
HANDLE BeginUpdateResourceW(LPCWSTR fileName, BOOL deleteExistingResources) {
  auto update = std::make_shared<ResourceUpdate>();
  update->path = vxplatform::nativePath(fileName);
  if (update->path.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  // Cleared so that a failure without an errno can be reported as a bad format.
  errno = 0;
  if (!update->image.open(update->path)) {
    SetLastError(errno == EISDIR ? ERROR_ACCESS_DENIED
                                 : (errno ? vxplatform::errorFromErrno(errno) : static_cast<DWORD>(ERROR_BAD_EXE_FORMAT)));
    return nullptr;
  }
  if (!deleteExistingResources && !update->image.readResources(update->resources)) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return vxplatform::registerHandle(update);
}

BOOL UpdateResourceW(HANDLE handle, LPCWSTR type, LPCWSTR name, WORD language, LPVOID data, DWORD size) {
  const auto update = vxplatform::handleAs<ResourceUpdate>(handle);
  if (!update) return fail(ERROR_INVALID_HANDLE);
  pe::Resource resource;
  // Null data with size 0 asks for removal, while non-null data with size 0 stores an empty
  // resource. Null data with a size is refused.
  if (!resourceId(type, resource.type) || !resourceId(name, resource.name) || (!data && size != 0))
    return fail(ERROR_INVALID_PARAMETER);
  resource.language = language;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (data) resource.data.assign(bytes, bytes + size);

  // The bytes were copied before this point, so the lock covers just the search and the change.
  std::lock_guard<std::mutex> lock(update->mutex);
  auto& list = update->resources;
  // Type, name and language together identify a resource; the same name in another language is a
  // separate entry.
  const auto held = std::find_if(list.begin(), list.end(), [&](const pe::Resource& r) {
    return sameId(r.type, resource.type) && sameId(r.name, resource.name) && r.language == language;
  });
  if (!data) {
    // Removing a resource that is not there succeeds.
    if (held != list.end()) list.erase(held);
  } else if (held != list.end()) {
    *held = std::move(resource);
  } else {
    list.push_back(std::move(resource));
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL EndUpdateResourceW(HANDLE handle, BOOL discard) {
  const auto update = vxplatform::handleAs<ResourceUpdate>(handle);
  // The handle is given up before the new file is built, so it is gone even when a later step
  // fails, and the update cannot be tried again with it. `update` keeps giving access to the
  // object.
  if (!update || !vxplatform::releaseHandleOf<ResourceUpdate>(handle)) return fail(ERROR_INVALID_HANDLE);
  if (discard) {
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  std::vector<std::uint8_t> bytes;
  {
    // Another thread may have fetched the object before the handle was released and still be
    // changing the list.
    std::lock_guard<std::mutex> lock(update->mutex);
    if (!update->image.withResources(update->resources, bytes)) return fail(ERROR_INVALID_DATA);
  }
  struct stat st;
  // The replacement is a new file, so it takes over the permission bits of the old one.
  if (::stat(update->path.c_str(), &st) != 0) return fail(vxplatform::errorFromErrno(errno));
  const auto write = [&bytes](int fd) { return vxplatform::detail::writeAll(fd, bytes.data(), bytes.size()); };
  if (!vxplatform::detail::replaceFile(update->path, write, st.st_mode & 07777))
    return fail(vxplatform::errorFromErrno(errno));
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
