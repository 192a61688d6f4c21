// The expander: reads a compressed stream exactly as written by any writer of the format.
#include "design/compress.h"
#include "design/compress_internal.h"

#include <memory>
#include <new>

namespace svxcompress {
namespace {

// Empty reads after the end of input that end the expansion.
constexpr unsigned kMaxEmptyReads = 5;

// Bits are taken most significant first from a 16-bit buffer refilled byte by byte from a
// one-byte reservoir. Past the end of input the reservoir is refilled with zero and every such
// empty read is counted.
struct BitIn {
  const unsigned char* in;
  size_t len;
  size_t pos = 0;
  uint32_t buf = 0;        // 16 bits
  uint32_t reservoir = 0;  // only its unread low `count` bits are kept
  unsigned count = 0;
  unsigned emptyReads = 0;
  uint64_t shifted = 0;    // bits shifted into buf so far

  unsigned nextByte() {
    if (pos < len) return in[pos++];
    ++emptyReads;
    return 0;
  }
  // Shift buf left by n (0..16) and bring n new bits in at the bottom.
  void fill(unsigned n) {
    shifted += n;
    buf <<= n;
    while (n > count) {
      n -= count;
      buf |= reservoir << n;
      reservoir = nextByte();
      count = 8;
    }
    count -= n;
    buf |= reservoir >> count;
    reservoir &= (1u << count) - 1;
    buf &= 0xFFFF;
  }
  unsigned get(unsigned n) {
    unsigned v = n ? buf >> (16 - n) : 0;
    fill(n);
    return v;
  }
  // Bits of the stream consumed by decoding (the first 16 are only look-ahead).
  uint64_t consumed() const { return shifted - 16; }
};

// One alphabet's decoding table: first-level entries of `bits` bits; longer codes continue in
// the shared left/right trees.
struct Table {
  unsigned n = 0;
  unsigned bits = 0;
  uint8_t len[kLitCodes] = {};
  uint16_t entry[1u << kLitTableBits] = {};
};

struct Expander {
  BitIn bits;
  Table lenTable, litTable, posTable;
  uint16_t left[kTreeNodes] = {};   // shared by all tables, as the stream's decoder defines them
  uint16_t right[kTreeNodes] = {};
  uint16_t blockLeft = 0;
  bool badTable = false;
};

void setSingle(Table& t, unsigned n, unsigned tableBits, unsigned code) {
  t.n = n;
  t.bits = tableBits;
  std::memset(t.len, 0, sizeof t.len);
  for (unsigned i = 0; i < (1u << tableBits); ++i) t.entry[i] = uint16_t(code);
}

// Canonical table from code lengths; false when the lengths do not fill the code space exactly.
bool buildTable(Expander& x, Table& t, unsigned n, unsigned tableBits) {
  t.n = n;
  t.bits = tableBits;
  uint32_t count[kMaxCodeLen + 1] = {};
  for (unsigned i = 0; i < n; ++i) count[t.len[i]]++;
  uint32_t start[kMaxCodeLen + 2] = {};
  for (unsigned L = 1; L <= kMaxCodeLen; ++L) start[L + 1] = start[L] + (count[L] << (16 - L));
  if (start[kMaxCodeLen + 1] != 0x10000) return false;

  const unsigned size = 1u << tableBits;
  const unsigned jut = 16 - tableBits;
  std::memset(t.entry, 0, size * sizeof t.entry[0]);
  unsigned avail = n;
  for (unsigned ch = 0; ch < n; ++ch) {
    const unsigned L = t.len[ch];
    if (L == 0) continue;
    const uint32_t code = start[L];
    start[L] += 1u << (16 - L);
    if (L <= tableBits) {
      for (uint32_t i = code >> jut; i < start[L] >> jut; ++i) t.entry[i] = uint16_t(ch);
      continue;
    }
    // Walk (and grow) the tree below the entry of the first tableBits bits; 0 marks an empty
    // slot, since a prefix of one code is never another code.
    uint16_t* slot = &t.entry[code >> jut];
    uint32_t mask = 1u << (15 - tableBits);
    for (unsigned depth = tableBits; depth < L; ++depth, mask >>= 1) {
      if (*slot == 0) {
        if (avail >= kTreeNodes) return false;
        x.left[avail] = x.right[avail] = 0;
        *slot = uint16_t(avail++);
      } else if (*slot < n) {
        return false;
      }
      slot = (code & mask) ? &x.right[*slot] : &x.left[*slot];
    }
    *slot = uint16_t(ch);
  }
  return true;
}

// Returns the next code of table t, or -1 when the tree walk leaves the table (bad table).
int decode(Expander& x, const Table& t) {
  unsigned j = t.entry[x.bits.buf >> (16 - t.bits)];
  uint32_t mask = 1u << (15 - t.bits);
  while (j >= t.n) {
    if (mask == 0 || j >= kTreeNodes) return -1;
    j = (x.bits.buf & mask) ? x.right[j] : x.left[j];
    mask >>= 1;
  }
  x.bits.fill(t.len[j]);
  return int(j);
}

// Code-length or position table: lengths sent in 3 bits, 7 and up as a run of one bits.
bool readSmallTable(Expander& x, Table& t, unsigned n, int special) {
  const unsigned k = x.bits.get(kLenCountBits);
  if (k == 0) {
    const unsigned c = x.bits.get(kLenCountBits);
    if (c >= n) return false;
    setSingle(t, n, kSmallTableBits, c);
    return true;
  }
  if (k > n) return false;
  std::memset(t.len, 0, sizeof t.len);
  unsigned i = 0;
  while (i < k) {
    unsigned c = x.bits.buf >> 13;
    if (c == 7) {
      for (uint32_t mask = 1u << 12; mask & x.bits.buf; mask >>= 1) ++c;
      if (c > kMaxCodeLen) return false;
    }
    x.bits.fill(c < 7 ? 3 : c - 3);
    t.len[i++] = uint8_t(c);
    if (int(i) == special) {
      const unsigned run = x.bits.get(2);
      if (i + run > k) return false;
      i += run;  // lengths already zero
    }
  }
  return buildTable(x, t, n, kSmallTableBits);
}

bool readLitTable(Expander& x) {
  Table& t = x.litTable;
  const unsigned k = x.bits.get(kLitCountBits);
  if (k == 0) {
    const unsigned c = x.bits.get(kLitCountBits);
    if (c >= kLitCodes) return false;
    setSingle(t, kLitCodes, kLitTableBits, c);
    return true;
  }
  std::memset(t.len, 0, sizeof t.len);
  unsigned i = 0;
  while (i < k) {
    const int c = decode(x, x.lenTable);
    if (c < 0) return false;
    unsigned zeros = 0;
    if (c == 0) zeros = 1;
    else if (c == 1) zeros = x.bits.get(4) + 3;
    else if (c == 2) zeros = x.bits.get(kLitCountBits) + 20;
    else {
      t.len[i++] = uint8_t(c - 2);
      continue;
    }
    if (zeros > k - i) return false;
    i += zeros;
  }
  return buildTable(x, t, kLitCodes, kLitTableBits);
}

bool readBlockHeader(Expander& x) {
  x.blockLeft = uint16_t(x.bits.get(16));
  return readSmallTable(x, x.lenTable, kLenCodes, int(kLenSpecial)) && readLitTable(x) &&
         readSmallTable(x, x.posTable, kPosCodes, -1);
}

// The sliding window; full windows go to the output.
struct Window {
  HeapArray<unsigned char> bytes;
  size_t size = 0;
  size_t r = 0;
  ByteSink* out = nullptr;
  size_t maxOut = 0;
  uint64_t flushed = 0;
  bool full = false;     // output limit reached
  bool noMemory = false;

