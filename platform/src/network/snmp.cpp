/*
 * Answers SNMP GET and GETNEXT requests for the MIB-II interfaces group and supplies the SnmpUtil
 * memory and identifier helpers. Each query builds a fresh sorted object list from the current
 * interfaces, looks up the bindings in turn and replaces their names and values in place. The two
 * agent entry points are reached through the name and address pairs from inetmib1Exports. Memory
 * put into a binding comes from SnmpUtilMemAlloc, so SnmpUtilVarBindFree can release it.
 */
#include "win/snmp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "modules/modules_internal.h"
#include "sysinfo/sysinfo_internal.h"

namespace {

// One object of the agent's MIB: its identifier and its value.
struct MibObject {
  std::vector<UINT> oid;
  BYTE type = ASN_NULL;
  AsnInteger32 number = 0;
  std::string bytes;
};

// MIB-II "interfaces": ifNumber.0 and the columns ifIndex (1), ifType (3) and ifPhysAddress (6)
// of ifTable, in identifier order.
std::vector<MibObject> interfacesMib(const std::vector<vxplatform::SnmpInterface>& interfaces) {
  const std::vector<UINT> interfacesGroup = {1, 3, 6, 1, 2, 1, 2};
  std::vector<MibObject> mib;
  MibObject count;
  count.oid = interfacesGroup;
  count.oid.insert(count.oid.end(), {1, 0});
  count.type = ASN_INTEGER;
  count.number = static_cast<AsnInteger32>(interfaces.size());
  mib.push_back(count);
  for (UINT column : {1u, 3u, 6u}) {
    for (size_t i = 0; i < interfaces.size(); ++i) {
      MibObject o;
      o.oid = interfacesGroup;
      o.oid.insert(o.oid.end(), {2, 1, column, static_cast<UINT>(i + 1)});
      if (column == 1) {
        o.type = ASN_INTEGER;
        o.number = static_cast<AsnInteger32>(i + 1);
      } else if (column == 3) {
        o.type = ASN_INTEGER;
        o.number = static_cast<AsnInteger32>(interfaces[i].type);
      } else {
        o.type = ASN_OCTETSTRING;
        o.bytes = interfaces[i].physAddress;
      }
      mib.push_back(o);
    }
  }
  return mib;
}

std::vector<UINT> oidOf(const AsnObjectIdentifier& oid) {
  if (!oid.ids) return {};
  return std::vector<UINT>(oid.ids, oid.ids + oid.idLength);
}

void setName(AsnObjectIdentifier& name, const std::vector<UINT>& oid) {
  name.idLength = static_cast<UINT>(oid.size());
  name.ids = static_cast<UINT*>(SnmpUtilMemAlloc(static_cast<UINT>(oid.size() * sizeof(UINT))));
  if (name.ids) std::copy(oid.begin(), oid.end(), name.ids);
}

void setValue(AsnAny& value, const MibObject& o) {
  std::memset(&value, 0, sizeof(value));
  value.asnType = o.type;
  if (o.type == ASN_INTEGER) {
    value.asnValue.number = o.number;
  } else if (o.type == ASN_OCTETSTRING) {
    value.asnValue.string.length = static_cast<UINT>(o.bytes.size());
    // Marks the block as heap memory, without which SnmpUtilVarBindFree would not release it.
    value.asnValue.string.dynamic = TRUE;
    value.asnValue.string.stream = static_cast<BYTE*>(SnmpUtilMemAlloc(static_cast<UINT>(std::max<size_t>(o.bytes.size(), 1))));
    if (value.asnValue.string.stream) std::memcpy(value.asnValue.string.stream, o.bytes.data(), o.bytes.size());
  }
}

// supportedView points straight at this array, so the caller must not free it.
UINT g_mib2[] = {1, 3, 6, 1, 2, 1};

BOOL SnmpExtensionInit(DWORD, HANDLE* pollForTrapEvent, AsnObjectIdentifier* supportedView) {
  if (pollForTrapEvent) *pollForTrapEvent = nullptr;
  if (supportedView) {
    supportedView->idLength = sizeof(g_mib2) / sizeof(g_mib2[0]);
    supportedView->ids = g_mib2;
  }
  return TRUE;
}

BOOL SnmpExtensionQuery(BYTE pduType, SnmpVarBindList* bindings, AsnInteger32* errorStatus, AsnInteger32* errorIndex) {
  if (!bindings || !errorStatus || !errorIndex) return FALSE;
  *errorStatus = SNMP_ERRORSTATUS_NOERROR;
  *errorIndex = 0;
  const auto interfaces = vxplatform::snmpInterfaces();
  if (!interfaces) {
    *errorStatus = SNMP_ERRORSTATUS_GENERR;
    return FALSE;
  }
  const std::vector<MibObject> mib = interfacesMib(*interfaces);
  for (UINT k = 0; k < bindings->len; ++k) {
    SnmpVarBind& vb = bindings->list[k];
    const std::vector<UINT> asked = oidOf(vb.name);
    const MibObject* found = nullptr;
    for (const auto& o : mib) {
      // Vectors compare element by element and a prefix sorts first, so GETNEXT on 1.3.6.1.2.1.2
      // stops at ifNumber, 1.3.6.1.2.1.2.1.0. GET needs the exact identifier.
      if (pduType == SNMP_PDU_GETNEXT ? o.oid > asked : o.oid == asked) {
        found = &o;
        break;
      }
    }
    // Other request types, such as a set, fail on the first binding. The error index counts from
    // 1, and the call still returns TRUE because errorStatus carries the failure.
    if (pduType != SNMP_PDU_GETNEXT && pduType != SNMP_PDU_GET) {
      *errorStatus = SNMP_ERRORSTATUS_GENERR;
      *errorIndex = static_cast<AsnInteger32>(k + 1);
      return TRUE;
    }
    if (!found) {
      *errorStatus = SNMP_ERRORSTATUS_NOSUCHNAME;
      *errorIndex = static_cast<AsnInteger32>(k + 1);
      return TRUE;
    }
    // asked is a copy and found points into mib, so freeing the old name and value here touches
    // neither.
    SnmpUtilVarBindFree(&vb);
    setName(vb.name, found->oid);
    setValue(vb.value, *found);
  }
  return TRUE;
}

}  // namespace

