// The table of design types, the signature checks, detection and whole-file loading.
#include "design/design_types.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "design/converters.h"
#include "design/design_errors.h"
#include "design/design_messages.h"
#include "design/huc2pec.h"
#include "design/huc_converters.h"
#include "plat/plat.h"

namespace svx {
namespace {

constexpr size_t kProbeBytes = 16;  // every check reads this much from the start first

// Offsets of the fixed signatures.
constexpr size_t kSewMarkOffset = 7544;
// A little-endian 32-bit field at this offset holds the position of the two 0x7F bytes that
// CheckXxx looks for.
constexpr size_t kXxxOffsetField = 252;
// A little-endian count read here places the JEF mark at count * 8 + kJefMarkBase; a count of 3
// puts it at 140.
constexpr size_t kJefCountField = 24;
constexpr size_t kJefMarkBase = 116;
constexpr size_t kFmcTextOffset = 32;

int checkPes(ByteView f) { return ValidatePesFile(f.data, f.size); }
int checkPec(ByteView f) { return ValidatePecFile(f.data, f.size); }
int checkPhc(ByteView f) { return ValidatePhcFile(f.data, f.size); }

// The DST family: "LA:" label or a headerless design (sixteen spaces).
bool dstLike(ByteView f) { return f.equals(0, "LA:", 3) || f.all(0, 16, ' '); }

// These are sixteen ASCII '0' characters, not sixteen zero bytes.
bool sixteenZeros(ByteView f) { return f.all(0, 16, '0'); }

// Rows are in code order, one per code bit. Several rows share a check (DSB and DSZ use CheckDst)
// or a converter (PCS2PEC, Bar2PEC). The Uxx row has no extensions, so the extension loop in
// DesignTypeForPath never matches it; isUSeries is what selects it.
const DesignTypeInfo kTable[] = {
    {.code = kTypePes, .name = "PES", .extensions = {"pes"}, .check = checkPes,
     .info = InfoRoute::PecInfo, .pes = PesRoute::PesFile, .colours = ColourSource::PecList},
    {.code = kTypePec, .name = "PEC", .extensions = {"pec"}, .check = checkPec,
     .info = InfoRoute::PecInfo, .pes = PesRoute::PecFile, .colours = ColourSource::PecList},
    {.code = kTypeHus, .name = "HUS", .extensions = {"hus"}, .check = CheckHus,
     .info = InfoRoute::ToHucInfo, .pes = PesRoute::ViaHuc, .colours = ColourSource::HusBlocks,
     .converterName = "HUS2HUC", .converter = HUS2HUC},
    {.code = kTypeHuc, .name = "HUC", .extensions = {"huc"}, .check = CheckHuc,
     .info = InfoRoute::HucInfo, .pes = PesRoute::HucToPec, .colours = ColourSource::HucBlocks,
     .converterName = "HUC2PEC", .converter = HUC2PEC},
    {.code = kTypeSew, .name = "SEW", .extensions = {"sew"}, .check = CheckSew,
     .info = InfoRoute::ToHucInfo, .pes = PesRoute::PecConverter, .colours = ColourSource::JanomeNumbers,
     .converterName = "JAN2HUC", .converter = SEW2HUC, .toPec = SEW2PEC, .writer = EncodeSew},
    {.code = kTypeDst, .name = "DST", .extensions = {"dst"}, .check = CheckDst,
     .info = InfoRoute::ToPecInfo, .pes = PesRoute::PecConverter, .colours = ColourSource::CompanionFile,
     .converterName = "DST2PEC", .converter = DST2PEC, .writer = EncodeDst},
    {.code = kTypeExp, .name = "EXP", .extensions = {"exp"}, .check = CheckExp,
     .info = InfoRoute::ToHucInfo, .pes = PesRoute::ViaHuc, .colours = ColourSource::OwnTable,
     .converterName = "EXP2HUC", .converter = EXP2HUC, .writer = EncodeExp},
    {.code = kTypePcs, .name = "PCS", .extensions = {"pcs"}, .check = CheckPcs,
     .info = InfoRoute::ToPecInfo, .pes = PesRoute::PecConverter, .colours = ColourSource::PcsPalette,
     .converterName = "PCS2PEC", .converter = PCS2PEC},
    {.code = kTypeXxx, .name = "XXX", .extensions = {"xxx"}, .check = CheckXxx,
     .info = InfoRoute::ToHucInfo, .pes = PesRoute::ViaHuc, .colours = ColourSource::OwnTable,
     .converterName = "XXX2HUC", .converter = XXX2HUC},
    {.code = kTypeShv, .name = "SHV", .extensions = {"shv"}, .check = CheckShv,
     .info = InfoRoute::ToHucInfo, .pes = PesRoute::ViaHuc, .colours = ColourSource::HusBlocks,
     .converterName = "SHV2HUC", .converter = SHV2HUC, .writer = EncodeShv},
    {.code = kTypePhc, .name = "PHC", .extensions = {"phc", "phb", "phd"}, .check = checkPhc,
     .info = InfoRoute::PhcThenPec, .pes = PesRoute::PecConverter, .colours = ColourSource::PecList,
     .converter = PHC2PEC},
    {.code = kTypeJef, .name = "JEF", .extensions = {"jef", "ptn"}, .check = CheckJef,
     .info = InfoRoute::ToHucInfo, .pes = PesRoute::PecConverter, .colours = ColourSource::JanomeNumbers,
     .converterName = "JAN2HUC", .converter = JEF2HUC, .toPec = JEF2PEC, .writer = EncodeJef},
    {.code = kTypePcm, .name = "PCM", .extensions = {"pcm"}, .check = CheckPcm,
     .info = InfoRoute::ToPecInfo, .pes = PesRoute::PecConverter, .colours = ColourSource::PcsPalette,
     .converterName = "PCS2PEC", .converter = PCS2PEC},
    {.code = kTypeDsb, .name = "DSB", .extensions = {"dsb"}, .check = CheckDst,
     .info = InfoRoute::ToPecInfo, .pes = PesRoute::Unsupported, .colours = ColourSource::CompanionFile,
     .converterName = "DSB2PEC", .converter = DSB2PEC},
    {.code = kTypeFdr, .name = "FDR", .extensions = {"fdr"}, .check = CheckFdr,
     .info = InfoRoute::ToPecInfo, .pes = PesRoute::PecConverter, .colours = ColourSource::BrotherDefault,
     .converterName = "Bar2PEC", .converter = Bar2PEC},
    {.code = kTypeFmc, .name = "FMC", .extensions = {"fmc"}, .check = CheckFmc,
     .info = InfoRoute::ToPecInfo, .pes = PesRoute::PecConverter, .colours = ColourSource::BrotherDefault,
     .converterName = "Bar2PEC", .converter = Bar2PEC},
    {.code = kTypeDat, .name = "DAT", .extensions = {"dat"}, .check = CheckDat,
     .info = InfoRoute::ToPecInfo, .pes = PesRoute::PecConverter, .colours = ColourSource::BrotherDefault,
     .converterName = "Bar2PEC", .converter = Bar2PEC},
    {.code = kTypeVip, .name = "VIP", .extensions = {"vip"}, .check = CheckVip,
     .info = InfoRoute::ToHucInfo, .pes = PesRoute::ViaHuc, .colours = ColourSource::VipTable,
     .converterName = "VIP2HUC", .converter = VIP2HUC},
    {.code = kTypeBac, .name = "BAC", .extensions = {"bac"}, .check = CheckBac,
     .info = InfoRoute::ToHucInfo, .pes = PesRoute::Unsupported, .colours = ColourSource::OwnTable,
     .converterName = "BAC2HUC", .converter = BAC2HUC},
    {.code = kTypeEmd, .name = "EMD", .extensions = {"emd"}, .check = CheckEmd,
     .info = InfoRoute::ToHucInfo, .pes = PesRoute::EmdViaVip, .colours = ColourSource::VipTable,
     .converter = EMD2HUC, .writer = EncodeEmd},
    {.code = kTypePsf, .name = "PSF", .extensions = {"psf"}, .check = CheckPsf,
     .info = InfoRoute::ToPecInfo, .pes = PesRoute::PecConverter, .colours = ColourSource::BrotherDefault,
     .converterName = "Bar2PEC", .converter = Bar2PEC},
    {.code = kTypePcd, .name = "PCD", .extensions = {"pcd"}, .check = CheckPcd,
     .info = InfoRoute::ToPecInfo, .pes = PesRoute::PecConverter, .colours = ColourSource::PcsPalette,
     .converterName = "PCS2PEC", .converter = PCS2PEC},
    {.code = kTypePcq, .name = "PCQ", .extensions = {"pcq"}, .check = CheckPcq,
     .info = InfoRoute::ToPecInfo, .pes = PesRoute::PecConverter, .colours = ColourSource::PcsPalette,
     .converterName = "PCS2PEC", .converter = PCS2PEC},
    {.code = kTypeThr, .name = "THR", .extensions = {"thr"}, .check = CheckThr,
     .info = InfoRoute::ToPecInfo, .pes = PesRoute::PecConverter, .colours = ColourSource::OwnTable,
     .converterName = "PCS2PEC", .converter = PCS2PEC},
    {.code = kTypeTap, .name = "TAP", .extensions = {"tap"}, .check = CheckTap,
     .info = InfoRoute::ToPecInfo, .pes = PesRoute::PecConverter, .colours = ColourSource::CompanionFile,
     .converterName = "tap2PEC", .converter = tap2PEC, .writer = EncodeTap},
    {.code = kTypeEpl, .name = "EPL", .extensions = {"epl"}, .check = CheckEpl,
     .info = InfoRoute::ToHucInfo, .pes = PesRoute::PecConverter, .colours = ColourSource::OwnTable,
     .converter = EPL2HUC},
    {.code = kTypeDsz, .name = "DSZ", .extensions = {"dsz"}, .check = CheckDst,
     .info = InfoRoute::ToPecInfo, .pes = PesRoute::PecConverter, .colours = ColourSource::CompanionFile,
     .converterName = "dsz2PEC", .converter = dsz2PEC},
    {.code = kTypeVp3, .name = "VP3", .extensions = {"vp3"}, .check = CheckVp3,
     .info = InfoRoute::ToHucInfo, .pes = PesRoute::PecConverter, .colours = ColourSource::OwnTable,
     .converter = VP32HUC},
    {.code = kTypeUxx, .name = "Uxx", .extensions = {}, .check = CheckUxx,
     .info = InfoRoute::ToPecInfo, .pes = PesRoute::Unsupported, .colours = ColourSource::BrotherDefault,
     .converterName = "Uxx2PEC", .converter = Uxx2PEC},
};

// The probe order (PSF appears twice in the original order; the second try changes nothing).
const uint32_t kProbeOrder[] = {
    kTypePes, kTypePec, kTypePhc, kTypeHus, kTypeShv, kTypeHuc, kTypePcs, kTypePcm, kTypePcd, kTypePcq,
    kTypeDst, kTypeDsb, kTypeExp, kTypeXxx, kTypeSew, kTypeJef, kTypeFdr, kTypeFmc, kTypePsf, kTypeDat,
    kTypeVip, kTypeVp3, kTypeBac, kTypeEmd, kTypePsf, kTypeThr, kTypeTap, kTypeEpl, kTypeDsz,
};

// The cast to uint8_t keeps std::tolower from getting a negative char for bytes above 0x7F.
std::string lowerExtension(const std::string& path) {
  std::string ext = plat::extension(path);
  for (char& c : ext) c = char(std::tolower(uint8_t(c)));
  return ext;
}

// "u07" gives 7 and is accepted; "u00", "u37" and "uab" are rejected.
bool isUSeries(const std::string& ext) {
  if (ext.size() != 3 || ext[0] != 'u' || !std::isdigit(uint8_t(ext[1])) || !std::isdigit(uint8_t(ext[2])))
    return false;
  int n = (ext[1] - '0') * 10 + (ext[2] - '0');
  return n >= 1 && n <= 36;
}

}  // namespace

const DesignTypeInfo* DesignTypeTable() { return kTable; }
size_t DesignTypeCount() { return sizeof kTable / sizeof kTable[0]; }

const DesignTypeInfo* FindDesignType(uint32_t code) {
  for (const DesignTypeInfo& t : kTable)
    if (t.code == code) return &t;
  return nullptr;
}

const DesignTypeInfo* DesignTypeForPath(const std::string& path) {
  std::string ext = lowerExtension(path);
  // Any extension that is not exactly three characters long, such as "jpeg", or an empty one from
  // a path without a dot, selects no row.
  if (ext.size() != 3) return nullptr;
  if (isUSeries(ext)) return FindDesignType(kTypeUxx);
  // The first row listing the extension wins. The null test skips the unused slots of each
  // three-entry extension array.
  for (const DesignTypeInfo& t : kTable)
    for (const char* e : t.extensions)
      if (e && ext == e) return &t;
  return nullptr;
}

// ---- Signature checks ----

#define SVX_NEED_HEADER(f) \
  if (!(f).has(0, kProbeBytes)) return failWith(kErrShortHeader)

// SVX_NEED_HEADER returns early unless the first 16 bytes exist. Each check below can therefore
// index bytes 0 to 15 directly and needs a bounds test only beyond them.
int CheckHus(ByteView f) {
  SVX_NEED_HEADER(f);
  return f.data[2] == 0xC8 ? 0 : failWith(kErrNotHus);
}

int CheckHuc(ByteView f) {
  SVX_NEED_HEADER(f);
  // The byte at offset 2 must lie in 0x40..0x48, both ends included.
  return f.data[2] >= 0x40 && f.data[2] <= 0x48 ? 0 : failWith(kErrNotHuc);
}

int CheckSew(ByteView f) {
  SVX_NEED_HEADER(f);
  // The mark lies far past the probe bytes, so a SEW file must be at least 7546 bytes long to
  // pass.
  if (!f.has(kSewMarkOffset, 2)) return failWith(kErrShortHeader);
  return f.data[kSewMarkOffset] == 0x80 && f.data[kSewMarkOffset + 1] == 0x02 ? 0 : failWith(kErrNotSewJef);
}

int CheckDst(ByteView f) {
  SVX_NEED_HEADER(f);
  return dstLike(f) ? 0 : failWith(kErrNoLabel);
}

int CheckExp(ByteView f) {
  SVX_NEED_HEADER(f);
  // This passes any file whose first four bytes are not all zero.
  return f.all(0, 4, 0) ? failWith(kErrUnknownType) : 0;
}

// Answers 0 for PCS and 0x1000 when the header is that of a PCM file.
int CheckPcs(ByteView f) {
  SVX_NEED_HEADER(f);
  const uint8_t* b = f.data;
  // Byte 1 is not examined. A third byte that is nonzero with a zero fourth byte means PCS.
  if (b[0] == '2' && b[3] == 0 && b[2] != 0) return 0;
  // A zero third byte with a fourth byte of 0 or 16 yields kTypePcm (0x1000) rather than 0. For
  // example, '2', x, 0, 16 gives 0x1000.
  if (b[0] == '2' && b[2] == 0 && (b[3] == 0 || b[3] == 16)) return int(kTypePcm);
  return failWith(kErrUnknownType);
}

int CheckPcm(ByteView f) {
  SVX_NEED_HEADER(f);
  const uint8_t* b = f.data;
  // Unlike CheckPcs, this accepts only a fourth byte of 16, not 0.
  return b[0] == '2' && b[2] == 0 && b[3] == 16 ? 0 : failWith(kErrUnknownType);
}

int CheckXxx(ByteView f) {
  SVX_NEED_HEADER(f);
  uint32_t at = 0;
  // The offset read from the header is checked against the file size before the two bytes at it
  // are read.
  if (!f.u32le(kXxxOffsetField, &at) || !f.has(at, 2)) return failWith(kErrShortHeader);
  return f.data[at] == 0x7F && f.data[at + 1] == 0x7F ? 0 : failWith(kErrOtherSignature);
}

int CheckShv(ByteView f) {
  SVX_NEED_HEADER(f);
  static const char* const kTexts[] = {"Embroidery disk ", "Embroidery file ", "This is an SHV f"};
  // The comparison ignores case over all 16 bytes of each text.
  for (const char* t : kTexts)
    if (f.equalsNoCase(0, t, 16)) return 0;
  return failWith(kErrNotShv);
}

int CheckJef(ByteView f) {
  SVX_NEED_HEADER(f);
  uint32_t n = 0;
  if (!f.u32le(kJefCountField, &n)) return failWith(kErrShortHeader);
  // The position is computed in 64 bits, so a huge count cannot wrap around. It is compared with
  // the size before it is narrowed to size_t.
  uint64_t at = uint64_t(n) * 8 + kJefMarkBase;
  if (at > f.size || !f.has(size_t(at), 2)) return failWith(kErrShortHeader);
  return f.data[at] == 0x80 && f.data[at + 1] == 0x02 ? 0 : failWith(kErrNotSewJef);
}

int CheckFdr(ByteView f) {
  SVX_NEED_HEADER(f);
  return sixteenZeros(f) ? 0 : failWith(kErrOtherSignature);
}

int CheckFmc(ByteView f) {
  SVX_NEED_HEADER(f);
  return f.equals(kFmcTextOffset, "FMC 01", 6) ? 0 : failWith(kErrOtherSignature);
}

// Answers 0 for DAT and 0x8000 when the file is an FMC file instead.
int CheckDat(ByteView f) {
  SVX_NEED_HEADER(f);
  // The high bit of byte 0 decides first, so a file with that bit set counts as DAT even when the
  // FMC text is present.
  if (f.data[0] & 0x80) return 0;
  // Without the high bit, the FMC text at offset 32 yields kTypeFmc (0x8000) instead of 0.
  if (f.equals(kFmcTextOffset, "FMC 01", 6)) return int(kTypeFmc);
  return failWith(kErrOtherSignature);
}

int CheckVip(ByteView f) {
  SVX_NEED_HEADER(f);
  return f.data[0] == 0x5D && f.data[1] == 0xFC ? 0 : failWith(kErrNotVipVp3);
}

int CheckBac(ByteView f) {
  SVX_NEED_HEADER(f);
  return f.data[0] == 0 ? 0 : failWith(kErrOtherSignature);
}

int CheckEmd(ByteView f) {
  SVX_NEED_HEADER(f);
  return f.equals(0, "JEMD", 4) ? 0 : failWith(kErrOtherSignature);
}

int CheckPsf(ByteView f) {
  SVX_NEED_HEADER(f);
  return f.equals(0, "V9.00", 5) ? 0 : failWith(kErrOtherSignature);
}

int CheckPcd(ByteView f) {
  SVX_NEED_HEADER(f);
  return f.data[0] == '2' && f.data[1] == 0 && f.data[2] == 0 ? 0 : failWith(kErrUnknownType);
}

int CheckPcq(ByteView f) {
  SVX_NEED_HEADER(f);
  return f.data[0] == '2' && f.data[1] == 1 && f.data[2] == 0 ? 0 : failWith(kErrUnknownType);
}

int CheckThr(ByteView f) {
  SVX_NEED_HEADER(f);
  return f.equals(0, "rht", 3) ? 0 : failWith(kErrOtherSignature);
}

int CheckTap(ByteView f) {
  SVX_NEED_HEADER(f);
  const uint8_t* b = f.data;
  // A first byte of zero is accepted only when the file starts 00 00 03 or 00 00 83. Any nonzero
  // first byte passes.
  bool endOrSkip = b[0] == 0 && b[1] == 0 && (b[2] == 0x03 || b[2] == 0x83);
  return b[0] == 0 && !endOrSkip ? failWith(kErrUnknownType) : 0;
}

int CheckEpl(ByteView f) {
  SVX_NEED_HEADER(f);
  return f.all(0, 4, 0) ? failWith(kErrUnknownType) : 0;
}

int CheckVp3(ByteView f) {
  SVX_NEED_HEADER(f);
  return f.equals(0, "%vsm%", 5) ? 0 : failWith(kErrNotVipVp3);
}

int CheckUxx(ByteView f) {
  SVX_NEED_HEADER(f);
  return sixteenZeros(f) ? 0 : failWith(kErrOtherSignature);
}

#undef SVX_NEED_HEADER

// When detected is given, it is written only when a check passes, and it gets the code that was
// tried.
int CheckDesignType(ByteView f, uint32_t type, uint32_t* detected) {
  // tryOne dereferences the row without a test; it is called only with codes that the table holds.
  auto tryOne = [&](uint32_t code) {
    const DesignTypeInfo* t = FindDesignType(code);
    int r = t->check(f);
    if (r >= 0 && detected) *detected = code;
    return r;
  };
  // The combined masks are not row codes, so they are handled before the table lookup. PES is
  // tried first; when it fails, PEC's result and PEC's error are what the caller sees.
  if (type == kLoadPesOrPec) {
    int r = tryOne(kTypePes);
    return r >= 0 ? r : tryOne(kTypePec);
  }
  if (type == kLoadSewOrJef) {
    int r = tryOne(kTypeSew);
    return r >= 0 ? r : tryOne(kTypeJef);
  }
  if (!FindDesignType(type)) return failWith(kErrUnknownType);
  return tryOne(type);
}

int ReadWholeFile(const char* path, uint8_t** data, uint32_t* size) {
  *data = nullptr;
  *size = 0;
  // Both outputs are zeroed before any test, so every failure leaves them null and zero.
  if (!path || !*path) return failWith(kErrNoFileName);
  FILE* f = std::fopen(path, "rb");
  if (!f) return failWith(kErrCannotOpen);
  struct stat st {};
  // Only regular files up to 0x7FFFFFFF bytes are read, which keeps the size within the uint32_t
  // output. A failed fstat, a non-regular file or a larger size is reported as kErrSeekEnd.
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 0x7FFFFFFF) {
    std::fclose(f);
    return failWith(kErrSeekEnd);
  }
  size_t n = size_t(st.st_size);
  // An empty file still gets a one-byte buffer, so success always hands back a non-null pointer,
  // even with size 0.
  uint8_t* buf = static_cast<uint8_t*>(std::malloc(n ? n : 1));
  if (!buf) {
    std::fclose(f);
    return failWith(kErrNoMemory);
  }
  size_t got = n ? std::fread(buf, 1, n, f) : 0;
  std::fclose(f);
  // A short read frees the buffer, so the outputs stay null and zero.
  if (got != n) {
    std::free(buf);
    return failWith(kErrRead);
  }
  *data = buf;
  *size = uint32_t(n);
  return 0;
}

}  // namespace svx

