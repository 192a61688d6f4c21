// Controls of a running dialog: callback dispatch, the default handling, the four
// expressions with their dependencies, refreshing, and the operations callbacks use.
#include <cstring>
#include <deque>
#include <set>

#include "expr.h"
#include "runtime.h"

namespace frm {
namespace {

// The position of each constant is the value tagValue gives it (0 to 4), and accessFromExpression
// maps that value back to an access.
constexpr const char* kAccessConstants[] = {"_a_keep", "_a_greyed", "_a_invisible", "_a_readonly",
                                            "_a_full"};
constexpr size_t kMaxWindowText = 255;
// frmCtlMemAlloc refuses sizes above this limit.
constexpr uint32_t kMemAllocLimit = 0xFFFFFFFFu - 20;

}  // namespace

// The first call asks for the size, terminator included, so n of 0 or 1 means missing or empty.
// The final resize drops the terminator and anything after an embedded zero.
std::string itemText(HQUIB h, const std::string& tag) {
  if (!h || tag.empty()) return {};
  uint32_t n = quibGetString(h, tag.c_str(), nullptr, 0);
  if (n <= 1) return {};
  std::string text(n, '\0');
  quibGetString(h, tag.c_str(), text.data(), n);
  text.resize(std::strlen(text.c_str()));
  return text;
}

namespace {

// Tags are compared without regard to case. The first match wins, and -1 means no control has the
// tag.
int findControl(const Dialog* d, const std::string& tag) {
  for (size_t i = 0; i < d->controls.size(); ++i)
    if (equalNoCase(d->controls[i].def.tag, tag)) return int(i);
  return -1;
}

bool isButton(const Dialog* d, int i) { return d->controls[size_t(i)].def.kind == FRM_KIND_BUTTON; }

// An empty slot gives 1 for slot 1 (validity) and 0 for the others, so a control without a check
// counts as valid. The value of each tag named by the code is passed in the same order. The
// strings are kept in values while ptrs points into them.
int32_t evaluateSlot(Dialog* d, int i, int slot, const std::string& checking) {
  Expression& e = d->controls[size_t(i)].expr[slot];
  if (e.code.empty()) return slot == 1 ? 1 : 0;
  const char* const* tags = frmEvalTags(e.code.data());
  std::vector<std::string> values;
  for (size_t t = 0; tags && tags[t]; ++t) values.push_back(tagValue(d, i, checking, tags[t], slot == 0));
  std::vector<const char*> ptrs;
  for (const std::string& v : values) ptrs.push_back(v.c_str());
  return frmEvalV(e.code.data(), ptrs.data(), int32_t(ptrs.size()));
}

// Compiles text into code; false (reported) when it doesn't compile.
bool compileText(const std::string& text, std::vector<uint8_t>* code) {
  // The first call only asks for the size. The code is cleared when the size is not positive or
  // the second call fails, so callers test for empty code.
  int32_t need = frmEvalCompile(text.c_str(), nullptr, 0);
  if (need > 0) {
    code->assign(size_t(need), 0);
    if (frmEvalCompile(text.c_str(), code->data(), uint32_t(need)) == 0) return true;
  }
  code->clear();
  return false;
}

bool isAccessConstant(const std::string& tag) {
  for (const char* c : kAccessConstants)
    if (equalNoCase(tag, c)) return true;
  return false;
}

// Tags fall into three groups: other controls, which become dependencies; data items, which
// readsItem checks; and access constants, which are skipped only in slot 0. A reference to the
// control itself (_tag, @tag or its own tag) is refused only on a button. A reference to any
// button is always refused, and a refusal frees the code and leaves the slot empty. On success
// this control is added to the dependants of each control it names, which is how
// refreshWithDependants reaches it.
void compileSlot(Dialog* d, int i, int slot) {
  Control& c = d->controls[size_t(i)];
  const std::string& text = c.def.expr[slot];
  if (text.empty()) return;
  Expression e;
  if (!compileText(text, &e.code)) {
    report(0, "Invalid expression: %s", text.c_str());
    return;
  }
  bool button = c.def.kind == FRM_KIND_BUTTON;
  std::string refused;
  const char* const* tags = frmEvalTags(e.code.data());
  for (size_t t = 0; tags && tags[t] && refused.empty(); ++t) {
    std::string tag = tags[t];
    if (slot == 0 && isAccessConstant(tag)) continue;
    int j = findControl(d, tag);
    bool self = equalNoCase(tag, "_tag") || equalNoCase(tag, "@tag") || j == i;
    if (self) {
      if (button) refused = c.def.tag;
    } else if (j >= 0) {
      if (isButton(d, j)) refused = d->controls[size_t(j)].def.tag;
      else e.controls.push_back(j);
    } else {
      e.items.push_back(tag);
    }
  }
  if (!refused.empty()) {
    report(0, "Dependency on ActionButton is not allowed, BtnTag='%s'", refused.c_str());
    frmEvalFree(e.code.data());
    return;
  }
  for (int j : e.controls) d->controls[size_t(j)].dependants.push_back(i);
  c.expr[slot] = std::move(e);
}

// The text of a field through message 23.
std::string fieldText(Dialog* d, int i) {
  // Starts with 256 bytes and tries up to eight times. A reply shorter than the buffer means the
  // text fit. Otherwise the buffer grows to the larger of the reply plus one and double its size:
  // a reply of 600 with 256 bytes gives 601. The last byte is forced to zero so the result ends
  // even after eight failed tries.
  std::vector<char> buffer(256);
  for (int tries = 0; tries < 8; ++tries) {
    buffer.assign(buffer.size(), '\0');
    intptr_t n = sendToControl(d, i, FRM_GETTEXT, intptr_t(buffer.size()), reinterpret_cast<intptr_t>(buffer.data()));
    if (n >= 0 && size_t(n) < buffer.size()) break;
    buffer.resize(size_t(n) + 1 > buffer.size() * 2 ? size_t(n) + 1 : buffer.size() * 2);
  }
  buffer.back() = 0;
  return buffer.data();
}

// Values 1 to 4 map to an access. Value 0 (the index of _a_keep) and any other value give 0, which
// means the access is left as it is.
int32_t accessFromExpression(int32_t value) {
  switch (value) {
    case 1: return FRM_ACCESS_GREYED;
    case 2: return FRM_ACCESS_INVISIBLE;
    case 3: return FRM_ACCESS_READONLY;
    case 4: return FRM_ACCESS_FULL;
    default: return 0;
  }
}

// FRM_ACCESS_ASK only reads the access. A restricted control never gets full access and is held at
// read-only. Unknown values change nothing. For buttons the access is mirrored into the state, and
// both read-only and full access make the button enabled.
int32_t applyAccess(Dialog* d, int i, int32_t access) {
  Control& c = d->controls[size_t(i)];
  if (access == FRM_ACCESS_ASK) return c.access;
  if (access == FRM_ACCESS_FULL && c.def.restricted) access = FRM_ACCESS_READONLY;
  if (access != FRM_ACCESS_INVISIBLE && access != FRM_ACCESS_GREYED && access != FRM_ACCESS_READONLY &&
      access != FRM_ACCESS_FULL)
    return c.access;
  c.access = access;
  if (c.def.kind == FRM_KIND_BUTTON)
    c.state = access == FRM_ACCESS_INVISIBLE ? FRM_STATE_INVISIBLE
              : access == FRM_ACCESS_GREYED  ? FRM_STATE_GREYED
                                             : FRM_STATE_ENABLED;
  return c.access;
}

// The text is worked out by kind. A field asks the control itself. A static uses its data item, or
// else its text with $n arguments filled in. A list or table takes the field of the selected row,
// in the named column or column 0, with at most 1023 characters. A progress control shows its item
// as an integer along with its status item. For controls other than buttons, the access expression
// and the three checks then rebuild flags from scratch. Buttons are left to refreshButtons.
void refreshControl(Dialog* d, int i) {
  Control& c = d->controls[size_t(i)];
  switch (c.def.kind) {
    case FRM_KIND_FIELD: c.text = fieldText(d, i); break;
    case FRM_KIND_STATIC:
      c.text = c.def.item.empty() ? substituteArgs(d, c.def.text) : itemText(d->data, c.def.item);
      break;
    case FRM_KIND_LIST:
    case FRM_KIND_TABLE: {
      c.selection = quibTableGetSelection(d->data, c.def.item.c_str());
      c.text.clear();
      if (c.selection >= 0) {
        int32_t col = c.def.column.empty() ? 0 : quibTableGetColIndex(d->data, c.def.item.c_str(), c.def.column.c_str());
        char buf[1024] = "";
        if (col >= 0) quibTableGetField(d->data, c.def.item.c_str(), c.selection, col, buf, sizeof buf);
        c.text = buf;
      }
      break;
    }
    case FRM_KIND_PROGRESS:
      c.text = itemText(d->data, c.def.item);
      presenter().progress(presenter().context, d, std::atoi(c.text.c_str()), itemText(d->data, c.def.status));
      break;
    default: c.text = substituteArgs(d, c.def.text); break;
  }
  if (c.def.kind != FRM_KIND_BUTTON) {
    int32_t access = accessFromExpression(evaluateSlot(d, i, 0, c.text));
    if (access) applyAccess(d, i, access);
    uint32_t flags = 0;
    // Validity is asked through the control's callback chain, so a callback can overrule the
    // slot-1 expression.
    if (c.def.kind == FRM_KIND_FIELD && sendToControl(d, i, FRM_EVALUATE, 0, 0) == 0) flags |= kFlagInvalid;
    // One of two flags is set only when the third slot has code, which keeps "no expression" apart
    // from "false".
    if (!c.expr[2].code.empty()) flags |= evaluateSlot(d, i, 2, c.text) ? kFlagThirdTrue : kFlagThirdFalse;
    if (c.def.kind == FRM_KIND_FIELD && evaluateSlot(d, i, 3, c.text)) flags |= kFlagFourth;
    c.flags = flags;
  }
  presenter().updateControl(presenter().context, d, i);
}

// A control reads a data item if it is bound to it, uses it as its status, or names it as a
// non-control tag in any expression. All comparisons ignore case.
bool readsItem(const Control& c, const std::string& tag) {
  if (equalNoCase(c.def.item, tag) || equalNoCase(c.def.status, tag)) return true;
  for (const Expression& e : c.expr)
    for (const std::string& item : e.items)
      if (equalNoCase(item, tag)) return true;
  return false;
}

// Refreshes the given controls and, once each, every control that depends on them.
void refreshWithDependants(Dialog* d, std::deque<int> pending) {
  // The queue is worked through breadth-first. done makes sure each control is refreshed once per
  // call, even when dependencies form a cycle. Buttons are refreshed once, at the end.
  std::set<int> done;
  while (!pending.empty()) {
    int i = pending.front();
    pending.pop_front();
    if (!done.insert(i).second) continue;
    refreshControl(d, i);
    for (int j : d->controls[size_t(i)].dependants) pending.push_back(j);
  }
  refreshButtons(d);
}

// Resolves FRM_CURRENT_CONTROL as well as plain indices. It returns null when the dialog is
// unknown or the index is out of range, so callers can index controls directly after a non-null
// result.
Dialog* dialogOrNull(FRMDLG dlg, int32_t index, int* resolved) {
  Dialog* d = findDialog(dlg);
  *resolved = d ? resolveIndex(d, index) : -1;
  return *resolved >= 0 ? d : nullptr;
}

// The default handling of a control message.
int32_t defaultProc(Dialog* d, int i, int32_t code, intptr_t p1, intptr_t p2) {
  Control& c = d->controls[size_t(i)];
  switch (code) {
    // With an empty slot 1, evaluateSlot gives 1, so the control counts as valid.
    case FRM_EVALUATE: return evaluateSlot(d, i, 1, c.text) ? 1 : 0;
    case FRM_SETTEXT: {
      const char* text = reinterpret_cast<const char*>(p2);
      // A negative p1 means the text ends at a zero byte. Otherwise at most p1 bytes are taken,
      // stopping early at a zero. A bound item is written too, so the data collection matches the
      // control.
      std::string value = text ? (p1 < 0 ? std::string(text) : std::string(text, strnlen(text, size_t(p1)))) : "";
      c.text = value;
      if (!c.def.item.empty()) quibSetString(d->data, c.def.item.c_str(), value.c_str());
      return 0;
    }
    case FRM_GETTEXT: {
      // A bound item is read fresh from the data collection. The copy is cut to p1 - 1 bytes plus
      // a terminator, but the full length is returned so the caller can detect the cut and retry,
      // as fieldText does.
      std::string text = c.def.item.empty() ? c.text : itemText(d->data, c.def.item);
      char* buffer = reinterpret_cast<char*>(p2);
      if (buffer && p1 > 0) {
        size_t n = std::min(text.size(), size_t(p1) - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = 0;
      }
      return int32_t(text.size());
    }
    case FRM_BTNSTATE:
      return c.access == FRM_ACCESS_INVISIBLE ? FRM_STATE_INVISIBLE
             : c.access == FRM_ACCESS_GREYED  ? FRM_STATE_GREYED
                                              : FRM_STATE_ENABLED;
    // pressControl sends 1000 here, so a button without a callback answers 1000 and pressControl
    // goes on to its action.
    case FRM_PRESSED: return int32_t(p1);
    case FRM_ACCESS:
      // Slot 0 is evaluated with no checking text, and the result is encoded in the bits
      // refreshButtons decodes. 1 gives bit 12 (greyed), 2 gives bit 13 (invisible), and 3 or 4
      // give bit 14, which refreshButtons turns into full access.
      switch (evaluateSlot(d, i, 0, "")) {
        case 1: return 1 << 12;
        case 2: return 1 << 13;
        case 3:
        case 4: return 1 << 14;
        default: return 0;
      }
    default: return 0;
  }
}

}  // namespace

// An out-of-range index gives 0. Each call pushes a frame naming the control being served;
// FRM_CURRENT_CONTROL and frmCtlDefProc depend on it, and the nesting depth is capped. chain[0] is
// the first procedure registered. Later ones are reached only through frmCtlDefProc, and the
// default handling runs when the chain is empty. If frmCtlMemAlloc marks the frame abandoned, the
// result becomes 0.
intptr_t sendToControl(Dialog* d, int index, int32_t code, intptr_t p1, intptr_t p2) {
  if (index < 0 || size_t(index) >= d->controls.size()) return 0;
  if (d->frames.size() >= size_t(kMaxCallbackDepth)) {
    report(kStyleStop, "Too many recursive CallBack's");
    return 0;
  }
  d->frames.push_back(CallFrame{index, 0, false});
  const Control& c = d->controls[size_t(index)];
  int32_t result = c.chain.empty() ? defaultProc(d, index, code, p1, p2) : c.chain[0](d->handle, code, p1, p2);
  bool abandoned = d->frames.back().abandoned;
  d->frames.pop_back();
  return abandoned ? 0 : result;
}

// FRM_CURRENT_CONTROL means the control of the innermost callback frame. Outside any callback it
// gives -1.
int resolveIndex(Dialog* d, int32_t index) {
  if (index == FRM_CURRENT_CONTROL) return d->frames.empty() ? -1 : d->frames.back().index;
  return index >= 0 && size_t(index) < d->controls.size() ? index : -1;
}

// Lookup order: access constants give their index as text, but only when access is set, so
// "_a_invisible" gives "2". "_tag" gives the text being checked, and "@tag" gives the control's
// current text. A control tag gives that control's text, the checking text when it names the
// control itself, or empty for a button. Any other tag is read as a data item.
std::string tagValue(Dialog* d, int index, const std::string& checking, const std::string& tag, bool access) {
  if (access)
    for (int k = 0; k < 5; ++k)
      if (equalNoCase(tag, kAccessConstants[k])) return std::to_string(k);
  if (equalNoCase(tag, "_tag")) return checking;
  if (equalNoCase(tag, "@tag")) return index >= 0 ? d->controls[size_t(index)].text : std::string();
  int j = findControl(d, tag);
  if (j >= 0) {
    if (j == index) return checking;
    return isButton(d, j) ? std::string() : d->controls[size_t(j)].text;
  }
  return itemText(d->data, tag);
}

// Compiles, evaluates and frees the code in one go. With index -1 there is no current control, so
// "_tag" and "@tag" both give empty text. A text that does not compile sets *ok to false and gives
// 0.
int32_t evaluateText(Dialog* d, const std::string& text, bool* ok) {
  std::vector<uint8_t> code;
  *ok = compileText(text, &code);
  if (!*ok) return 0;
  const char* const* tags = frmEvalTags(code.data());
  std::vector<std::string> values;
  for (size_t t = 0; tags && tags[t]; ++t) values.push_back(tagValue(d, -1, "", tags[t], false));
  std::vector<const char*> ptrs;
  for (const std::string& v : values) ptrs.push_back(v.c_str());
  int32_t result = frmEvalV(code.data(), ptrs.data(), int32_t(ptrs.size()));
  frmEvalFree(code.data());
  return result;
}

// $1 to $9 are replaced by the dialog's arguments, and a number past the last argument gives
// nothing. A $ followed by anything else, such as $0, stays literal. For example, "Open $1" with
// the arguments {"a.txt"} gives "Open a.txt".
std::string substituteArgs(const Dialog* d, const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '$' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      size_t n = size_t(text[++i] - '1');
      if (n < d->args.size()) out += d->args[n];
    } else {
      out += text[i];
    }
  }
  return out;
}

