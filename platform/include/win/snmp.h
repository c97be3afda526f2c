#pragma once
// SNMP extension-agent interface and the SNMP utility functions.
// The MIB-II agent "inetmib1.dll" is not installed here (LoadLibraryW fails) unless a test gives
// it an interface table (vxplatform/testing/sysinfo.h).

#include "win/types.h"

#define ASN_UNIVERSAL 0x00
#define ASN_CONTEXT 0x80
#define ASN_PRIMITIVE 0x00
#define ASN_CONSTRUCTOR 0x20

#define ASN_INTEGER (ASN_UNIVERSAL | ASN_PRIMITIVE | 0x02)
#define ASN_INTEGER32 ASN_INTEGER
#define ASN_OCTETSTRING (ASN_UNIVERSAL | ASN_PRIMITIVE | 0x04)
#define ASN_NULL (ASN_UNIVERSAL | ASN_PRIMITIVE | 0x05)
#define ASN_OBJECTIDENTIFIER (ASN_UNIVERSAL | ASN_PRIMITIVE | 0x06)

#define SNMP_PDU_GET (ASN_CONTEXT | ASN_CONSTRUCTOR | 0x0)
#define SNMP_PDU_GETNEXT (ASN_CONTEXT | ASN_CONSTRUCTOR | 0x1)

#define SNMP_ERRORSTATUS_NOERROR 0
#define SNMP_ERRORSTATUS_TOOBIG 1
#define SNMP_ERRORSTATUS_NOSUCHNAME 2
#define SNMP_ERRORSTATUS_GENERR 5

typedef LONG AsnInteger32;
typedef ULONG AsnUnsigned32;

typedef struct {
  BYTE* stream;
  UINT length;
  BOOL dynamic;
} AsnOctetString;

typedef struct {
  UINT idLength;
  UINT* ids;
} AsnObjectIdentifier;

typedef AsnObjectIdentifier AsnObjectName;

typedef struct {
  BYTE asnType;
  union {
    AsnInteger32 number;
    AsnUnsigned32 unsigned32;
    AsnOctetString string;
    AsnObjectIdentifier object;
  } asnValue;
} AsnAny;

typedef AsnAny AsnObjectSyntax;

typedef struct {
  AsnObjectName name;
  AsnObjectSyntax value;
} SnmpVarBind;

typedef struct {
  SnmpVarBind* list;
  UINT len;
} SnmpVarBindList;

// Entry points of an extension agent, looked up with GetProcAddress.
typedef BOOL (*PFNSNMPEXTENSIONINIT)(DWORD timeZeroReference, HANDLE* pollForTrapEvent,
                                     AsnObjectIdentifier* supportedView);
typedef BOOL (*PFNSNMPEXTENSIONQUERY)(BYTE pduType, SnmpVarBindList* variableBindings,
                                      AsnInteger32* errorStatus, AsnInteger32* errorIndex);

// Memory of the SNMP functions: what an agent returns is freed with these.
LPVOID SnmpUtilMemAlloc(UINT size);
void SnmpUtilMemFree(LPVOID memory);
// Copies an object identifier into dst (allocated with SnmpUtilMemAlloc); 1 on success.
int SnmpUtilOidCpy(AsnObjectIdentifier* dst, AsnObjectIdentifier* src);
void SnmpUtilOidFree(AsnObjectIdentifier* oid);
// Compares the first n sub-identifiers: below 0, 0 or above 0.
int SnmpUtilOidNCmp(AsnObjectIdentifier* oid1, AsnObjectIdentifier* oid2, UINT n);
// Frees the name and the value of a binding (not the binding itself).
void SnmpUtilVarBindFree(SnmpVarBind* binding);
