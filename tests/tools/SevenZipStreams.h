#pragma once
// In-memory streams and an update callback that answers from a list of items, for the 7z writer's
// tests and fuzz target (free of GoogleTest).

#include <QByteArray>
#include <map>
#include <string>
#include <vector>

#include "7zip/Archive/IArchive.h"
#include "Common/MyCom.h"

namespace vxtest {

// One item of an archive: a folder when isDir, else a file with data.
struct ArchiveItem {
  std::wstring name;  // parts joined with '\' or '/'
  QByteArray data;
  bool isDir = false;
  uint32_t attributes = 0;  // 0: none given
  uint64_t mtime = 0;       // FILETIME; 0: none given
};

// How an input stream misbehaves: fails half-way, gives one byte too few or one too many.
enum class StreamFault { None, Fails, Short, Long };

// Reads a byte array, at most maxRead bytes a call (0: as many as asked).
class MemoryInStream : public ISequentialInStream, public CMyUnknownImp {
 public:
  explicit MemoryInStream(QByteArray data, StreamFault fault = StreamFault::None, UInt32 maxRead = 0);
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return addRefImp(); }
  ULONG STDMETHODCALLTYPE Release() override { return releaseImp(); }
  HRESULT STDMETHODCALLTYPE Read(void* data, UInt32 size, UInt32* processed) override;

 private:
  QByteArray m_data;
  StreamFault m_fault;
  UInt32 m_maxRead;
  qint64 m_position = 0;
};

// Collects what is written.
class MemoryOutStream : public ISequentialOutStream, public CMyUnknownImp {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return addRefImp(); }
  ULONG STDMETHODCALLTYPE Release() override { return releaseImp(); }
  HRESULT STDMETHODCALLTYPE Write(const void* data, UInt32 size, UInt32* processed) override;
  QByteArray bytes;
};

// Answers the handler's questions from a list of items (kept by reference); every item is new.
class ItemsCallback : public IArchiveUpdateCallback, public CMyUnknownImp {
 public:
  explicit ItemsCallback(const std::vector<ArchiveItem>& items) : m_items(items) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return addRefImp(); }
  ULONG STDMETHODCALLTYPE Release() override { return releaseImp(); }
  HRESULT STDMETHODCALLTYPE SetTotal(UInt64) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetCompleted(const UInt64*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetUpdateItemInfo(UInt32, Int32* newData, Int32* newProperties, UInt32* index) override;
  HRESULT STDMETHODCALLTYPE GetProperty(UInt32 index, PROPID id, PROPVARIANT* value) override;
  HRESULT STDMETHODCALLTYPE GetStream(UInt32 index, ISequentialInStream** stream) override;
  HRESULT STDMETHODCALLTYPE SetOperationResult(Int32) override { return S_OK; }

  UInt32 maxRead = 0;   // passed to every stream
  int faultyItem = -1;  // the item whose stream misbehaves as fault says
  StreamFault fault = StreamFault::None;
  std::map<UInt32, int> opened;  // item -> how often its stream was asked for

 private:
  const std::vector<ArchiveItem>& m_items;
};

}  // namespace vxtest