// All controls are created before any expression is compiled, so compileSlot can find tags that
// appear later in the definition. Hidden wins over restricted. A bare callback name gets the "="
// prefix, so packageOf gives the no-package "=". If the module fails to load or lacks the entry
// point, the chain stays empty and the default handling applies.
void setupControls(Dialog* d) {
  for (const ControlDef& def : d->def.controls) {
    Control c;
    c.def = def;
    if (def.hidden) {
      c.access = FRM_ACCESS_INVISIBLE;
      c.state = FRM_STATE_INVISIBLE;
    } else if (def.restricted) c.access = FRM_ACCESS_READONLY;
    d->controls.push_back(std::move(c));
  }
  for (size_t i = 0; i < d->controls.size(); ++i) {
    Control& c = d->controls[i];
    if (!c.def.callback.empty()) {
      std::string full = fullName(c.def.callback, "=");
      Module m;
      if (loadModule(packageOf(full), "Loading module of CallBack", false, &m)) {
        if (auto proc = reinterpret_cast<FRMCTLPROC>(findEntry(m, nameOf(full)))) c.chain.push_back(proc);
        else report(kStyleStop, "Entrypoint '%s' not found in module '%s' for %s '%s'", nameOf(full).c_str(), m.file.c_str(), "CallBack", full.c_str());
        if (!m.program) m.handle = nullptr;  // a package's callbacks stay loaded with the process
        releaseModule(&m);
      }
    }
    for (int slot = 0; slot < 4; ++slot) compileSlot(d, int(i), slot);
  }
}

