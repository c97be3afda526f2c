/*
 * Fills a GUID from a newly created random QUuid, field by field; null is rejected with
 * E_INVALIDARG.
 */
#include <QUuid>

#include "win/objbase.h"

HRESULT CoCreateGuid(GUID* guid) {
  if (!guid) return E_INVALIDARG;
  const QUuid id = QUuid::createUuid();
  guid->Data1 = id.data1;
  guid->Data2 = id.data2;
  guid->Data3 = id.data3;
  for (int i = 0; i < 8; ++i) guid->Data4[i] = id.data4[i];
  return S_OK;
}
