// The compressor: greedy LZ77 over hash chains, static Huffman codes sent block by block.
#include "design/compress.h"
#include "design/compress_internal.h"

#include <algorithm>
#include <memory>
#include <new>

namespace svxcompress {
namespace {

constexpr unsigned kHashBuckets = 4096;
constexpr unsigned kMaxChainSteps = 128;
constexpr int64_t kNoPos = -1;

// Bits are written most significant first.
struct BitOut {
  ByteSink* sink;
  uint32_t acc = 0;
  unsigned count = 0;  // bits waiting in acc (< 8 between calls)
  bool ok = true;

  void put(unsigned n, uint32_t value) {  // n <= 16
    if (n == 0) return;
    acc = (acc << n) | (value & ((1u << n) - 1));
    count += n;
    while (count >= 8) {
      count -= 8;
      ok = sink->push(uint8_t(acc >> count)) && ok;
    }
    acc &= (1u << count) - 1;
  }
  void finish() {
    if (count) put(8 - count, 0);
  }
};

// Code lengths and canonical codes of one alphabet.
struct Code {
  unsigned n = 0;
  unsigned used = 0;    // symbols with a non-zero frequency
  unsigned single = 0;  // the symbol when used <= 1
  uint8_t len[kLitCodes] = {};
  uint16_t code[kLitCodes] = {};
};

// Huffman depths of the used symbols (two-queue merge over frequency-sorted leaves).
void huffmanDepths(const uint32_t* freq, const uint16_t* syms, unsigned m, uint8_t* depth) {
  // Nodes 0..m-1 are leaves in ascending frequency, m..2m-2 internal nodes in creation order.
  uint64_t weight[2 * kLitCodes];
  uint16_t parent[2 * kLitCodes];
  for (unsigned i = 0; i < m; ++i) weight[i] = freq[syms[i]];
  unsigned leaf = 0, inner = m, next = m;
  auto take = [&]() {
    if (leaf < m && (inner >= next || weight[leaf] <= weight[inner])) return leaf++;
    return inner++;
  };
  while (next < 2 * m - 1) {
    const unsigned a = take(), b = take();
    weight[next] = weight[a] + weight[b];
    parent[a] = parent[b] = uint16_t(next);
    ++next;
  }
  uint8_t d[2 * kLitCodes];
  d[2 * m - 2] = 0;
  for (unsigned i = 2 * m - 2; i-- > 0;) d[i] = uint8_t(std::min<unsigned>(d[parent[i]] + 1, 255));
  for (unsigned i = 0; i < m; ++i) depth[i] = d[i];
}

// Builds lengths of at most 16 bits and canonical codes; one or no used symbol needs no lengths.
void buildCode(const uint32_t* freq, unsigned n, Code& c) {
  c.n = n;
  c.used = 0;
  c.single = 0;
  std::fill(c.len, c.len + kLitCodes, uint8_t(0));
  uint16_t syms[kLitCodes];
  for (unsigned s = 0; s < n; ++s)
    if (freq[s]) syms[c.used++] = uint16_t(s);
  if (c.used <= 1) {
    if (c.used == 1) c.single = syms[0];
    return;
  }
  const unsigned m = c.used;
  std::stable_sort(syms, syms + m, [&](uint16_t a, uint16_t b) { return freq[a] < freq[b]; });
  uint8_t depth[kLitCodes];
  huffmanDepths(freq, syms, m, depth);

  // Count leaves per depth, clamp to 16 and repair the overfull code space one unit at a time:
  // drop a 16-bit leaf and split the deepest shorter leaf into two.
  uint32_t count[kMaxCodeLen + 1] = {};
  for (unsigned i = 0; i < m; ++i) count[std::min<unsigned>(depth[i], kMaxCodeLen)]++;
  uint64_t total = 0;
  for (unsigned L = 1; L <= kMaxCodeLen; ++L) total += uint64_t(count[L]) << (kMaxCodeLen - L);
  while (total > (1u << kMaxCodeLen)) {
    count[kMaxCodeLen]--;
    for (unsigned L = kMaxCodeLen - 1; L >= 1; --L) {
      if (count[L]) {
        count[L]--;
        count[L + 1] += 2;
        break;
      }
    }
    --total;
  }
  // Shortest lengths to the most frequent symbols (syms ascends by frequency).
  unsigned i = m;
  for (unsigned L = 1; L <= kMaxCodeLen; ++L)
    for (uint32_t k = 0; k < count[L]; ++k) c.len[syms[--i]] = uint8_t(L);

  uint32_t start[kMaxCodeLen + 2] = {};
  uint32_t lenCount[kMaxCodeLen + 1] = {};
  for (unsigned s = 0; s < n; ++s) lenCount[c.len[s]]++;
  for (unsigned L = 1; L <= kMaxCodeLen; ++L) start[L + 1] = start[L] + (lenCount[L] << (16 - L));
  for (unsigned s = 0; s < n; ++s) {
    const unsigned L = c.len[s];
    if (!L) continue;
    c.code[s] = uint16_t(start[L] >> (16 - L));
    start[L] += 1u << (16 - L);
  }
}

unsigned trimmedCount(const Code& c) {
  unsigned k = c.n;
  while (k > 0 && c.len[k - 1] == 0) --k;
  return k;
}

void putSymbol(BitOut& out, const Code& c, unsigned s) { out.put(c.len[s], c.code[s]); }

// Code-length or position table: 3-bit lengths, 7 and up as 1-bits closed by a 0.
void writeSmallTable(BitOut& out, const Code& c, int special) {
  if (c.used <= 1) {
    out.put(kLenCountBits, 0);
    out.put(kLenCountBits, c.single);
    return;
  }
  const unsigned k = trimmedCount(c);
  out.put(kLenCountBits, k);
  unsigned i = 0;
  while (i < k) {
    const unsigned L = c.len[i++];
    if (L <= 6) out.put(3, L);
    else out.put(L - 3, (1u << (L - 3)) - 2);
    if (int(i) == special) {
      unsigned run = 0;
      while (run < 3 && i + run < k && c.len[i + run] == 0) ++run;
      out.put(2, run);
      i += run;
    }
  }
}

// Walks the literal/length lengths as the zero-run rules send them; emit(sym, extraBits, extra).
template <typename Emit>
void forEachLengthCode(const Code& lit, Emit emit) {
  const unsigned k = trimmedCount(lit);
  unsigned i = 0;
  while (i < k) {
    const unsigned L = lit.len[i++];
    if (L != 0) {
      emit(L + 2, 0, 0);
      continue;
    }
    unsigned run = 1;
    while (i < k && lit.len[i] == 0) { ++i; ++run; }
    while (run > 0) {
      LengthItem items[2];
      unsigned covered = 0;
      const unsigned count = zeroRunItems(run, items, &covered);
      for (unsigned j = 0; j < count; ++j) emit(items[j].code, items[j].extraBits, items[j].extra);
      run -= covered;
    }
  }
}

struct Token {
  uint16_t code;  // literal/length code
  uint16_t dist;  // distance of a match
};

unsigned positionCode(unsigned dist) {
  unsigned k = 0;
  while (dist >> k) ++k;
  return k;  // 0 for distance 0, else the bit length
}

struct Block {
  Token* tokens = nullptr;  // kMaxBlockCodes entries, owned by the caller
  unsigned count = 0;
  uint32_t litFreq[kLitCodes] = {};
  uint32_t posFreq[kPosCodes] = {};
  Code lit, pos, lens;
};

void sendBlock(BitOut& out, Block& b) {
  buildCode(b.litFreq, kLitCodes, b.lit);
  buildCode(b.posFreq, kPosCodes, b.pos);
  out.put(16, b.count);
  if (b.lit.used <= 1) {
    out.put(kLenCountBits, 0);
    out.put(kLenCountBits, 0);
    out.put(kLitCountBits, 0);
    out.put(kLitCountBits, b.lit.single);
  } else {
    uint32_t lenFreq[kLenCodes] = {};
    forEachLengthCode(b.lit, [&](unsigned s, unsigned, unsigned) { lenFreq[s]++; });
    buildCode(lenFreq, kLenCodes, b.lens);
    writeSmallTable(out, b.lens, int(kLenSpecial));
    out.put(kLitCountBits, trimmedCount(b.lit));
    forEachLengthCode(b.lit, [&](unsigned s, unsigned nbits, unsigned extra) {
      if (b.lens.used > 1) putSymbol(out, b.lens, s);
      out.put(nbits, extra);
    });
  }
  writeSmallTable(out, b.pos, -1);
  for (unsigned i = 0; i < b.count; ++i) {
    const Token t = b.tokens[i];
    putSymbol(out, b.lit, t.code);
    if (t.code <= 255 || t.code == kEndCode) continue;
    const unsigned p = positionCode(t.dist);
    putSymbol(out, b.pos, p);
    if (p > 1) out.put(p - 1, t.dist - (1u << (p - 1)));
  }
  b.count = 0;
  std::fill(b.litFreq, b.litFreq + kLitCodes, 0u);
  std::fill(b.posFreq, b.posFreq + kPosCodes, 0u);
}

void addToken(BitOut& out, Block& b, unsigned code, unsigned dist) {
  if (b.count == kMaxBlockCodes) sendBlock(out, b);
  b.tokens[b.count++] = Token{uint16_t(code), uint16_t(dist)};
  b.litFreq[code]++;
  if (code > 255 && code != kEndCode) b.posFreq[positionCode(dist)]++;
}

// Hash chains of three-byte prefixes; prev is a ring over the window.
struct Matcher {
  const unsigned char* in;
  size_t n;
  size_t window;
  int64_t head[kHashBuckets];
  int64_t* prev = nullptr;  // window entries, owned by the caller

