#pragma once
// BSTR, the length-prefixed wide text of COM automation: a 32-bit byte count stands just before
// the characters, which end with a terminator. Every BSTR is freed with SysFreeString.

#include "win/objbase.h"

typedef OLECHAR* BSTR;

// A new BSTR holding a copy of text up to its terminator; null for null text or without memory.
BSTR SysAllocString(const OLECHAR* text);
// A new BSTR of length characters copied from text (null text: left as zeros).
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
// The number of characters, terminator not counted; 0 for null.
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);
