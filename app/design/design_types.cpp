// The table of design types, the signature checks, detection and whole-file loading.
#include "design/design_types.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "design/design_errors.h"
#include "design/design_messages.h"
#include "plat/plat.h"

// The converters live in their own modules; a weak reference leaves a column empty (null) in a
// program that does not link one in.
extern "C" {
#define SVX_CONVERTER(name)                                                                        \
  int name(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,          \
           const uint8_t* inImage, uint32_t inSize) __attribute__((weak));
SVX_CONVERTER(BAC2HUC)
SVX_CONVERTER(Bar2PEC)
SVX_CONVERTER(DSB2PEC)
SVX_CONVERTER(DST2PEC)
SVX_CONVERTER(EMD2HUC)
SVX_CONVERTER(EPL2HUC)
SVX_CONVERTER(EXP2HUC)
SVX_CONVERTER(HUC2PEC)
SVX_CONVERTER(HUS2HUC)
SVX_CONVERTER(JEF2HUC)
SVX_CONVERTER(JEF2PEC)
SVX_CONVERTER(PCS2PEC)
SVX_CONVERTER(PHC2PEC)
SVX_CONVERTER(SEW2HUC)
SVX_CONVERTER(SEW2PEC)
SVX_CONVERTER(SHV2HUC)
SVX_CONVERTER(Uxx2PEC)
SVX_CONVERTER(VIP2HUC)
SVX_CONVERTER(VP32HUC)
SVX_CONVERTER(XXX2HUC)
SVX_CONVERTER(dsz2PEC)
SVX_CONVERTER(tap2PEC)
#undef SVX_CONVERTER
}