// Only slots whose compile succeeded hold code, so empty slots are skipped.
void teardownControls(Dialog* d) {
  for (Control& c : d->controls)
    for (Expression& e : c.expr)
      if (!e.code.empty()) frmEvalFree(e.code.data());
}

// Every control is queued in index order.
void refreshAll(Dialog* d) {
  std::deque<int> all;
  for (size_t i = 0; i < d->controls.size(); ++i) all.push_back(int(i));
  refreshWithDependants(d, all);
}

// For each button, FRM_ACCESS and then FRM_BTNSTATE go through its callback chain. A state outside
// the valid range is noted and the previous state is kept. The presenter is told only when the
// state changes. If some button is visible but none is enabled, the buttons with id 2 (the note
// calls it Cancel) are forced to enabled.
void refreshButtons(Dialog* d) {
  bool anyButton = false, anyEnabled = false;
  for (size_t i = 0; i < d->controls.size(); ++i) {
    Control& c = d->controls[i];
    if (c.def.kind != FRM_KIND_BUTTON) continue;
    int32_t before = c.state;
    intptr_t access = sendToControl(d, int(i), FRM_ACCESS, 0, 0);
    if (access & (1 << 12)) applyAccess(d, int(i), FRM_ACCESS_GREYED);
    else if (access & (1 << 13)) applyAccess(d, int(i), FRM_ACCESS_INVISIBLE);
    else if (access & (3 << 14)) applyAccess(d, int(i), FRM_ACCESS_FULL);
    intptr_t state = sendToControl(d, int(i), FRM_BTNSTATE, 0, 0);
    if (state >= FRM_STATE_ENABLED && state <= FRM_STATE_INVISIBLE) c.state = int32_t(state);
    else note("Button id=" + std::to_string(uint32_t(c.def.id)) + " reports bad state = " + std::to_string(uint32_t(state)));
    if (c.state != FRM_STATE_INVISIBLE) anyButton = true;
    if (c.state == FRM_STATE_ENABLED) anyEnabled = true;
    if (c.state != before) presenter().updateControl(presenter().context, d, int(i));
  }
  if (anyButton && !anyEnabled) {
    for (size_t i = 0; i < d->controls.size(); ++i)
      if (d->controls[i].def.kind == FRM_KIND_BUTTON && d->controls[i].def.id == 2) {
        note("All buttons disabled: Enabling Cancel button");
        d->controls[i].state = FRM_STATE_ENABLED;
        presenter().updateControl(presenter().context, d, int(i));
      }
  }
}