namespace vxplatform {
std::vector<SystemExport> inetmib1Exports() {
  return {{"SnmpExtensionInit", reinterpret_cast<FARPROC>(&SnmpExtensionInit)},
          {"SnmpExtensionQuery", reinterpret_cast<FARPROC>(&SnmpExtensionQuery)}};
}
}  // namespace vxplatform

// A size of 0 still yields one byte, so a null result means only that allocation failed.
LPVOID SnmpUtilMemAlloc(UINT size) { return std::calloc(1, size ? size : 1); }

void SnmpUtilMemFree(LPVOID memory) { std::free(memory); }

// Overwrites dst without freeing what it held. The length is set only after the copy, so a failed
// allocation leaves an empty identifier; an empty source counts as success.
int SnmpUtilOidCpy(AsnObjectIdentifier* dst, AsnObjectIdentifier* src) {
  if (!dst || !src) return 0;
  dst->idLength = 0;
  dst->ids = nullptr;
  if (src->idLength == 0) return 1;
  dst->ids = static_cast<UINT*>(SnmpUtilMemAlloc(src->idLength * sizeof(UINT)));
  if (!dst->ids) return 0;
  std::memcpy(dst->ids, src->ids, src->idLength * sizeof(UINT));
  dst->idLength = src->idLength;
  return 1;
}

void SnmpUtilOidFree(AsnObjectIdentifier* oid) {
  if (!oid) return;
  SnmpUtilMemFree(oid->ids);
  oid->ids = nullptr;
  oid->idLength = 0;
}

int SnmpUtilOidNCmp(AsnObjectIdentifier* oid1, AsnObjectIdentifier* oid2, UINT n) {
  if (!oid1 || !oid2) return 0;
  const UINT len = std::min({oid1->idLength, oid2->idLength, n});
  for (UINT i = 0; i < len; ++i) {
    if (oid1->ids[i] != oid2->ids[i]) return oid1->ids[i] < oid2->ids[i] ? -1 : 1;
  }
  if (len == n) return 0;
  if (oid1->idLength == oid2->idLength) return 0;
  return oid1->idLength < oid2->idLength ? -1 : 1;
}

// Releases what the binding owns, not the binding itself, and resets it so that a second call
// finds nothing to free.
void SnmpUtilVarBindFree(SnmpVarBind* binding) {
  if (!binding) return;
  SnmpUtilOidFree(&binding->name);
  if (binding->value.asnType == ASN_OCTETSTRING && binding->value.asnValue.string.dynamic) {
    SnmpUtilMemFree(binding->value.asnValue.string.stream);
  } else if (binding->value.asnType == ASN_OBJECTIDENTIFIER) {
    SnmpUtilOidFree(&binding->value.asnValue.object);
  }
  std::memset(&binding->value, 0, sizeof(binding->value));
  binding->value.asnType = ASN_NULL;
}
