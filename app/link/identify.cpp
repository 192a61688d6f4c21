// Card identification answers. Offsets count from the first character of the echo; every
// offset is checked against the answer's length, so a short or damaged answer leaves the items
// it cannot read unset instead of reading past its end.
#include "link/identify.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cards/chip_types.h"
#include "link/chip_table.h"
#include "link/cmdtable.h"
#include "items.h"

namespace svx::link {

namespace {

// A read answer decodes to 256 bytes: 16 hex lines of 16 bytes each.
constexpr size_t kBlockSize = 256;
constexpr size_t kTextBlockStart = 28;  // first hex line of a "read" answer
// Line i starts at 28 + 34·i. The last line, i = 15, starts at 538, so its 32 digits end at 570.
constexpr size_t kLineStride = 34;      // 32 digits and a line end
constexpr size_t kLineDigits = 32;
constexpr size_t kVersionOffset = 9;    // "version" answer
constexpr size_t kRevisionOffset = 22;  // "model" answer
constexpr size_t kSerialOffset = 12;    // "rep 00 00 02" answer
constexpr size_t kBitsOffset = 6;       // "bits" answer
constexpr size_t kDetectOffset = 4;     // "cd" answer, after "CD\r\n"
constexpr size_t kIdEcho = 3;           // "id0".."id6"
constexpr size_t kMaxCopyright = 129;

// Block 0 layout of the content tests.
constexpr size_t kVikingMark = 1, kVikingKind = 2, kVikingNameLength = 4, kVikingName = 5;
constexpr size_t kSingerMark = 96;
constexpr size_t kProjectAt = 0xD0, kVersionAt = 0xE0, kDateAt = 0xF0, kFieldLength = 16;

// Items an identification may set; all of them go when a new one starts.
constexpr const char* kIdentifyItems[] = {
    "ModuleVersion", "Revision", "Serial", "16bit", items::kCardDetect, items::kCardType, items::kType, "CardID", "Sector0",
    "bb", "Read0", "Read200", "Read400", "Read800", items::kProject, "Version", "Date", "CopyRight", "Copyright",
    "Rewritable"};

void setText(HQUIB h, const char* tag, const std::string& text) {
  // An empty text removes the item instead of storing "", so a later hasItem or ItemText sees it
  // as absent.
  if (text.empty()) RemoveItem(h, tag);
  else quibSetString(h, tag, text.c_str());
}

// Text of a block field up to its first 0xFF or zero byte, never past the block.
std::string blockText(const uint8_t* block, size_t from, size_t maxLength) {
  std::string s;
  // Stops at maxLength characters, at the block end, or at the first 0xFF or zero byte, whichever
  // comes first.
  for (size_t i = from; i < kBlockSize && s.size() < maxLength; ++i) {
    if (block[i] == 0xFF || block[i] == 0) break;
    s.push_back(char(block[i]));
  }
  return s;
}

bool blockHas(const uint8_t* block, size_t at, const char* text, size_t n) {
  // The bounds check runs before memcmp, so a mark near the block end is never compared past byte
  // 255.
  return at + n <= kBlockSize && std::memcmp(block + at, text, n) == 0;
}

void removeCardTexts(HQUIB data) {
  for (const char* tag : {"CopyRight", "Version", "Date"}) RemoveItem(data, tag);
}

// The text the box sent before its prompt, with the last line end cut.
std::string promptText(const std::string& body) { return body.size() >= 2 ? body.substr(0, body.size() - 2) : ""; }

bool sector0Bit0(HQUIB data) {
  std::string s = quib::ItemText(data, "Sector0");
  uint32_t v = 0;
  // Sector0 must be exactly two hex digits. "01" gives true, while "00", "0G" or a missing item
  // gives false.
  return s.size() == 2 && HexValue(s.data(), 2, &v) && (v & 1);
}

bool hasItem(HQUIB h, const char* tag) { return quibGetType(h, tag) != 0; }

// Rule for "cd": counts the detection lines that say no chip command can identify the card.
void processDetection(HQUIB data, const std::string& body, IdentifyOutcome* out) {
  std::string text = promptText(body);
  // Anything shorter than the "CD" echo plus its line end is treated as damaged, and no item is
  // changed.
  if (text.size() < kDetectOffset) {
    out->damaged = true;
    return;
  }
  // Matching starts right after "CD". The three lines are tried in order, and pos moves on by 9
  // only after a match. The Singer line is then checked wherever pos ended. For example,
  // "CD\r\nPresent\r\n PCMCIA…" gives a count of 2.
  size_t pos = 2;
  int count = 0;
  for (const char* line : {"\r\nPresent", "\r\n PCMCIA", "\r\n Janome"}) {
    if (text.compare(pos, 9, line) == 0) {
      ++count;
      pos += 9;
    }
  }
  if (text.compare(pos, 9, "\r\n Singer") == 0) ++count;
  if (count > 1) {
    out->notIdentifiable = true;
    // The loop always re-reads row 1 after a deletion. It ends at the first row that is neither a
    // read nor an id command; an empty or missing row also ends it, because an empty text fails
    // both prefix tests.
    for (int32_t row = 1; row < CmdTableRows(data);) {
      std::string r;
      CmdTableRow(data, row, &r);
      if (!StartsNoCase(r, "read") && !StartsNoCase(r, "id")) break;
      CmdTableDelete(data, row);
    }
    quibSetString(data, items::kType, "unknown");
  }
  // Everything after "CD\r\n" becomes both the card type and the card detect text. An empty
  // remainder removes both items.
  std::string detect = text.substr(kDetectOffset);
  setText(data, items::kCardType, detect);
  setText(data, items::kCardDetect, detect);
}

void processId(HQUIB data, const std::string& body, IdentifyOutcome* out) {
  // The caller has checked that the echo is at least three characters, so body[2] is the digit of
  // "idN". For id4 and id6, "bb" ends as 1 only on a chip match. Every other id answer clears "bb"
  // first.
  char digit = body[2];
  int list = ChipListOfCommand(body.c_str());
  bool alternate = digit == '4' || digit == '6';
  if (!alternate) RemoveItem(data, "bb");
  int found = CardLookup(data, body.c_str() + kIdEcho, body.size() - kIdEcho, list);
  // A negative result means a short or non-hex answer. A result of 0 means the chip was not in the
  // list, and the items are left unchanged.
  if (found < 0) out->damaged = true;
  if (alternate) {
    if (found == 1) quibSetNumeric(data, "bb", 1);
    else RemoveItem(data, "bb");
  }
  // After the id0 answer, a type of "SnS1", possibly set by the block 0 rule, is dropped again.
  if (digit == '0' && EqualNoCase(quib::ItemText(data, items::kType), "SnS1")) RemoveItem(data, items::kType);
}

// The first 32 characters of a read answer's block, as the box sent them; false when short.
bool firstLine(const std::string& body, std::string* line) {
  // Needs 28 + 32 = 60 characters. Four groups of eight digits are checked, and the line is kept
  // with the case the box sent.
  if (body.size() < kTextBlockStart + kLineDigits) return false;
  *line = body.substr(kTextBlockStart, kLineDigits);
  uint32_t v;
  for (size_t i = 0; i < kLineDigits; i += 8)
    if (!HexValue(line->data() + i, 8, &v)) return false;
  return true;
}

void storeLine(HQUIB data, const char* tag, const std::string& line) {
  quibSetItem(data, tag, line.data(), int32_t(line.size()));
}

void processBlock0(HQUIB data, const std::string& body, IdentifyOutcome* out) {
  if (EqualNoCase(quib::ItemText(data, items::kCardType), "Scan 'n Sew 1")) quibSetString(data, items::kType, "SnS1");
  // A card detected as absent loses its content texts and project, and no block is decoded.
  if (EqualNoCase(quib::ItemText(data, items::kCardDetect), "Not Present")) {
    for (const char* tag : {"CopyRight", "Version", "Date", items::kProject}) RemoveItem(data, tag);
    return;
  }
  std::string line;
  uint8_t block[kBlockSize];
  // Both the raw first line and the whole 256-byte block must decode. Otherwise the answer is
  // damaged and nothing is stored.
  if (!firstLine(body, &line) || !DecodeHexBlock(body.data(), body.size(), kTextBlockStart, block)) {
    out->damaged = true;
    return;
  }
  storeLine(data, "Read0", line);
  RecogniseBlock0(data, block);
}

void processBlock1(HQUIB data, const std::string& body, IdentifyOutcome* out) {
  std::string line;
  if (!firstLine(body, &line)) {
    out->damaged = true;
    return;
  }
  // The type is set only when Sector0 bit 0 is set and the first line equals this exact text,
  // compared without regard to case.
  if (sector0Bit0(data) && EqualNoCase(line, "01010000010107070202080803030909")) quibSetString(data, items::kType, "MC10000");
}

void processBlock200(HQUIB data, const std::string& body, IdentifyOutcome* out) {
  std::string line;
  if (!firstLine(body, &line)) {
    out->damaged = true;
    return;
  }
  storeLine(data, "Read200", line);
  // A "29C010" type becomes "29C020" when the first line at 0x020000 differs from block 0's stored
  // first line.
  if (EqualNoCase(quib::ItemText(data, items::kType), "29C010") && !EqualNoCase(quib::ItemText(data, "Read0"), line.c_str()))
    quibSetString(data, items::kType, "29C020");
}

void processBlock400(HQUIB data, const std::string& body, IdentifyOutcome* out) {
  std::string line;
  if (!firstLine(body, &line)) {
    out->damaged = true;
    return;
  }
  storeLine(data, "Read400", line);
}

bool unidentifiedChip(const std::string& cardType) {
  // True for a bare "Present" or a detection text starting with one of these names. These are the
  // texts processDetection stores when no chip lookup replaced them.
  if (EqualNoCase(cardType, "Present")) return true;
  for (const char* p : {" Brother", " PCMCIA", " Janome", " Singer"})
    if (StartsNoCase(cardType, p)) return true;
  return false;
}

// Sizes a card whose chip was not identified by how its blocks mirror.
void processBlock800(HQUIB data, const std::string& body, IdentifyOutcome* out) {
  if (!unidentifiedChip(quib::ItemText(data, items::kCardType))) {
    // For an identified chip, a 16-bit card with Sector0 bit 0 set is not rewritable. Every other
    // identified card is rewritable.
    if (quibGetNumeric(data, "16bit")) quibSetNumeric(data, items::kRewritable, sector0Bit0(data) ? 0 : 1);
    else quibSetNumeric(data, items::kRewritable, 1);
    return;
  }
  std::string line;
  std::string read0 = quib::ItemText(data, "Read0"), read200 = quib::ItemText(data, "Read200"), read400 = quib::ItemText(data, "Read400");
  // Read0 and Read400 from earlier answers are required. Read200 may be missing; it then compares
  // unequal, which yields "256 K".
  if (!firstLine(body, &line) || read0.empty() || read400.empty()) {
    out->damaged = true;
    return;
  }
  const char* size;
  // If block 0 differs from 0x040000, then equality with 0x080000 gives "512 K" and a difference
  // gives "1 M". If block 0 equals 0x040000 and is not blank, equality with 0x020000 gives "128
  // K", otherwise "256 K".
  if (!EqualNoCase(read0, read400.c_str())) {
    size = EqualNoCase(read0, line.c_str()) ? "512 K" : "1 M";
  } else if (EqualNoCase(read0, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF")) {
    size = "512 K";  // a blank card mirrors at every size; the largest is the safe guess
  } else {
    // A 128 K chip repeats already at 0x020000.
    size = EqualNoCase(read0, read200.c_str()) ? "128 K" : "256 K";
  }
  // The size text replaces both the card type and the type, and such cards are marked not
  // rewritable.
  quibSetString(data, items::kCardType, size);
  quibSetString(data, items::kType, size);
  quibSetNumeric(data, items::kRewritable, 0);
}

}  // namespace

// Storing null with length 0 removes the item.
void RemoveItem(HQUIB h, const char* tag) { quibSetItem(h, tag, nullptr, 0); }

// For example, "1A" with count 2 gives 26. Any non-hex character returns false and leaves *value
// untouched. More than eight digits shift the high digits out of the 32-bit value.
bool HexValue(const char* p, size_t count, uint32_t* value) {
  uint32_t v = 0;
  for (size_t i = 0; i < count; ++i) {
    char c = p[i];
    uint32_t d;
    if (c >= '0' && c <= '9') d = uint32_t(c - '0');
    else if (c >= 'A' && c <= 'F') d = uint32_t(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f') d = uint32_t(c - 'a' + 10);
    else return false;
    v = v << 4 | d;
  }
  *value = v;
  return true;
}

bool DecodeHexBlock(const char* text, size_t length, size_t start, uint8_t out[256]) {
  constexpr size_t kLines = 16, kBytesPerLine = 16;
  if (length < start + (kLines - 1) * kLineStride + kLineDigits) return false;
  uint8_t block[kBlockSize];
  for (size_t i = 0; i < kLines; ++i)
    for (size_t j = 0; j < kBytesPerLine; ++j) {
      uint32_t v;
      if (!HexValue(text + start + i * kLineStride + 2 * j, 2, &v)) return false;
      block[i * kBytesPerLine + j] = uint8_t(v);
    }
  std::memcpy(out, block, kBlockSize);
  return true;
}

// The order matters because later rules read items set by earlier answers. "cd" comes before the
// id rows, the id rows come before the reads, and blocks 0, 0x020000 and 0x040000 are read before
// 0x080000.
std::vector<std::string> IdentifyTable() {
  return {"led green\r", "version\r",       "model\r",         "bits\r",          "rep 00 00 02\r",
          "cd\r",        "id0\r",           "id2\r",           "id4\r",           "id5\r",
          "id3\r",       "id1\r",           "read 00 00 00\r", "read 00 01 00\r", "read 01 00 00\r",
          "read 02 00 00\r", "read 04 00 00\r", "read 08 00 00\r", "led off\r"};
}

void IdentifyClearItems(HQUIB data) {
  // Clearing every tag first makes sure nothing from a previous card survives a new
  // identification.
  for (const char* tag : kIdentifyItems) RemoveItem(data, tag);
}

int32_t CardLookup(HQUIB data, const char* afterEcho, size_t length, int list) {
  uint32_t code = 0, status = 0;
  // After the echo come four hex digits of code and then two of status. For example, "ABCD01"
  // gives code 0xABCD with Sector0 "01", while "ABCDAB" repeats its first two digits and stores
  // "00".
  if (length < 6 || !HexValue(afterEcho, 4, &code) || !HexValue(afterEcho + 4, 2, &status)) return -1;
  const ChipRow* row = ChipFind(list, uint16_t(code));
  if (!row) return 0;
  quibSetString(data, items::kCardType, row->name);
  quibSetString(data, items::kType, row->type);
  quibSetNumeric(data, "CardID", int32_t(code));
  bool repeatsMaker = strncasecmp(afterEcho, afterEcho + 4, 2) == 0;
  std::string sector0 = repeatsMaker || strncasecmp(row->name, "Atmel", 5) == 0 ? "00" : std::string(afterEcho + 4, 2);
  quibSetString(data, "Sector0", sector0.c_str());
  return 1;
}

void WalkCardInfoStructure(HQUIB data, const uint8_t block[256]) {
  size_t pos = 0;
  // The walk ends at a 0xFF code or at the block end. The link is the byte after the code, or 0
  // when the code is the last byte. Unknown codes advance by one byte.
  while (pos < kBlockSize && block[pos] != 0xFF) {
    uint8_t code = block[pos];
    size_t link = pos + 1 < kBlockSize ? block[pos + 1] : 0;
    switch (code) {
      case 0x13: case 0x18: case 0x41: case 0x44: case 0x46: pos += link + 2; break;
      case 0x14: pos += 2; break;
      case 0x20:
        // Skips the tuple and one optional zero byte, then eight more bytes.
        pos += link + 1;
        if (pos < kBlockSize && block[pos] == 0) ++pos;
        pos += 8;
        break;
      case 0x21: pos += 8; break;
      case 0x40: {
        size_t end = pos + link + 1;  // strings are taken while they start inside the tuple
        size_t at = pos + 11;
        for (int n = 0; n < 2 && at < end && at < kBlockSize; ++n) {
          size_t stop = at;
          while (stop < kBlockSize && block[stop] != 0) ++stop;
          std::string s(reinterpret_cast<const char*>(block + at), stop - at);
          if (n == 0) {
            setText(data, "CopyRight", s);
          } else {
            size_t comma = s.find(',');
            if (comma != std::string::npos) s = comma + 2 <= s.size() ? s.substr(comma + 2) : "";
            setText(data, "Version", s);
          }
          at = stop + 1;
        }
        pos += link + 1;
        if (pos < kBlockSize && block[pos] == 0) ++pos;
        break;
      }
      default: pos += 1; break;
    }
  }
}

void RecogniseBlock0(HQUIB data, const uint8_t block[256]) {
  // The name length byte selects where '#' is expected. For example, a length of 6 puts the check
  // at byte 11.
  size_t hashAt = kVikingName + block[kVikingNameLength];
  if (block[kVikingMark] == 0x80 || (hashAt < kBlockSize && block[hashAt] == '#')) {
    removeCardTexts(data);
    if (block[kVikingMark] == 0x80) {
      quibSetString(data, items::kProject, "Viking/Husqvarna");
      return;
    }
    if (block[kVikingKind] == 2 && block[kVikingNameLength] != 0) {
      // The name is cut so that it never runs past byte 255.
      size_t n = std::min<size_t>(block[kVikingNameLength], kBlockSize - kVikingName);
      setText(data, "Copyright", std::string(reinterpret_cast<const char*>(block + kVikingName), n));
    }
    char project[32];
    // The number is the mark byte, so a mark of 3 gives "Viking Card #3".
    std::snprintf(project, sizeof project, "Viking Card #%d", block[kVikingMark]);
    quibSetString(data, items::kProject, project);
  } else if (blockHas(block, 0, "\x13\x03" "CIS", 5)) {
    removeCardTexts(data);
    WalkCardInfoStructure(data, block);
    quibSetString(data, items::kProject, "Pfaff");
  } else if (blockHas(block, 0, "\x01" "C\x00", 3)) {
    removeCardTexts(data);
    quibSetString(data, items::kProject, "Artista");
  } else if (blockHas(block, kSingerMark, "BUG", 3)) {
    removeCardTexts(data);
    quibSetString(data, items::kProject, "Singer");
  } else if (blockHas(block, 0, "HAPPY", 5)) {
    removeCardTexts(data);
    quibSetString(data, items::kProject, "Happy");
  } else if (blockHas(block, 0, "832 DATA EXP", 12)) {
    removeCardTexts(data);
    quibSetString(data, items::kProject, "Janome 9000/5000");
  } else {
    // For an unrecognised layout, texts are taken from fixed offsets. A field that starts with
    // 0xFF or zero removes its item.
    setText(data, "CopyRight", blockText(block, 0, kMaxCopyright));
    setText(data, "Version", blockText(block, kVersionAt, kFieldLength));
    setText(data, "Date", blockText(block, kDateAt, kFieldLength));
    setText(data, items::kProject, blockText(block, kProjectAt, kFieldLength));
  }
}

void IdentifyAnswer(HQUIB data, const char* answer, size_t length, IdentifyOutcome* out) {
  std::string all(answer, length);
  // The body is everything before the first '?', or the whole answer when there is none. The text
  // drops the two characters before the prompt as well.
  std::string body = all.substr(0, all.find('?'));
  std::string text = promptText(body);
  if (StartsNoCase(body, "version")) {
    if (text.size() < kVersionOffset) out->damaged = true;
    else setText(data, "ModuleVersion", text.substr(kVersionOffset));
  }
  if (StartsNoCase(body, "model")) {
    if (text.size() <= kRevisionOffset) out->damaged = true;
    else {
      char c = text[kRevisionOffset];
      // A digit 0, 1 or 2 at offset 22 keeps the rest of the text. Any other character stores "0".
      quibSetString(data, "Revision", c == '0' || c == '1' || c == '2' ? text.substr(kRevisionOffset).c_str() : "0");
    }
  }
  if (StartsNoCase(body, "rep")) {
    uint32_t serial = 0;
    // The serial is read from the body rather than the text, as four hex digits at offset 12.
    if (body.size() < kSerialOffset + 4 || !HexValue(body.data() + kSerialOffset, 4, &serial)) out->damaged = true;
    else quibSetNumeric(data, "Serial", int32_t(serial));
  }
  if (StartsNoCase(body, "bits")) {
    // Only "16" sets the flag. Any other value leaves an earlier "16bit" item as it was.
    if (body.size() < kBitsOffset + 2) out->damaged = true;
    else if (body.compare(kBitsOffset, 2, "16") == 0) quibSetNumeric(data, "16bit", 1);
  }
  if (StartsNoCase(body, "CD")) processDetection(data, body, out);
  // The echo must be at least three characters and name a command that ChipListOfCommand knows.
  if (body.size() >= kIdEcho && StartsNoCase(body, "id") && ChipListOfCommand(body.c_str()) >= 0)
    processId(data, body, out);
  if (StartsNoCase(body, "read 00 00 00\r")) processBlock0(data, body, out);
  if (StartsNoCase(body, "read 04 00 00\r")) processBlock400(data, body, out);
  if (StartsNoCase(body, "read 01 00 00\r")) processBlock1(data, body, out);
  if (StartsNoCase(body, "read 02 00 00\r")) processBlock200(data, body, out);
  if (StartsNoCase(body, "read 08 00 00\r")) processBlock800(data, body, out);
}

void IdentifySkipChipRows(HQUIB data) {
  // Once a type is known, leading id rows are dropped from row 0. Each prefix is checked once and
  // in this order, which matches the row order of IdentifyTable.
  for (const char* prefix : {"ID0", "ID2", "ID4", "ID5", "ID3", "ID6", "ID1"}) {
    std::string row;
    if (hasItem(data, items::kType) && CmdTableRow(data, 0, &row) && StartsNoCase(row, prefix)) CmdTableDelete(data, 0);
  }
}

int32_t BoxFirmwareNumber(HQUIB data) {
  std::string v = quib::ItemText(data, "ModuleVersion");
  // The firmware number is read at offset 17 for versions with the tested prefix, and at 24
  // otherwise. A missing digit there gives -1.
  size_t at = StartsNoCase(v, "Stevanox") ? 17 : 24;
  if (v.size() <= at || v[at] < '0' || v[at] > '9') return -1;
  return int32_t(std::strtol(v.c_str() + at, nullptr, 10));
}

int32_t CardWritable(HQUIB data) {
  const svx::cards::ChipType* chip = svx::cards::FindChipType(quib::ItemText(data, items::kType).c_str());
  // Returns 0 when the type names no known chip. Otherwise, ChipWritableBy decides from the make,
  // the firmware number and the card type.
  return chip && svx::cards::ChipWritableBy(*chip, quibGetNumeric(data, items::kMake), BoxFirmwareNumber(data),
                                            quib::ItemText(data, items::kCardType).c_str());
}

int32_t CardMatchesFamily(HQUIB data) {
  std::string detect = quib::ItemText(data, items::kCardDetect);
  // Compares the first seven characters without regard to case, so " Singer" also matches "
  // SINGER". Makes not listed give 0.
  auto starts = [&](const char* p) { return detect.size() >= 7 && strncasecmp(detect.c_str(), p, 7) == 0; };
  switch (quibGetNumeric(data, items::kMake)) {
    case 0: case 1: return starts("Present");
    case 2: case 3: case 8: case 9: return starts(" PCMCIA");
    case 4: case 5: return starts(" Janome");
    case 6: case 7: return starts(" PCMCIA") || starts(" SINGER");
    default: return 0;
  }
}

}  // namespace svx::link
