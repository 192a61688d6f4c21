// The browser interface's server: the gate every request passes (loopback Host, same origin,
// token, one session), body limits, and the event stream with its numbering and replay.
#include "plat/web_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <thread>

#include "plat/plat.h"

namespace {

// Starts a server with a fixed 32-character token and a handler that echoes "METHOD path
// bodysize". When maxBody is zero or left at its default it is set to 100, so small bodies can
// test the limit. If webStart fails, s is null and error says why.
struct Server {
  explicit Server(plat::WebOptions o = {}) {
    o.token = "0123456789abcdef0123456789abcdef";
    o.handler = [](const plat::WebRequest& r) {
      return plat::WebReply{200, "text/plain", r.method + " " + r.path + " " + std::to_string(r.body.size())};
    };
    if (!o.maxBody || o.maxBody == plat::WebOptions{}.maxBody) o.maxBody = 100;
    s = plat::webStart(o, &error);
  }
  ~Server() { plat::webStop(s); }
  // The options leave the port unset, so clients connect to whatever port webPort reports.
  httplib::Client client() const { return httplib::Client("127.0.0.1", plat::webPort(s)); }
  std::string host() const { return "127.0.0.1:" + std::to_string(plat::webPort(s)); }
  plat::WebServer* s = nullptr;
  std::string error;
};

const char* kToken = "0123456789abcdef0123456789abcdef";

// Keeps only name=value from Set-Cookie, dropping the attributes after the first ';'. It gives ""
// when the request failed or the header is absent.
std::string cookieOf(const httplib::Result& r) {
  const std::string set = r ? r->get_header_value("Set-Cookie") : "";
  return set.substr(0, set.find(';'));
}

TEST(WebServer, GateRefusesWhatIsNotOurPage) {
  Server server;
  ASSERT_TRUE(server.s) << server.error;
  EXPECT_EQ(plat::webAddress(server.s), "http://" + server.host() + "/?t=" + kToken);
  struct Case {
    const char* what;
    httplib::Headers headers;
    std::string path;
    int status;
  } cases[] = {
      {"token in the query", {}, std::string("/x?t=") + kToken, 200},
      {"token in a header", {{"X-Svx-Token", kToken}}, "/x", 200},
      {"no token", {}, "/x", 403},
      {"wrong token", {}, "/x?t=0123456789abcdef0123456789abcdee", 403},
      {"token cut short", {}, "/x?t=0123456789abcdef", 403},
      {"other host (rebinding)", {{"Host", "evil.example"}}, std::string("/x?t=") + kToken, 403},
      {"loopback name", {{"Host", "localhost:" + std::to_string(plat::webPort(server.s))}}, std::string("/x?t=") + kToken, 200},
      {"other origin", {{"Origin", "http://evil.example"}}, std::string("/x?t=") + kToken, 403},
      {"cross-site fetch", {{"Sec-Fetch-Site", "cross-site"}}, std::string("/x?t=") + kToken, 403},
      {"same-origin fetch", {{"Sec-Fetch-Site", "same-origin"}, {"Origin", "http://" + server.host()}},
       std::string("/x?t=") + kToken, 200},
  };
  // The first request that passes makes the session; the others come from the same browser.
  httplib::Client browser = server.client();
  // Every case sends this session cookie, so each outcome comes from the case's own headers and
  // not from the one-session rule.
  const std::string cookie = cookieOf(browser.Get((std::string("/x?t=") + kToken).c_str()));
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    httplib::Client client = server.client();
    // Headers is a multimap, so this adds a Cookie header next to the case's own headers.
    c.headers.emplace("Cookie", cookie);
    auto r = client.Get(c.path.c_str(), c.headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << r->body;
    // No reply, allowed or refused, may carry a cross-origin allow header.
    EXPECT_FALSE(r->has_header("Access-Control-Allow-Origin"));
  }
  httplib::Client client = server.client();
  // A preflight OPTIONS request is refused even when it carries the token.
  auto preflight = client.Options((std::string("/x?t=") + kToken).c_str());
  ASSERT_TRUE(preflight);
  EXPECT_EQ(preflight->status, 403);
}

TEST(WebServer, OneBrowserSessionAtATime) {
  plat::WebOptions o;
  // Sessions go idle after 300 ms.
  o.sessionIdleMs = 300;
  Server server(o);
  ASSERT_TRUE(server.s) << server.error;
  const std::string path = std::string("/x?t=") + kToken;
  httplib::Client first = server.client();
  auto r1 = first.Get(path.c_str());
  ASSERT_TRUE(r1);
  const std::string cookie = cookieOf(r1);
  ASSERT_NE(cookie.find(plat::kWebSessionCookie), std::string::npos);
  // The session cookie is HttpOnly and SameSite=Strict.
  EXPECT_NE(r1->get_header_value("Set-Cookie").find("HttpOnly; SameSite=Strict"), std::string::npos);

  httplib::Client second = server.client();
  auto busy = second.Get(path.c_str());
  ASSERT_TRUE(busy);
  // A second browser without the cookie gets 409 "already open" while the first session is in use,
  // and the first keeps getting 200.
  EXPECT_EQ(busy->status, 409);
  EXPECT_NE(busy->body.find("already open"), std::string::npos);
  auto again = first.Get(path.c_str(), {{"Cookie", cookie}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);

  // After 400 ms of idleness, longer than the 300 ms limit, a newcomer takes the session and the
  // old cookie starts getting 409.
  plat::sleepMs(400);  // the first browser went away without an event stream open
  auto taken = second.Get(path.c_str());
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->status, 200);
  auto old = first.Get(path.c_str(), {{"Cookie", cookie}});
  ASSERT_TRUE(old);
  EXPECT_EQ(old->status, 409);
}

TEST(WebServer, BodiesAboveTheLimitAreRefused) {
  Server server;
  ASSERT_TRUE(server.s) << server.error;
  httplib::Client client = server.client();
  const std::string path = std::string("/up?t=") + kToken;
  auto fits = client.Post(path.c_str(), std::string(100, 'x'), "application/octet-stream");
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->status, 200);
  // Exactly 100 bytes fit the limit set by Server; the reply shows the handler got the path
  // without its query.
  EXPECT_EQ(fits->body, "POST /up 100");
  auto cookie = cookieOf(fits);
  auto large = client.Post(path.c_str(), {{"Cookie", cookie}}, std::string(101, 'x'), "application/octet-stream");
  ASSERT_TRUE(large);
  // One byte over the 100-byte limit gives 413.
  EXPECT_EQ(large->status, 413);
}

