#pragma once
// MD5 digests of strings, memory blocks and files as hex text.
#include <string>

#include "platform/wintypes.h"
#include "vguard/export.h"

// MD5 of the bytes of `text`: 32 upper-case hex digits.
VGUARD_API std::string vcMD5(std::string text);

// MD5 of `length` bytes at `data`; *out receives a new BSTR of 32 lower-case
// hex digits, freed by the caller with SysFreeString.  S_OK, or E_FAIL with
// *out untouched (null `out`, or null `data` with a non-zero length).
VGUARD_API HRESULT md5_ForDataBlock(void* data, DWORD length, BSTR* out);
// md5_ForDataBlock over the UTF-16LE code units of `text` (null counts as
// empty), without the terminator.
VGUARD_API HRESULT md5_ForString(WCHAR* text, BSTR* out);
// Digest of a file, read in pieces (a file that another process shrinks
// meanwhile gives E_FAIL, or an empty text for a sample, never a fault).
// Sizes of 0xFFFFFFFF bytes or more count as 0xFFFFFFFE.
//  - threshold 0, or not below the size: MD5 of the whole file.
//  - otherwise (sampled): md5_ForString of the MD5 text of the first
//    `sampleSize` bytes followed by the MD5 text of `sampleSize` bytes from
//    (size - sampleSize) rounded down to a multiple of 0x10000.  A sample size
//    larger than the file counts as the file's size; a sample size of 0 gives
//    E_FAIL.
// E_FAIL for a file that cannot be opened or is empty.
VGUARD_API HRESULT md5_ForFile(WCHAR* path, BSTR* out, DWORD threshold, DWORD sampleSize);
