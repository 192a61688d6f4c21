// TAP files: the DST records alone. A first record whose first byte is 0 reads, to the TAP
// check, as a file of another kind unless it is 00 00 03 or 00 00 83, and the check wants 16
// bytes: such a design opens with as many records 00 00 83, which move nothing, as it needs.
#include "design/design_encoders.h"

namespace svx {
namespace {
constexpr size_t kCheckedBytes = 16;
}  // namespace

int EncodeTap(ByteView huc, const char*, std::vector<uint8_t>* out) {
  DstRecords r;
  EncoderDesign d;
  if (int res = EncodeDstRecords(huc, &r, &d); res < 0) return res;
  const uint8_t* first = r.bytes.data();
  const bool passes = first[0] != 0 || (first[1] == 0 && (first[2] == 0x03 || first[2] == 0x83));
  size_t leads = passes ? 0 : 1;
  while (3 * leads + r.bytes.size() < kCheckedBytes) ++leads;
  static const uint8_t kLead[] = {0x00, 0x00, 0x83};
  out->clear();
  for (size_t k = 0; k < leads; ++k) out->insert(out->end(), kLead, kLead + 3);
  out->insert(out->end(), r.bytes.begin(), r.bytes.end());
  return int(r.records + leads);
}

}  // namespace svx