namespace svx {
namespace {

constexpr size_t kProbeBytes = 16;  // every check reads this much from the start first

// Offsets of the fixed signatures.
constexpr size_t kSewMarkOffset = 7544;
constexpr size_t kXxxOffsetField = 252;
constexpr size_t kJefCountField = 24;
constexpr size_t kJefMarkBase = 116;
constexpr size_t kFmcTextOffset = 32;

int checkPes(ByteView f) { return ValidatePesFile(f.data, f.size); }
int checkPec(ByteView f) { return ValidatePecFile(f.data, f.size); }
int checkPhc(ByteView f) { return ValidatePhcFile(f.data, f.size); }

// The DST family: "LA:" label or a headerless design (sixteen spaces).
bool dstLike(ByteView f) { return f.equals(0, "LA:", 3) || f.all(0, 16, ' '); }

bool sixteenZeros(ByteView f) { return f.all(0, 16, '0'); }

const DesignTypeInfo kTable[] = {
    {kTypePes, "PES", {"pes"}, checkPes, InfoRoute::PecInfo, PesRoute::PesFile, ColourSource::PecList, nullptr, nullptr, nullptr},
    {kTypePec, "PEC", {"pec"}, checkPec, InfoRoute::PecInfo, PesRoute::PecFile, ColourSource::PecList, nullptr, nullptr, nullptr},
    {kTypeHus, "HUS", {"hus"}, CheckHus, InfoRoute::ToHucInfo, PesRoute::ViaHuc, ColourSource::HusBlocks, "HUS2HUC", HUS2HUC, nullptr},
    {kTypeHuc, "HUC", {"huc"}, CheckHuc, InfoRoute::HucInfo, PesRoute::HucToPec, ColourSource::HucBlocks, "HUC2PEC", HUC2PEC, nullptr},
    {kTypeSew, "SEW", {"sew"}, CheckSew, InfoRoute::ToHucInfo, PesRoute::PecConverter, ColourSource::JanomeNumbers, "JAN2HUC", SEW2HUC, SEW2PEC},
    {kTypeDst, "DST", {"dst"}, CheckDst, InfoRoute::ToPecInfo, PesRoute::PecConverter, ColourSource::CompanionFile, "DST2PEC", DST2PEC, nullptr},
    {kTypeExp, "EXP", {"exp"}, CheckExp, InfoRoute::ToHucInfo, PesRoute::ViaHuc, ColourSource::OwnTable, "EXP2HUC", EXP2HUC, nullptr},
    {kTypePcs, "PCS", {"pcs"}, CheckPcs, InfoRoute::ToPecInfo, PesRoute::PecConverter, ColourSource::PcsPalette, "PCS2PEC", PCS2PEC, nullptr},
    {kTypeXxx, "XXX", {"xxx"}, CheckXxx, InfoRoute::ToHucInfo, PesRoute::ViaHuc, ColourSource::OwnTable, "XXX2HUC", XXX2HUC, nullptr},
    {kTypeShv, "SHV", {"shv"}, CheckShv, InfoRoute::ToHucInfo, PesRoute::ViaHuc, ColourSource::HusBlocks, "SHV2HUC", SHV2HUC, nullptr},
    {kTypePhc, "PHC", {"phc", "phb", "phd"}, checkPhc, InfoRoute::PhcThenPec, PesRoute::PecConverter, ColourSource::PecList, nullptr, PHC2PEC, nullptr},
    {kTypeJef, "JEF", {"jef", "ptn"}, CheckJef, InfoRoute::ToHucInfo, PesRoute::PecConverter, ColourSource::JanomeNumbers, "JAN2HUC", JEF2HUC, JEF2PEC},
    {kTypePcm, "PCM", {"pcm"}, CheckPcm, InfoRoute::ToPecInfo, PesRoute::PecConverter, ColourSource::PcsPalette, "PCS2PEC", PCS2PEC, nullptr},
    {kTypeDsb, "DSB", {"dsb"}, CheckDst, InfoRoute::ToPecInfo, PesRoute::Unsupported, ColourSource::CompanionFile, "DSB2PEC", DSB2PEC, nullptr},
    {kTypeFdr, "FDR", {"fdr"}, CheckFdr, InfoRoute::ToPecInfo, PesRoute::PecConverter, ColourSource::BrotherDefault, "Bar2PEC", Bar2PEC, nullptr},
    {kTypeFmc, "FMC", {"fmc"}, CheckFmc, InfoRoute::ToPecInfo, PesRoute::PecConverter, ColourSource::BrotherDefault, "Bar2PEC", Bar2PEC, nullptr},
    {kTypeDat, "DAT", {"dat"}, CheckDat, InfoRoute::ToPecInfo, PesRoute::PecConverter, ColourSource::BrotherDefault, "Bar2PEC", Bar2PEC, nullptr},
    {kTypeVip, "VIP", {"vip"}, CheckVip, InfoRoute::ToHucInfo, PesRoute::ViaHuc, ColourSource::VipTable, "VIP2HUC", VIP2HUC, nullptr},
    {kTypeBac, "BAC", {"bac"}, CheckBac, InfoRoute::ToHucInfo, PesRoute::Unsupported, ColourSource::OwnTable, "BAC2HUC", BAC2HUC, nullptr},
    {kTypeEmd, "EMD", {"emd"}, CheckEmd, InfoRoute::ToHucInfo, PesRoute::EmdViaVip, ColourSource::VipTable, nullptr, EMD2HUC, nullptr},
    {kTypePsf, "PSF", {"psf"}, CheckPsf, InfoRoute::ToPecInfo, PesRoute::PecConverter, ColourSource::BrotherDefault, "Bar2PEC", Bar2PEC, nullptr},
    {kTypePcd, "PCD", {"pcd"}, CheckPcd, InfoRoute::ToPecInfo, PesRoute::PecConverter, ColourSource::PcsPalette, "PCS2PEC", PCS2PEC, nullptr},
    {kTypePcq, "PCQ", {"pcq"}, CheckPcq, InfoRoute::ToPecInfo, PesRoute::PecConverter, ColourSource::PcsPalette, "PCS2PEC", PCS2PEC, nullptr},
    {kTypeThr, "THR", {"thr"}, CheckThr, InfoRoute::ToPecInfo, PesRoute::PecConverter, ColourSource::OwnTable, "PCS2PEC", PCS2PEC, nullptr},
    {kTypeTap, "TAP", {"tap"}, CheckTap, InfoRoute::ToPecInfo, PesRoute::PecConverter, ColourSource::CompanionFile, "tap2PEC", tap2PEC, nullptr},
    {kTypeEpl, "EPL", {"epl"}, CheckEpl, InfoRoute::ToHucInfo, PesRoute::PecConverter, ColourSource::OwnTable, nullptr, EPL2HUC, nullptr},
    {kTypeDsz, "DSZ", {"dsz"}, CheckDst, InfoRoute::ToPecInfo, PesRoute::PecConverter, ColourSource::CompanionFile, "dsz2PEC", dsz2PEC, nullptr},
    {kTypeVp3, "VP3", {"vp3"}, CheckVp3, InfoRoute::ToHucInfo, PesRoute::PecConverter, ColourSource::OwnTable, nullptr, VP32HUC, nullptr},
    {kTypeUxx, "Uxx", {nullptr}, CheckUxx, InfoRoute::ToPecInfo, PesRoute::Unsupported, ColourSource::BrotherDefault, "Uxx2PEC", Uxx2PEC, nullptr},
};

// The probe order (PSF appears twice in the original order; the second try changes nothing).
const uint32_t kProbeOrder[] = {
    kTypePes, kTypePec, kTypePhc, kTypeHus, kTypeShv, kTypeHuc, kTypePcs, kTypePcm, kTypePcd, kTypePcq,
    kTypeDst, kTypeDsb, kTypeExp, kTypeXxx, kTypeSew, kTypeJef, kTypeFdr, kTypeFmc, kTypePsf, kTypeDat,
    kTypeVip, kTypeVp3, kTypeBac, kTypeEmd, kTypePsf, kTypeThr, kTypeTap, kTypeEpl, kTypeDsz,
};

std::string lowerExtension(const std::string& path) {
  std::string ext = plat::extension(path);
  for (char& c : ext) c = char(std::tolower(uint8_t(c)));
  return ext;
}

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
  if (ext.size() != 3) return nullptr;
  if (isUSeries(ext)) return FindDesignType(kTypeUxx);
  for (const DesignTypeInfo& t : kTable)
    for (const char* e : t.extensions)
      if (e && ext == e) return &t;
  return nullptr;
}

// ---- Signature checks ----

#define SVX_NEED_HEADER(f) \
  if (!(f).has(0, kProbeBytes)) return failWith(kErrShortHeader)

int CheckHus(ByteView f) {
  SVX_NEED_HEADER(f);
  return f.data[2] == 0xC8 ? 0 : failWith(kErrNotHus);
}

int CheckHuc(ByteView f) {
  SVX_NEED_HEADER(f);
  return f.data[2] >= 0x40 && f.data[2] <= 0x48 ? 0 : failWith(kErrNotHuc);
}

int CheckSew(ByteView f) {
  SVX_NEED_HEADER(f);
  if (!f.has(kSewMarkOffset, 2)) return failWith(kErrShortHeader);
  return f.data[kSewMarkOffset] == 0x80 && f.data[kSewMarkOffset + 1] == 0x02 ? 0 : failWith(kErrNotSewJef);
}

int CheckDst(ByteView f) {
  SVX_NEED_HEADER(f);
  return dstLike(f) ? 0 : failWith(kErrNoLabel);
}

int CheckExp(ByteView f) {
  SVX_NEED_HEADER(f);
  return f.all(0, 4, 0) ? failWith(kErrUnknownType) : 0;
}

// Answers 0 for PCS and 0x1000 when the header is that of a PCM file.
int CheckPcs(ByteView f) {
  SVX_NEED_HEADER(f);
  const uint8_t* b = f.data;
  if (b[0] == '2' && b[3] == 0 && b[2] != 0) return 0;
  if (b[0] == '2' && b[2] == 0 && (b[3] == 0 || b[3] == 16)) return int(kTypePcm);
  return failWith(kErrUnknownType);
}

int CheckPcm(ByteView f) {
  SVX_NEED_HEADER(f);
  const uint8_t* b = f.data;
  return b[0] == '2' && b[2] == 0 && b[3] == 16 ? 0 : failWith(kErrUnknownType);
}

int CheckXxx(ByteView f) {
  SVX_NEED_HEADER(f);
  uint32_t at = 0;
  if (!f.u32le(kXxxOffsetField, &at) || !f.has(at, 2)) return failWith(kErrShortHeader);
  return f.data[at] == 0x7F && f.data[at + 1] == 0x7F ? 0 : failWith(kErrOtherSignature);
}

int CheckShv(ByteView f) {
  SVX_NEED_HEADER(f);
  static const char* const kTexts[] = {"Embroidery disk ", "Embroidery file ", "This is an SHV f"};
  for (const char* t : kTexts)
    if (f.equalsNoCase(0, t, 16)) return 0;
  return failWith(kErrNotShv);
}

int CheckJef(ByteView f) {
  SVX_NEED_HEADER(f);
  uint32_t n = 0;
  if (!f.u32le(kJefCountField, &n)) return failWith(kErrShortHeader);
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
  if (f.data[0] & 0x80) return 0;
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

int CheckDesignType(ByteView f, uint32_t type, uint32_t* detected) {
  auto tryOne = [&](uint32_t code) {
    const DesignTypeInfo* t = FindDesignType(code);
    int r = t->check(f);
    if (r >= 0 && detected) *detected = code;
    return r;
  };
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
  if (!path || !*path) return failWith(kErrNoFileName);
  FILE* f = std::fopen(path, "rb");
  if (!f) return failWith(kErrCannotOpen);
  struct stat st {};
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 0x7FFFFFFF) {
    std::fclose(f);
    return failWith(kErrSeekEnd);
  }
  size_t n = size_t(st.st_size);
  uint8_t* buf = static_cast<uint8_t*>(std::malloc(n ? n : 1));
  if (!buf) {
    std::fclose(f);
    return failWith(kErrNoMemory);
  }
  size_t got = n ? std::fread(buf, 1, n, f) : 0;
  std::fclose(f);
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
  for (const char* s : kSignatures) known = known || f.equalsNoCase(0, s, 8);
  if (!known) return failWith(kErrNotPhc);
  int letter = std::toupper(f.data[3]);
  if (letter == 'D') letter = 'C';
  size_t field = size_t(3 - (letter - 'A')) * 36 + 8;  // 44 for C, 80 for B
  uint32_t end = 0;
  if (!f.u32le(field, &end)) return failWith(kErrShortHeader);
  return end <= size ? 0 : failWith(kErrOffsetBeyondEnd);
}

extern "C" int ProbeDesignType(const uint8_t* data, size_t size, uint32_t mask) {
  ByteView f{data, size};
  for (uint32_t code : kProbeOrder) {
    if (!(mask & code)) continue;
    int r = FindDesignType(code)->check(f);
    if (r >= 0) return r;
  }
  return -1;
}

namespace {

// Reads an open file from its start to its end into buf.
bool readOpenFile(FILE* file, std::string* buf) {
  if (std::fseek(file, 0, SEEK_SET) != 0) return false;
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) buf->append(chunk, n);
  return !std::ferror(file);
}

}  // namespace

