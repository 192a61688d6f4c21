/*
 * Tests design type detection: the type table, matching by extension, signature checks on raw
 * bytes, the fixed probe order, detection from a path with the messages it raises, and
 * LoadDesignFile. Signature cases are small buffers built by the header and text helpers, and each
 * check is followed by reading the code it left through DesignGetLastError. Path-based calls write
 * their files under testHome() first. Failures are checked both by the return value and by the
 * error code or message number left behind, and the last error is reset before each case.
 */
#include "design/design_types.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "support/pes_builder.h"
#include "design/design_errors.h"
#include "design/design_messages.h"
#include "support/test_home.h"
#include "support/files.h"

using namespace svx;
using namespace svxtest;

namespace {

using svxtest::WriteFile;

// Wraps the bytes without copying, so the Bytes must outlive the returned view.
ByteView view(const Bytes& b) { return ByteView{b.data(), b.size()}; }

// Makes a buffer of the given size filled with 0x11 by default and copies the given bytes to its
// start. Bytes that a case does not set are therefore non-zero.
Bytes header(std::initializer_list<uint8_t> start, size_t size = 64, uint8_t fill = 0x11) {
  Bytes b(size, fill);
  std::copy(start.begin(), start.end(), b.begin());
  return b;
}

// Copies the string without its terminator to offset at. The caller keeps at plus the length
// within size.
Bytes text(const char* t, size_t size = 64, size_t at = 0, uint8_t fill = 0x11) {
  Bytes b(size, fill);
  std::memcpy(b.data() + at, t, std::strlen(t));
  return b;
}

// The test t.code & (t.code - 1) passes only when a code has at most one bit set. Together with
// the unique insert and the count of 29, it requires distinct single-bit codes. Null entries in an
// extension list are skipped, and every real extension must appear in only one row.
TEST(DesignTypeTable, OneRowPerBitAndExtension) {
  std::set<uint32_t> codes;
  std::set<std::string> exts;
  for (size_t i = 0; i < DesignTypeCount(); ++i) {
    const DesignTypeInfo& t = DesignTypeTable()[i];
    EXPECT_EQ(t.code & (t.code - 1), 0u) << t.name;
    EXPECT_TRUE(codes.insert(t.code).second) << t.name;
    EXPECT_NE(t.check, nullptr) << t.name;
    for (const char* e : t.extensions)
      if (e) {
        EXPECT_TRUE(exts.insert(e).second) << e;
      }
  }
  EXPECT_EQ(codes.size(), 29u);
  struct Case { const char* path; uint32_t code; };
  // Extension matching ignores case, and phb and phd both map to PHC. Only u01 to u36 are
  // accepted. Only the final extension counts, so e.pes.bak gives 0, a directory named .pes gives
  // 0, and ds is not taken as dsz.
  const Case cases[] = {
      {"a.PES", kTypePes}, {"/x/y.pec", kTypePec}, {"b.Phb", kTypePhc}, {"b.phd", kTypePhc},
      {"c.ptn", kTypeJef}, {"d.u01", kTypeUxx}, {"d.U12", kTypeUxx}, {"d.u36", kTypeUxx},
      {"d.u37", 0}, {"d.u00", 0}, {"e.pes.bak", 0}, {"noext", 0}, {"dir.pes/file", 0},
      {"f.jpeg", 0}, {"g.ds", 0}, {"h.dsz", kTypeDsz}, {"i.VP3", kTypeVp3},
  };
  for (const Case& c : cases) {
    const DesignTypeInfo* t = DesignTypeForPath(c.path);
    EXPECT_EQ(t ? t->code : 0u, c.code) << c.path;
  }
}

TEST(SignatureChecks, PassAndFail) {
  // The SEW buffer is 7546 bytes long so that the two bytes at 7544 and 7545 fit. sewBad changes
  // only the second of them.
  Bytes sew = header({}, 7546);
  sew[7544] = 0x80;
  sew[7545] = 0x02;
  Bytes sewBad = sew;
  sewBad[7545] = 0x03;
  // The four bytes at 252 hold the little-endian offset 200 of the two 0x7F bytes. Setting byte
  // 254 to 1 moves that offset far past the 300-byte buffer, which gives kErrShortHeader instead
  // of a signature mismatch.
  Bytes xxx = header({}, 300);
  xxx[252] = 200;
  xxx[253] = xxx[254] = xxx[255] = 0;
  xxx[200] = xxx[201] = 0x7F;
  Bytes xxxBad = xxx;
  xxxBad[201] = 0;
  Bytes xxxFar = xxx;
  xxxFar[254] = 1;
  Bytes jef = header({}, 200);
  // Bytes 24 to 27 hold a count of 3. Setting the top byte makes the count so large that the
  // header is judged too short.
  jef[24] = 3; jef[25] = jef[26] = jef[27] = 0;
  jef[140] = 0x80; jef[141] = 0x02;
  Bytes jefBad = jef;
  jefBad[140] = 0;
  Bytes jefHuge = jef;
  jefHuge[27] = 0xFF;
  Bytes fmc = text("FMC 01", 64, 32);

  struct Case { const char* what; uint32_t type; Bytes bytes; int result; uint32_t error; };
  // Each row gives the type asked for, the bytes, the expected return and the expected error code.
  // A return of 0 means the bytes match, -1 means they fail with that error, and a positive return
  // is a different type code that the check found instead, as in the PCS rows that come back as
  // PCM and the DAT row that comes back as FMC. A DSB or DSZ row shows that those types share the
  // DST label check.
  const Case cases[] = {
      {"hus", kTypeHus, header({0, 0, 0xC8}), 0, 0},
      {"hus bad", kTypeHus, header({0, 0, 0xC9}), -1, kErrNotHus},
      {"huc", kTypeHuc, header({0, 0, 0x48}), 0, 0},
      {"huc bad", kTypeHuc, header({0, 0, 0x49}), -1, kErrNotHuc},
      {"sew", kTypeSew, sew, 0, 0},
      {"sew bad", kTypeSew, sewBad, -1, kErrNotSewJef},
      {"sew short", kTypeSew, header({}, 100), -1, kErrShortHeader},
      {"dst label", kTypeDst, text("LA:Star"), 0, 0},
      {"dst spaces", kTypeDsb, text("                "), 0, 0},
      {"dst bad", kTypeDsz, text("LB:Star"), -1, kErrNoLabel},
      {"exp", kTypeExp, header({0, 0, 0, 1}), 0, 0},
      {"exp zero", kTypeExp, header({0, 0, 0, 0}), -1, kErrUnknownType},
      {"pcs", kTypePcs, header({'2', 0, 3, 0}), 0, 0},
      {"pcs says pcm", kTypePcs, header({'2', 0, 0, 16}), int(kTypePcm), 0},
      {"pcs says pcm (0)", kTypePcs, header({'2', 0, 0, 0}), int(kTypePcm), 0},
      {"pcs bad", kTypePcs, header({'3', 0, 3, 0}), -1, kErrUnknownType},
      {"pcm", kTypePcm, header({'2', 9, 0, 16}), 0, 0},
      {"pcm bad", kTypePcm, header({'2', 9, 0, 0}), -1, kErrUnknownType},
      {"xxx", kTypeXxx, xxx, 0, 0},
      {"xxx bad", kTypeXxx, xxxBad, -1, kErrOtherSignature},
      {"xxx offset outside", kTypeXxx, xxxFar, -1, kErrShortHeader},
      {"shv", kTypeShv, text("EMBROIDERY DISK abc"), 0, 0},
      {"shv 3", kTypeShv, text("This is an SHV file"), 0, 0},
      {"shv bad", kTypeShv, text("Embroidery dis"), -1, kErrNotShv},
      {"jef", kTypeJef, jef, 0, 0},
      {"jef bad", kTypeJef, jefBad, -1, kErrNotSewJef},
      {"jef huge count", kTypeJef, jefHuge, -1, kErrShortHeader},
      {"fdr", kTypeFdr, text("0000000000000000"), 0, 0},
      {"fdr bad", kTypeFdr, text("000000000000000 "), -1, kErrOtherSignature},
      {"fmc", kTypeFmc, fmc, 0, 0},
      {"fmc bad", kTypeFmc, text("FMC 02", 64, 32), -1, kErrOtherSignature},
      {"dat", kTypeDat, header({0x80}), 0, 0},
      {"dat says fmc", kTypeDat, fmc, int(kTypeFmc), 0},
      {"dat bad", kTypeDat, header({0x7F}), -1, kErrOtherSignature},
      {"vip", kTypeVip, header({0x5D, 0xFC}), 0, 0},
      {"vip bad", kTypeVip, header({0x5D, 0xFD}), -1, kErrNotVipVp3},
      {"bac", kTypeBac, header({0}), 0, 0},
      {"bac bad", kTypeBac, header({1}), -1, kErrOtherSignature},
      {"emd", kTypeEmd, text("JEMD"), 0, 0},
      {"emd bad", kTypeEmd, text("JEMX"), -1, kErrOtherSignature},
      {"psf", kTypePsf, text("V9.00"), 0, 0},
      {"psf bad", kTypePsf, text("V8.00"), -1, kErrOtherSignature},
      {"pcd", kTypePcd, header({'2', 0, 0}), 0, 0},
      {"pcd bad", kTypePcd, header({'2', 1, 0}), -1, kErrUnknownType},
      {"pcq", kTypePcq, header({'2', 1, 0}), 0, 0},
      {"pcq bad", kTypePcq, header({'2', 0, 0}), -1, kErrUnknownType},
      {"thr", kTypeThr, text("rht"), 0, 0},
      {"thr bad", kTypeThr, text("RHT"), -1, kErrOtherSignature},
      {"tap", kTypeTap, header({1, 0, 0}), 0, 0},
      {"tap skip record", kTypeTap, header({0, 0, 0x83}), 0, 0},
      {"tap 03", kTypeTap, header({0, 0, 0x03}), 0, 0},
      {"tap bad", kTypeTap, header({0, 0, 0xF3}), -1, kErrUnknownType},
      {"epl", kTypeEpl, header({0, 0, 1, 0}), 0, 0},
      {"epl bad", kTypeEpl, header({0, 0, 0, 0}), -1, kErrUnknownType},
      {"vp3", kTypeVp3, text("%vsm%"), 0, 0},
      {"vp3 bad", kTypeVp3, text("%vsm!"), -1, kErrNotVipVp3},
      {"u01", kTypeUxx, text("0000000000000000"), 0, 0},
      {"u01 bad", kTypeUxx, text("1000000000000000"), -1, kErrOtherSignature},
  };
  for (const Case& c : cases) {
    // The error is reset so that a case expecting 0 really left no error.
    DesignSetLastError(0);
    uint32_t detected = 0;
    EXPECT_EQ(CheckDesignType(view(c.bytes), c.type, &detected), c.result) << c.what;
    EXPECT_EQ(DesignGetLastError(), c.error) << c.what;
    // Every check reads 16 bytes first.
    Bytes cut(c.bytes.begin(), c.bytes.begin() + 15);
    // Fifteen bytes fail before any type-specific test runs, so even rows that pass at full length
    // return -1 with kErrShortHeader.
    EXPECT_EQ(CheckDesignType(view(cut), c.type, &detected), -1) << c.what;
    EXPECT_EQ(DesignGetLastError(), uint32_t(kErrShortHeader)) << c.what;
  }
}

TEST(SignatureChecks, Phc) {
  // The four bytes at 44 are an offset that may equal the file size (100 passes) but not exceed it
  // (101 fails with kErrOffsetBeyondEnd).
  Bytes c = text("#PHC0003", 100);
  c[44] = 100; c[45] = c[46] = c[47] = 0;
  EXPECT_EQ(ValidatePhcFile(c.data(), c.size()), 0);
  c[44] = 101;
  EXPECT_EQ(ValidatePhcFile(c.data(), c.size()), -1);
  EXPECT_EQ(DesignGetLastError(), uint32_t(kErrOffsetBeyondEnd));
  Bytes d = text("#phd0001", 100);  // 'D' reads as 'C'
  d[44] = 50; d[45] = d[46] = d[47] = 0;
  EXPECT_EQ(ValidatePhcFile(d.data(), d.size()), 0);
  // The PHB form reads its offset from byte 80, so a file cut to 82 bytes cannot hold it and is
  // reported as a short header.
  Bytes b = text("#PHB0003", 100);
  b[80] = 99; b[81] = b[82] = b[83] = 0;
  EXPECT_EQ(ValidatePhcFile(b.data(), b.size()), 0);
  EXPECT_EQ(ValidatePhcFile(b.data(), 82), -1);
  EXPECT_EQ(DesignGetLastError(), uint32_t(kErrShortHeader));
  // A PHC version of 0007, a PHB version of 0001, and any letter other than C, D or B are all
  // rejected as kErrNotPhc.
  for (const char* bad : {"#PHC0007", "#PHB0001", "#PHX0001"}) {
    Bytes x = text(bad, 100);
    EXPECT_EQ(ValidatePhcFile(x.data(), x.size()), -1) << bad;
    EXPECT_EQ(DesignGetLastError(), uint32_t(kErrNotPhc)) << bad;
  }
}

TEST(ProbeDesignType, FollowsTheFixedOrder) {
  PesLayout s;
  s.version = "0030";
  Bytes pes = BuildPesFile(s, {SquareDesign(), SquareDesign(), SquareDesign()});
  // A mask of all ones tries every type in the fixed order.
  EXPECT_EQ(ProbeDesignType(pes.data(), pes.size(), 0xFFFFFFFF), 2);  // PES first: nDesigns - 1
  Bytes pcm = header({'2', 9, 0, 16});
  // The PCM bytes pass through the PCS check first, and that check answers with the PCM code.
  // Asking for PCM alone returns 0, which means it matched the type asked for.
  EXPECT_EQ(ProbeDesignType(pcm.data(), pcm.size(), kTypePcs | kTypePcm), int(kTypePcm));  // PCS is tried first
  EXPECT_EQ(ProbeDesignType(pcm.data(), pcm.size(), kTypePcm), 0);
  // A mask with no matching type, or an empty mask, returns -1.
  EXPECT_EQ(ProbeDesignType(pcm.data(), pcm.size(), kTypeHus | kTypeVip), -1);
  EXPECT_EQ(ProbeDesignType(pcm.data(), pcm.size(), 0), -1);
}

// The type is chosen by extension and then confirmed from the contents, so a .pcs file holding PCM
// bytes gives kTypePcm and a .dat holding the FMC text gives kTypeFmc. A successful detection
// leaves message number 0.
TEST(DetectDesignType, ByExtensionWithMessages) {
  const std::string home = testHome();
  PesLayout s;
  WriteFile(home + "/a.PES", BuildPesFile(s, {SquareDesign()}));
  WriteFile(home + "/bad.pes", text("#PEX0001"));
  WriteFile(home + "/p.pcs", header({'2', 0, 0, 16}));
  WriteFile(home + "/f.dat", text("FMC 01", 64, 32));

  ClearLastDesignMessage();
  EXPECT_EQ(DetectDesignType(0, (home + "/a.PES").c_str(), nullptr), int(kTypePes));
  EXPECT_EQ(DetectDesignType(0, (home + "/p.pcs").c_str(), nullptr), int(kTypePcm));
  EXPECT_EQ(DetectDesignType(0, (home + "/f.dat").c_str(), nullptr), int(kTypeFmc));
  EXPECT_EQ(LastDesignMessage().number, 0);

  // A wrong signature raises message 140 with the path as its only argument, and a missing file
  // raises 101. An unknown extension returns -1 without any message; the message is cleared first
  // to show that.
  EXPECT_EQ(DetectDesignType(0, (home + "/bad.pes").c_str(), nullptr), -1);
  EXPECT_EQ(LastDesignMessage().number, 140);
  EXPECT_EQ(LastDesignMessage().args, std::vector<std::string>{home + "/bad.pes"});
  EXPECT_EQ(DetectDesignType(0, (home + "/none.pes").c_str(), nullptr), -1);
  EXPECT_EQ(LastDesignMessage().number, 101);
  ClearLastDesignMessage();
  EXPECT_EQ(DetectDesignType(0, (home + "/a.xyz").c_str(), nullptr), -1);
  EXPECT_EQ(LastDesignMessage().number, 0);

  // Even with a stream already open and positioned at offset 10, PES is still detected.
  FILE* f = std::fopen((home + "/a.PES").c_str(), "rb");
  std::fseek(f, 10, SEEK_SET);
  EXPECT_EQ(DetectDesignType(0, (home + "/a.PES").c_str(), f), int(kTypePes));
  std::fclose(f);
}

TEST(LoadDesignFile, TypesAndFailures) {
  const std::string home = testHome();
  Bytes pec = BuildPecFile({SquareDesign()});
  WriteFile(home + "/d.pec", pec);
  WriteFile(home + "/d.bac", header({0}));
  WriteFile(home + "/d.art", header({9}));
  uint8_t* data = nullptr;
  uint32_t size = 0, detected = 0;

  // With kLoadPesOrPec the buffer holds the file byte for byte, and detected is set to PEC. Type 0
  // also finds PEC when a place for the detected type is given.
  EXPECT_EQ(LoadDesignFile((home + "/d.pec").c_str(), &data, &size, kLoadPesOrPec, &detected), 0);
  EXPECT_EQ(detected, kTypePec);
  EXPECT_EQ(Bytes(data, data + size), pec);
  std::free(data);

  EXPECT_EQ(LoadDesignFile((home + "/d.pec").c_str(), &data, &size, 0, &detected), 0);
  EXPECT_EQ(detected, kTypePec);
  std::free(data);

  // An outside program's design is read from its "bac" file.
  EXPECT_EQ(LoadDesignFile((home + "/d.art").c_str(), &data, &size, kTypeBac, &detected), 0);
  EXPECT_EQ(size, 64u);
  EXPECT_EQ(data[0], 0);
  std::free(data);

  // Before each failing call, data is set to a non-null pointer and size to 7, so the checks show
  // that every failure resets both to nullptr and 0. Type 0 without a place for the detected type
  // fails with kErrNoTypePlace, and the mask 0x5 is rejected as unknown.
  struct Case { const char* what; std::string path; uint32_t type; bool place; uint32_t error; };
  const Case cases[] = {
      {"no name", "", kTypePec, true, kErrNoFileName},
      {"missing", home + "/none.pec", kTypePec, true, kErrCannotOpen},
      {"type 0 without place", home + "/d.pec", 0, false, kErrNoTypePlace},
      {"unknown mask", home + "/d.pec", 0x5, true, kErrUnknownType},
      {"wrong type", home + "/d.pec", kTypePes, true, kErrNotPes},
      {"sew or jef", home + "/d.pec", kLoadSewOrJef, true, kErrShortHeader},
  };
  for (const Case& c : cases) {
    data = reinterpret_cast<uint8_t*>(1);
    size = 7;
    DesignSetLastError(0);
    EXPECT_EQ(LoadDesignFile(c.path.c_str(), &data, &size, c.type, c.place ? &detected : nullptr), -1) << c.what;
    EXPECT_EQ(DesignGetLastError(), c.error) << c.what;
    EXPECT_EQ(data, nullptr) << c.what;
    EXPECT_EQ(size, 0u) << c.what;
  }
}

}  // namespace
