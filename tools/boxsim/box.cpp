// The box's command interpreter: a table of commands and their handlers over the card model.
#include "box.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace boxsim {

namespace {

// Reads, "rep" dumps and binary reads all move this many bytes at once, and boxInit requires any
// card size override to be a multiple of it.
constexpr size_t kBlockBytes = 256;
constexpr size_t kHalfBlockBytes = 128;
constexpr size_t kLineBytes = 16;      // bytes per hexadecimal text line
constexpr size_t kBoxMemoryBytes = 256;
constexpr uint32_t kIdentityAddress = 2;  // "rep 00 00 02": serial number and firmware
constexpr size_t kVersionAt = 4;         // box memory: version text from byte 4
constexpr const char* kCrLf = "\r\n";
constexpr const char* kModelText = "Card box, rev. ";  // 15 characters: the digit lands at 22

// boxServe builds this from one command line: the words are split on spaces, and the name is
// lowercased so that table lookup ignores case.
struct Request {
  std::string line;               // as received: the echo
  std::string name;               // first word, lower case
  std::vector<std::string> args;  // the other words
};

// Handlers fill this in and boxServe turns it into an Answer; delayMs becomes the first burst's
// delay, erase makes the answer open to the slow fault, and quit makes boxServe return with no
// bytes at all.
struct Reply {
  std::string body;          // what follows the echo, prompt included
  bool replaceEcho = false;  // "cd": the answer starts with "CD" instead of the echo
  std::string echo;
  uint32_t delayMs = 0;
  bool erase = false;
  bool quit = false;
};

using Handler = void (*)(Box*, const Request&, Reply*);

struct CommandRow {
  const char* name;
  Handler handler;
};

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower((unsigned char)c));
  return s;
}