extern "C" int DetectDesignType(uint32_t owner, const char* path, FILE* file) {
  std::string p = path ? path : "";
  const DesignTypeInfo* t = DesignTypeForPath(p);
  if (!t) return -1;
  std::string bytes;
  bool ok;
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
  int r = t->check(ByteView{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  if (r >= 0) {
    // The PCS and DAT checks can name another type than the extension's.
    if (r == int(kTypePcm) && t->code == kTypePcs) return int(kTypePcm);
    if (r == int(kTypeFmc) && t->code == kTypeDat) return int(kTypeFmc);
    return int(t->code);
  }
  int number = r == -1 ? 140 : (r == -2 || r == -4) ? 141 : r == -3 ? 142 : 143;
  std::vector<std::string> args{p};
  if (number == 143) args.push_back(std::to_string(r));
  ShowDesignMessage(owner, number, kMbOk | kMbIconStop, std::move(args));
  return -1;
}

extern "C" int LoadDesignFile(const char* path, uint8_t** data, uint32_t* size, uint32_t type,
                              uint32_t* detected) {
  if (!data || !size) return failWith(kErrNoMemory);
  *data = nullptr;
  *size = 0;
  if (!path || !*path) return failWith(kErrNoFileName);
  std::string p = path;
  // Designs of the outside programs are read from their exported "bac" file.
  std::string ext = lowerExtension(p);
  if (ext == "art" || ext == "emb") {
    std::string bac = p.substr(0, p.size() - ext.size()) + "bac";
    struct stat st {};
    if (stat(bac.c_str(), &st) != 0) return failWith(kErrCannotOpen);  // no outside viewer here
    p = bac;
  }
  if (type == 0) {
    if (!detected) return failWith(kErrNoTypePlace);
    int code = DetectDesignType(0, p.c_str(), nullptr);
    if (code < 0) return failWith(kErrUnknownType);
    type = uint32_t(code);
  }
  uint8_t* buf = nullptr;
  uint32_t n = 0;
  if (ReadWholeFile(p.c_str(), &buf, &n) < 0) return -1;
  uint32_t found = 0;
  int r = CheckDesignType(ByteView{buf, n}, type, &found);
  if (r < 0) {
    std::free(buf);
    return -1;
  }
  // A PCM file met as PCS is handed over as it is: the PCS converter recognises PCM data by the
  // same header test and converts them itself.
  *data = buf;
  *size = n;
  if (detected) *detected = found;
  return r;
}
