// Compressed streams: round trips, edge cases, hand-assembled streams of another writer's making,
// and malformed tables.
#include "design/compress.h"
#include "design/compress_internal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Result {
  int code = 0;
  Bytes data;
};

Result runExpand(const Bytes& in, size_t limit = EXPAND_DEFAULT_LIMIT) {
  unsigned char* out = nullptr;
  size_t n = 0;
  Result r;
  r.code = ExpandLimited(in.data(), in.size(), limit, &out, &n);
  if (out) r.data.assign(out, out + n);
  std::free(out);
  return r;
}

Bytes runCompress(const Bytes& in, unsigned level = COMPRESS_WRITE_LEVEL) {
  unsigned char* out = nullptr;
  size_t n = 0;
  EXPECT_EQ(CompressWithLevel(level, in.data(), in.size(), &out, &n), COMPRESS_OK);
  Bytes b(out, out + n);
  std::free(out);
  return b;
}

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& v : b) v = uint8_t(rng());
  return b;
}

// Stitch arrays as a design holds them: x or y deltas that drift slowly, with jumps now and then.
Bytes stitchLike(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  int step = 20;
  for (auto& v : b) {
    if (rng() % 50 == 0) step = int(rng() % 61) - 30;
    int d = step + int(rng() % 5) - 2;
    if (rng() % 400 == 0) d = int(rng() % 255) - 127;
    v = uint8_t(int8_t(d));
  }
  return b;
}

// ---- A second writer of the format, assembled by hand from its definition ----

struct BitWriter {
  Bytes bytes;
  uint64_t acc = 0;
  unsigned count = 0;
  void put(unsigned n, uint32_t v) {
    for (unsigned i = n; i-- > 0;) {
      acc = (acc << 1) | ((v >> i) & 1);
      if (++count == 8) {
        bytes.push_back(uint8_t(acc));
        acc = 0;
        count = 0;
      }
    }
  }
  Bytes finish() {
    Bytes b = bytes;
    if (count) b.push_back(uint8_t(acc << (8 - count)));
    return b;
  }
};

// Canonical codes: codes of one length are consecutive, in symbol order, shorter lengths first.
std::vector<uint32_t> canonical(const std::vector<unsigned>& len) {
  std::vector<uint32_t> code(len.size(), 0);
  uint32_t next = 0;
  for (unsigned L = 1; L <= 16; ++L) {
    for (size_t s = 0; s < len.size(); ++s)
      if (len[s] == L) code[s] = next++;
    next <<= 1;
  }
  return code;
}

// A complete prefix code over the given symbols: either as even as possible or, for up to 17
// symbols, a comb (1, 2, 3, ... bits) that reaches 16-bit codes.
std::vector<unsigned> completeLengths(size_t n, const std::vector<unsigned>& used, bool comb) {
  std::vector<unsigned> len(n, 0);
  const size_t m = used.size();
  if (comb && m <= 17) {
    for (size_t i = 0; i < m; ++i) len[used[i]] = unsigned(std::min<size_t>(i + 1, m - 1));
    return len;
  }
  unsigned L = 0;
  while ((size_t(1) << L) < m) ++L;
  const size_t shorter = (size_t(1) << L) - m;  // these get L - 1 bits
  for (size_t i = 0; i < m; ++i) len[used[i]] = i < shorter ? L - 1 : L;
  return len;
}

struct Sym {
  unsigned code;
  unsigned dist;  // for match codes
};

struct HandBlock {
  std::vector<Sym> syms;
  bool combLiterals = false;  // 16-bit literal codes
  bool zeroRunsAsSingles = false;  // every zero length sent as its own code 0
  bool untrimmedCount = false;     // count field covers all 511 lengths
  int countField = -1;             // override of the block's code count
};

void writeLengthsTable(BitWriter& w, const std::vector<unsigned>& len, int special) {
  unsigned k = unsigned(len.size());
  while (k > 0 && len[k - 1] == 0) --k;
  w.put(5, k);
  for (unsigned i = 0; i < k;) {
    const unsigned L = len[i++];
    if (L <= 6) w.put(3, L);
    else { w.put(3, 7); for (unsigned j = 7; j < L; ++j) w.put(1, 1); w.put(1, 0); }
    if (int(i) == special) w.put(2, 0);  // never use the run: zeros go one by one
  }
}