// The control itself goes first, then its direct dependants. refreshWithDependants follows any
// further levels.
void controlChanged(Dialog* d, int index) {
  std::deque<int> pending(d->controls[size_t(index)].dependants.begin(), d->controls[size_t(index)].dependants.end());
  pending.push_front(index);
  refreshWithDependants(d, pending);
}

// An empty tag refreshes every control.
void dataChanged(Dialog* d, const std::string& tag) {
  std::deque<int> pending;
  for (size_t i = 0; i < d->controls.size(); ++i)
    if (tag.empty() || readsItem(d->controls[i], tag)) pending.push_back(int(i));
  refreshWithDependants(d, pending);
}

// Only fields with full access accept text. Focus moves first, with FRM_KILLFOCUS to the old field
// and FRM_SETFOCUS to the new one. FRM_SETTEXT stores the text and FRM_TEXTSET follows it, both
// pointing at a local copy. The caret is then put at the end with no selection, and dependants are
// refreshed.
bool setFieldText(Dialog* d, int i, const std::string& text) {
  Control& c = d->controls[size_t(i)];
  if (c.def.kind != FRM_KIND_FIELD || c.access != FRM_ACCESS_FULL) return false;
  if (d->focus != i) {
    if (d->focus >= 0) sendToControl(d, d->focus, FRM_KILLFOCUS, 0, 0);
    d->focus = i;
    sendToControl(d, i, FRM_SETFOCUS, 0, 0);
  }
  std::string copy = text;
  sendToControl(d, i, FRM_SETTEXT, intptr_t(copy.size()), reinterpret_cast<intptr_t>(copy.c_str()));
  sendToControl(d, i, FRM_TEXTSET, intptr_t(copy.size()), reinterpret_cast<intptr_t>(copy.data()));
  d->controls[size_t(i)].selStart = uint32_t(copy.size());
  d->controls[size_t(i)].selLength = 0;
  controlChanged(d, i);
  return true;
}