// Only the space character separates words, so tabs stay inside a word; runs of spaces give no
// empty words, e.g. "rep  00 00 02" yields four words.
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = char(std::tolower((unsigned char)c));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Two hexadecimal digits (either case) -> byte, or -1.
int hexByte(const std::string& s) {
  // Exactly two digits are needed, so "7" and "007" are both rejected; "aF" gives 175.
  if (s.size() != 2) return -1;
  int hi = hexValue(s[0]), lo = hexValue(s[1]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

// Three blank-separated bytes, high byte first, from args[first].
bool parseAddress(const std::vector<std::string>& args, size_t first, uint32_t* address) {
  // Callers check the exact argument count themselves; here "01 A0 00" builds 0x01A000 by shifting
  // each byte in from the right.
  if (args.size() < first + 3) return false;
  uint32_t a = 0;
  for (size_t i = first; i < first + 3; ++i) {
    int b = hexByte(args[i]);
    if (b < 0) return false;
    a = a << 8 | uint32_t(b);
  }
  *address = a;
  return true;
}

std::string hexUpper(const uint8_t* data, size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

// Answer lines, each ended by a line end, after the echo's own line end, then the prompt.
std::string answerLines(const std::vector<std::string>& lines) {
  // With no lines the answer is just "\r\n?", which is the plain prompt reply to led, sdp and
  // write.
  std::string body = kCrLf;
  for (const std::string& l : lines) body += l + kCrLf;
  return body + "?";
}

// 256 bytes as 16 lines of 32 digits, each followed by a line end.
std::string hexLines(const uint8_t* block) {
  // 256 bytes are written as 16 lines of 16 bytes, which is the dump format of both read and rep.
  std::string out;
  for (size_t line = 0; line < kBlockBytes / kLineBytes; ++line)
    out += hexUpper(block + line * kLineBytes, kLineBytes) + kCrLf;
  return out;
}

void replyBad(Box* box, Reply* reply) {
  ++box->counters.badArguments;
  reply->body = answerLines({"Bad arguments"});
}

void replyUnknown(Box* box, Reply* reply) {
  ++box->counters.unknown;
  reply->body = answerLines({"Unknown command"});
}

// A list of "*" accepts any command; otherwise the list is space-separated names compared without
// regard to case.
bool listHas(const char* list, const std::string& word) {
  if (std::strcmp(list, "*") == 0) return true;
  for (const std::string& w : words(list))
    if (strcasecmp(w.c_str(), word.c_str()) == 0) return true;
  return false;
}

// The number of the firmware in the version text: where the client looks for it.
std::string firmwareText(const std::string& version) {
  // The index depends on the text's start: with the default "Stevanox CardBox 7.02", index 17
  // gives "7.02"; any other version reads from index 24, and a text too short for that gives "0".
  size_t at = strncasecmp(version.c_str(), "Stevanox", 8) == 0 ? 17 : 24;
  return at < version.size() ? version.substr(at) : "0";
}

// Box memory is 256 bytes of 0xFF with revision, bus width, the serial high byte first, then the
// version text from byte 4; the text is cut short so that its zero terminator always fits by byte
// 255.
std::vector<uint8_t> boxMemory(const Box& box) {
  std::vector<uint8_t> mem(kBoxMemoryBytes, 0xFF);
  mem[0] = uint8_t(box.config.revision);
  mem[1] = uint8_t(box.config.bits);
  mem[2] = uint8_t(box.config.serial >> 8);
  mem[3] = uint8_t(box.config.serial);
  const std::string& v = box.config.version;
  for (size_t i = 0; i < v.size() && kVersionAt + i < kBoxMemoryBytes - 1; ++i)
    mem[kVersionAt + i] = uint8_t(v[i]);
  mem[std::min(kVersionAt + v.size(), kBoxMemoryBytes - 1)] = 0;
  return mem;
}

// --- handlers ---------------------------------------------------------------------------------

void onLed(Box* box, const Request& req, Reply* reply) {
  // The colour is matched in any case but stored in lower case; the reply carries no lines.
  if (req.args.size() != 1) return replyBad(box, reply);
  std::string colour = lower(req.args[0]);
  if (colour != "green" && colour != "red" && colour != "off") return replyBad(box, reply);
  box->led = colour;
  reply->body = answerLines({});
}

void onVersion(Box* box, const Request&, Reply* reply) {
  reply->body = answerLines({box->config.version});
}

void onModel(Box* box, const Request&, Reply* reply) {
  reply->body = answerLines({kModelText + std::to_string(box->config.revision)});
}

void onBits(Box* box, const Request&, Reply* reply) {
  // Any width other than 16 reports 8, though boxInit only admits 8 or 16.
  reply->body = answerLines({box->config.bits == 16 ? "16" : "8"});
}

void onRep(Box* box, const Request& req, Reply* reply) {
  uint32_t address = 0;
  if (req.args.size() != 3 || !parseAddress(req.args, 0, &address)) return replyBad(box, reply);
  // This one address answers with identity text rather than a memory dump.
  if (address == kIdentityAddress) {
    // Data right after the echo: the serial number at offset 12, the firmware at offset 24
    // of the answer from there on.
    char serial[8];
    // The serial number is always four uppercase hex digits, e.g. 0x1234 gives "1234", so the text
    // after it keeps fixed offsets.
    std::snprintf(serial, sizeof serial, "%04X", unsigned(box->config.serial));
    reply->body = std::string(serial) + " Stevanox firmware: " +
                  firmwareText(box->config.version) + kCrLf + "?";
    return;
  }
  std::vector<uint8_t> mem = boxMemory(*box);
  uint8_t block[kBlockBytes];
  // Addresses wrap modulo 256: address 0x0000F0 returns bytes 240 to 255 and then 0 to 239, and
  // any higher address is folded in the same way.
  for (size_t i = 0; i < kBlockBytes; ++i) block[i] = mem[(address + i) % kBoxMemoryBytes];
  reply->body = kCrLf + hexLines(block) + "?";
}

// The answer starts with "CD" in place of the echo; the detect text is split at each '|', so "A|B"
// gives two lines, an empty text gives one empty line and a trailing '|' adds an empty line.
void onCardDetect(Box* box, const Request&, Reply* reply) {
  reply->replaceEcho = true;
  reply->echo = "CD";
  std::vector<std::string> lines;
  if (!box->card.present) {
    lines.push_back("Not Present");
  } else {
    size_t pos = 0;
    const std::string& d = box->config.detect;
    while (pos <= d.size()) {
      size_t bar = d.find('|', pos);
      if (bar == std::string::npos) bar = d.size();
      lines.push_back(d.substr(pos, bar - pos));
      pos = bar + 1;
    }
  }
  reply->body = answerLines(lines);
}

// The digit comes from the command name, e.g. "id4" gives 4; the real code and sector byte (code
// 0x01A4 with sector0 0 gives "01A400") appear only when a card is present, a chip is known and
// that chip reports on this command.
void onIdentify(Box* box, const Request& req, Reply* reply) {
  if (!req.args.empty()) return replyBad(box, reply);
  int command = req.name[2] - '0';
  std::string data = "FFFFFF";  // what a chip that does not take this command gives
  if (box->card.present && box->chip &&
      reportingCommand(*box->chip, box->config.alternate) == command) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X%02X", unsigned(box->chip->code),
                  unsigned(box->config.sector0));
    data = buf;
  }
  reply->body = data + kCrLf + "?";  // right after the three-character echo
}

void onRead(Box* box, const Request& req, Reply* reply) {
  uint32_t address = 0;
  if (req.args.size() != 3 || !parseAddress(req.args, 0, &address)) return replyBad(box, reply);
  uint8_t block[kBlockBytes];
  cardReadBlock(box->card, address, block, sizeof block);
  ++box->counters.blocksRead;
  char where[16];
  std::snprintf(where, sizeof where, "Addr %06X", unsigned(address));
  // Echo line, one address line (13 characters, so the data starts at offset 28), 16 lines.
  reply->body = kCrLf + std::string(where) + kCrLf + hexLines(block) + "?";
}

// binread needs revision 2 or more and b16read needs a 16-bit bus; otherwise they answer like an
// unknown command, though boxServe has already counted them per command. The data goes out as raw
// bytes, not hex.
void onBinaryRead(Box* box, const Request& req, Reply* reply) {
  bool wide = req.name == "b16read";
  if ((wide && box->config.bits != 16) || (!wide && box->config.revision < 2))
    return replyUnknown(box, reply);
  uint32_t address = 0;
  if (req.args.size() != 3 || !parseAddress(req.args, 0, &address)) return replyBad(box, reply);
  uint8_t block[kBlockBytes];
  cardReadBlock(box->card, address, block, sizeof block);
  ++box->counters.blocksRead;
  // 16-byte echo, 256 data bytes, a line end, the prompt: 275 bytes.
  reply->body.assign(reinterpret_cast<const char*>(block), sizeof block);
  reply->body += kCrLf;
  reply->body += "?";
}

// The delay, the erase flag and the erase count are set before the outcome is known, so a failed
// erase still takes eraseMs and can still be slowed.
void onErase(Box* box, const Request& req, Reply* reply) {
  if (!req.args.empty()) return replyBad(box, reply);
  reply->erase = true;
  reply->delayMs = box->config.eraseMs;
  ++box->counters.erases;
  const char* accepted = box->config.alternate ? box->family->eraseAlt : box->family->erase;
  // Success needs a card, the command in the family's accepted list (the alternate list when the
  // chip is configured as alternate) and failErase unset; only then is the card erased.
  bool ok = box->card.present && listHas(accepted, req.name) && !box->config.failErase;
  if (ok) cardErase(&box->card);
  if (!ok) ++box->counters.erasesFailed;
  reply->body = answerLines({ok ? "Erase ok" : "Erase failed"});
}

// Only "sdp off" is accepted; nothing here sets it back except boxInit.
void onSdp(Box* box, const Request& req, Reply* reply) {
  if (req.args.size() != 1 || lower(req.args[0]) != "off") return replyBad(box, reply);
  box->sdpOff = true;
  reply->body = answerLines({});
}

// A write line has exactly 131 words after its name: three address bytes and 128 data bytes. One
// bad data byte rejects the whole line before anything is written.
void onWrite(Box* box, const Request& req, Reply* reply) {
  uint32_t address = 0;
  if (req.args.size() != 3 + kHalfBlockBytes || !parseAddress(req.args, 0, &address))
    return replyBad(box, reply);
  uint8_t data[kHalfBlockBytes];
  for (size_t i = 0; i < kHalfBlockBytes; ++i) {
    int b = hexByte(req.args[3 + i]);
    if (b < 0) return replyBad(box, reply);
    data[i] = uint8_t(b);
  }
  const char* accepted = box->config.alternate ? box->family->writesAlt : box->family->writes;
  // A command of the wrong programming algorithm leaves the chip as it was, as on the real
  // hardware; the answer does not tell.
  if (box->card.present && listHas(accepted, req.name)) {
    cardWrite(&box->card, address, data, sizeof data);
    ++box->counters.halfBlocksWritten;
  } else {
    ++box->counters.writesRejected;
  }
  reply->body = answerLines({});
}

// There is no body: boxServe sees quit and returns an answer with no bursts.
void onExit(Box*, const Request&, Reply* reply) { reply->quit = true; }

// Names must be lowercase because boxServe lowercases the command before the lookup; the lookup is
// a linear scan where the first match wins.
constexpr CommandRow kCommands[] = {
    {"led", onLed},          {"version", onVersion},  {"model", onModel},
    {"bits", onBits},        {"rep", onRep},          {"cd", onCardDetect},
    {"id0", onIdentify},     {"id1", onIdentify},     {"id2", onIdentify},
    {"id3", onIdentify},     {"id4", onIdentify},     {"id5", onIdentify},
    {"id6", onIdentify},     {"read", onRead},        {"binread", onBinaryRead},
    {"b16read", onBinaryRead}, {"erase40", onErase},  {"xrase40", onErase},
    {"erase4h", onErase},    {"xrase4h", onErase},    {"erase08", onErase},
    {"erase04", onErase},    {"erase10", onErase},    {"erasecx", onErase},
    {"sdp", onSdp},          {"ws40", onWrite},       {"xs40", onWrite},
    {"ws4h", onWrite},       {"xs4h", onWrite},       {"ls4h", onWrite},
    {"ws08", onWrite},       {"ws10", onWrite},       {"wsc1", onWrite},
    {"wsc4", onWrite},       {"wssd", onWrite},       {"exit", onExit},
};

Handler findHandler(const std::string& name) {
  for (const CommandRow& row : kCommands)
    if (name == row.name) return row.handler;
  return nullptr;
}

// Write lines are long; the log keeps the command and its address.
std::string logText(const Request& req) {
  // Write lines keep only the command and address; any other line is cut to 80 characters with
  // control bytes shown as '.'.
  if (findHandler(req.name) == onWrite && req.args.size() > 3)
    return req.name + " " + req.args[0] + " " + req.args[1] + " " + req.args[2] + " ...";
  std::string s = req.line.substr(0, 80);
  for (char& c : s)
    if ((unsigned char)c < 0x20) c = '.';
  return s;
}

// The number logged is counters.commands, which boxServe has already raised for this line.
void logLine(Box* box, const Request& req, const std::string& outcome) {
  if (!box->log) return;
  std::fprintf(box->log, "%llu\t%s\t%s\n", (unsigned long long)box->counters.commands,
               logText(req).c_str(), outcome.c_str());
  std::fflush(box->log);
}

// The piece count is capped at the byte count, and the cuts are distinct and sorted, so the pieces
// join back to the original bytes. For example, 10 bytes with cuts 3 and 7 give pieces [0,3),
// [3,7) and [7,10). The first piece waits firstDelay and the rest wait burstPauseMs.
void splitIntoBursts(Box* box, const std::string& bytes, uint32_t firstDelay, Answer* answer) {
  uint32_t pieces = 2 + rngBelow(&box->rng, 3);
  if (bytes.size() < pieces) pieces = uint32_t(bytes.size());
  std::vector<size_t> cuts;
  while (cuts.size() + 1 < pieces) {
    size_t cut = 1 + rngBelow(&box->rng, uint32_t(bytes.size() - 1));
    bool seen = false;
    for (size_t c : cuts) seen = seen || c == cut;
    if (!seen) cuts.push_back(cut);
  }
  std::sort(cuts.begin(), cuts.end());
  size_t start = 0;
  for (size_t i = 0; i <= cuts.size(); ++i) {
    size_t end = i < cuts.size() ? cuts[i] : bytes.size();
    answer->bursts.push_back({i == 0 ? firstDelay : box->config.burstPauseMs,
                              bytes.substr(start, end - start)});
    start = end;
  }
}

}  // namespace