std::vector<unsigned> usedOf(const std::vector<unsigned>& freq) {
  std::vector<unsigned> used;
  for (unsigned s = 0; s < freq.size(); ++s)
    if (freq[s]) used.push_back(s);
  return used;
}

void writeHandBlock(BitWriter& w, const HandBlock& b) {
  std::vector<unsigned> litFreq(511, 0), posFreq(15, 0);
  auto posCode = [](unsigned d) { unsigned k = 0; while (d >> k) ++k; return k; };
  for (const Sym& s : b.syms) {
    litFreq[s.code]++;
    if (s.code > 255 && s.code < 510) posFreq[posCode(s.dist)]++;
  }
  w.put(16, b.countField >= 0 ? unsigned(b.countField) : unsigned(b.syms.size()));
  const auto litUsed = usedOf(litFreq);
  std::vector<unsigned> litLen;
  if (litUsed.size() == 1) {
    w.put(5, 0); w.put(5, 3);  // single-code length table, never used
    w.put(9, 0); w.put(9, litUsed[0]);
  } else {
    litLen = completeLengths(511, litUsed, b.combLiterals);
    unsigned k = 511;
    if (!b.untrimmedCount) while (k > 0 && litLen[k - 1] == 0) --k;
    // Length codes: 0 one zero, 1 a run of 3..18 zeros, 2 a run of 20..531, c >= 3 length c-2.
    std::vector<std::pair<unsigned, unsigned>> items;  // (symbol, extra value)
    for (unsigned i = 0; i < k;) {
      if (litLen[i]) { items.push_back({litLen[i] + 2, 0}); ++i; continue; }
      unsigned run = 0;
      while (i + run < k && litLen[i + run] == 0) ++run;
      i += run;
      while (run > 0) {
        if (b.zeroRunsAsSingles || run < 3) { items.push_back({0, 0}); --run; }
        else if (run <= 18) { items.push_back({1, run - 3}); run = 0; }
        else if (run < 20) { items.push_back({1, 15}); run -= 18; }
        else { const unsigned r = std::min(run, 531u); items.push_back({2, r - 20}); run -= r; }
      }
    }
    std::vector<unsigned> lenFreq(19, 0);
    for (auto& it : items) lenFreq[it.first]++;
    const auto lenUsed = usedOf(lenFreq);
    std::vector<unsigned> lenLen(19, 0);
    if (lenUsed.size() == 1) { w.put(5, 0); w.put(5, lenUsed[0]); }
    else { lenLen = completeLengths(19, lenUsed, false); writeLengthsTable(w, lenLen, 3); }
    const auto lenCode = canonical(lenLen);
    w.put(9, k);
    for (auto& it : items) {
      w.put(lenLen[it.first], lenCode[it.first]);
      if (it.first == 1) w.put(4, it.second);
      if (it.first == 2) w.put(9, it.second);
    }
  }
  const auto posUsed = usedOf(posFreq);
  std::vector<unsigned> posLen(15, 0);
  if (posUsed.size() <= 1) { w.put(5, 0); w.put(5, posUsed.empty() ? 0 : posUsed[0]); }
  else { posLen = completeLengths(15, posUsed, false); writeLengthsTable(w, posLen, -1); }
  const auto litCode = canonical(litLen.empty() ? std::vector<unsigned>(511, 0) : litLen);
  const auto posCodes = canonical(posLen);
  for (const Sym& s : b.syms) {
    if (!litLen.empty()) w.put(litLen[s.code], litCode[s.code]);
    if (s.code > 255 && s.code < 510) {
      const unsigned p = posCode(s.dist);
      w.put(posLen[p], posCodes[p]);
      if (p > 1) w.put(p - 1, s.dist - (1u << (p - 1)));
    }
  }
}

Bytes handStream(const std::vector<HandBlock>& blocks) {
  BitWriter w;
  for (const HandBlock& b : blocks) writeHandBlock(w, b);
  return w.finish();
}

std::vector<Sym> literals(const std::string& s) {
  std::vector<Sym> v;
  for (unsigned char c : s) v.push_back({c, 0});
  return v;
}

Sym match(unsigned length, unsigned dist) { return {length + 253, dist}; }
const Sym kEnd{510, 0};

