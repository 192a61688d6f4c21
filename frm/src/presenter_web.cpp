// The web presenter: the dialog stack as one page in a browser on this computer. The dialog
// thread keeps a snapshot of every open dialog and pushes changes to the page as events; the
// server's threads answer the page from the snapshots and queue the person's actions, which
// the dialog thread takes in wait(). Message boxes are modal dialogs of the page.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>

#include "plat/web_server.h"
#include "quib_cpp.h"
#include "runtime.h"
#include "web_html.h"

namespace frm {
namespace {

using nlohmann::json;

// After this many milliseconds without a message, wait() returns without acting, so its caller can
// check the dialog again before the next call.
constexpr uint32_t kWaitSliceMs = 100;
// 16u << 20 is 16 × 1,048,576 = 16,777,216 bytes, used when the options give a maxUpload of 0.
constexpr uint32_t kDefaultMaxUpload = 16u << 20;
// tableRows stops here, and picturePath can only reach rows that made it into a snapshot.
constexpr int32_t kMaxRowsShown = 5000;  // a longer list would only slow the page down
// The longest extension safeExtension keeps: "photo.jpeg" passes with 4 characters, while a
// 9-character extension gives an empty result and the upload is refused.
constexpr size_t kMaxExtension = 8;
constexpr const char* kPagePackage = "SvxRes";
// Start of the name of each run's upload folder, followed by the process id; sweepUploads reads
// the id back from just after it.
constexpr const char* kUploadPrefix = "web-";

// The page's own files, read once from the resource module at start.
struct PageFile {
  // handle() matches this exact request path, loadPage reads the resource name, and type becomes
  // the reply's content type.
  const char* path;
  const char* resource;
  const char* type;
};
// loadPage needs all three files; if any is missing, the presenter does not start.
constexpr PageFile kPageFiles[] = {
    {.path = "/", .resource = "web/index.html", .type = "text/html; charset=utf-8"},
    {.path = "/app.js", .resource = "web/app.js", .type = "text/javascript; charset=utf-8"},
    {.path = "/app.css", .resource = "web/app.css", .type = "text/css; charset=utf-8"},
};

// The page can only send Press, Set and Select (see onAction's table); Added is queued only by
// onUpload once the file is stored.
enum class Act { Press, Set, Select, Added };

// Queued by server threads under the mutex and taken one at a time by the dialog thread in
// takeAction.
struct Action {
  uint32_t dialog = 0;
  Act act = Act::Press;
  // Added actions keep -1 because they name no control.
  int index = -1;
  std::string value;  // field text, row number, or the stored file's path
};

// A snapshot of one open dialog for the server threads: view renders the page and answers picture
// requests, wnd receives wake messages, and data is handed to the gallery hook.
struct Shown {
  DialogView view;
  plat::Wnd wnd = 0;
  HQUIB data = 0;
};

struct Box {
  // Comes from nextBox, which only grows, so an answer can never reach a later box that reuses an
  // id.
  uint64_t id = 0;
  std::string title, text;
  uint32_t style = 0;
  // onAnswer only stores ids that boxHasButton accepts, and those are all nonzero.
  int answer = 0;  // 0 while open
};

struct Web {
  std::mutex mutex;  // guards everything below; taken before the server's own lock
  std::condition_variable answered;
  plat::WebServer* server = nullptr;
  FRMWEBOPTIONS options{};
  std::map<std::string, std::string> page;  // request path to the file's bytes
  // The top dialog is at the back: queue() wakes the back dialog's window, and onGallery uses the
  // front one's data.
  std::vector<Shown> stack;                 // the first dialog at the front
  // Kept in arrival order; takeAction scans it from the front.
  std::deque<Action> actions;
  std::vector<Box> boxes;
  uint64_t nextBox = 1;
  // Each gallery request replaces this list, so a picture's "g" index always refers to the list
  // handed out most recently.
  std::vector<std::string> gallery;  // paths of the last gallery handed out
  std::string uploads;               // this run's folder of added files
  // Numbers the stored files added-1, added-2, and so on; it is taken under the mutex, and
  // writeNew's O_EXCL refuses a name that already exists.
  uint64_t nextUpload = 1;
  // Set by frmStopWebPresenter: messageBox then returns default answers, and stateJson reports
  // "ended".
  bool stopping = false;
  // Registered at start and posted by queue() to wake a dialog thread that is waiting for
  // messages.
  uint32_t wakeMessage = 0;
};

// Created on first use; every function here reaches the shared state through this call.
Web& web() {
  static Web* w = new Web;  // lives to the end of the process: server threads may still ask
  return *w;
}

// ---- Buttons of message boxes by their style's low four bits ----
struct BoxButton {
  // An id of 0 marks an empty slot; boxJson and boxHasButton skip such slots.
  int id;
  const char* label;
};
struct BoxButtons {
  BoxButton b[3];
};
// Indexed by a style's low four bits. For example, kind 3 offers Yes (6), No (7) and Cancel (2).
constexpr BoxButtons kBoxButtons[] = {
    {{{1, "OK"}, {0, ""}, {0, ""}}},           {{{1, "OK"}, {2, "Cancel"}, {0, ""}}},
    {{{3, "Abort"}, {4, "Retry"}, {5, "Ignore"}}}, {{{6, "Yes"}, {7, "No"}, {2, "Cancel"}}},
    {{{6, "Yes"}, {7, "No"}, {0, ""}}},        {{{4, "Retry"}, {2, "Cancel"}, {0, ""}}},
};

const BoxButtons& buttonsOf(uint32_t style) {
  uint32_t kind = style & 0xF;
  // Kinds 6 to 15 fall back to row 0, so a style of 0x24 gives Yes/No, while 0x0C gives OK only.
  return kBoxButtons[kind < std::size(kBoxButtons) ? kind : 0];
}

// Accepts only a button the box really offers; empty slots are skipped, so 0, the value meaning
// "still open", is never accepted.
bool boxHasButton(uint32_t style, int id) {
  for (const BoxButton& b : buttonsOf(style).b)
    if (b.id && b.id == id) return true;
  return false;
}

// ---- Snapshots (dialog thread) ----

std::vector<std::string> tableRows(Dialog* d, const Control& c) {
  std::vector<std::string> rows;
  // Opens the table named by the control's item; a name with no table gives an empty list.
  HTABLE t = quibGetTable(d->data, c.def.item.c_str());
  if (!t) return rows;
  // A column that cannot be found gives a negative index, which is clamped to column 0.
  const int32_t col = c.def.column.empty() ? 0 : std::max(0, tableGetColIndex(t, c.def.column.c_str()));
  const int32_t n = std::min(tableRowCount(t), kMaxRowsShown);
  for (int32_t r = 0; r < n; ++r) {
    // The first call, with no buffer, only asks for the length; the second fills a string of that
    // size.
    uint32_t length = tableGetField(t, r, col, nullptr, 0);
    std::string text(length, '\0');
    if (length) tableGetField(t, r, col, text.data(), length);
    // Cuts the text at its first NUL, so a terminator that was copied in does not reach the page.
    text.resize(std::strlen(text.c_str()));
    rows.push_back(text);
  }
  // The table from quibGetTable is destroyed here, after every row has been copied.
  tableDestroy(t);
  return rows;
}

// Flattens one control into a view. Buttons judge visibility and enabling by their state, other
// controls by their access, and def.hidden hides either kind.
ControlView controlView(Dialog* d, int i) {
  const Control& c = d->controls[size_t(i)];
  ControlView v;
  v.index = i;
  v.kind = c.def.kind;
  v.tag = c.def.tag;
  v.id = c.def.id;
  v.label = c.def.text.empty() ? c.def.tag : substituteArgs(d, c.def.text);
  v.value = c.text;
  const bool button = c.def.kind == FRM_KIND_BUTTON;
  v.visible = !c.def.hidden && (button ? c.state != FRM_STATE_INVISIBLE : c.access != FRM_ACCESS_INVISIBLE);
  // For fields, read-only access still counts as enabled; only greyed access disables them.
  v.enabled = button ? c.state == FRM_STATE_ENABLED : c.access != FRM_ACCESS_GREYED;
  v.readOnly = c.access == FRM_ACCESS_READONLY;
  v.invalid = (c.flags & kFlagInvalid) != 0;
  v.isDefault = c.def.isDefault;
  if (c.def.kind == FRM_KIND_PROGRESS) v.status = quib::ItemText(d->data, c.def.status.c_str());
  if (c.def.kind == FRM_KIND_LIST || c.def.kind == FRM_KIND_TABLE) {
    v.rows = tableRows(d, c);
    v.selection = c.selection;
  }
  return v;
}

// Builds a whole dialog snapshot on the dialog thread; the key joins package and name with "|".
DialogView dialogView(Dialog* d) {
  DialogView v;
  v.handle = d->handle;
  v.key = d->package + "|" + d->name;
  std::string title;
  getWindowText(d->wnd, &title);
  v.title = title;
  for (size_t i = 0; i < d->controls.size(); ++i) v.controls.push_back(controlView(d, int(i)));
  return v;
}

// The pointer points into the stack, so it stays valid only while the mutex is held and the stack
// is unchanged.
Shown* shownOf(Web& w, uint32_t handle) {
  for (Shown& s : w.stack)
    if (s.view.handle == handle) return &s;
  return nullptr;
}

// ---- What the page is told (under the lock) ----

json boxJson(const Box& b) {
  // Only buttons with a nonzero id are sent to the page.
  json buttons = json::array();
  for (const BoxButton& button : buttonsOf(b.style).b)
    if (button.id) buttons.push_back({{"id", button.id}, {"label", button.label}});
  return {{"id", b.id}, {"title", b.title}, {"text", b.text}, {"style", b.style}, {"buttons", buttons}};
}

// Called under the lock. It renders every dialog's html again and leaves out boxes that have an
// answer but have not yet been erased by their waiting call.
json stateJson(Web& w) {
  json dialogs = json::array();
  for (const Shown& s : w.stack)
    dialogs.push_back({{"handle", s.view.handle}, {"key", s.view.key}, {"title", s.view.title}, {"html", dialogHtml(s.view)}});
  json boxes = json::array();
  for (const Box& b : w.boxes)
    if (!b.answer) boxes.push_back(boxJson(b));
  return {{"dialogs", dialogs}, {"boxes", boxes}, {"ended", w.stopping}};
}

void publish(Web& w, const char* event, const json& data) {
  // Does nothing before the server is stored or after stopping clears it. The replace handler
  // swaps invalid UTF-8 for a replacement character instead of throwing.
  if (w.server) plat::webPublish(w.server, event, data.dump(-1, ' ', false, json::error_handler_t::replace));
}

// ---- The presenter's functions (dialog thread; message boxes from any thread) ----

void showDialog(void*, Dialog* d) {
  Web& w = web();
  // The view is built before the lock is taken, because it reads the dialog and its tables; the
  // lock only guards the push.
  DialogView view = dialogView(d);
  std::lock_guard<std::mutex> lock(w.mutex);
  w.stack.push_back(Shown{std::move(view), d->wnd, d->data});
  publish(w, "state", stateJson(w));
}

void updateControl(void*, Dialog* d, int i) {
  Web& w = web();
  {
    std::lock_guard<std::mutex> lock(w.mutex);
    // Returns early for dialogs not shown yet, so they cost no snapshot work.
    if (!shownOf(w, d->handle)) return;  // not shown yet: the snapshot at show time covers it
  }
  // Built without the lock, so after locking again the dialog is looked up anew and the index is
  // checked.
  ControlView v = controlView(d, i);
  std::lock_guard<std::mutex> lock(w.mutex);
  Shown* s = shownOf(w, d->handle);
  if (!s || size_t(i) >= s->view.controls.size()) return;
  ControlView& kept = s->view.controls[size_t(i)];
  const std::string html = controlHtml(d->handle, v);
  // Compares the rendered html of the new view with the kept one, so unchanged controls send
  // nothing.
  bool changed = html != controlHtml(d->handle, kept);
  if (changed && v.kind == FRM_KIND_PROGRESS) {
    // A moving bar goes through its own, far smaller event; only other changes are sent here.
    ControlView a = v, b = kept;
    a.value = b.value = a.status = b.status = "";
    // With value and status blanked on both copies, a bar going from 40 to 41 percent compares
    // equal and sends no "control" event; any difference left, such as a new label, still does.
    changed = controlHtml(d->handle, a) != controlHtml(d->handle, b);
  }
  // The snapshot is updated even when nothing is published, so the next comparison is against the
  // latest view.
  kept = std::move(v);
  if (changed) publish(w, "control", {{"dialog", d->handle}, {"index", i}, {"html", html}});
}

void progress(void*, Dialog* d, int32_t percent, const std::string& status) {
  Web& w = web();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (!shownOf(w, d->handle)) return;
  publish(w, "progress", {{"dialog", d->handle}, {"percent", percent}, {"status", status}});
}

// The next action for the dialog on top. Files added to a dialog below wait until it is on top
// again; other actions for a dialog that is not on top are stale and dropped.
bool takeAction(Web& w, const Dialog* d, Action* a) {
  // Example: with a queue of [Press for a closed dialog, Added for a dialog still open below, Set
  // for the top], the first is refused as stale, the second stays, and the third is returned.
  std::lock_guard<std::mutex> lock(w.mutex);
  for (auto it = w.actions.begin(); it != w.actions.end();) {
    if (it->dialog == d->handle) {
      *a = std::move(*it);
      w.actions.erase(it);
      return true;
    }
    if (it->act == Act::Added && shownOf(w, it->dialog)) {
      ++it;
      continue;
    }
    // The stored file of an upload whose dialog has closed is deleted, so nothing is left in the
    // folder.
    if (it->act == Act::Added) std::remove(it->value.c_str());
    publish(w, "refused", {{"dialog", it->dialog}, {"index", it->index}, {"why", "stale"}});
    it = w.actions.erase(it);
  }
  return false;
}

void refused(Dialog* d, const Action& a, const char* why) {
  Web& w = web();
  std::lock_guard<std::mutex> lock(w.mutex);
  publish(w, "refused", {{"dialog", d->handle}, {"index", a.index}, {"why", why}});
}

// Runs on the dialog thread without the lock. Every failure is reported to the page as a "refused"
// event.
void apply(Dialog* d, const Action& a) {
  Web& w = web();
  if (a.act == Act::Added) {
    // The file stays only when an added hook exists and returns 1; otherwise it is deleted.
    const bool kept = w.options.added && w.options.added(d->data, a.value.c_str()) == 1;
    if (!kept) {
      std::remove(a.value.c_str());
      refused(d, a, "file not added");
    }
    return;
  }
  if (a.index < 0 || size_t(a.index) >= d->controls.size()) return refused(d, a, "no such control");
  bool done = false;
  switch (a.act) {
    case Act::Press: done = pressControl(d, a.index, true); break;
    case Act::Set: done = setFieldText(d, a.index, a.value); break;
    // The row text is parsed as decimal: "12" selects row 12, and text with no digits gives 0.
    case Act::Select: done = selectRow(d, a.index, int32_t(std::strtol(a.value.c_str(), nullptr, 10))); break;
    // Added was handled above; this case only keeps the switch complete.
    case Act::Added: break;
  }
  if (!done) refused(d, a, "not possible");
}

// Each call either applies one queued action or serves at most one message, waiting up to one
// slice.
void wait(void*, Dialog* d) {
  Web& w = web();
  Action a;
  if (takeAction(w, d, &a)) return apply(d, a);
  // The server wakes this wait with a message when an action arrives.
  plat::Message m;
  // A wake message posted by queue() is dispatched here, so the next call finds the action.
  if (plat::getMessage(&m, kWaitSliceMs)) {
    plat::dispatchMessage(m);
  } else if (m.msg == plat::kWmQuit) {
    // The quit is posted again so outer message loops see it too, and the dialog ends with 2, the
    // result the terminal presenter gives for a cancel.
    plat::postQuitMessage(int(m.wParam));
    endDialog(d, 2, nullptr);
  }
}

// Drops the snapshot by handle and sends the whole state again, so the page removes the dialog.
void closeDialog(void*, Dialog* d) {
  Web& w = web();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.stack.erase(std::remove_if(w.stack.begin(), w.stack.end(), [&](const Shown& s) { return s.view.handle == d->handle; }),
                w.stack.end());
  publish(w, "state", stateJson(w));
}

// Can be called from any thread, and blocks it until the page answers or the presenter stops.
int messageBox(void*, const char* text, const char* title, uint32_t style) {
  Web& w = web();
  std::unique_lock<std::mutex> lock(w.mutex);
  if (w.stopping) return plat::defaultButtonFor(style);
  const uint64_t id = w.nextBox++;
  w.boxes.push_back(Box{id, title ? title : "", text ? text : "", style, 0});
  publish(w, "state", stateJson(w));
  int answer = 0;
  // The wait releases the mutex while blocked; the predicate looks up this call's own box by id on
  // each wake.
  w.answered.wait(lock, [&] {
    for (const Box& b : w.boxes)
      if (b.id == id) answer = b.answer;
    return answer != 0 || w.stopping;
  });
  // The waiting call erases its own box once it is answered, then sends the page the reduced
  // state.
  w.boxes.erase(std::remove_if(w.boxes.begin(), w.boxes.end(), [&](const Box& b) { return b.id == id; }), w.boxes.end());
  publish(w, "state", stateJson(w));
  // answer is 0 only when stopping ended the wait, and then the style's default button is
  // returned.
  return answer ? answer : plat::defaultButtonFor(style);
}

void noteLine(void*, const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// ---- Requests (server threads) ----

plat::WebReply reply(int status, const json& body) {
  return plat::WebReply{status, "application/json", body.dump(-1, ' ', false, json::error_handler_t::replace)};
}

plat::WebReply problem(int status, const std::string& why) { return reply(status, {{"error", why}}); }

// A missing or non-numeric parameter reads as 0.
uint32_t numberParam(const plat::WebRequest& r, const char* name) {
  auto it = r.query.find(name);
  return it == r.query.end() ? 0 : uint32_t(std::strtoul(it->second.c_str(), nullptr, 10));
}

// Queues an action for the dialog thread and wakes it through the top dialog's window.
void queue(Web& w, Action a) {
  // The caller must hold the mutex.
  w.actions.push_back(std::move(a));
  // onAction and onUpload both check that the dialog is shown first, so the stack is not empty
  // there.
  if (!w.stack.empty()) plat::postMessage(w.stack.back().wnd, w.wakeMessage, 0, 0);
}

plat::WebReply onAction(Web& w, const plat::WebRequest& r) {
  // Parsing does not throw: bad JSON becomes a discarded value, which is not an object, so it gets
  // a 400.
  json body = json::parse(r.body, nullptr, false);
  // A missing key reads as null, which fails these type checks.
  if (!body.is_object() || !body["dialog"].is_number_unsigned() || !body["index"].is_number_integer() ||
      !body["act"].is_string())
    return problem(400, "an action needs dialog, index and act");
  static const std::map<std::string, Act> kActs = {{"press", Act::Press}, {"set", Act::Set}, {"select", Act::Select}};
  auto act = kActs.find(body["act"].get<std::string>());
  if (act == kActs.end()) return problem(400, "unknown act");
  Action a{body["dialog"].get<uint32_t>(), act->second, body["index"].get<int>(), ""};
  if (body.contains("value") && body["value"].is_string()) a.value = body["value"].get<std::string>();
  else if (body.contains("value") && body["value"].is_number_integer()) a.value = std::to_string(body["value"].get<int64_t>());
  std::lock_guard<std::mutex> lock(w.mutex);
  // A dialog can still close after this check; takeAction then drops the action as stale.
  if (!shownOf(w, a.dialog)) return problem(409, "that dialog is not open");
  queue(w, std::move(a));
  return reply(202, {{"queued", true}});
}

plat::WebReply onAnswer(Web& w, const plat::WebRequest& r) {
  json body = json::parse(r.body, nullptr, false);
  if (!body.is_object() || !body["box"].is_number_unsigned() || !body["button"].is_number_integer())
    return problem(400, "an answer needs box and button");
  const uint64_t id = body["box"].get<uint64_t>();
  const int button = body["button"].get<int>();
  std::lock_guard<std::mutex> lock(w.mutex);
  // Only a box without an answer matches, so a second answer to the same box gets a 409.
  for (Box& b : w.boxes)
    if (b.id == id && !b.answer) {
      if (!boxHasButton(b.style, button)) return problem(400, "that message has no such button");
      b.answer = button;
      // All waiters are woken, because several message boxes may be open; each checks only its own
      // id.
      w.answered.notify_all();
      return reply(200, {{"answered", true}});
    }
  return problem(409, "that message is not open");
}

// The extension of the name the browser sent, when it is a plain one; the name itself is
// never used.
std::string safeExtension(const std::string& name) {
  // Examples: "Scan.PNG" gives "png", "archive." gives an empty result, and "a.b/c" fails the
  // letter-and-digit check.
  size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || name.size() - dot - 1 == 0 || name.size() - dot - 1 > kMaxExtension) return {};
  std::string ext = name.substr(dot + 1);
  for (char c : ext)
    if (!std::isalnum(static_cast<unsigned char>(c))) return {};
  return lower(ext);
}

// Only this last part of a stored path is shown to the page, not the folder.
std::string baseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool writeNew(const std::string& path, const std::string& bytes) {
  // O_EXCL fails if the file already exists, and 0600 keeps the file to this user.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A write returning 0 or an error stops the loop; the size check below then fails.
    if (n <= 0) break;
    done += size_t(n);
  }
  const bool ok = ::close(fd) == 0 && done == bytes.size();
  // A partly written file is removed, so a failed upload leaves nothing behind.
  if (!ok) std::remove(path.c_str());
  return ok;
}

plat::WebReply onUpload(Web& w, const plat::WebRequest& r) {
  const uint32_t dialog = numberParam(r, "d");
  auto name = r.headers.find("x-file-name");
  const std::string ext = safeExtension(name == r.headers.end() ? "" : name->second);
  // The name is checked first, then emptiness, then size, so each refusal names one cause.
  if (ext.empty()) return problem(400, "the file needs a name with an extension");
  if (r.body.empty()) return problem(400, "the file is empty");
  if (r.body.size() > w.options.maxUpload) return problem(413, "the file is too large");
  std::string path;
  {
    std::lock_guard<std::mutex> lock(w.mutex);
    if (!shownOf(w, dialog)) return problem(409, "that dialog is not open");
    // The number is taken under the lock, so two uploads at once never get the same name.
    path = plat::joinPath(w.uploads, "added-" + std::to_string(w.nextUpload++) + "." + ext);
  }
  // Written outside the lock, so a large file does not hold up the dialog thread or other
  // requests.
  if (!writeNew(path, r.body)) return problem(500, "the file could not be stored");
  std::lock_guard<std::mutex> lock(w.mutex);
  // The dialog may close while the file is written; takeAction then deletes the file.
  queue(w, Action{dialog, Act::Added, -1, path});
  return reply(202, {{"stored", baseName(path)}});
}

// The path behind a picture request: a row of a list shown now, or an entry of the gallery
// handed out last. The page never names a file itself.
std::string picturePath(Web& w, const plat::WebRequest& r) {
  // A "g" parameter selects a gallery entry. Otherwise "d", "c" and "r" name a dialog, a control
  // and a row, and the row text itself is the path; for example, d=4&c=2&r=0 gives the first row
  // of control 2 in dialog 4.
  std::lock_guard<std::mutex> lock(w.mutex);
  if (r.query.count("g")) {
    const uint32_t g = numberParam(r, "g");
    return g < w.gallery.size() ? w.gallery[g] : std::string();
  }
  const Shown* s = shownOf(w, numberParam(r, "d"));
  const uint32_t c = numberParam(r, "c"), row = numberParam(r, "r");
  if (!s || c >= s->view.controls.size()) return {};
  const ControlView& v = s->view.controls[c];
  return row < v.rows.size() ? v.rows[row] : std::string();
}

plat::WebReply onPicture(Web& w, const plat::WebRequest& r) {
  const std::string path = picturePath(w, r);
  uint8_t* png = nullptr;
  uint32_t size = 0;
  // The hook must return 1 and a buffer; the buffer is freed after its bytes are copied into the
  // reply.
  if (path.empty() || !w.options.picture || w.options.picture(path.c_str(), &png, &size) != 1 || !png)
    return plat::WebReply{404, "text/plain", "No picture\n"};
  plat::WebReply out{200, "image/png", std::string(reinterpret_cast<const char*>(png), size)};
  std::free(png);
  return out;
}

plat::WebReply onGallery(Web& w) {
  HQUIB data = 0;
  {
    std::lock_guard<std::mutex> lock(w.mutex);
    // Uses the first dialog opened, whichever dialog is on top.
    if (!w.stack.empty()) data = w.stack.front().data;
  }
  std::vector<std::string> paths;
  // The hook runs without the lock. Its result is newline-separated text.
  if (data && w.options.gallery)
    if (char* list = w.options.gallery(data)) {
      std::string text = list;
      std::free(list);
      for (size_t at = 0; at < text.size();) {
        // When no newline is left, find returns npos, and min clamps it to the end of the text.
        size_t nl = std::min(text.find('\n', at), text.size());
        // Empty lines are skipped: "a/x.png\n\nb/y.png" gives two entries, named x.png and y.png,
        // with indexes 0 and 1.
        if (nl > at) paths.push_back(text.substr(at, nl - at));
        at = nl + 1;
      }
    }
  json items = json::array();
  for (size_t i = 0; i < paths.size(); ++i) items.push_back({{"index", i}, {"name", baseName(paths[i])}});
  std::lock_guard<std::mutex> lock(w.mutex);
  // The gallery is replaced, so later "g" indexes refer to these paths.
  w.gallery = std::move(paths);
  return reply(200, {{"designs", items}});
}

// The page names its own files with the token, so that they pass the server's gate too; the
// request itself showed the token.
std::string tokenShown(const plat::WebRequest& r) {
  // A "t" query parameter wins over the header.
  auto q = r.query.find("t");
  if (q != r.query.end()) return q->second;
  auto h = r.headers.find("x-svx-token");
  return h == r.headers.end() ? std::string() : h->second;
}

std::string withToken(std::string text, const std::string& token) {
  static const std::string kMark = "@TOKEN@";
  // The search goes on after the inserted token, so the token's own text is never searched again.
  for (size_t at = text.find(kMark); at != std::string::npos; at = text.find(kMark, at + token.size()))
    text.replace(at, kMark.size(), token);
  return text;
}

plat::WebReply handle(const plat::WebRequest& r) {
  Web& w = web();
  if (r.method == "GET") {
    for (const PageFile& f : kPageFiles)
      if (r.path == f.path) return plat::WebReply{200, f.type, withToken(w.page.at(f.path), tokenShown(r))};
    if (r.path == "/api/state") {
      std::lock_guard<std::mutex> lock(w.mutex);
      json state = stateJson(w);
      state["next"] = plat::webEventCount(w.server) + 1;  // the first event the page has not seen
      return reply(200, state);
    }
    if (r.path == "/api/picture") return onPicture(w, r);
    if (r.path == "/api/gallery") return onGallery(w);
  } else if (r.method == "POST") {
    if (r.path == "/api/action") return onAction(w, r);
    if (r.path == "/api/answer") return onAnswer(w, r);
    if (r.path == "/api/upload") return onUpload(w, r);
  }
  return plat::WebReply{404, "text/plain", "Not found\n"};
}

// ---- Start and stop ----

// Folders of added files that runs which have ended left behind ("web-<pid>-XXXXXX").
void sweepUploads(const std::string& work) {
  // The error_code overloads are used so that an unreadable folder is skipped instead of throwing.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(work, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kUploadPrefix, 0) != 0 || !entry.is_directory(ec)) continue;
    // strtol reads the digits after the prefix and stops at the following "-".
    const long pid = std::strtol(name.c_str() + std::strlen(kUploadPrefix), nullptr, 10);
    // kill with signal 0 only checks whether the process exists; the folder is removed only on
    // ESRCH, so folders of running processes stay.
    if (pid > 0 && kill(pid_t(pid), 0) != 0 && errno == ESRCH) std::filesystem::remove_all(entry.path(), ec);
  }
}