std::string Answer::bytes() const {
  std::string all;
  for (const Burst& b : bursts) all += b.bytes;
  return all;
}

// Checks run in order: chip, family, size, bus width, then card and image. On failure the box may
// be left half set. A chip of "unknown" in any case gives no chip, so every id command answers
// FFFFFF. The log pointer is left untouched.
bool boxInit(Box* box, const BoxConfig& config, std::string* err) {
  box->config = config;
  box->chip = nullptr;
  box->family = nullptr;
  if (strcasecmp(config.chip.c_str(), "unknown") != 0) {
    box->chip = findChip(config.chip);
    if (!box->chip) {
      *err = "unknown chip '" + config.chip + "'";
      return false;
    }
    box->family = findFamily(box->chip->family);
  } else {
    box->family = findFamily("unknown");
  }
  if (!box->family) {
    *err = "no family record for chip '" + config.chip + "'";
    return false;
  }
  // A size of 0 skips this check; otherwise 4096 passes, while 300 or anything above 1<<24 fails.
  if (config.size && (config.size % kBlockBytes || config.size > (1u << 24))) {
    *err = "card size must be a multiple of 256 up to 16 MB";
    return false;
  }
  if (config.bits != 8 && config.bits != 16) {
    *err = "bus width must be 8 or 16";
    return false;
  }
  cardInit(&box->card, *box->family, config.size, config.card);
  if (!config.imagePath.empty() && !cardLoad(&box->card, config.imagePath, err)) return false;
  rngSeed(&box->rng, config.seed);
  box->counters = Counters{};
  box->led = "off";
  box->sdpOff = false;
  return true;
}