// Plain reference expansion of a symbol list (distance d copies from d + 1 back, zeros before).
Bytes reference(const std::vector<HandBlock>& blocks) {
  Bytes out;
  for (const HandBlock& b : blocks)
    for (const Sym& s : b.syms) {
      if (s.code < 256) out.push_back(uint8_t(s.code));
      else if (s.code == 510) return out;
      else
        for (unsigned i = 0; i < s.code - 253; ++i)
          out.push_back(out.size() > s.dist ? out[out.size() - s.dist - 1] : 0);
    }
  return out;
}

// ---- Round trips and the edge cases ----

TEST(Compress, EmptyInputGivesAStreamThatExpandsToNothing) {
  const Bytes z = runCompress({});
  EXPECT_FALSE(z.empty());
  const Result r = runExpand(z);
  EXPECT_EQ(r.code, COMPRESS_OK);
  EXPECT_TRUE(r.data.empty());
}

TEST(Compress, ThreeHundredEqualBytesBecomeALiteralAndLongMatches) {
  const Bytes in(300, 0x41);
  const Bytes z = runCompress(in);
  EXPECT_LT(z.size(), 20u);
  // The same symbols written by hand must not be longer: literal, match 256 and match 43 at 0.
  const Bytes hand = handStream({{{{0x41, 0}, match(256, 0), match(43, 0), kEnd}}});
  EXPECT_LE(z.size(), hand.size());
  EXPECT_EQ(runExpand(hand).data, in);
  const Result r = runExpand(z);
  EXPECT_EQ(r.code, COMPRESS_OK);
  EXPECT_EQ(r.data, in);
}

TEST(Compress, RoundTripsRandomAndStitchData) {
  const size_t sizes[] = {1, 2, 3, 4, 255, 1024, 1025, 16384, 16385, 70000, 300000, 1 << 20};
  for (size_t n : sizes) {
    for (int kind = 0; kind < 2; ++kind) {
      if (kind == 0 && n > 300000) continue;  // one large random case is enough (below)
      const Bytes in = kind ? stitchLike(n, uint32_t(n)) : randomBytes(n, uint32_t(n));
      const Bytes z = runCompress(in);
      const Result r = runExpand(z);
      ASSERT_EQ(r.code, COMPRESS_OK) << "size " << n << " kind " << kind;
      ASSERT_EQ(r.data, in) << "size " << n << " kind " << kind;
      if (kind == 1 && n >= 1024) {
        EXPECT_LT(z.size(), n * 3 / 4) << "size " << n;
      }
    }
  }
}

TEST(Compress, RandomMegabyteSpansManyBlocksAndGrowsLittle) {
  const Bytes in = randomBytes(1 << 20, 7);
  const Bytes z = runCompress(in);
  EXPECT_LT(z.size(), in.size() + in.size() / 50);
  EXPECT_EQ(runExpand(z).data, in);
}

TEST(Compress, EveryLevelIsReadByTheExpander) {
  const Bytes in = stitchLike(40000, 3);
  for (unsigned level = 0; level <= 4; ++level) {
    const Result r = runExpand(runCompress(in, level));
    EXPECT_EQ(r.code, COMPRESS_OK) << level;
    EXPECT_EQ(r.data, in) << level;
  }
}

TEST(Compress, StoredLevelCopiesAndOtherLevelsAreRefused) {
  const Bytes in = bytesOf("stitch data");
  EXPECT_EQ(runCompress(in, COMPRESS_LEVEL_STORED), in);
  unsigned char* out = nullptr;
  size_t n = 0;
  ASSERT_EQ(ExpandWithLevel(COMPRESS_LEVEL_STORED, in.data(), in.size(), 100, &out, &n), 0);
  EXPECT_EQ(Bytes(out, out + n), in);
  std::free(out);
  for (unsigned level : {5u, 14u, 0xFFFEu}) {
    EXPECT_EQ(CompressWithLevel(level, in.data(), in.size(), &out, &n), COMPRESS_BAD_LEVEL);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ExpandWithLevel(level, in.data(), in.size(), 100, &out, &n), COMPRESS_BAD_LEVEL);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(Compress(nullptr, 3, &out, &n), COMPRESS_BAD_ARGUMENT);
  EXPECT_EQ(Expand(in.data(), in.size(), nullptr, &n), COMPRESS_BAD_ARGUMENT);
  EXPECT_STREQ(CompressResultText(COMPRESS_BAD_LEVEL), "incorrect compression level");
}