  void insert(size_t pos) {
    if (pos + 2 >= n) return;
    const unsigned h = prefixHash(in + pos);
    prev[pos % window] = head[h];
    head[h] = int64_t(pos);
  }
  // Longest match within the window, nearest among equals; length 0 when none of 3 or more.
  unsigned find(size_t pos, size_t* from) const {
    if (pos + 2 >= n) return 0;
    const size_t limit = std::min<size_t>(kMaxMatch, n - pos);
    unsigned best = 0;
    int64_t cand = head[prefixHash(in + pos)];
    for (unsigned steps = 0; cand != kNoPos && steps < kMaxChainSteps; ++steps) {
      const size_t c = size_t(cand);
      if (pos - c > window) break;  // distance pos - c - 1 must stay below the window
      // A longer match must agree at the current best length first: skip the others quickly.
      if (best > 0 && in[c + best] != in[pos + best]) {
        cand = prev[c % window];
        continue;
      }
      unsigned len = 0;
      while (len < limit && in[c + len] == in[pos + len]) ++len;
      if (len > best) {
        best = len;
        *from = c;
        if (len == limit) break;
      }
      cand = prev[c % window];
    }
    return best >= kMinMatch ? best : 0;
  }
};

struct Coder {
  BitOut* bits;
  Block* block;
};

void addTokenTo(void* ctx, unsigned code, unsigned dist) {
  Coder& c = *static_cast<Coder*>(ctx);
  addToken(*c.bits, *c.block, code, dist);
}

int compressStream(unsigned level, const unsigned char* in, size_t inLen, unsigned char** out,
                   size_t* outLen) {
  std::unique_ptr<Block> block(new (std::nothrow) Block());
  HeapArray<Token> tokens;
  if (!block || !tokens.alloc(kMaxBlockCodes)) return COMPRESS_NO_MEMORY;
  block->tokens = tokens.p;
  ByteSink sink;
  if (!sink.reserve(inLen / 2 + 64)) return COMPRESS_NO_MEMORY;
  BitOut bits{&sink};
  Coder coder{&bits, block.get()};
  if (!parseMatches(level, in, inLen, addTokenTo, &coder)) return COMPRESS_NO_MEMORY;
  addToken(bits, *block, kEndCode, 0);
  sendBlock(bits, *block);
  bits.finish();
  if (!bits.ok || !sink.release(out, outLen)) return COMPRESS_NO_MEMORY;
  return COMPRESS_OK;
}

}  // namespace

unsigned zeroRunItems(unsigned run, LengthItem items[2], unsigned* covered) {
  if (run <= 2) {
    items[0] = items[1] = {0, 0, 0};  // that many single zeros
    *covered = run;
    return run;
  }
  if (run <= 18) {
    items[0] = {1, 4, run - 3};
    *covered = run;
    return 1;
  }
  if (run == 19) {  // one zero, then a run of 18
    items[0] = {0, 0, 0};
    items[1] = {1, 4, 15};
    *covered = 19;
    return 2;
  }
  const unsigned n = std::min(run, 20u + 511u);
  items[0] = {2, kLitCountBits, n - 20};
  *covered = n;
  return 1;
}

unsigned prefixHash(const unsigned char* p) {
  return ((((unsigned(p[0]) << 4) ^ p[1]) << 4) ^ p[2]) % kHashBuckets;
}

bool parseMatches(unsigned level, const unsigned char* in, size_t n, TokenFn emit, void* ctx) {
  std::unique_ptr<Matcher> matcher(new (std::nothrow) Matcher());
  HeapArray<int64_t> prev;
  if (!matcher || !prev.alloc(windowSize(level))) return false;
  Matcher& m = *matcher;
  m.in = in;
  m.n = n;
  m.window = windowSize(level);
  m.prev = prev.p;
  std::fill(m.head, m.head + kHashBuckets, kNoPos);
  size_t pos = 0;
  while (pos < n) {
    size_t from = 0;
    const unsigned len = m.find(pos, &from);
    if (len == 0) {
      emit(ctx, in[pos], 0);
      m.insert(pos++);
      continue;
    }
    emit(ctx, len + kMatchBase, unsigned(pos - from - 1));
    for (size_t end = pos + len; pos < end; ++pos) m.insert(pos);
  }
  return true;
}

int storedCopy(const unsigned char* in, size_t inLen, size_t maxOut, unsigned char** out,
               size_t* outLen) {
  ByteSink sink;
  const size_t n = std::min(inLen, maxOut);
  if (!sink.append(in, n) || !sink.release(out, outLen)) return COMPRESS_NO_MEMORY;
  return n < inLen ? COMPRESS_TOO_LARGE : COMPRESS_OK;
}

}  // namespace svxcompress