using namespace svx;

extern "C" int ValidatePhcFile(const uint8_t* data, size_t size) {
  ByteView f{data, size};
  if (!f.has(0, kProbeBytes)) return failWith(kErrShortHeader);
  static const char* const kSignatures[] = {"#phc0001", "#phc0002", "#phc0003", "#phc0004", "#phc0005",
                                            "#phc0006", "#phd0002", "#phd0001", "#phb0003"};
  bool known = false;
  // Each of the nine signatures is compared over 8 bytes without regard to case. The || stops
  // further comparisons after the first match.
  for (const char* s : kSignatures) known = known || f.equalsNoCase(0, s, 8);
  if (!known) return failWith(kErrNotPhc);
  // Byte 3 is the letter after '#ph': 'C', 'D' or 'B'. 'D' files use the same field as 'C'.
  int letter = std::toupper(f.data[3]);
  if (letter == 'D') letter = 'C';
  // For C the field is (3 - 2) * 36 + 8 = 44; for B it is (3 - 1) * 36 + 8 = 80.
  size_t field = size_t(3 - (letter - 'A')) * 36 + 8;  // 44 for C, 80 for B
  uint32_t end = 0;
  if (!f.u32le(field, &end)) return failWith(kErrShortHeader);
  // The value read is an end offset and passes only when it does not exceed the file size.
  return end <= size ? 0 : failWith(kErrOffsetBeyondEnd);
}