TEST(Compress, StreamCutShortExpandsToTheBytesBeforeTheCut) {
  const Bytes in = stitchLike(200000, 11);  // several 16 K windows, one block
  const Bytes z = runCompress(in);
  for (size_t cut : {size_t(0), size_t(1), size_t(9), z.size() / 3, z.size() / 2, z.size() - 1}) {
    const Result r = runExpand(Bytes(z.begin(), z.begin() + cut));
    EXPECT_EQ(r.code, COMPRESS_TRUNCATED) << cut;
    ASSERT_LE(r.data.size(), in.size());
    EXPECT_TRUE(std::equal(r.data.begin(), r.data.end(), in.begin())) << cut;
    if (cut > z.size() / 3) {
      EXPECT_GT(r.data.size(), in.size() / 4) << cut;
    }
  }
  // A cut inside the end code of a hand-made stream: single-code tables are all zero-bit codes,
  // so a stream cut after its literals but before the block that carries the end keeps them.
  const std::vector<HandBlock> blocks = {{literals("abcdefgh")}, {{kEnd}}};
  const Bytes hand = handStream(blocks);
  const Result r = runExpand(Bytes(hand.begin(), hand.end() - 3));
  EXPECT_EQ(r.code, COMPRESS_TRUNCATED);
  EXPECT_EQ(r.data, bytesOf("abcdefgh"));
}

TEST(Compress, EmptyStreamIsCutShortAndMakesNothingUp) {
  const Result r = runExpand({});
  EXPECT_EQ(r.code, COMPRESS_TRUNCATED);
  EXPECT_TRUE(r.data.empty());
}

// ---- The compressor's choices ----

std::vector<Sym> parse(const Bytes& in, unsigned level = COMPRESS_WRITE_LEVEL) {
  std::vector<Sym> out;
  EXPECT_TRUE(svxcompress::parseMatches(
      level, in.data(), in.size(),
      [](void* ctx, unsigned code, unsigned dist) {
        static_cast<std::vector<Sym>*>(ctx)->push_back({code, dist});
      },
      &out));
  return out;
}

bool sameSyms(const std::vector<Sym>& a, const std::vector<Sym>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].code != b[i].code || (a[i].code > 255 && a[i].dist != b[i].dist)) return false;
  return true;
}

TEST(Compress, MatchSearchTakesTheLongestThenTheNearest) {
  // 300 equal bytes: a literal, then matches at distance 0.
  EXPECT_TRUE(sameSyms(parse(Bytes(300, 7)), {{7, 0}, match(256, 0), match(43, 0)}));
  // "abc" at distances 3 and 7, both of length 3: the nearer one.
  const auto near = parse(bytesOf("abc1abc2abc"));
  ASSERT_FALSE(near.empty());
  EXPECT_TRUE(sameSyms({near.back()}, {match(3, 3)}));
  // A nearer "abcx" and a farther "abcde": the longer one.
  const auto longer = parse(bytesOf("abcdeQabcxRabcde"));
  ASSERT_FALSE(longer.empty());
  EXPECT_TRUE(sameSyms({longer.back()}, {match(5, 10)}));
  // Every distance stays within the level's window.
  const Bytes in = stitchLike(50000, 9);
  for (unsigned level : {0u, 2u}) {
    unsigned far = 0;
    for (const Sym& s : parse(in, level))
      if (s.code > 255) far = std::max(far, s.dist);
    EXPECT_LT(far, 1024u << level);
    EXPECT_GT(far, (1024u << level) / 2);
  }
  EXPECT_EQ(svxcompress::prefixHash(reinterpret_cast<const unsigned char*>("\xFF\x12\x34")),
            ((0xFFu * 16 ^ 0x12) * 16 ^ 0x34) % 4096);
}