// Counts as success when setting the selection works or the row is already the selection.
bool selectRow(Dialog* d, int i, int32_t row) {
  Control& c = d->controls[size_t(i)];
  if (c.def.kind != FRM_KIND_LIST && c.def.kind != FRM_KIND_TABLE) return false;
  if (!quibTableSetSelection(d->data, c.def.item.c_str(), row) && quibTableGetSelection(d->data, c.def.item.c_str()) != row)
    return false;
  controlChanged(d, i);
  return true;
}

// Only a press from a person needs the enabled state; window commands pass false. _conclusion is
// set before the callback runs, so the callback can read it. The answers are: -2, handled with
// nothing more to do; -1, end with result -1; 1, end with the button id; 0, refresh everything.
// Any other answer, including the default 1000, runs the action. That action is a procedure
// (ending on 1 unless keepOpen is set), a nested dialog, or ending unless keepOpen is set.
bool pressControl(Dialog* d, int i, bool fromPerson) {
  Control& c = d->controls[size_t(i)];
  if (c.def.kind != FRM_KIND_BUTTON || d->ended) return false;
  if (fromPerson && c.state != FRM_STATE_ENABLED) return false;
  if (d->focus >= 0) sendToControl(d, d->focus, FRM_KILLFOCUS, 0, 0);
  if (!quibSetString(d->temp, "_conclusion", c.def.conclusion.c_str())) report(kStyleStop, "Cannot set _conclusion");
  int32_t id = c.def.id;
  intptr_t answer = sendToControl(d, i, FRM_PRESSED, 1000, id);
  if (answer == -2 || d->ended) return true;
  if (answer == -1 || answer == 1) {
    endDialog(d, answer == 1 ? id : -1, nullptr);
    return true;
  }
  if (answer == 0) {  // the callback asks for the dialog to start over
    refreshAll(d);
    return true;
  }
  ControlDef def = c.def;  // the action may run nested dialogs; keep our own copy
  if (!def.run.empty()) {
    int32_t result = frmDoProcedure(d->wnd, def.run.c_str(), d->temp, d->data);
    if (result == 1 && !def.keepOpen) endDialog(d, id, nullptr);
  } else if (!def.dialog.empty()) {
    frmDoDialog(d->wnd, def.dialog.c_str(), 0, d->data);
  } else if (!def.keepOpen) {
    endDialog(d, id, nullptr);
  }
  if (!d->ended) refreshAll(d);
  return true;
}

}  // namespace frm