// Every line raises the command count, even when the line runs at the wrong speed; the per-command
// count only covers lines heard at the right speed. A configured speed of 0 hears any rate.
Answer boxServe(Box* box, const std::string& line, uint32_t lineSpeed) {
  Answer answer;
  Request req;
  req.line = line;
  std::vector<std::string> w = words(line);
  if (!w.empty()) {
    req.name = lower(w[0]);
    req.args.assign(w.begin() + 1, w.end());
  }
  ++box->counters.commands;
  if (box->config.speed && lineSpeed != box->config.speed) {
    ++box->counters.silentWrongSpeed;
    logLine(box, req, "silent: line at " + std::to_string(lineSpeed) + " bd");
    return answer;
  }
  ++box->counters.perCommand[req.name.empty() ? "(empty)" : req.name];

  Reply reply;
  Handler handler = findHandler(req.name);
  if (handler)
    handler(box, req, &reply);
  else if (req.name.empty())
    reply.body = "\r\n?";
  else
    replyUnknown(box, &reply);
  if (reply.quit) {
    answer.quit = true;
    logLine(box, req, "exit");
    return answer;
  }

  std::string echo = reply.replaceEcho ? reply.echo : line;
  std::string bytes = echo + reply.body;
  // Four draws per answered command whatever the rates, so a seed replays the same faults.
  bool drop = rngChance(&box->rng, box->config.faults.drop);
  bool garble = rngChance(&box->rng, box->config.faults.garble);
  bool slow = rngChance(&box->rng, box->config.faults.slow);
  bool split = rngChance(&box->rng, box->config.faults.split);
  std::string outcome = std::to_string(bytes.size()) + " bytes";
  uint32_t delay = reply.delayMs;
  // Slowing only lengthens erase answers, but the draw happens for every command; a slowed erase
  // that is then dropped is still counted as slowed.
  if (slow && reply.erase) {
    delay += box->config.slowEraseMs;
    ++box->counters.slowed;
    outcome += " slow";
  }
  if (drop) {
    ++box->counters.dropped;
    logLine(box, req, outcome + " dropped");
    return answer;
  }
  // The position is drawn inside the echo only, so answer data is never garbled; with "CD" the
  // fault hits the C or the D. A '#' becomes '*' and any other byte becomes '#'.
  if (garble && !echo.empty()) {
    size_t at = rngBelow(&box->rng, uint32_t(echo.size()));
    bytes[at] = bytes[at] == '#' ? '*' : '#';
    ++box->counters.garbled;
    outcome += " garbled@" + std::to_string(at);
  }
  // At least two bytes are needed to split into two or more non-empty bursts.
  if (split && bytes.size() > 1) {
    splitIntoBursts(box, bytes, delay, &answer);
    ++box->counters.split;
    outcome += " in " + std::to_string(answer.bursts.size()) + " bursts";
  } else {
    answer.bursts.push_back({delay, bytes});
  }
  logLine(box, req, outcome);
  return answer;
}