TEST(Compress, ZeroRunsOfTheLiteralTableAreSentByTheRules) {
  struct Case {
    unsigned run;
    std::vector<svxcompress::LengthItem> items;
  };
  const Case cases[] = {
      {1, {{0, 0, 0}}},
      {2, {{0, 0, 0}, {0, 0, 0}}},
      {3, {{1, 4, 0}}},
      {18, {{1, 4, 15}}},
      {19, {{0, 0, 0}, {1, 4, 15}}},
      {20, {{2, 9, 0}}},
      {511, {{2, 9, 491}}},
  };
  for (const Case& c : cases) {
    svxcompress::LengthItem items[2];
    unsigned covered = 0;
    const unsigned n = svxcompress::zeroRunItems(c.run, items, &covered);
    EXPECT_EQ(covered, c.run);
    ASSERT_EQ(n, c.items.size()) << c.run;
    for (unsigned i = 0; i < n; ++i) {
      EXPECT_EQ(items[i].code, c.items[i].code) << c.run;
      EXPECT_EQ(items[i].extraBits, c.items[i].extraBits) << c.run;
      EXPECT_EQ(items[i].extra, c.items[i].extra) << c.run;
    }
  }
}

// ---- Streams of another writer ----

TEST(Expand, SingleCodeTablesDecodeEveryCodeAsThatCode) {
  // Five codes of one block, all the literal 'A' in zero bits; then runs of matches of one code.
  HandBlock a{literals("AAAAA")};
  HandBlock m{{match(10, 0), match(10, 0)}};
  HandBlock e{{kEnd}};
  const Result r = runExpand(handStream({a, m, e}));
  EXPECT_EQ(r.code, COMPRESS_OK);
  EXPECT_EQ(r.data, Bytes(25, 'A'));
}

TEST(Expand, BlockCountZeroMeansAFullSixtyFiveThousandFiveHundredThirtySix) {
  HandBlock a{literals("z")};
  a.countField = 0;
  const Result r = runExpand(handStream({a, {literals("!")}, {{kEnd}}}));
  EXPECT_EQ(r.code, COMPRESS_OK);
  ASSERT_EQ(r.data.size(), 65537u);
  EXPECT_EQ(r.data[65535], 'z');
  EXPECT_EQ(r.data[65536], '!');
}

TEST(Expand, ReadsStreamsWithOtherChoicesThanOurs) {
  // Far matches (beyond our writer's window, up to the reader's 16383), overlapping copies, one
  // code per block, 16-bit codes, zero lengths sent one by one and untrimmed count fields.
  std::mt19937 rng(5);
  std::vector<HandBlock> blocks;
  HandBlock first{literals("abcdefghijklmnopqqqqq")};  // 17 symbols: codes of 1 to 16 bits
  first.combLiterals = true;
  blocks.push_back(first);
  blocks.push_back({literals("The quick brown fox jumps over the lazy dog 0123456789")});
  size_t produced = first.syms.size() + blocks.back().syms.size();
  for (int i = 0; i < 300; ++i) {
    HandBlock b;
    const int codes = 1 + int(rng() % 40);
    for (int j = 0; j < codes; ++j) {
      if (rng() % 3 == 0) {
        b.syms.push_back({unsigned(rng() % 256), 0});
        ++produced;
      } else {
        const unsigned len = 3 + rng() % 254;
        const unsigned dist = unsigned(rng() % std::min<size_t>(produced, 16384));
        b.syms.push_back(match(len, dist));
        produced += len;
      }
    }
    b.combLiterals = i % 3 == 0;
    b.zeroRunsAsSingles = i % 4 == 1;
    b.untrimmedCount = i % 5 == 2;
    blocks.push_back(b);
  }
  blocks.push_back({{kEnd}});
  ASSERT_GT(produced, 3 * 16384u);  // the window wraps several times
  const Result r = runExpand(handStream(blocks));
  EXPECT_EQ(r.code, COMPRESS_OK);
  EXPECT_EQ(r.data, reference(blocks));
}

TEST(Expand, DistanceBeforeTheStartReadsTheZeroedWindow) {
  const Result r = runExpand(handStream({{{{'q', 0}, match(4, 5), kEnd}}}));
  EXPECT_EQ(r.code, COMPRESS_OK);
  EXPECT_EQ(r.data, (Bytes{'q', 0, 0, 0, 0}));
}

TEST(Expand, OutputLimitStopsAHugeStream) {
  // One code per bit-free match of 256 bytes, 65536 codes per block: 16 MB from a few bytes.
  HandBlock bomb{{{'x', 0}}};
  HandBlock copies{{match(256, 0)}};
  copies.countField = 0;
  const Bytes z = handStream({bomb, copies, copies, copies, {{kEnd}}});
  EXPECT_LT(z.size(), 40u);
  const Result r = runExpand(z, 1 << 20);
  EXPECT_EQ(r.code, COMPRESS_TOO_LARGE);
  EXPECT_EQ(r.data, Bytes(1 << 20, 'x'));
}