using frm::Dialog;

extern "C" {

// Meant to be called from inside a callback. It calls the next procedure in the innermost frame's
// chain, with chainPos moved forward while it runs and restored afterwards, so nested calls step
// further along. Past the end of the chain the default handling answers. Outside any callback it
// gives 0.
int32_t frmCtlDefProc(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  Dialog* d = frm::findDialog(dlg);
  if (!d || d->frames.empty()) return 0;
  size_t f = d->frames.size() - 1;
  int index = d->frames[f].index;
  const frm::Control& c = d->controls[size_t(index)];
  size_t next = d->frames[f].chainPos + 1;
  if (next < c.chain.size()) {
    d->frames[f].chainPos = next;
    int32_t result = c.chain[next](dlg, code, p1, p2);
    d->frames[f].chainPos = next - 1;
    return result;
  }
  return frm::defaultProc(d, index, code, p1, p2);
}

// The procedure is appended to the chain, so only frmCtlDefProc calls from earlier procedures
// reach it. A null procedure or a bad index gives 0.
int32_t frmCtlSetParentProc(FRMDLG dlg, int32_t index, FRMCTLPROC proc) {
  int i;
  Dialog* d = frm::dialogOrNull(dlg, index, &i);
  if (!d || !proc) return 0;
  d->controls[size_t(i)].chain.push_back(proc);
  return 1;
}

int32_t frmGetIndexFromTag(FRMDLG dlg, const char* tag) {
  Dialog* d = frm::findDialog(dlg);
  return d && tag ? frm::findControl(d, tag) : -1;
}

int32_t frmGetIndexFromId(FRMDLG dlg, int32_t id) {
  Dialog* d = frm::findDialog(dlg);
  if (!d) return -1;
  for (size_t i = 0; i < d->controls.size(); ++i)
    if (d->controls[i].def.id == id) return int32_t(i);
  return -1;
}

int32_t frmGetIndexFromHandle(FRMDLG dlg) {
  Dialog* d = frm::findDialog(dlg);
  return d ? frm::resolveIndex(d, FRM_CURRENT_CONTROL) : -1;
}

// Selectors: 1 gives the kind and 2 the id. 3 gives the state for buttons and the flags for
// others. 8 gives a field's selection, with the start in the low 16 bits and the length above, so
// start 5 and length 3 give 0x00030005. 4096 gives the window. Anything else, including an unknown
// dialog or index, gives -1.
int32_t frmGetItemInfo(FRMDLG dlg, int32_t index, int32_t what) {
  int i;
  Dialog* d = frm::dialogOrNull(dlg, index, &i);
  if (!d) return -1;
  const frm::Control& c = d->controls[size_t(i)];
  switch (what) {
    case 1: return c.def.kind;
    case 2: return c.def.id;
    case 3: return c.def.kind == FRM_KIND_BUTTON ? c.state : int32_t(c.flags);
    case 8: return c.def.kind == FRM_KIND_FIELD ? int32_t((c.selStart & 0xFFFF) | (c.selLength << 16)) : -1;
    case 4096: return int32_t(d->wnd);
    default: return -1;
  }
}

// A field is asked through FRM_GETTEXT, so callbacks can answer. Without a buffer, the length
// comes from fieldText. Other kinds return the text cached at the last refresh. The full length is
// returned even when the copy was cut.
uint32_t frmGetItem(FRMDLG dlg, int32_t index, char* buffer, uint32_t size) {
  int i;
  Dialog* d = frm::dialogOrNull(dlg, index, &i);
  if (!d) {
    if (buffer && size) *buffer = 0;
    return 0;
  }
  const frm::Control& c = d->controls[size_t(i)];
  if (c.def.kind == FRM_KIND_FIELD) {
    if (buffer && size) return uint32_t(frm::sendToControl(d, i, FRM_GETTEXT, intptr_t(size), reinterpret_cast<intptr_t>(buffer)));
    return uint32_t(frm::fieldText(d, i).size());
  }
  if (buffer && size) {
    size_t n = std::min(c.text.size(), size_t(size) - 1);
    std::memcpy(buffer, c.text.data(), n);
    buffer[n] = 0;
  }
  return uint32_t(c.text.size());
}

// A field goes through FRM_SETTEXT and refreshes its dependants. Any other kind only replaces the
// cached text, cut to kMaxWindowText, and redraws. No data item is written and no dependants are
// refreshed.
void frmSetItem(FRMDLG dlg, int32_t index, const char* text, int32_t length) {
  int i;
  Dialog* d = frm::dialogOrNull(dlg, index, &i);
  if (!d) return;
  std::string value = text ? (length < 0 ? std::string(text) : std::string(text, strnlen(text, size_t(length)))) : "";
  frm::Control& c = d->controls[size_t(i)];
  if (c.def.kind == FRM_KIND_FIELD) {
    frm::sendToControl(d, i, FRM_SETTEXT, intptr_t(value.size()), reinterpret_cast<intptr_t>(value.c_str()));
    frm::controlChanged(d, i);
    return;
  }
  c.text = value.substr(0, frm::kMaxWindowText);
  frm::presenter().updateControl(frm::presenter().context, d, i);
}

void frmTellItem(FRMDLG dlg, int32_t index) {
  int i;
  if (Dialog* d = frm::dialogOrNull(dlg, index, &i)) frm::controlChanged(d, i);
}

// Returns the access now in force, or -1 for a bad dialog or index. The presenter is told only
// when the access changed.
int32_t frmSetAccess(FRMDLG dlg, int32_t index, int32_t access) {
  int i;
  Dialog* d = frm::dialogOrNull(dlg, index, &i);
  if (!d) return -1;
  int32_t before = d->controls[size_t(i)].access;
  int32_t now = frm::applyAccess(d, i, access);
  if (now != before) frm::presenter().updateControl(frm::presenter().context, d, i);
  return now;
}

// Works only inside a callback, for the current control. An oversized request is reported and
// abandons the frame, so the callback's result becomes 0. Size 0 returns null and leaves existing
// memory alone. Resizing keeps existing bytes and zero-fills new ones, but it can move the buffer,
// so earlier pointers must not be kept.
void* frmCtlMemAlloc(FRMDLG dlg, uint32_t size) {
  int i;
  Dialog* d = frm::dialogOrNull(dlg, FRM_CURRENT_CONTROL, &i);
  if (!d) return nullptr;
  if (size > frm::kMemAllocLimit) {
    frm::report(frm::kStyleStop, "Invalid frmCtlMemAlloc arg");
    d->frames.back().abandoned = true;  // the message being handled gives no result
    return nullptr;
  }
  if (size == 0) return nullptr;
  frm::Control& c = d->controls[size_t(i)];
  c.memory.resize(size, 0);
  c.hasMemory = true;
  return c.memory.data();
}

// Null until frmCtlMemAlloc has succeeded for this control.
void* frmCtlMemRetrieve(FRMDLG dlg) {
  int i;
  Dialog* d = frm::dialogOrNull(dlg, FRM_CURRENT_CONTROL, &i);
  if (!d || !d->controls[size_t(i)].hasMemory) return nullptr;
  return d->controls[size_t(i)].memory.data();
}

// Before returning, the table's selection is set to the control's cached selection.
HTABLE frmGetTable(FRMDLG dlg, int32_t index) {
  int i;
  Dialog* d = frm::dialogOrNull(dlg, index, &i);
  if (!d) return 0;
  const frm::Control& c = d->controls[size_t(i)];
  if (c.def.kind != FRM_KIND_TABLE && c.def.kind != FRM_KIND_LIST) return 0;
  HTABLE t = quibGetTable(d->data, c.def.item.c_str());
  if (t) tableSetSelection(t, c.selection);
  return t;
}

// The selection cached by the last refresh; the table is not asked again.
int32_t frmTableGetSelection(FRMDLG dlg, int32_t index) {
  int i;
  Dialog* d = frm::dialogOrNull(dlg, index, &i);
  return d ? d->controls[size_t(i)].selection : -1;
}

int32_t frmTableSetSelection(FRMDLG dlg, int32_t index, int32_t row) {
  int i;
  Dialog* d = frm::dialogOrNull(dlg, index, &i);
  return d && frm::selectRow(d, i, row) ? 1 : 0;
}

}  // extern "C"
