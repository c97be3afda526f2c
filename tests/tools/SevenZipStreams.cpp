/*
 * Plays both ends of the 7z writer in memory. The handler asks ItemsCallback for an item's
 * properties, then for its stream, reads that to the end and writes the packed bytes to a
 * MemoryOutStream. Faults are built into the input stream, while the announced size still comes
 * from the unchanged item.
 */
#include "SevenZipStreams.h"

#include <algorithm>
#include <cstring>

#include "win/oleauto.h"

namespace vxtest {

MemoryInStream::MemoryInStream(QByteArray data, StreamFault fault, UInt32 maxRead)
    : m_data(std::move(data)), m_fault(fault), m_maxRead(maxRead) {
  // An item of 4 bytes is announced as 4 but delivers 3 here, or 5 with Long.
  if (m_fault == StreamFault::Short) m_data.chop(1);
  if (m_fault == StreamFault::Long) m_data.append('!');
}

HRESULT MemoryInStream::Read(void* data, UInt32 size, UInt32* processed) {
  // The test comes before the read: 10 bytes read 4 at a time succeed at positions 0 and 4 and
  // fail at 8. Empty data fails at once.
  if (m_fault == StreamFault::Fails && m_position >= m_data.size() / 2) return E_FAIL;
  if (m_maxRead) size = std::min(size, m_maxRead);
  // At the end n is 0 with S_OK, which is how a 7-Zip stream signals its end.
  const auto n = static_cast<UInt32>(std::min<qint64>(size, m_data.size() - m_position));
  std::memcpy(data, m_data.constData() + m_position, n);
  m_position += n;
  if (processed) *processed = n;
  return S_OK;
}

HRESULT MemoryOutStream::Write(const void* data, UInt32 size, UInt32* processed) {
  bytes.append(static_cast<const char*>(data), static_cast<int>(size));
  if (processed) *processed = size;
  return S_OK;
}

HRESULT ItemsCallback::GetUpdateItemInfo(UInt32, Int32* newData, Int32* newProperties, UInt32* index) {
  *newData = 1;
  *newProperties = 1;
  *index = 0xFFFFFFFFu;
  return S_OK;
}

HRESULT ItemsCallback::GetProperty(UInt32 index, PROPID id, PROPVARIANT* value) {
  // Starts as VT_EMPTY, so an unknown property, or attributes and a time of 0, are answered as not
  // given.
  PropVariantInit(value);
  const ArchiveItem& item = m_items[index];
  if (id == kpidPath) {
    value->vt = VT_BSTR;
    value->bstrVal = SysAllocString(item.name.c_str());
  } else if (id == kpidIsDir) {
    value->vt = VT_BOOL;
    value->boolVal = item.isDir ? VARIANT_TRUE : VARIANT_FALSE;
  } else if (id == kpidSize) {
    value->vt = VT_UI8;
    value->uhVal.QuadPart = static_cast<ULONGLONG>(item.data.size());
  } else if (id == kpidAttrib && item.attributes) {
    value->vt = VT_UI4;
    value->ulVal = item.attributes;
  } else if (id == kpidMTime && item.mtime) {
    value->vt = VT_FILETIME;
    value->filetime.dwLowDateTime = static_cast<DWORD>(item.mtime);
    value->filetime.dwHighDateTime = static_cast<DWORD>(item.mtime >> 32);
  }
  return S_OK;
}

HRESULT ItemsCallback::GetStream(UInt32 index, ISequentialInStream** stream) {
  ++opened[index];
  // faultyItem is -1 by default and matches no item.
  auto* in = new MemoryInStream(m_items[index].data, static_cast<int>(index) == faultyItem ? fault : StreamFault::None,
                                maxRead);
  in->AddRef();
  *stream = in;
  return S_OK;
}

}  // namespace vxtest