// ---- Malformed tables: stop, keep what came before ----

// Literal table of the single code 'd', position table of the single code 0.
void singleLiteralAndPosition(BitWriter& w) {
  w.put(9, 0); w.put(9, 'd'); w.put(5, 0); w.put(5, 0);
}

// A good first block "abc", then a block of 5 codes whose tables are written raw by `bad`.
template <typename F>
Bytes afterGoodBlock(F bad) {
  BitWriter w;
  writeHandBlock(w, {literals("abc")});
  w.put(16, 5);
  bad(w);
  for (int i = 0; i < 8; ++i) w.put(8, 0xA5);
  return w.finish();
}

TEST(Expand, BadTablesStopWithTheBytesSoFar) {
  struct Case {
    const char* what;
    void (*write)(BitWriter&);
  };
  // Each stream is well formed but for the one fault, so only the check of that fault stops it.
  const Case cases[] = {
      {"length table count above 19", [](BitWriter& w) {
         w.put(5, 20);  // 19 lengths that fill the code space (13 of 4 bits, 6 of 5), one more
         for (int i = 0; i < 19; ++i) {
           w.put(3, i < 13 ? 4 : 5);
           if (i == 2) w.put(2, 0);
         }
         w.put(3, 0);
         singleLiteralAndPosition(w);
       }},
      {"length table single code 19", [](BitWriter& w) {
         w.put(5, 0); w.put(5, 19);
         w.put(9, 0); w.put(9, 'd'); w.put(5, 0); w.put(5, 0);
       }},
      {"code length 17", [](BitWriter& w) { w.put(5, 4); w.put(3, 7); w.put(11, 0x7FE); }},
      {"zero run past the count", [](BitWriter& w) {
         w.put(5, 4); w.put(3, 1); w.put(3, 1); w.put(3, 0); w.put(2, 2);
         singleLiteralAndPosition(w);
       }},
      {"lengths leave the code space short", [](BitWriter& w) {
         w.put(5, 4); w.put(3, 3); w.put(3, 3); w.put(3, 3); w.put(2, 0); w.put(3, 3);
         singleLiteralAndPosition(w);
       }},
      {"lengths overfill the code space", [](BitWriter& w) {
         w.put(5, 4); w.put(3, 1); w.put(3, 1); w.put(3, 1); w.put(2, 0); w.put(3, 1);
         singleLiteralAndPosition(w);
       }},
      {"literal single code 511", [](BitWriter& w) {
         w.put(5, 0); w.put(5, 0); w.put(9, 0); w.put(9, 511); w.put(5, 0); w.put(5, 0);
       }},
      {"literal zero run past the count", [](BitWriter& w) {
         // Length codes 2 (a run) and 3 (length 1), one bit each; literals 0 and 1 get 1 bit,
         // then a run of 40 zeros overshoots the count of 30.
         w.put(5, 4); w.put(3, 0); w.put(3, 0); w.put(3, 1); w.put(2, 0); w.put(3, 1);
         w.put(9, 30); w.put(1, 1); w.put(1, 1); w.put(1, 0); w.put(9, 20);
         w.put(5, 0); w.put(5, 0);
       }},
      {"literal lengths of nothing but zeros", [](BitWriter& w) {
         w.put(5, 0); w.put(5, 0); w.put(9, 30); w.put(5, 0); w.put(5, 0);
       }},
      {"position count above 15", [](BitWriter& w) {
         w.put(5, 0); w.put(5, 0); w.put(9, 0); w.put(9, 'd');
         w.put(5, 16);  // 15 lengths that fill the code space (one of 3 bits, 14 of 4), one more
         for (int i = 0; i < 15; ++i) w.put(3, i == 0 ? 3 : 4);
         w.put(3, 0);
       }},
      {"position single code 15", [](BitWriter& w) {
         w.put(5, 0); w.put(5, 0); w.put(9, 0); w.put(9, 'd'); w.put(5, 0); w.put(5, 15);
       }},
  };
  for (const Case& c : cases) {
    const Result r = runExpand(afterGoodBlock(c.write));
    EXPECT_EQ(r.code, COMPRESS_BAD_TABLE) << c.what;
    EXPECT_EQ(r.data, bytesOf("abc")) << c.what;
  }
}

}  // namespace
