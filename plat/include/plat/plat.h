// The platform layer: the small set of operating-system facilities that the rest of the
// system is written against. One copy of its process-wide state lives in libsvxplat.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// ---------------------------------------------------------------------------------------------
// Application home and data files

// The folder that holds everything the program writes: $STEVANOX_HOME, else
// $XDG_CONFIG_HOME/stevanox, else ~/.config/stevanox. Created on first use.
const std::string& home();

// Re-reads the environment (tests that switch homes inside one process call this).
void resetHome();

// Joins a name onto the home folder.
std::string homePath(const std::string& name);

// This run's own folder for temporaries, under "work" in the home: made on first use (mode 0700),
// held by this process alone, removed with all it holds when the process ends. Folders of runs
// that ended without removing theirs are swept when a run makes its own. Empty when it cannot
// be made.
std::string runWorkFolder();

// Finds a read-only data file: the home first, then the data folder of an installed program
// (share/stevanox beside the program's bin/), then the one of the configured install prefix;
// a program that is not installed (one in the build tree) looks in the source tree's data/
// and res/ folders instead. Empty when it is nowhere.
std::string findDataFile(const std::string& name);

// Finds a file in a folder by name without regard to case; the exact name wins. When none
// exists the joined path with the name as given is returned.
std::string resolveNoCase(const std::string& folder, const std::string& name);

// Path helpers: '/' joins; the extension is what follows the last dot of the last component
// (".pes" has the extension "pes"); extensions compare without regard to case.
std::string joinPath(const std::string& folder, const std::string& name);
bool extensionIs(const std::string& path, const char* ext);  // ext without the dot
// Position of the dot that starts the extension, or npos when the file name has none.
size_t extensionDot(const std::string& path);
// The last component: everything after the last '/'.
std::string fileName(const std::string& path);
// The last component without its extension.
std::string baseName(const std::string& path);
// The extension without its dot, as written; empty when there is none.
std::string extension(const std::string& path);
// The path without the extension of its file name (and without its dot).
std::string removeExtension(const std::string& path);
// The path with its extension replaced by ext (given without the dot), or with ".ext" added
// when the file name has none.
std::string replaceExtension(const std::string& path, const std::string& ext);
// Equal, or starting with prefix, without regard to ASCII case.
bool equalsNoCase(std::string_view a, std::string_view b);
bool startsNoCase(std::string_view text, std::string_view prefix);

// ---------------------------------------------------------------------------------------------
// Private profile files (INI). A file name without a '/' lives in the home and is matched
// without regard to case. Sections and keys compare without regard to case.

// The settings file of the application and its tools (also the port map in section "Ports").
constexpr const char* kSettingsFile = "Stevanox.ini";

// Value of a key, or def. The copy rule: cut to size - 1 and terminated. Returns the number
// of characters copied (without the terminator). With key null: the key names of the section,
// each terminated, the list ending in a second NUL; with section null: the section names.
uint32_t profileGetString(const char* section, const char* key, const char* def, char* buf,
                          uint32_t size, const char* file);
std::string profileGet(const std::string& section, const std::string& key,
                       const std::string& def, const std::string& file);
// Reads a decimal number (leading digits, optional sign); def when the key is absent.
int profileGetInt(const char* section, const char* key, int def, const char* file);
// Writes a key, creating file and section. value null deletes the key; key null deletes the
// whole section. Returns false when the file can't be written.
bool profileWriteString(const char* section, const char* key, const char* value, const char* file);
// The keys of a section in file order, and the section names.
std::vector<std::string> profileKeys(const std::string& section, const std::string& file);
std::vector<std::string> profileSections(const std::string& file);
// Drops any cached copy (writes go to disk at once; this exists for symmetry with the platform).
void profileFlush(const char* file);

// ---------------------------------------------------------------------------------------------
// Registry values: kept in registry.ini in the home, one section per key path.
// An empty value name is the key's default value.
bool registryGet(const std::string& keyPath, const std::string& valueName, std::string* out);
bool registrySet(const std::string& keyPath, const std::string& valueName, const std::string& value);
bool registryCreateKey(const std::string& keyPath);

// ---------------------------------------------------------------------------------------------
// Named shared area at a fixed base address

struct SharedArea {
  void* base = nullptr;
  uint32_t size = 0;
  bool created = false;  // this call made the object (its bytes are zero)
};

// Opens or creates the area called name (made private to the user and the home, mode 0600)
// and maps it at exactly base. Fails (false, message in err) when the address is taken.
bool mapSharedArea(const std::string& name, uintptr_t base, uint32_t size, SharedArea* area,
                   std::string* err);
