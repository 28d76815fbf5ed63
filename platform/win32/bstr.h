// BSTRs: wide strings that carry their length in the four bytes before the first character and
// end in a terminator. The callee allocates them, the receiver frees them with SysFreeString.
#pragma once

#include "platform/win32/types.h"

using OLECHAR = WCHAR;
using BSTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

// Null for a null string or when memory runs out.
BSTR SysAllocString(LPCOLESTR text);
// `length` characters of `text` (which may hold NULs), or zeros when `text` is null.
BSTR SysAllocStringLen(LPCOLESTR text, UINT length);
// A null BSTR is allowed and ignored.
void SysFreeString(BSTR text);
// 0 for a null BSTR.
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);