void boxLogSummary(const Box& box) {
  if (!box.log) return;
  const Counters& c = box.counters;
  std::fprintf(box.log, "# summary\n");
  std::fprintf(box.log, "# commands %llu, silent at a wrong speed %llu, unknown %llu, bad %llu\n",
               (unsigned long long)c.commands, (unsigned long long)c.silentWrongSpeed,
               (unsigned long long)c.unknown, (unsigned long long)c.badArguments);
  std::fprintf(box.log,
               "# blocks read %llu, half-blocks written %llu, writes rejected %llu, erases %llu "
               "(failed %llu)\n",
               (unsigned long long)c.blocksRead, (unsigned long long)c.halfBlocksWritten,
               (unsigned long long)c.writesRejected, (unsigned long long)c.erases,
               (unsigned long long)c.erasesFailed);
  std::fprintf(box.log, "# faults: split %llu, garbled %llu, dropped %llu, slow %llu\n",
               (unsigned long long)c.split, (unsigned long long)c.garbled,
               (unsigned long long)c.dropped, (unsigned long long)c.slowed);
  // std::map keeps the names in sorted order, so the per-command lines come out alphabetically,
  // with "(empty)" among them.
  for (const auto& [name, count] : c.perCommand)
    std::fprintf(box.log, "# %s %llu\n", name.c_str(), (unsigned long long)count);
  std::fflush(box.log);
}

}  // namespace boxsim