void unmapSharedArea(SharedArea* area);
// Removes the named object so that the next mapping starts from zeroed memory.
void removeSharedArea(const std::string& name);

// Serialises attach and detach of processes to one area (a file lock in the home).
class AttachLock {
 public:
  explicit AttachLock(const std::string& name);
  ~AttachLock();
  AttachLock(const AttachLock&) = delete;
  AttachLock& operator=(const AttachLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// ---------------------------------------------------------------------------------------------
// Time, identities, sleeps

uint32_t tickCount();          // monotonic milliseconds, wrapping at 2^32
void sleepMs(uint32_t ms);
uint32_t processId();
uint32_t threadId();           // the kernel's thread id
bool processAlive(uint32_t pid);
std::string programFileName(); // file name of the running program, without folder
std::string programFolder();   // the folder the running program lies in; empty when unknown

// ---------------------------------------------------------------------------------------------
// Manual-reset events with timed waits

class Event {
 public:
  Event();
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  void set();
  void reset();
  // Waits until set; timeoutMs 0xFFFFFFFF waits for ever. True when the event is set.
  bool wait(uint32_t timeoutMs);

 private:
  struct Impl;
  Impl* impl_;
};

// ---------------------------------------------------------------------------------------------
// Windows and window messages. A window is a 32-bit handle owned by the thread that made it;
// each thread has a message queue. Windows of other processes cannot be reached.

using Wnd = uint32_t;
using WndProc = intptr_t (*)(Wnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam, void* user);

constexpr uint32_t kWmQuit = 0x0012;
constexpr uint32_t kWmCommand = 0x0111;
constexpr uint32_t kWmTimer = 0x0113;
constexpr uint32_t kWmUser = 0x0400;

struct Message {
  Wnd wnd = 0;
  uint32_t msg = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
};

Wnd createWindow(WndProc proc, void* user);
void destroyWindow(Wnd wnd);
// True for a live window of this process, and for a window of another process that is still
// running (it can't be reached, but it exists).
bool isWindow(Wnd wnd);
// True when the window belongs to this process.
bool isLocalWindow(Wnd wnd);
uint32_t windowThread(Wnd wnd);  // owner thread id, 0 when not a local window

// A number in 0xC000..0xFFFF, equal in every process for equal names (case-insensitive),
// distinct for distinct names.
uint32_t registerWindowMessage(const char* name);

bool postMessage(Wnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);
bool postThreadMessage(uint32_t threadId, uint32_t msg, uintptr_t wParam, intptr_t lParam);
// Calls the window procedure on its owner thread and returns its result. To another thread's
// window: waits until that thread handled it, serving messages sent to this thread meanwhile.
// To a window of another process or a dead window: returns 0 without sending.
intptr_t sendMessage(Wnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);
// Waits for the next message of this thread (serving sent messages meanwhile). False on kWmQuit.
// timeoutMs 0xFFFFFFFF waits for ever; on timeout, false with msg->msg = 0.
bool getMessage(Message* msg, uint32_t timeoutMs = 0xFFFFFFFFu);
bool peekMessage(Message* msg, bool remove);
intptr_t dispatchMessage(const Message& msg);
void postQuitMessage(int code);
// Window timers: kWmTimer with wParam = id every period ms, posted to the window's thread.
bool setTimer(Wnd wnd, uintptr_t id, uint32_t periodMs);
bool killTimer(Wnd wnd, uintptr_t id);

// ---------------------------------------------------------------------------------------------
// User-facing services routed to the current presenter (the dialog manager installs one).

constexpr int kIdOk = 1, kIdCancel = 2, kIdAbort = 3, kIdRetry = 4, kIdIgnore = 5, kIdYes = 6, kIdNo = 7;

using MessageBoxFn = int (*)(Wnd owner, const char* text, const char* title, uint32_t style);
// Installs the function that shows message boxes; returns the previous one.
MessageBoxFn setMessageBoxHandler(MessageBoxFn fn);
// Shows a message box through the current handler. The default handler writes the title and
// text to stderr and answers with the box's default button.
int messageBox(Wnd owner, const char* text, const char* title, uint32_t style);
int defaultButtonFor(uint32_t style);
void beep();

// Clipboard: plain text held by the layer and mirrored to clipboard.txt in the home, so
// that separate processes see one clipboard.
bool clipboardSetText(const std::string& text);
bool clipboardGetText(std::string* text);

}  // namespace plat
