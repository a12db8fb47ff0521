#pragma once
// gzip and zlib compression of whole files.  Each helper reads `in` entirely
// and writes `out` only once the whole result is ready: on any failure the
// library's exception (CryptoPP::Exception) reaches the caller and an existing
// `out` is left as it was.  `in` and `out` may name the same file.
#include "vguard/export.h"

// gzip at deflate level `level` (0 to 9); the output is decompressed again on
// the fly and compared with the input, and a mismatch throws.
VGUARD_API void vcGzipFile(const char* in, const char* out, int level);
// Every member of the gzip file, in order, as gzip reads it; bytes after the
// last member that are not another member throw.
VGUARD_API void vcGunzipFile(const char* in, const char* out);
// zlib format (RFC 1950) at deflate level 6, and back (streams one after
// another; anything else after the data throws).
VGUARD_API void vcZlibCompressor(const char* in, const char* out);
VGUARD_API void vcZlibDecompressor(const char* in, const char* out);
