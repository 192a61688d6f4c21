// The web presenter with a real server and an HTTP client in the place of the page: the dialog
// runs on the test's thread while the client reads its state, sets a field, presses buttons,
// answers message boxes and adds files.
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "frm_test_util.h"
#include "plat/plat.h"

using nlohmann::json;

namespace {

std::string g_added;  // the path the last added file was stored under

// Records the stored path in g_added and in the item "Added". It accepts only paths containing
// ".pes" and refuses all others.
int32_t addedHook(HQUIB data, const char* path) {
  g_added = path;
  quibSetString(data, "Added", path);
  return std::strstr(path, ".pes") ? 1 : 0;
}

// Hands back four bytes in memory from malloc, plus their count, for any picture asked for.
int32_t pictureHook(const char*, uint8_t** png, uint32_t* size) {
  *png = static_cast<uint8_t*>(std::malloc(4));
  std::memcpy(*png, "\x89PNG", 4);
  *size = 4;
  return 1;
}

// The page's side: the token from the address, the session cookie from the first answer.
struct Page {
  // Starts the web presenter and takes the port from after the last ':' of the address and the
  // token from after "t=". started stays false if the presenter does not start.
  explicit Page(uint32_t maxUpload = 0) {
    FRMWEBOPTIONS o{};
    o.maxUpload = maxUpload;
    o.added = addedHook;
    o.picture = pictureHook;
    char address[256] = "";
    started = frmUseWebPresenter(&o, address, sizeof address) == 1;
    const std::string a = address;
    port = std::atoi(a.c_str() + a.rfind(':') + 1);
    token = a.substr(a.find("t=") + 2);
  }
  // Stopping the presenter here lets the next test start a new one.
  ~Page() { frmStopWebPresenter(); }

  // Every request carries the token header and whatever cookie the last state reply set.
  httplib::Headers headers() const { return {{"X-Svx-Token", token}, {"Cookie", cookie}}; }

  // A fresh client is used for each call. A failed connection gives a null json. Parsing without
  // exceptions makes a bad body a non-object, which waitFor skips.
  json state() {
    httplib::Client c("127.0.0.1", port);
    auto r = c.Get("/api/state", headers());
    if (!r) return json();
    // Only the name=value part before the first ';' is kept as the cookie.
    if (r->has_header("Set-Cookie")) cookie = r->get_header_value("Set-Cookie").substr(0, r->get_header_value("Set-Cookie").find(';'));
    return json::parse(r->body, nullptr, false);
  }

  // The state once the condition holds (5 s at most).
  template <typename F>
  json waitFor(F holds) {
    // 500 tries 10 ms apart make about 5 s. If the condition never holds, a null json comes back.
    for (int i = 0; i < 500; ++i) {
      json s = state();
      if (s.is_object() && holds(s)) return s;
      plat::sleepMs(10);
    }
    return json();
  }

  int post(const std::string& path, const std::string& body, const char* type = "application/json",
           httplib::Headers extra = {}) {
    httplib::Client c("127.0.0.1", port);
    httplib::Headers h = headers();
    h.insert(extra.begin(), extra.end());
    auto r = c.Post(path.c_str(), h, body, type);
    // Gives -1 when no response came back at all.
    return r ? r->status : -1;
  }

  int act(uint32_t dialog, int index, const char* act, const std::string& value = "") {
    json body = {{"dialog", dialog}, {"index", index}, {"act", act}};
    // The value field is sent only when non-empty, so presses carry none.
    if (!value.empty()) body["value"] = value;
    return post("/api/action", body.dump());
  }

