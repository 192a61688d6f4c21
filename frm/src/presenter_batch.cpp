// The batch presenter: follows a dialog script, otherwise presses default buttons; keeps a
// record of everything shown and prints it to stderr.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "runtime.h"

namespace frm {
namespace {

// Default timeout of a wait step whose script gives none, in milliseconds.
constexpr uint32_t kDefaultWaitMs = 10000;
// How long a dialog stays open after its default button was pressed before it is ended with 2.
constexpr uint32_t kIdleLimitMs = 10000;
// Each pump call lasts this long, so wait conditions and the idle limit are checked about every 20
// ms.
constexpr uint32_t kPumpSliceMs = 20;
// When the record reaches this size, its oldest half is dropped.
constexpr size_t kMaxRecordLines = 20000;
constexpr int32_t kEchoRecord = 2;               // echo level that prints every record line
constexpr uint32_t kMessageButtonsMask = 0x0F;   // message box styles with more than an OK button

enum class StepKind { Set, Press, Select, Wait, End, Answer, Post, Pause };

// target is used by set, press, post and select; value is the text of set and the expression of
// wait; number is the row of select, the timeout of wait, and the value of end, answer and pause;
// line is used in error messages.
struct Step {
  StepKind kind = StepKind::Press;
  std::string target;  // tag, or "#id"
  std::string value;
  int32_t number = 0;
  int line = 0;
};

struct Section {
  std::string path;
  std::vector<Step> steps;
};

// Progress of one shown dialog through its section: `next` is the index of the step to run; once
// the steps run out, the default button is pressed once and `idleStart` starts the idle clock.
struct Run {
  const Section* section = nullptr;
  size_t next = 0;
  bool defaultPressed = false;
  uint32_t idleStart = 0;
};

struct Batch {
  std::recursive_mutex mutex;
  std::vector<std::string> record;
  std::vector<Section> sections;
  std::deque<int> answers;
  // Keyed by the upper-case "package|name", so the n-th showing of a dialog takes the n-th section
  // that matches it.
  std::map<std::string, size_t> runsOfPath;  // how often each path has run
  std::map<Dialog*, Run> runs;
  int32_t echo = 0;  // 0 silent, 1 what a person reads, 2 every record line
  // Starts at -2, a value a normal report does not use, so the first report is never taken for a
  // repeat.
  int lastPercent = -2;
  std::string lastStatus;
  bool progressShown = false;  // the terminal's last line is an unfinished progress line
  uint32_t progressSince = 0;  // tick count when the progress line began
};

Batch& batch() {
  static Batch* b = new Batch;  // lives to the end of the process: dialogs may outlive statics
  return *b;
}

// Newline, quote and backslash are escaped so every record line stays one line; other control
// characters pass unchanged.
std::string escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += "\\n";
    else if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

void keep(Batch& b, const std::string& line) {
  // At 20000 lines the oldest 10000 go in one step, before the new line is added.
  if (b.record.size() >= kMaxRecordLines)  // a long batch run keeps its recent history
    b.record.erase(b.record.begin(), b.record.begin() + kMaxRecordLines / 2);
  b.record.push_back(line);
}

// Keeps a line in the record. Echoed in full at level 2; at level 1 only what a person reads
// (shown, when the event has such a form).
void recordLine(const std::string& line, const std::string& shown = "") {
  Batch& b = batch();
  std::lock_guard<std::recursive_mutex> lock(b.mutex);
  keep(b, line);
  // At echo level 1 a line with an empty `shown` form is kept in the record but not printed.
  const std::string& out = b.echo >= kEchoRecord ? line : shown;
  if (!b.echo || out.empty()) return;
  if (b.progressShown) std::fputc('\n', stderr);  // leave the progress line standing
  b.progressShown = false;
  std::fprintf(stderr, "%s\n", out.c_str());
}

const char* answerName(int answer) {
  // Indexed by the answer code 1 to 7; any other code gives an empty name, and readableMessage
  // then leaves out the arrow.
  static const char* const kNames[] = {"", "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No"};
  return answer > 0 && answer < int(sizeof kNames / sizeof kNames[0]) ? kNames[answer] : "";
}

// A message box as a person reads it: caption and text, and for a question the answer given.
std::string readableMessage(const char* title, const char* text, uint32_t style, int answer) {
  std::string s = title && *title ? std::string(title) + ": " : std::string();
  s += text ? text : "";
  // The answer is added only for styles with more than an OK button: style 4 answered with 6 reads
  // "Title: text → Yes".
  if ((style & kMessageButtonsMask) != 0 && *answerName(answer)) s += std::string(" \u2192 ") + answerName(answer);
  return s;
}

std::string dialogKey(const Dialog* d) { return d->package + "|" + d->name; }

const char* stateName(int32_t state) {
  // Any state other than greyed or invisible reads as enabled.
  return state == FRM_STATE_GREYED ? "greyed" : state == FRM_STATE_INVISIBLE ? "invisible" : "enabled";
}

std::string accessName(int32_t access) {
  switch (access) {
    case FRM_ACCESS_INVISIBLE: return " invisible";
    case FRM_ACCESS_GREYED: return " greyed";
    case FRM_ACCESS_READONLY: return " readonly";
    default: return "";
  }
}

const char* kindName(int kind) {
  static const char* const kNames[] = {"?", "button", "field", "static", "list", "table", "progress", "animation"};
  // Kinds 1 to 7 have names; any other kind prints "?".
  return kind >= 1 && kind <= 7 ? kNames[kind] : "?";
}

std::string describe(const Dialog* d, int i) {
  const Control& c = d->controls[size_t(i)];
  // A field reads, for example, `  field NAME #101 "Bob" readonly`; a button line ends with its
  // state instead of text and access.
  std::string line = std::string("  ") + kindName(c.def.kind) + " " + c.def.tag + " #" + std::to_string(c.def.id);
  if (c.def.kind == FRM_KIND_BUTTON) return line + " " + stateName(c.state);
  line += " \"" + escaped(c.text) + "\"" + accessName(c.access);
  if (c.flags & kFlagInvalid) line += " invalid";
  return line;
}

// ---- Script parsing ----

bool parseStep(const std::string& line, int number, Step* step, std::string* error) {
  Command words = splitCommand(line.c_str());
  // The verb is matched without regard to case; the arguments keep theirs.
  std::string verb = lower(words.first);
  const std::vector<std::string>& a = words.args;
  step->line = number;
  // Reports the missing arguments in the error and returns false, so each verb can check its own
  // count.
  auto need = [&](size_t n) {
    if (a.size() >= n) return true;
    *error = "line " + std::to_string(number) + ": '" + verb + "' needs " + std::to_string(n) + " argument(s)";
    return false;
  };
  if (verb == "set") {
    step->kind = StepKind::Set;
    if (!need(1)) return false;
    step->target = a[0];
    // "set TAG" with no value sets the field to an empty text.
    step->value = a.size() > 1 ? a[1] : "";
  } else if (verb == "press" || verb == "post") {
    step->kind = verb == "press" ? StepKind::Press : StepKind::Post;
    if (!need(1)) return false;
    step->target = a[0];
  } else if (verb == "select") {
    step->kind = StepKind::Select;
    if (!need(2)) return false;
    step->target = a[0];
    // atoi turns a non-numeric row into 0.
    step->number = std::atoi(a[1].c_str());
  } else if (verb == "wait") {
    step->kind = StepKind::Wait;
    if (!need(1)) return false;
    step->value = a[0];
    step->number = a.size() > 1 ? std::atoi(a[1].c_str()) : int32_t(kDefaultWaitMs);
  } else if (verb == "end" || verb == "answer" || verb == "pause") {
    step->kind = verb == "end" ? StepKind::End : verb == "answer" ? StepKind::Answer : StepKind::Pause;
    if (!need(1)) return false;
    step->number = std::atoi(a[0].c_str());
  } else {
    *error = "line " + std::to_string(number) + ": unknown step '" + words.first + "'";
    return false;
  }
  return true;
}

bool parseScript(const std::string& text, std::vector<Section>* sections, std::deque<int>* answers,
                 std::string* error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  Section* current = nullptr;
  while (std::getline(in, line)) {
    ++number;
    // Drops the '\r' of CRLF scripts so the last argument does not carry it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    // Blank lines and '#' comment lines are skipped but still counted, so error line numbers match
    // the file.
    if (start == std::string::npos || line[start] == '#') continue;
    line = line.substr(start);
    if (line[0] == '[') {
      // The section path is the text between '[' and the first ']'; anything after the ']' is
      // ignored.
      size_t end = line.find(']');
      if (end == std::string::npos) {
        *error = "line " + std::to_string(number) + ": unclosed section";
        return false;
      }
      sections->push_back(Section{line.substr(1, end - 1), {}});
      // Taken after each push_back, because the push may reallocate the vector and move earlier
      // sections.
      current = &sections->back();
      continue;
    }
    Step step;
    if (!parseStep(line, number, &step, error)) return false;
    // Before the first section only answer steps are allowed; they queue for message boxes that
    // appear with no dialog in charge.
    if (current) current->steps.push_back(step);
    else if (step.kind == StepKind::Answer) answers->push_back(step.number);
    else {
      *error = "line " + std::to_string(number) + ": a step outside a [dialog] section";
      return false;
    }
  }
  return true;
}

// ---- Running steps ----

int findTarget(const Dialog* d, const std::string& target) {
  // "#id" finds a control by numeric id; anything else is a tag compared without regard to case;
  // the first match wins.
  if (!target.empty() && target[0] == '#') {
    int32_t id = std::atoi(target.c_str() + 1);
    for (size_t i = 0; i < d->controls.size(); ++i)
      if (d->controls[i].def.id == id) return int(i);
    return -1;
  }
  for (size_t i = 0; i < d->controls.size(); ++i)
    if (plat::equalsNoCase(d->controls[i].def.tag, target)) return int(i);
  return -1;
}

void failStep(Dialog* d, const Step& s, const std::string& why) {
  recordLine("error line " + std::to_string(s.line) + ": " + why);
  // Every failed step ends the dialog with -1 after recording the reason.
  endDialog(d, -1, nullptr);
}

void waitFor(Dialog* d, const Step& s) {
  uint32_t start = plat::tickCount();
  while (true) {
    bool ok = true;
    // The condition is evaluated again after each 20 ms pump; any nonzero value ends the wait at
    // once.
    int32_t value = evaluateText(d, s.value, &ok);
    if (!ok) return failStep(d, s, "bad expression " + s.value);
    if (value) return recordLine("wait " + s.value + ": held");
    // Unsigned subtraction keeps the elapsed time correct when the tick count wraps.
    if (plat::tickCount() - start >= uint32_t(s.number)) {
      recordLine("wait " + s.value + ": timed out after " + std::to_string(s.number) + " ms");
      return endDialog(d, -1, nullptr);
    }
    // pumpMessages returns false once the dialog has ended, and the wait then stops without an
    // error.
    if (!pumpMessages(d, kPumpSliceMs)) return recordLine("wait " + s.value + ": dialog ended");
  }
}

void runStep(Dialog* d, const Step& s) {
  // Steps without a target take index 0 as a placeholder; those kinds never read it.
  int i = s.kind == StepKind::Wait || s.kind == StepKind::End || s.kind == StepKind::Answer || s.kind == StepKind::Pause
              ? 0
              : findTarget(d, s.target);
  if (i < 0) return failStep(d, s, "no control '" + s.target + "'");
  switch (s.kind) {
    case StepKind::Set:
      recordLine("set " + s.target + " \"" + escaped(s.value) + "\"");
      // The step is recorded before it is tried, so a failure line follows the attempt in the
      // record.
      if (!setFieldText(d, i, s.value)) failStep(d, s, "'" + s.target + "' is not a field that takes text");
      break;
    case StepKind::Press:
      recordLine("press " + d->controls[size_t(i)].def.tag + " #" + std::to_string(d->controls[size_t(i)].def.id));
      if (!pressControl(d, i, true)) failStep(d, s, "'" + s.target + "' can't be pressed");
      break;
    case StepKind::Post:
      recordLine("post " + s.target);
      // Posted, not sent: the command with the control id in the low word is queued and handled
      // later, with no check that it took effect.
      plat::postMessage(d->wnd, plat::kWmCommand, uintptr_t(uint32_t(d->controls[size_t(i)].def.id) & 0xFFFF), 0);
      break;
    case StepKind::Select:
      recordLine("select " + s.target + " " + std::to_string(s.number));
      if (!selectRow(d, i, s.number)) failStep(d, s, "can't select row " + std::to_string(s.number));
      break;
    case StepKind::Wait: waitFor(d, s); break;
    case StepKind::End:
      recordLine("end " + std::to_string(s.number));
      endDialog(d, s.number, nullptr);
      break;
    case StepKind::Answer: {
      // An answer inside a section queues behind any answers already waiting, for a later message
      // box.
      std::lock_guard<std::recursive_mutex> lock(batch().mutex);
      batch().answers.push_back(s.number);
      break;
    }
    // Pause ignores whether the dialog ended during the pause; the next wait call finds out.
    case StepKind::Pause: pumpMessages(d, uint32_t(s.number)); break;
  }
}

const Section* sectionFor(const Dialog* d) {
  Batch& b = batch();
  std::string key = upper(dialogKey(d));
  // The count rises on every showing, even when no section matches; a section matches by
  // "package|name" or by the bare name. Past the last match the last section is reused, and with
  // none the dialog runs on its defaults.
  size_t nth = b.runsOfPath[key]++;
  const Section* last = nullptr;
  size_t seen = 0;
  for (const Section& s : b.sections)
    if (plat::equalsNoCase(s.path, dialogKey(d)) || plat::equalsNoCase(s.path, d->name)) {
      last = &s;
      if (seen++ == nth) return &s;
    }
  return last;
}

// ---- The presenter's functions ----

void showDialog(void*, Dialog* d) {
  std::string title;
  getWindowText(d->wnd, &title);
  recordLine("dialog " + dialogKey(d) + " \"" + escaped(title) + "\"");
  // A snapshot of every control at show time; later updates record only button states.
  for (size_t i = 0; i < d->controls.size(); ++i) recordLine(describe(d, int(i)));
  Batch& b = batch();
  std::lock_guard<std::recursive_mutex> lock(b.mutex);
  Run run;
  run.section = sectionFor(d);
  // The Run is stored after sectionFor has counted this showing, so the dialog starts at its first
  // step.
  b.runs[d] = run;
}

void updateControl(void*, Dialog* d, int i) {
  Batch& b = batch();
  std::lock_guard<std::recursive_mutex> lock(b.mutex);
  if (!b.runs.count(d)) return;  // not shown yet: the snapshot at show time covers it
  const Control& c = d->controls[size_t(i)];
  if (c.def.kind == FRM_KIND_BUTTON) recordLine("state " + c.def.tag + " " + stateName(c.state));
}

void pressDefault(Dialog* d) {
  // Only the first default control is pressed; a dialog without one gets nothing pressed and
  // nothing recorded.
  for (size_t i = 0; i < d->controls.size(); ++i)
    if (d->controls[i].def.isDefault) {
      recordLine("default " + d->controls[i].def.tag + " #" + std::to_string(d->controls[i].def.id));
      if (!pressControl(d, int(i), true)) recordLine("default button not enabled");
      return;
    }
}

void wait(void*, Dialog* d) {
  Batch& b = batch();
  Run* run;
  {
    std::lock_guard<std::recursive_mutex> lock(b.mutex);
    // The pointer stays valid after the lock is released because std::map nodes move only on
    // erase, which happens in closeDialog.
    run = &b.runs[d];
  }
  // One step per call, so the dialog's own loop runs between steps.
  if (run->section && run->next < run->section->steps.size()) {
    const Step& s = run->section->steps[run->next++];
    runStep(d, s);
    return;
  }
  // Once the steps are used up, the default button is pressed once and the idle clock starts.
  if (!run->defaultPressed) {
    run->defaultPressed = true;
    run->idleStart = plat::tickCount();
    pressDefault(d);
    return;
  }
  if (!pumpMessages(d, kPumpSliceMs)) return;
  // A dialog still open 10 s after its default press is ended with 2.
  if (plat::tickCount() - run->idleStart >= kIdleLimitMs) {
    recordLine("idle: nothing left to do, ending with 2");
    endDialog(d, 2, nullptr);
  }
}

void closeDialog(void*, Dialog* d) {
  recordLine("closed " + dialogKey(d) + " " + std::to_string(d->result));
  Batch& b = batch();
  std::lock_guard<std::recursive_mutex> lock(b.mutex);
  b.runs.erase(d);
}

int messageBox(void*, const char* text, const char* title, uint32_t style) {
  Batch& b = batch();
  int answer;
  {
    std::lock_guard<std::recursive_mutex> lock(b.mutex);
    // Scripted answers are used in order first; when they run out, the platform's default button
    // for the style answers.
    if (!b.answers.empty()) {
      answer = b.answers.front();
      b.answers.pop_front();
    } else {
      answer = plat::defaultButtonFor(style);
    }
  }
  // The full line goes to the record, and the readable form is what echo level 1 prints.
  recordLine("message \"" + escaped(title) + "\" style=" + std::to_string(style) + " \"" + escaped(text) + "\" -> " +
                 std::to_string(answer),
             readableMessage(title, text, style, answer));
  return answer;
}

void progress(void*, Dialog* d, int32_t percent, const std::string& status) {
  Batch& b = batch();
  const bool terminal = isatty(STDERR_FILENO);
  ProgressState state = progressState(d);
  // A runner that names no phase gets its status text shown as the phase.
  if (state.phase.empty()) state = ProgressState{status, "", 0, 0};  // a runner that names no phase
  // A report that names nothing (the sequence has ended) leaves the last line standing as it was.
  const bool draw = terminal && !state.phase.empty();
  {
    std::lock_guard<std::recursive_mutex> lock(b.mutex);
    if (!b.runs.count(d)) return;  // not shown yet
    // A report equal to the last one, in percent and status, is neither kept nor drawn.
    if (percent == b.lastPercent && status == b.lastStatus) return;
    b.lastPercent = percent;
    b.lastStatus = status;
    keep(b, "progress " + std::to_string(percent) + " " + status);
    // The elapsed time counts from the moment the progress line was first drawn.
    if (draw && !b.progressShown) b.progressSince = plat::tickCount();
    b.progressShown = b.progressShown || draw;
  }
  if (draw) {  // one line that redraws itself, with the time it has taken
    const double seconds = (plat::tickCount() - b.progressSince) / 1000.0;
    // "\r" returns to the start of the line, and padding to 78 characters covers what a longer
    // earlier line left.
    std::fprintf(stderr, "\r%-78s", progressLine(state, percent, seconds).c_str());
    std::fflush(stderr);
  } else if (!terminal && b.echo >= kEchoRecord) {
    std::fprintf(stderr, "progress %d %s\n", percent, status.c_str());
  }
}

void noteLine(void*, const std::string& line) { recordLine("note " + line); }

bool install(const std::string& script, int32_t echo) {
  std::vector<Section> sections;
  std::deque<int> answers;
  std::string error;
  // The script is parsed before the lock is taken, so a bad script changes nothing that is in
  // force.
  if (!parseScript(script, &sections, &answers, &error)) {
    if (echo) std::fprintf(stderr, "dialog script: %s\n", error.c_str());
    return false;
  }
  Batch& b = batch();
  {
    std::lock_guard<std::recursive_mutex> lock(b.mutex);
    // Refused while any dialog is shown; otherwise the sections and answers are replaced, section
    // counting restarts, and echo is clamped to 0..2. The record is kept.
    if (!b.runs.empty()) return false;  // a dialog runs on the script in force
    b.sections = std::move(sections);
    b.answers = std::move(answers);
    b.runsOfPath.clear();
    b.echo = echo < 0 ? 0 : echo > kEchoRecord ? kEchoRecord : echo;
  }
  // The presenter switches only after a successful install.
  setPresenter(batchPresenter());
  return true;
}

}  // namespace

Presenter batchPresenter() {
  return Presenter{nullptr, showDialog, updateControl, wait, closeDialog, messageBox, progress, noteLine};
}

}  // namespace frm

