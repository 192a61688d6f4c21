// Internals of the dialog manager shared by its files: command texts, packages and modules,
// base windows, dialog definitions, running dialogs and the presenter interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frm.h"
#include "plat/plat.h"

namespace frm {

constexpr const char* kFrmTitle = "FRM";
constexpr uint32_t kStyleStop = 16;
constexpr int kMaxDialogDepth = 8;
constexpr int kMaxCallbackDepth = 32;

// Shows one of the dialog manager's own messages (title "FRM").
void report(uint32_t style, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---- Command texts (command.cpp) ----
struct Command {
  std::string first;              // the first word as written
  std::vector<std::string> args;  // quotes dropped
};
Command splitCommand(const char* text);
// Splits the rest of a line into arguments by the command rules.
std::vector<std::string> splitArgs(const std::string& text);
// The full name of a first word; prefix is the caller's package with its bar, or "=".
std::string fullName(const std::string& first, const std::string& prefix);
// The package of a full name: "=" for the program, "" for the default package.
std::string packageOf(const std::string& full);
std::string nameOf(const std::string& full);  // after the first '=' or '|'
std::string upper(std::string s);
std::string lower(std::string s);

// ---- Packages and modules (packages.cpp) ----
constexpr const char* kIniFile = "FRM.INI";
// A loaded code module. program: the running program (never closed).
struct Module {
  void* handle = nullptr;
  std::string file;
  bool program = false;
  bool isDefault = false;
};
// The module name a package maps to ("=..." the program, "|..." the default package).
std::string packageModuleName(const std::string& package);
// Loads the code module of a package ("=" the program, "" the default). what names the
// operation for messages; quiet suppresses them. False when it can't be had.
bool loadModule(const std::string& package, const char* what, bool quiet, Module* out);
void releaseModule(Module* m);
// Looks a symbol up as written, then in upper case, then in lower case.
void* findEntry(const Module& m, const std::string& name);
// The resource folder of a package, empty when there is none.
std::string resourceFolder(const std::string& package);
// The shared object file of a module name (".so" added as the loader once added its own).
std::string moduleFile(std::string name);
void forgetPackages();  // drops cached package names (tests that rewrite FRM.INI)

// ---- Base windows and window texts (windows.cpp) ----
struct BaseWindow {
  plat::Wnd wnd = 0;
  HQUIB temp = 0;
  int depth = 0;  // dialogs open under it
  bool hidden = false;
};
BaseWindow* baseWindow(plat::Wnd wnd);
// The dialog manager window of an owner: a base window itself or the base of a dialog's
// window; 0 when the owner is neither.
plat::Wnd managerWindow(plat::Wnd owner);
void setWindowText(plat::Wnd wnd, const std::string& text);
bool getWindowText(plat::Wnd wnd, std::string* text);
void forgetWindowText(plat::Wnd wnd);

// ---- Dialog definitions (resources.cpp) ----
struct ControlDef {
  int kind = FRM_KIND_STATIC;
  std::string tag;
  int32_t id = 0;
  std::string text;        // label, or the static text
  std::string item;        // bound item of the data collection (fields default to the tag)
  std::string status;      // progress: item of the status text
  std::string column;      // list: column shown
  std::string callback;    // callback name
  std::string conclusion;  // pushbutton: "_conclusion" when it ends the dialog
  std::string run;         // pushbutton: a procedure command run as its action
  std::string dialog;      // pushbutton: a dialog run as its action
  std::string expr[4];     // access, validity, third, fourth
  bool hidden = false;
  bool isDefault = false;
  bool restricted = false;  // full access means read-only for it
  bool keepOpen = false;    // pushbutton: its action never ends the dialog
};
struct DialogDef {
  std::string name;
  std::string title;
  std::vector<ControlDef> controls;
};
// Parses a definition; false with a message naming the line.
bool parseDialogDef(const std::string& text, DialogDef* def, std::string* error);
// Loads the definition of a full dialog name ("SvxRes|Name"); false when missing or bad.
bool loadDialogDef(const std::string& package, const std::string& name, DialogDef* def,
                   std::string* error);
// A numbered text of the package's string table.
bool loadString(const std::string& package, uint32_t number, std::string* text);
// The bytes of a file of the package's resource folder.
bool readResourceFile(const std::string& package, const std::string& file, std::string* bytes);

// ---- Running dialogs (dialog.cpp, controls.cpp) ----
struct Expression {
  std::vector<uint8_t> code;   // compiled form, empty when none
  std::vector<int> controls;   // controls it reads
  std::vector<std::string> items;  // data items it reads
};
struct Control {
  ControlDef def;
  std::vector<FRMCTLPROC> chain;
  Expression expr[4];
  std::vector<int> dependants;  // controls whose expressions read this one
  std::string text;             // what is shown
  int32_t access = FRM_ACCESS_FULL;
  int32_t state = FRM_STATE_ENABLED;  // pushbuttons
  uint32_t flags = 0;                 // other controls: bit 0 invalid, 1/2 third, 3 fourth
  int32_t selection = -1;             // list and table controls
  uint32_t selStart = 0, selLength = 0;
  std::vector<uint8_t> memory;
  bool hasMemory = false;
};
constexpr uint32_t kFlagInvalid = 1, kFlagThirdTrue = 2, kFlagThirdFalse = 4, kFlagFourth = 8;

struct CallFrame {
  int index = -1;
  size_t chainPos = 0;
  bool abandoned = false;
};

struct Dialog {
  FRMDLG handle = 0;
  plat::Wnd wnd = 0;
  plat::Wnd base = 0;
  HQUIB temp = 0, data = 0;
  std::string path;     // as passed
  std::string package;  // "SvxRes"
  std::string name;
  std::vector<std::string> args;
  DialogDef def;
  std::vector<Control> controls;
  std::vector<CallFrame> frames;
  int focus = -1;
  bool ended = false;
  int32_t result = 0;
};

Dialog* findDialog(FRMDLG handle);
Dialog* dialogOfWindow(plat::Wnd wnd);
// Control index for an operation: FRM_CURRENT_CONTROL means the running control; -1 bad.
int resolveIndex(Dialog* d, int32_t index);
intptr_t sendToControl(Dialog* d, int index, int32_t code, intptr_t p1, intptr_t p2);
void setupControls(Dialog* d);
void teardownControls(Dialog* d);
void refreshAll(Dialog* d);
void refreshButtons(Dialog* d);
void controlChanged(Dialog* d, int index);
void dataChanged(Dialog* d, const std::string& tag);
std::string tagValue(Dialog* d, int index, const std::string& checking, const std::string& tag,
                     bool access);
// Evaluates an expression text over the dialog's controls and items; ok false when it
// doesn't compile.
int32_t evaluateText(Dialog* d, const std::string& text, bool* ok);
std::string substituteArgs(const Dialog* d, const std::string& text);

// Actions that presenters and window messages take.
bool setFieldText(Dialog* d, int index, const std::string& text);
bool pressControl(Dialog* d, int index, bool fromPerson);
bool selectRow(Dialog* d, int index, int32_t row);
void endDialog(Dialog* d, int32_t result, const char* conclusion);
// Serves the dialog's messages for up to ms milliseconds (0: only those waiting). False when
// the dialog has ended.
bool pumpMessages(Dialog* d, uint32_t ms);

// ---- Presenters (presenter.cpp, presenter_batch.cpp, presenter_terminal.cpp, presenter_web.cpp) ----
struct Presenter {
  void* context;
  void (*showDialog)(void* context, Dialog* d);
  void (*updateControl)(void* context, Dialog* d, int index);
  // Takes the next action of the person or script (it may pump messages while it waits).
  void (*wait)(void* context, Dialog* d);
  void (*closeDialog)(void* context, Dialog* d);
  int (*messageBox)(void* context, const char* text, const char* title, uint32_t style);
  void (*progress)(void* context, Dialog* d, int32_t percent, const std::string& status);
  void (*note)(void* context, const std::string& line);  // diagnostics worth recording
};
const Presenter& presenter();
void setPresenter(const Presenter& p);
Presenter batchPresenter();
Presenter terminalPresenter();
Presenter webPresenter();  // serves the page that frmUseWebPresenter started
void note(const std::string& line);

// What a sequence is doing and how far it has come, as a card runner keeps it in the dialog's
// data next to the percent: "_Phase" ("writing"), "_Unit" ("lines"), "_Done" and "_Total".
struct ProgressState {
  std::string phase;  // empty when the runner names none: the status text is shown instead
  std::string unit;              // no count shown without one, or while total is 0
  uint64_t done = 0, total = 0;
};
ProgressState progressState(Dialog* d);
// The terminal's progress line: "[#####               ] writing 812/4096 lines  25%  3.1 s".
std::string progressLine(const ProgressState& state, int32_t percent, double seconds);

}  // namespace frm