extern "C" int ProbeDesignType(const uint8_t* data, size_t size, uint32_t mask) {
  ByteView f{data, size};
  // PSF is listed twice in kProbeOrder, so it can be checked a second time after it has already
  // failed.
  for (uint32_t code : kProbeOrder) {
    // Codes whose bit is not in the mask are skipped, so a mask of 0 always yields -1.
    if (!(mask & code)) continue;
    int r = FindDesignType(code)->check(f);
    // The check's own result is returned, not the type code. That result is 0 for most checks, but
    // CheckPcs can give 0x1000, CheckDat 0x8000, and the PES, PEC and PHC validators their own
    // non-negative values.
    if (r >= 0) return r;
  }
  return -1;
}

namespace {

// Reads an open file from its start to its end into buf.
bool readOpenFile(FILE* file, std::string* buf) {
  // The seek makes a file that was already partly read start again from byte 0.
  if (std::fseek(file, 0, SEEK_SET) != 0) return false;
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) buf->append(chunk, n);
  // fread returns 0 both at the end and on error; ferror tells the two apart.
  return !std::ferror(file);
}

}  // namespace

extern "C" int DetectDesignType(uint32_t owner, const char* path, FILE* file) {
  std::string p = path ? path : "";
  // Only the row chosen by the extension is checked; nothing is probed. A null path becomes "",
  // which has no extension, so it returns -1 without a message.
  const DesignTypeInfo* t = DesignTypeForPath(p);
  if (!t) return -1;
  std::string bytes;
  bool ok;
  // A file the caller passes is read but never closed here. A file opened from the path is closed
  // once it has been read.
  if (file) {
    ok = readOpenFile(file, &bytes);
  } else {
    FILE* f = std::fopen(p.c_str(), "rb");
    ok = f && readOpenFile(f, &bytes);
    if (f) std::fclose(f);
  }
  if (!ok) {
    ShowDesignMessage(owner, 101, kMbOk | kMbIconStop, {p});
    return -1;
  }
  // The file is read in full, so checks that look past the probe bytes, such as SEW at 7544, can
  // see their offsets.
  int r = t->check(ByteView{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  if (r >= 0) {
    // The PCS and DAT checks can name another type than the extension's.
    if (r == int(kTypePcm) && t->code == kTypePcs) return int(kTypePcm);
    if (r == int(kTypeFmc) && t->code == kTypeDat) return int(kTypeFmc);
    // Any other non-negative result maps to the row's code, even when the check returned a count
    // or another value.
    return int(t->code);
  }
  // The failure value picks the message: -1 gives 140, -2 or -4 give 141, -3 gives 142. Any other
  // value gives 143, with the value as a second argument; -5 gives 143 with arguments {path,
  // "-5"}.
  int number = r == -1 ? 140 : (r == -2 || r == -4) ? 141 : r == -3 ? 142 : 143;
  std::vector<std::string> args{p};
  if (number == 143) args.push_back(std::to_string(r));
  ShowDesignMessage(owner, number, kMbOk | kMbIconStop, std::move(args));
  return -1;
}

extern "C" int LoadDesignFile(const char* path, uint8_t** data, uint32_t* size, uint32_t type,
                              uint32_t* detected) {
  // Without both output pointers nothing can be returned, and this is reported as kErrNoMemory.
  if (!data || !size) return failWith(kErrNoMemory);
  *data = nullptr;
  *size = 0;
  if (!path || !*path) return failWith(kErrNoFileName);
  std::string p = path;
  // Designs of the outside programs are read from their exported "bac" file.
  std::string ext = lowerExtension(p);
  if (ext == "art" || ext == "emb") {
    // Only the extension is replaced and the dot is kept: "a.emb" becomes "a.bac". That file must
    // exist, or the load fails with kErrCannotOpen.
    std::string bac = p.substr(0, p.size() - ext.size()) + "bac";
    struct stat st {};
    if (stat(bac.c_str(), &st) != 0) return failWith(kErrCannotOpen);  // no outside viewer here
    p = bac;
  }
  if (type == 0) {
    // Detection needs somewhere to report the type it found, so a type of 0 requires detected.
    if (!detected) return failWith(kErrNoTypePlace);
    // Detection reads the whole file and, when it fails, shows a message with owner 0. The file is
    // then read a second time below.
    int code = DetectDesignType(0, p.c_str(), nullptr);
    if (code < 0) return failWith(kErrUnknownType);
    type = uint32_t(code);
  }
  uint8_t* buf = nullptr;
  uint32_t n = 0;
  // ReadWholeFile has already set the last error on failure.
  if (ReadWholeFile(p.c_str(), &buf, &n) < 0) return -1;
  uint32_t found = 0;
  // The type now names a single code or one of the combined masks, so CheckDesignType runs that
  // check alone or the PES/PEC and SEW/JEF pairs.
  int r = CheckDesignType(ByteView{buf, n}, type, &found);
  if (r < 0) {
    // On a failed check the buffer is freed and the outputs remain null and zero.
    std::free(buf);
    return -1;
  }
  // A PCM file met as PCS is handed over as it is: the PCS converter recognises PCM data by the
  // same header test and converts them itself.
  *data = buf;
  *size = n;
  // found is the code that was tried. A PCM file loaded as PCS therefore reports kTypePcs, while
  // the result is 0x1000.
  if (detected) *detected = found;
  return r;
}