extern "C" {

int32_t frmUseBatchPresenter(const char* script, int32_t echo) {
  // A null script installs an empty one: no sections, so every dialog presses its default button.
  return frm::install(script ? script : "", echo) ? 1 : 0;
}

int32_t frmUseBatchScriptFile(const char* path, int32_t echo) {
  std::ifstream in(path ? path : "", std::ios::binary);
  // A file that cannot be opened gives 0 and leaves the current script in force.
  if (!in) return 0;
  std::ostringstream text;
  text << in.rdbuf();
  return frm::install(text.str(), echo) ? 1 : 0;
}

uint32_t frmBatchRecord(char* buffer, uint32_t size) {
  frm::Batch& b = frm::batch();
  std::string all;
  {
    std::lock_guard<std::recursive_mutex> lock(b.mutex);
    for (const std::string& line : b.record) all += line + "\n";
  }
  if (buffer && size) {
    // Copies at most size - 1 bytes plus a terminator; the return value is always the full size
    // needed, so a caller can ask with size 0 first. The lines "a" and "bc" return 6 for
    // "a\nbc\n".
    size_t n = std::min(all.size(), size_t(size) - 1);
    std::memcpy(buffer, all.data(), n);
    buffer[n] = 0;
  }
  return uint32_t(all.size() + 1);
}

void frmBatchClearRecord(void) {
  frm::Batch& b = frm::batch();
  std::lock_guard<std::recursive_mutex> lock(b.mutex);
  // Only the record is cleared; the script's sections and queued answers stay.
  b.record.clear();
}

}  // extern "C"
