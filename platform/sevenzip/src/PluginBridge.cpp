// The handler's calls passed on to the plug-in's 7z handler. The caller's callbacks reach the
// plug-in through bridges that show it the one interface it asks for (so it never meets a face
// of the caller's object declared elsewhere) and hand strings over in its own allocator.

#include <unistd.h>

#include <cstdio>
#include <new>
#include <tuple>
#include <vector>

#include "7zState.h"
#include "Plugin.h"

namespace NArchive {
namespace N7z {

namespace {

using sevenzip::Plugin;

// The file analysis level the plug-in's handler is given (its "yx" setting).
constexpr UInt32 kAnalysisLevel = 7;

// Answers QueryInterface for IUnknown and the faces listed.
template <typename Self, typename... Faces>
HRESULT queryFaces(Self* self, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  const bool known = iid == IID_IUnknown || ((iid == vxplatform::ComInterface<Faces>::iid()) || ...);
  if (!known) return E_NOINTERFACE;
  *object = static_cast<typename std::tuple_element<0, std::tuple<Faces...>>::type*>(self);
  self->AddRef();
  return S_OK;
}

// Runs a call of the caller's code for the plug-in: nothing may be thrown through the plug-in's
// frames (a failed allocation or thread start there becomes a result).
template <typename Call>
HRESULT guarded(Call&& call) noexcept {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

class OpenBridge : public IArchiveOpenCallback, public CMyUnknownImp {
 public:
  explicit OpenBridge(IArchiveOpenCallback* inner) : m_inner(inner) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return queryFaces<OpenBridge, IArchiveOpenCallback>(this, iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return addRefImp(); }
  ULONG STDMETHODCALLTYPE Release() override { return releaseImp(); }
  HRESULT STDMETHODCALLTYPE SetTotal(const UInt64* files, const UInt64* bytes) override {
    return guarded([&] { return m_inner->SetTotal(files, bytes); });
  }
  HRESULT STDMETHODCALLTYPE SetCompleted(const UInt64* files, const UInt64* bytes) override {
    return guarded([&] { return m_inner->SetCompleted(files, bytes); });
  }

 private:
  CMyComPtr<IArchiveOpenCallback> m_inner;
};

class ExtractBridge : public IArchiveExtractCallback, public CMyUnknownImp {
 public:
  explicit ExtractBridge(IArchiveExtractCallback* inner) : m_inner(inner) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return queryFaces<ExtractBridge, IArchiveExtractCallback, IProgress>(this, iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return addRefImp(); }
  ULONG STDMETHODCALLTYPE Release() override { return releaseImp(); }
  HRESULT STDMETHODCALLTYPE SetTotal(UInt64 total) override { return guarded([&] { return m_inner->SetTotal(total); }); }
  HRESULT STDMETHODCALLTYPE SetCompleted(const UInt64* value) override { return guarded([&] { return m_inner->SetCompleted(value); }); }
  HRESULT STDMETHODCALLTYPE GetStream(UInt32 index, ISequentialOutStream** stream, Int32 mode) override {
    return guarded([&] { return m_inner->GetStream(index, stream, mode); });
  }
  HRESULT STDMETHODCALLTYPE PrepareOperation(Int32 mode) override { return guarded([&] { return m_inner->PrepareOperation(mode); }); }
  HRESULT STDMETHODCALLTYPE SetOperationResult(Int32 result) override { return guarded([&] { return m_inner->SetOperationResult(result); }); }

 private:
  CMyComPtr<IArchiveExtractCallback> m_inner;
};

// The handler reads the start of each file through IArchiveUpdateCallbackFile to choose its
// filter by the file's header (an ELF program without an extension too); it is answered here
// with the caller's streams.
class UpdateBridge : public IArchiveUpdateCallback, public IArchiveUpdateCallbackFile, public CMyUnknownImp {
 public:
  UpdateBridge(const Plugin& plugin, IArchiveUpdateCallback* inner) : m_plugin(plugin), m_inner(inner) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IArchiveUpdateCallbackFile) {
      *object = static_cast<IArchiveUpdateCallbackFile*>(this);
      AddRef();
      return S_OK;
    }
    return queryFaces<UpdateBridge, IArchiveUpdateCallback, IProgress>(this, iid, object);
  }
  HRESULT STDMETHODCALLTYPE GetStream2(UInt32 index, ISequentialInStream** stream, UInt32) override {
    return guarded([&] { return m_inner->GetStream(index, stream); });
  }
  HRESULT STDMETHODCALLTYPE ReportOperation(UInt32, UInt32, UInt32) override { return S_OK; }
  ULONG STDMETHODCALLTYPE AddRef() override { return addRefImp(); }
  ULONG STDMETHODCALLTYPE Release() override { return releaseImp(); }
  HRESULT STDMETHODCALLTYPE SetTotal(UInt64 total) override { return guarded([&] { return m_inner->SetTotal(total); }); }
  HRESULT STDMETHODCALLTYPE SetCompleted(const UInt64* value) override { return guarded([&] { return m_inner->SetCompleted(value); }); }
  HRESULT STDMETHODCALLTYPE GetUpdateItemInfo(UInt32 index, Int32* newData, Int32* newProperties,
                                              UInt32* indexInArchive) override {
    return guarded([&] { return m_inner->GetUpdateItemInfo(index, newData, newProperties, indexInArchive); });
  }
  HRESULT STDMETHODCALLTYPE GetProperty(UInt32 index, PROPID id, PROPVARIANT* value) override {
    if (!value) return E_POINTER;
    PROPVARIANT own;
    PropVariantInit(&own);
    HRESULT hr = guarded([&] { return m_inner->GetProperty(index, id, &own); });
    // The plug-in takes paths with its system's separator, as the built-in writer stores them.
    if (SUCCEEDED(hr) && id == kpidPath && own.vt == VT_BSTR && own.bstrVal) {
      for (OLECHAR* c = own.bstrVal; *c; ++c) {
        if (*c == L'\\') *c = L'/';
      }
    }
    if (SUCCEEDED(hr)) {
      const HRESULT copied = m_plugin.copyValueIn(own, *value);
      if (FAILED(copied)) hr = copied;
    }
    PropVariantClear(&own);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetStream(UInt32 index, ISequentialInStream** stream) override {
    return guarded([&] { return m_inner->GetStream(index, stream); });
  }
  HRESULT STDMETHODCALLTYPE SetOperationResult(Int32 result) override { return guarded([&] { return m_inner->SetOperationResult(result); }); }

 private:
  const Plugin& m_plugin;
  CMyComPtr<IArchiveUpdateCallback> m_inner;
};

// A seekable stream over an unnamed temporary file: the plug-in's writer seeks back to finish
// the archive, so an archive for a stream that cannot seek is made here first.
class SpoolStream : public IOutStream, public CMyUnknownImp {
 public:
  SpoolStream() : m_file(std::tmpfile()) {}
  ~SpoolStream() override {
    if (m_file) std::fclose(m_file);
  }
  bool ok() const { return m_file != nullptr; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return queryFaces<SpoolStream, IOutStream, ISequentialOutStream>(this, iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return addRefImp(); }
  ULONG STDMETHODCALLTYPE Release() override { return releaseImp(); }
  HRESULT STDMETHODCALLTYPE Write(const void* data, UInt32 size, UInt32* processedSize) override {
    if (processedSize) *processedSize = 0;
    if (size && std::fwrite(data, 1, size, m_file) != size) return E_FAIL;
    if (processedSize) *processedSize = size;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Seek(Int64 offset, UInt32 seekOrigin, UInt64* newPosition) override {
    static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (seekOrigin > STREAM_SEEK_END) return STG_E_INVALIDFUNCTION;
    if (fseeko(m_file, static_cast<off_t>(offset), kWhence[seekOrigin]) != 0) return E_FAIL;
    const off_t at = ftello(m_file);
    if (at < 0) return E_FAIL;
    if (newPosition) *newPosition = static_cast<UInt64>(at);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(UInt64 newSize) override {
    if (std::fflush(m_file) != 0 || ftruncate(fileno(m_file), static_cast<off_t>(newSize)) != 0) return E_FAIL;
    return S_OK;
  }

  // Writes everything spooled to out.
  HRESULT copyTo(ISequentialOutStream* out) {
    if (std::fflush(m_file) != 0 || fseeko(m_file, 0, SEEK_SET) != 0) return E_FAIL;
    std::vector<char> buffer(1 << 20);
    for (;;) {
      const size_t n = std::fread(buffer.data(), 1, buffer.size(), m_file);
      if (n == 0) return std::ferror(m_file) ? E_FAIL : S_OK;
      for (size_t done = 0; done < n;) {
        UInt32 taken = 0;
        const HRESULT hr = out->Write(buffer.data() + done, static_cast<UInt32>(n - done), &taken);
        if (FAILED(hr)) return hr;
        if (taken == 0) return E_FAIL;
        done += taken;
      }
    }
  }

 private:
  std::FILE* m_file;
};

}  // namespace

bool CHandler::State::usePlugin() {
  const Plugin* plugin = Plugin::active();
  if (!plugin) return false;
  CMyComPtr<IInArchive> in;
  HRESULT hr = plugin->createHandler(IID_IInArchive, reinterpret_cast<void**>(&in));
  if (SUCCEEDED(hr) && in) hr = in.QueryInterface(IID_IOutArchive, &pluginOut);
  if (SUCCEEDED(hr) && pluginOut) hr = in.QueryInterface(IID_ISetProperties, &pluginSettings);
  if (FAILED(hr) || !in || !pluginOut || !pluginSettings) {
    std::fprintf(stderr, "The 7-Zip plug-in made no 7z handler (0x%08X): the built-in 7z code takes its place.\n",
                 static_cast<unsigned>(hr));
    pluginOut.Release();
    pluginSettings.Release();
    return false;
  }
  pluginIn = in;
  this->plugin = plugin;
  return true;
}

HRESULT CHandler::State::pluginOpen(IInStream* stream, const UInt64* maxCheckStartPosition,
                                    IArchiveOpenCallback* openCallback) {
  if (!stream) return E_INVALIDARG;
  CMyComPtr<IArchiveOpenCallback> bridge;
  if (openCallback) bridge = new OpenBridge(openCallback);
  return pluginIn->Open(stream, maxCheckStartPosition, bridge);
}

HRESULT CHandler::State::pluginGetProperty(UInt32 index, PROPID propID, PROPVARIANT* value) {
  if (!value) return E_POINTER;
  PropVariantInit(value);
  PROPVARIANT theirs;
  PropVariantInit(&theirs);
  const HRESULT hr = pluginIn->GetProperty(index, propID, &theirs);
  if (FAILED(hr)) {
    plugin->clearValue(theirs);
    return hr;
  }
  const HRESULT taken = plugin->takeValue(theirs, value);
  if (FAILED(taken)) return taken;
  // Paths come with '\\' between their parts, as the built-in reader gives them.
  if (propID == kpidPath && value->vt == VT_BSTR && value->bstrVal) {
    for (OLECHAR* c = value->bstrVal; *c; ++c) {
      if (*c == L'/') *c = L'\\';
    }
  }
  return hr;
}

HRESULT CHandler::State::pluginArchiveProperty(PROPID propID, PROPVARIANT* value) {
  if (!value) return E_POINTER;
  PropVariantInit(value);
  PROPVARIANT theirs;
  PropVariantInit(&theirs);
  const HRESULT hr = pluginIn->GetArchiveProperty(propID, &theirs);
  if (FAILED(hr)) {
    plugin->clearValue(theirs);
    return hr;
  }
  const HRESULT taken = plugin->takeValue(theirs, value);
  return FAILED(taken) ? taken : hr;
}

HRESULT CHandler::State::pluginExtract(const UInt32* indices, UInt32 numItems, Int32 testMode,
                                       IArchiveExtractCallback* extractCallback) {
  if (!extractCallback) return E_INVALIDARG;
  CMyComPtr<IArchiveExtractCallback> bridge(new ExtractBridge(extractCallback));
  return pluginIn->Extract(indices, numItems, testMode, bridge);
}

HRESULT CHandler::State::pluginUpdate(ISequentialOutStream* outStream, UInt32 numItems,
                                      IArchiveUpdateCallback* updateCallback) {
  if (!outStream || !updateCallback) return E_INVALIDARG;
  CMyComPtr<IArchiveUpdateCallback> bridge(new UpdateBridge(*plugin, updateCallback));
  CMyComPtr<IOutStream> seekable;
  if (outStream->QueryInterface(IID_IOutStream, reinterpret_cast<void**>(&seekable)) == S_OK && seekable) {
    return pluginOut->UpdateItems(outStream, numItems, bridge);
  }
  auto* spool = new SpoolStream();
  CMyComPtr<IOutStream> spooled(spool);
  if (!spool->ok()) return E_FAIL;
  const HRESULT hr = pluginOut->UpdateItems(spooled, numItems, bridge);
  return FAILED(hr) ? hr : spool->copyTo(outStream);
}

HRESULT CHandler::State::pluginSetProperties(const wchar_t* const* names, const PROPVARIANT* values,
                                             UInt32 numProperties) {
  if (numProperties && (!names || !values)) return E_INVALIDARG;
  std::vector<const wchar_t*> allNames(names, names + numProperties);
  std::vector<PROPVARIANT> theirs(numProperties);
  HRESULT hr = S_OK;
  UInt32 copied = 0;
  for (; copied < numProperties && SUCCEEDED(hr); ++copied) hr = plugin->copyValueIn(values[copied], theirs[copied]);
  // The handler picks a filter by a file's header only for the files whose start it reads; at its
  // own analysis level those are programs known by their extension or by Unix permissions, which
  // the callers do not give. Level 7 reads the start of files without an extension too (ELF
  // programs), as 7zz's callback gets by giving the permissions.
  bool levelGiven = false;
  for (UInt32 i = 0; i < numProperties; ++i) {
    const wchar_t* name = names[i] ? names[i] : L"";
    levelGiven = levelGiven || ((name[0] == L'y' || name[0] == L'Y') && (name[1] == L'x' || name[1] == L'X'));
  }
  if (SUCCEEDED(hr) && !levelGiven) {
    PROPVARIANT level;
    PropVariantInit(&level);
    level.vt = VT_UI4;
    level.ulVal = kAnalysisLevel;
    allNames.push_back(L"yx");
    theirs.push_back(level);
  }
  if (SUCCEEDED(hr)) hr = pluginSettings->SetProperties(allNames.data(), theirs.data(), static_cast<UInt32>(theirs.size()));
  for (PROPVARIANT& value : theirs) plugin->clearValue(value);
  return hr;
}

}  // namespace N7z
}  // namespace NArchive