bool makeUploadFolder(std::string* folder) {
  const std::string work = plat::homePath("work");
  // The result is not checked: an existing folder is fine, and other failures show up in mkdtemp.
  mkdir(work.c_str(), 0700);
  sweepUploads(work);
  std::string pattern = plat::joinPath(work, kUploadPrefix + std::to_string(getpid()) + "-XXXXXX");
  // mkdtemp replaces XXXXXX in place and creates the folder with mode 0700.
  if (!mkdtemp(pattern.data())) return false;
  *folder = pattern;
  return true;
}

// Stops at the first missing resource and reports its name.
bool loadPage(std::map<std::string, std::string>* page, std::string* missing) {
  for (const PageFile& f : kPageFiles)
    if (!readResourceFile(kPagePackage, f.resource, &(*page)[f.path])) {
      *missing = f.resource;
      return false;
    }
  return true;
}

}  // namespace

// The slots are in the same order as the terminal presenter's, with no context pointer.
Presenter webPresenter() {
  return Presenter{nullptr, showDialog, updateControl, wait, closeDialog, messageBox, progress, noteLine};
}

}  // namespace frm

extern "C" {

// Returns 1 once the server runs and this presenter is installed, else 0. The server is stored
// only after it has started, so publish stays silent until then.
int32_t frmUseWebPresenter(const FRMWEBOPTIONS* options, char* address, uint32_t size) {
  using namespace frm;
  Web& w = web();
  std::map<std::string, std::string> page;
  std::string missing, folder, error;
  if (!loadPage(&page, &missing)) {
    std::fprintf(stderr, "web page: resource %s is missing\n", missing.c_str());
    return 0;
  }
  if (!makeUploadFolder(&folder)) {
    std::fprintf(stderr, "web page: cannot make a folder for added files under %s\n", plat::homePath("work").c_str());
    return 0;
  }
  {
    std::lock_guard<std::mutex> lock(w.mutex);
    if (w.server) return 0;  // one page per process
    w.options = options ? *options : FRMWEBOPTIONS{};
    if (!w.options.maxUpload) w.options.maxUpload = kDefaultMaxUpload;
    w.page = std::move(page);
    w.uploads = folder;
    w.stopping = false;
    w.wakeMessage = plat::registerWindowMessage("Svx_WebAction");
  }
  plat::WebOptions o;
  o.port = w.options.port;
  // Example: with the default limit, maxBody is 16,777,217, and onUpload refuses exactly that size
  // with 413.
  o.maxBody = w.options.maxUpload + 1;  // a body one byte longer is refused by the server itself
  o.handler = handle;
  plat::WebServer* server = plat::webStart(o, &error);
  if (!server) {
    std::fprintf(stderr, "web page: %s\n", error.c_str());
    // On failure the fresh upload folder is removed.
    std::filesystem::remove_all(folder);
    return 0;
  }
  {
    std::lock_guard<std::mutex> lock(w.mutex);
    w.server = server;
  }
  const std::string text = plat::webAddress(server);
  if (address && size) {
    // The copy is cut to fit and always ends with a NUL: with size 10, a 21-character address
    // gives its first 9 characters.
    size_t n = std::min(text.size(), size_t(size) - 1);
    std::memcpy(address, text.data(), n);
    address[n] = 0;
  }
  // This presenter is installed only after the server runs, so dialogs never reach a presenter
  // without a page.
  setPresenter(webPresenter());
  return 1;
}

void frmStopWebPresenter(void) {
  using namespace frm;
  Web& w = web();
  plat::WebServer* server;
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(w.mutex);
    if (!w.server) return;
    // Stopping sends a last state with ended true and wakes message boxes, which return their
    // defaults.
    w.stopping = true;
    publish(w, "state", stateJson(w));
    w.answered.notify_all();
    server = w.server;
    folder = w.uploads;
  }
  // The batch presenter takes over first, so later dialog calls no longer reach this state.
  setPresenter(batchPresenter());
  plat::sleepMs(200);  // lets open event streams deliver the last state
  {
    std::lock_guard<std::mutex> lock(w.mutex);
    // With the server cleared, publish does nothing from here on.
    w.server = nullptr;
    w.stack.clear();
    w.actions.clear();
    w.gallery.clear();
  }
  // Called outside the lock, so request handlers still running can take the mutex and finish.
  plat::webStop(server);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // extern "C"