  uint64_t produced() const { return flushed + r; }
  bool put(unsigned char b) {
    if (produced() >= maxOut) { full = true; return false; }
    bytes[r++] = b;
    if (r == size) return flush();
    return true;
  }
  bool flush() {
    if (!out->append(bytes.p, r)) { noMemory = true; return false; }
    flushed += r;
    r = 0;
    return true;
  }
};

}  // namespace

static int expandStream(unsigned level, const unsigned char* in, size_t inLen, size_t maxOut,
                        unsigned char** out, size_t* outLen) {
  Window win;
  win.size = windowSize(level);
  std::unique_ptr<Expander> state(new (std::nothrow) Expander());
  if (!state || !win.bytes.alloc(win.size)) return COMPRESS_NO_MEMORY;
  Expander& x = *state;
  ByteSink sink;
  win.out = &sink;
  win.maxOut = maxOut;
  x.bits.in = in;
  x.bits.len = in ? inLen : 0;
  x.bits.fill(16);

  const uint64_t realBits = uint64_t(x.bits.len) * 8;
  uint64_t validOut = 0;  // output made from codes that lie wholly within the input
  bool ended = false;
  while (x.bits.emptyReads < kMaxEmptyReads) {
    if (x.blockLeft == 0 && !readBlockHeader(x)) { x.badTable = true; break; }
    --x.blockLeft;  // a count of 0 wraps: 65536 codes
    const int c = decode(x, x.litTable);
    if (c < 0) { x.badTable = true; break; }
    if (c == int(kEndCode)) { ended = true; break; }
    bool ok = true;
    if (c < 256) {
      ok = win.put(uint8_t(c));
    } else {
      const int p = decode(x, x.posTable);
      if (p < 0) { x.badTable = true; break; }
      const size_t dist = p == 0 ? 0 : (size_t(1) << (p - 1)) + x.bits.get(unsigned(p) - 1);
      size_t from = (win.r + win.size - (dist % win.size) - 1) % win.size;
      for (unsigned n = unsigned(c) - kMatchBase; n > 0 && ok; --n) {
        ok = win.put(win.bytes[from]);
        from = (from + 1) % win.size;
      }
    }
    if (x.bits.consumed() <= realBits) validOut = win.produced();
    if (!ok) break;
  }
  if (win.noMemory || (win.r > 0 && !win.flush())) return COMPRESS_NO_MEMORY;

  // Once decoding has run into the zeros after the input, the stream was cut short: a table or
  // a limit met there says nothing about the stream, and what those zeros decoded is dropped.
  const bool pastInput = x.bits.consumed() > realBits;
  int result = COMPRESS_OK;
  if (!ended) {
    if (pastInput) result = COMPRESS_TRUNCATED;
    else if (x.badTable) result = COMPRESS_BAD_TABLE;
    else if (win.full) result = COMPRESS_TOO_LARGE;
    else result = COMPRESS_TRUNCATED;
  }
  if (!ended && sink.size > validOut) sink.size = size_t(validOut);
  if (!sink.release(out, outLen)) return COMPRESS_NO_MEMORY;
  return result;
}

}  // namespace svxcompress

extern "C" int ExpandWithLevel(unsigned level, const unsigned char* in, size_t inLen,
                               size_t maxOut, unsigned char** out, size_t* outLen) {
  if (!out || !outLen) return COMPRESS_BAD_ARGUMENT;
  *out = nullptr;
  *outLen = 0;
  if (!in && inLen) return COMPRESS_BAD_ARGUMENT;
  if (level == COMPRESS_LEVEL_STORED) return svxcompress::storedCopy(in, inLen, maxOut, out, outLen);
  if (!svxcompress::validLevel(level)) return COMPRESS_BAD_LEVEL;
  return svxcompress::expandStream(level, in, inLen, maxOut, out, outLen);
}

extern "C" int ExpandLimited(const unsigned char* in, size_t inLen, size_t maxOut,
                             unsigned char** out, size_t* outLen) {
  return ExpandWithLevel(COMPRESS_READ_LEVEL, in, inLen, maxOut, out, outLen);
}

extern "C" int Expand(const unsigned char* in, size_t inLen, unsigned char** out,
                      size_t* outLen) {
  return ExpandWithLevel(COMPRESS_READ_LEVEL, in, inLen, EXPAND_DEFAULT_LIMIT, out, outLen);
}
