// Compressed streams: the raw bit stream that holds the stitch arrays of HUS and VIP designs.
//
// A stream has no header and no length field: LZ77 literals and matches coded with static
// Huffman codes sent block by block. The caller stores the compressed length beside the stream
// and always tells the expander how many compressed bytes it may read.
//
// Engine levels: level L (0 to 4) gives a window of 2^(L + 10) bytes. Compress writes with level
// 0 (1024-byte window), Expand reads with level 4 (16384-byte window), so every stream Compress
// writes, and every stream another writer makes with a window up to 16384, expands. The level
// COMPRESS_LEVEL_STORED (0xFFFF) copies the bytes unchanged.
//
// Results: 0 on success, else one of the COMPRESS_* codes below. The output buffer is allocated
// with malloc and belongs to the caller, who releases it with free(). On success and on the
// partial results (bad table, stream cut short, output limit) *out is a valid buffer (never null,
// possibly of length 0) holding the bytes produced; on the other codes *out is null and
// *outLen is 0.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  COMPRESS_OK = 0,
  COMPRESS_BAD_LEVEL = -1990,   // level outside 0..4 and not stored
  COMPRESS_BAD_TABLE = -1991,   // a code table of the stream is malformed; output kept so far
  COMPRESS_TRUNCATED = -1992,   // the input ended before the end code; output kept so far
  COMPRESS_TOO_LARGE = -1993,   // the output reached the caller's limit; output kept up to it
  COMPRESS_BAD_ARGUMENT = -1994,  // null out/outLen, or null input with a non-zero length
  COMPRESS_NO_MEMORY = -1999,   // an allocation failed
};

enum {
  COMPRESS_LEVEL_STORED = 0xFFFF,
  COMPRESS_WRITE_LEVEL = 0,     // the level Compress uses
  COMPRESS_READ_LEVEL = 4,      // the level Expand uses
};

// Largest output Expand produces (256 MiB): far above any design's stitch arrays, it stops a
// tiny hostile stream from asking for gigabytes. Callers that know the size use ExpandLimited.
#define EXPAND_DEFAULT_LIMIT ((size_t)256 * 1024 * 1024)

// Compresses in[0..inLen) at level 0 into a new buffer.
int Compress(const unsigned char* in, size_t inLen, unsigned char** out, size_t* outLen);

// Expands the stream in[0..inLen) at level 4, up to its end code, into a new buffer of at most
// EXPAND_DEFAULT_LIMIT bytes. Never reads beyond inLen. A malformed table stops with
// COMPRESS_BAD_TABLE; input that ends before the end code gives COMPRESS_TRUNCATED. Both keep the
// bytes decoded from the stream's own bits up to that point (nothing made up from the missing
// tail).
int Expand(const unsigned char* in, size_t inLen, unsigned char** out, size_t* outLen);

// Expand with a caller's limit on the output size (for instance the known stitch count).
int ExpandLimited(const unsigned char* in, size_t inLen, size_t maxOut, unsigned char** out,
                  size_t* outLen);

// The engines with an explicit level (0..4 or COMPRESS_LEVEL_STORED).
int CompressWithLevel(unsigned level, const unsigned char* in, size_t inLen, unsigned char** out,
                      size_t* outLen);
int ExpandWithLevel(unsigned level, const unsigned char* in, size_t inLen, size_t maxOut,
                    unsigned char** out, size_t* outLen);

// A short English text for a result code, for one-line error reports.
const char* CompressResultText(int code);

#ifdef __cplusplus
}
#endif