// Reads the event stream until `until` shows up in it (or 5 s pass).
std::string readStream(const Server& server, httplib::Headers headers, const std::string& query, const std::string& until) {
  httplib::Client client = server.client();
  client.set_read_timeout(5, 0);
  std::string got;
  client.Get((std::string(plat::kWebEventsPath) + "?t=" + kToken + query).c_str(), headers,
             [&](const char* data, size_t n) {
               got.append(data, n);
               // Returning false stops the receive once `until` has arrived. Otherwise the open
               // event stream would hold the request until the 5 s timeout.
               return got.find(until) == std::string::npos;
             });
  return got;
}

TEST(WebServer, EventsAreNumberedAndReplayedToAStreamThatReconnects) {
  plat::WebOptions o;
  // Only the last 3 events are kept for replay.
  o.keptEvents = 3;
  Server server(o);
  ASSERT_TRUE(server.s) << server.error;
  plat::webPublish(server.s, "state", "{\"a\":1}");
  plat::webPublish(server.s, "progress", "two\nlines");
  EXPECT_EQ(plat::webEventCount(server.s), 2u);

  httplib::Client client = server.client();
  const std::string cookie = cookieOf(client.Get((std::string("/x?t=") + kToken).c_str()));
  // from=1 replays events 1 and 2. A value containing a newline goes out as one data: line per
  // line.
  std::string all = readStream(server, {{"Cookie", cookie}}, "&from=1", "lines");
  EXPECT_NE(all.find("id: 1\nevent: state\ndata: {\"a\":1}\n\n"), std::string::npos) << all;
  EXPECT_NE(all.find("id: 2\nevent: progress\ndata: two\ndata: lines\n\n"), std::string::npos) << all;

  // A browser reconnecting after event 1 gets event 2 again.
  std::string replay = readStream(server, {{"Last-Event-ID", "1"}, {"Cookie", cookie}}, "", "lines");
  EXPECT_EQ(replay.find("id: 1\n"), std::string::npos) << replay;
  EXPECT_NE(replay.find("id: 2\n"), std::string::npos) << replay;

  // One that missed more than is kept is told to reload everything.
  for (int i = 3; i <= 6; ++i) plat::webPublish(server.s, "control", std::to_string(i));
  std::string reset = readStream(server, {{"Last-Event-ID", "1"}, {"Cookie", cookie}}, "", "data: 6");
  EXPECT_NE(reset.find("event: reset\n"), std::string::npos) << reset;
  EXPECT_EQ(reset.find("id: 3\n"), std::string::npos) << reset;
  EXPECT_NE(reset.find("id: 4\n"), std::string::npos) << reset;

  // Events published while a stream is open arrive on it.
  std::thread later([&] {
    plat::sleepMs(100);
    plat::webPublish(server.s, "state", "late");
  });
  std::string live = readStream(server, {{"Cookie", cookie}}, "", "late");
  later.join();
  // Numbering carries on across streams: the late event is 7.
  EXPECT_NE(live.find("id: 7\nevent: state\ndata: late\n"), std::string::npos) << live;
}

TEST(WebServer, BusyPortIsReported) {
  Server first;
  ASSERT_TRUE(first.s);
  plat::WebOptions o;
  o.port = plat::webPort(first.s);
  std::string error;
  // Listening on a port the first server already holds fails: the result is null and the error
  // says "cannot listen". webStop is then called with that null.
  plat::WebServer* second = plat::webStart(o, &error);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(error.find("cannot listen"), std::string::npos);
  plat::webStop(second);
}

TEST(WebServer, RandomTokensDiffer) {
  const std::string a = plat::webRandomToken(), b = plat::webRandomToken();
  // A token is 32 lowercase hex characters, and two calls give different tokens.
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

}  // namespace