  bool started = false;
  int port = 0;
  std::string token, cookie;
};

// The title argument holds markup, which the page must show escaped.
const char* kFieldDialog = "SvxRes|FrmField \"<b>Name</b>\" Prompt Label Hint";

TEST(WebPresenter, FieldChangesAndPressesReachTheDialog) {
  Page page;
  ASSERT_TRUE(page.started);
  quib::Collection data = quib::Open("frmtest");
  // These are atomics because the person thread writes them and the test thread reads them after
  // join.
  std::atomic<int> statuses[3] = {};
  std::thread person([&] {
    json s = page.waitFor([](const json& s) { return !s["dialogs"].empty(); });
    ASSERT_TRUE(s.is_object());
    const uint32_t d = s["dialogs"][0]["handle"];
    const std::string html = s["dialogs"][0]["html"];
    EXPECT_NE(html.find("<h2>&lt;b&gt;Name&lt;/b&gt;</h2>"), std::string::npos) << html;
    // The handle plus one names no open dialog, so the server answers 409.
    statuses[0] = page.act(d + 1, 1, "set", "rose");  // no such dialog
    statuses[1] = page.act(d, 1, "set", "rose");
    // Waiting for the new value to appear in the page keeps the press from racing the set.
    page.waitFor([](const json& s) { return s["dialogs"][0]["html"].get<std::string>().find("value=\"rose\"") != std::string::npos; });
    // Pressing control 3 ends the dialog with 1, which is what frmDoDialog returns below.
    statuses[2] = page.act(d, 3, "press");
  });
  EXPECT_EQ(frmDoDialog(0, kFieldDialog, 0, data), 1);
  person.join();
  EXPECT_EQ(statuses[0], 409);
  EXPECT_EQ(statuses[1], 202);
  EXPECT_EQ(statuses[2], 202);
  EXPECT_EQ(frmtest::text(data, "Value"), "rose");
  EXPECT_TRUE(page.state()["dialogs"].empty());
}

TEST(WebPresenter, MessageBoxIsAnsweredOnlyWithItsOwnButtons) {
  Page page;
  ASSERT_TRUE(page.started);
  std::atomic<int> wrong{0}, right{0}, again{0};
  std::thread person([&] {
    json s = page.waitFor([](const json& s) { return !s["boxes"].empty(); });
    ASSERT_TRUE(s.is_object());
    const json box = s["boxes"][0];
    EXPECT_EQ(box["title"], "Card");
    EXPECT_EQ(box["text"], "Write <now>?");
    EXPECT_EQ(box["buttons"].size(), 2u);
    const uint64_t id = box["id"];
    // Button 1 is not among the box's two buttons, so it gets 400. Button 7 is accepted and closes
    // the box, so the repeat gets 409.
    wrong = page.post("/api/answer", json{{"box", id}, {"button", 1}}.dump());  // OK is not offered
    right = page.post("/api/answer", json{{"box", id}, {"button", 7}}.dump());
    again = page.post("/api/answer", json{{"box", id}, {"button", 6}}.dump());
  });
  EXPECT_EQ(frmDoMessage(0, 4 /* yes and no */, "Card", "Write <now>?"), 7);
  person.join();
  EXPECT_EQ(wrong, 400);
  EXPECT_EQ(right, 200);
  EXPECT_EQ(again, 409);
  EXPECT_TRUE(page.state()["boxes"].empty());
}

TEST(WebPresenter, AddedFilesGetOurOwnNamesAndLimits) {
  // An upload limit of 64 bytes, so the 65-byte body gets 413.
  Page page(64);
  ASSERT_TRUE(page.started);
  quib::Collection data = quib::Open("frmtest");
  // Cleared so the waits below see only this test's hook calls.
  g_added.clear();
  struct Upload {
    const char* name;
    std::string body;
    int status;
  } uploads[] = {
      {"..%2F..%2Fevil name.PES", "PES bytes", 202},  // only the extension is taken
      {"noextension", "x", 400},
      {"design.p%2Fs", "x", 400},
      {"empty.pes", "", 400},
      {"big.pes", std::string(65, 'x'), 413},
      {"picture.bmp", "BM", 202},  // stored, then refused by the application and removed
  };
  std::vector<int> got;
  std::string stored;
  std::thread person([&] {
    json s = page.waitFor([](const json& s) { return !s["dialogs"].empty(); });
    const uint32_t d = s["dialogs"][0]["handle"];
    for (const Upload& u : uploads) {
      got.push_back(page.post("/api/upload?d=" + std::to_string(d), u.body, "application/octet-stream",
                              {{"X-File-Name", u.name}}));
      // The first upload's path is saved at once, because the .bmp upload later overwrites
      // g_added.
      if (got.size() == 1) {
        page.waitFor([](const json&) { return !g_added.empty(); });
        stored = g_added;
      }
    }
    // Waits for the hook's call on the .bmp upload before cancelling.
    page.waitFor([&](const json&) { return g_added != stored; });
    // Control 4 is Cancel, so frmDoDialog returns 2.
    page.act(d, 4, "press");  // Cancel
  });
  EXPECT_EQ(frmDoDialog(0, kFieldDialog, 0, data), 2);
  person.join();
  for (size_t i = 0; i < std::size(uploads); ++i) {
    SCOPED_TRACE(uploads[i].name);
    EXPECT_EQ(got.at(i), uploads[i].status);
  }
  // The client's name is not used; the file is stored as a counter-based name with the extension
  // in lower case.
  EXPECT_EQ(stored.substr(stored.rfind('/') + 1), "added-1.pes");
  EXPECT_EQ(stored.find(plat::homePath("work") + "/web-"), 0u);
  std::ifstream in(stored, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "PES bytes");
  // g_added last holds the refused .bmp path, whose file must be gone.
  EXPECT_FALSE(std::ifstream(g_added).good()) << "the refused file is removed: " << g_added;
}

}  // namespace