extern "C" int CompressWithLevel(unsigned level, const unsigned char* in, size_t inLen,
                                 unsigned char** out, size_t* outLen) {
  if (!out || !outLen) return COMPRESS_BAD_ARGUMENT;
  *out = nullptr;
  *outLen = 0;
  if (!in && inLen) return COMPRESS_BAD_ARGUMENT;
  if (level == COMPRESS_LEVEL_STORED) return svxcompress::storedCopy(in, inLen, SIZE_MAX, out, outLen);
  if (!svxcompress::validLevel(level)) return COMPRESS_BAD_LEVEL;
  return svxcompress::compressStream(level, in, inLen, out, outLen);
}

extern "C" int Compress(const unsigned char* in, size_t inLen, unsigned char** out,
                        size_t* outLen) {
  return CompressWithLevel(COMPRESS_WRITE_LEVEL, in, inLen, out, outLen);
}

extern "C" const char* CompressResultText(int code) {
  switch (code) {
    case COMPRESS_OK: return "ok";
    case COMPRESS_BAD_LEVEL: return "incorrect compression level";
    case COMPRESS_BAD_TABLE: return "bad code table in compressed data";
    case COMPRESS_TRUNCATED: return "compressed data ends before its end code";
    case COMPRESS_TOO_LARGE: return "expanded data larger than allowed";
    case COMPRESS_BAD_ARGUMENT: return "bad argument";
    case COMPRESS_NO_MEMORY: return "out of memory";
    default: return "unknown compression result";
  }
}
