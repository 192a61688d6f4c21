// The process-wide table of live buffers. A collection item holds a 32-bit number, so an item
// that hands a buffer from one operation to another ("_pCardData_", "_carddata_") carries a
// token of this table instead of an address. The owner that frees the buffer drops the token.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Registers a buffer (malloc'd when it is to be released through the table) and returns its
// token: a positive number that fits a numeric item, never 0. 0 when the table is full.
int32_t LiveBufferRegister(void* buffer, uint32_t size);

// The buffer of a token and its size; null (size 0) for 0 or a token that is not live.
void* LiveBufferLookup(int32_t token, uint32_t* size);

// Drops the token; the buffer is left to the caller. 1, or 0 for a token that is not live.
int32_t LiveBufferDrop(int32_t token);

// Drops the token and frees the buffer with free(). 1, or 0 for a token that is not live.
int32_t LiveBufferRelease(int32_t token);

// Live tokens (for tests and leak checks).
uint32_t LiveBufferCount(void);
}
