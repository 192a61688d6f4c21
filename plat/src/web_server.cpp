// The browser interface's HTTP server. Every request passes the same gate: the Host header must
// name the loopback address (no DNS rebinding), a cross-origin request is refused, the token
// must match, and only the browser session that holds the session cookie is served.
#include "plat/web_server.h"

#include <sys/random.h>
#include <sys/socket.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace plat {
namespace {

// How long each content-provider call waits for a new event before it checks the heartbeat.
constexpr int kStreamWaitMs = 250;
// A stream that has sent nothing for this long gets a comment line.
constexpr int kHeartbeatMs = 5000;
// The pool size bounds how many streams and ordinary requests run at the same time.
constexpr size_t kServerThreads = 8;  // event streams hold one each

// An event kept for streams that join or catch up late; its text is formatted once, by eventBlock,
// when it is published.
struct Event {
  uint64_t id;
  std::string text;  // the whole "id/event/data" block
};

// The one browser session served at a time. streams counts its open event streams, and lastSeen is
// its last admitted request or stream close; both drive the takeover rule in admitSession.
struct Session {
  std::string id;
  int streams = 0;
  std::chrono::steady_clock::time_point lastSeen{};
};

// Sent with status 409 to a second browser while the session holder is active.
const char* const kBusyPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Stevanox</title></head><body>"
    "<h1>Stevanox is already open</h1><p>Another browser window drives Stevanox at the moment. "
    "Close it, or wait a few seconds after closing it, then reload this page.</p></body></html>";

std::string lowerCase(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// For strings of equal length every byte is examined whatever the position of the first
// difference; strings of different lengths return at once.
bool sameSecret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Returns the value of the first "name=value" pair in a Cookie header, or an empty string.
// Example: "a=1; svx=ab" with name "svx" gives "ab", but a cookie named "svxx" does not match,
// since the character after the name must be '='.
std::string cookieValue(const std::string& header, const std::string& name) {
  size_t at = 0;
  while (at < header.size()) {
    size_t end = header.find(';', at);
    if (end == std::string::npos) end = header.size();
    std::string part = header.substr(at, end - at);
    size_t first = part.find_first_not_of(' ');
    if (first != std::string::npos) part = part.substr(first);
    if (part.size() > name.size() && part.compare(0, name.size(), name) == 0 && part[name.size()] == '=')
      return part.substr(name.size() + 1);
    at = end + 1;
  }
  return {};
}

// Each data line of an event gets its own "data:" field.
std::string eventBlock(uint64_t id, const std::string& event, const std::string& data) {
  // Example: id 3, event "x" and data "a\nb" give "id: 3\nevent: x\ndata: a\ndata: b\n\n". Empty
  // data still gives one empty data line, and the blank line ends the event.
  std::string out = "id: " + std::to_string(id) + "\nevent: " + event + "\n";
  size_t at = 0;
  while (true) {
    size_t nl = data.find('\n', at);
    out += "data: " + data.substr(at, nl == std::string::npos ? std::string::npos : nl - at) + "\n";
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return out + "\n";
}

}  // namespace

// Shared by the listener thread, the pool's handler threads and the callers of webPublish and
// webStop. Handlers reach it through a raw pointer that stays valid until webStop deletes it.
struct WebServer {
  WebOptions options;
  httplib::Server http;
  std::thread listener;
  uint16_t port = 0;
  // Set under mutex in webStop so that a stream waiting on published cannot miss it.
  std::atomic<bool> stopping{false};
  // Lets webStart stop waiting when the listening loop ends before it ever reports running.
  std::atomic<bool> listening{true};  // false once the listening loop has returned

  std::mutex mutex;  // guards everything below
  std::condition_variable published;
  std::deque<Event> events;
  // Ids start at 1 and only grow; firstEventOf treats 0 as "start with the next event".
  uint64_t nextEvent = 1;
  // An empty id means no session has been admitted yet.
  Session session;
};

namespace {

// The Host header must match exactly, port included. "localhost:8080" passes on port 8080, but a
// bare "localhost" or any other name fails, so a page reached through another host name is
// refused.
bool loopbackHost(const WebServer& s, const std::string& host) {
  const std::string port = ":" + std::to_string(s.port);
  return host == "127.0.0.1" + port || host == "localhost" + port;
}

// A request from another origin carries an Origin or a Sec-Fetch-Site that says so.
bool sameOrigin(const WebServer& s, const httplib::Request& r) {
  // Absent headers pass, so a client that sends neither is judged by the token alone. An Origin
  // that is present must be the loopback origin on our port.
  if (r.has_header("Origin")) {
    const std::string origin = r.get_header_value("Origin");
    const std::string port = ":" + std::to_string(s.port);
    if (origin != "http://127.0.0.1" + port && origin != "http://localhost" + port) return false;
  }
  if (r.has_header("Sec-Fetch-Site")) {
    const std::string site = r.get_header_value("Sec-Fetch-Site");
    // "none" is what a browser sends for an address the user typed or opened.
    if (site != "same-origin" && site != "none") return false;
  }
  return true;
}

// The header wins over the t query parameter. With neither, an empty string is compared, which
// cannot match the non-empty token that webStart ensures.
std::string tokenOf(const httplib::Request& r) {
  if (r.has_header("X-Svx-Token")) return r.get_header_value("X-Svx-Token");
  return r.has_param("t") ? r.get_param_value("t") : std::string();
}

void refuse(httplib::Response& res, int status, const char* text) {
  res.status = status;
  res.set_content(text, "text/plain; charset=utf-8");
}

// The session rule: the cookie holder is served; a new browser takes over only when the
// holder has no event stream and has not been seen for a while.
bool admitSession(WebServer& s, const httplib::Request& r, httplib::Response& res) {
  const std::string cookie = cookieValue(r.get_header_value("Cookie"), kWebSessionCookie);
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The holder is recognised by its cookie, and its lastSeen is refreshed. The non-empty check
  // keeps a request without a cookie from matching before any session exists.
  if (!s.session.id.empty() && sameSecret(cookie, s.session.id)) {
    s.session.lastSeen = now;
    return true;
  }
  // A newcomer takes over only when no session exists, or when the holder has no open stream and
  // its last request or stream close is older than sessionIdleMs.
  const bool idle = s.session.id.empty() ||
                    (s.session.streams == 0 &&
                     now - s.session.lastSeen > std::chrono::milliseconds(s.options.sessionIdleMs));
  if (!idle) {
    res.status = 409;
    res.set_content(kBusyPage, "text/html; charset=utf-8");
    return false;
  }
  // The takeover replaces the old session, stream count included, so the old browser's cookie no
  // longer matches and it gets the busy page from then on.
  s.session = Session{webRandomToken(), 0, now};
  // SameSite=Strict keeps the browser from sending the cookie on requests started by other sites,
  // and HttpOnly hides it from page scripts.
  res.set_header("Set-Cookie", std::string(kWebSessionCookie) + "=" + s.session.id +
                                   "; Path=/; HttpOnly; SameSite=Strict");
  return true;
}

// Runs before routing for every request. Unhandled lets the routes run, and Handled ends the
// request with the refusal or busy page already set. Checks run as host, then origin and method,
// then token, then session, so a session is granted only after the token has matched.
httplib::Server::HandlerResponse gate(WebServer& s, const httplib::Request& r, httplib::Response& res) {
  // These headers are set first so that refusals carry them too.
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Cache-Control", "no-store");
  res.set_header("Referrer-Policy", "no-referrer");
  if (!loopbackHost(s, r.get_header_value("Host"))) refuse(res, 403, "Forbidden: host\n");
  else if (!sameOrigin(s, r) || (r.method != "GET" && r.method != "POST")) refuse(res, 403, "Forbidden: origin\n");
  else if (!sameSecret(tokenOf(r), s.options.token)) refuse(res, 403, "Forbidden: token\n");
  else if (admitSession(s, r, res)) return httplib::Server::HandlerResponse::Unhandled;
  return httplib::Server::HandlerResponse::Handled;
}

// Header names are lowered so that the handler can look them up without regard to case.
WebRequest requestOf(const httplib::Request& r) {
  WebRequest w;
  w.method = r.method;
  w.path = r.path;
  for (const auto& [k, v] : r.params) w.query[k] = v;
  for (const auto& [k, v] : r.headers) w.headers[lowerCase(k)] = v;
  w.body = r.body;
  return w;
}

void serve(WebServer& s, const httplib::Request& r, httplib::Response& res) {
  // Without a handler, every GET and POST that passed the gate gets 404.
  WebReply reply = s.options.handler ? s.options.handler(requestOf(r)) : WebReply{404, "text/plain", "Not found\n"};
  res.status = reply.status;
  res.set_content(reply.body, reply.type.c_str());
}

// The first event a stream sends: the one after Last-Event-ID, or "from" as the page asks.
uint64_t firstEventOf(const httplib::Request& r, uint64_t next) {
  std::string from = r.has_header("Last-Event-ID") ? r.get_header_value("Last-Event-ID") : "";
  // Last-Event-ID, sent by a reconnecting browser, names the last event it received, so the stream
  // resumes one after it: 41 gives 42. The from parameter counts only when that header is absent.
  uint64_t first = from.empty() ? 0 : std::strtoull(from.c_str(), nullptr, 10) + 1;
  if (from.empty() && r.has_param("from")) first = std::strtoull(r.get_param_value("from").c_str(), nullptr, 10);
  // 0, or an id beyond the next one to be published, means only new events are sent. An id older
  // than the oldest kept event is handled by the reset in streamEvents.
  return first == 0 || first > next ? next : first;
}

// Counts the stream against the session and remembers which session opened it. It then gives
// httplib a provider that is called repeatedly on one pool thread until it returns false.
void streamEvents(WebServer& s, const httplib::Request& r, httplib::Response& res) {
  uint64_t next;
  std::string sessionId;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    next = firstEventOf(r, s.nextEvent);
    ++s.session.streams;
    sessionId = s.session.id;
  }
  // The position and last write time live in shared pointers because the provider is a copied
  // lambda called many times and must keep its progress between calls.
  auto lastWrite = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
  auto position = std::make_shared<uint64_t>(next);
  // Asks a buffering proxy to pass events through at once.
  res.set_header("X-Accel-Buffering", "no");
  res.set_chunked_content_provider(
      "text/event-stream",
      [&s, position, lastWrite](size_t, httplib::DataSink& sink) {
        std::string out;
        {
          std::unique_lock<std::mutex> lock(s.mutex);
          // Wakes on a publish or on stop, or after kStreamWaitMs at the latest, so the heartbeat
          // check below runs even when nothing is published.
          s.published.wait_for(lock, std::chrono::milliseconds(kStreamWaitMs),
                               [&] { return s.stopping || s.nextEvent > *position; });
          // Returning false ends the stream and frees its pool thread for webStop.
          if (s.stopping) return false;
          // Events older than position were dropped by webPublish before this stream sent them.
          // Example: with position 2 and oldest kept id 3, a reset is sent, then events 3 onwards.
          if (!s.events.empty() && *position < s.events.front().id) {
            out = eventBlock(0, "reset", "");  // the page missed events: it reloads the whole state
            *position = s.events.front().id;
          }
          // Every kept event from position on is sent. position then moves to nextEvent, which
          // stays correct even when the deque is empty.
          for (const Event& e : s.events)
            if (e.id >= *position) out += e.text;
          *position = s.nextEvent;
        }
        const auto now = std::chrono::steady_clock::now();
        // With nothing to send, the provider returns without writing until kHeartbeatMs has passed
        // since the last write.
        if (out.empty() && now - *lastWrite < std::chrono::milliseconds(kHeartbeatMs)) return true;
        if (out.empty()) out = ":\n\n";  // a comment keeps the stream alive and finds a closed one
        *lastWrite = now;
        // A failed write, as when the browser has gone, returns false and ends the stream.
        return sink.write(out.data(), out.size());
      },
      [&s, sessionId](bool) {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.session.id == sessionId && s.session.streams > 0) {
          --s.session.streams;
          s.session.lastSeen = std::chrono::steady_clock::now();
        }
      });
}

}  // namespace

// 16 bytes from getrandom, written as 32 lowercase hex digits. The loop retries until every byte
// has arrived, including after a short or failed call.
std::string webRandomToken() {
  unsigned char bytes[16] = {};
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += size_t(n);
  }
  std::string hex;
  char two[3];
  for (unsigned char b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

// Returns a running server that the caller must pass to webStop, or nullptr with error set; on
// failure the unique_ptr frees the half-built server.
WebServer* webStart(const WebOptions& options, std::string* error) {
  auto s = std::make_unique<WebServer>();
  s->options = options;
  if (s->options.token.empty()) s->options.token = webRandomToken();
  // Handlers capture this raw pointer, and the object stays alive until webStop deletes it after
  // the listener has stopped.
  WebServer* raw = s.get();
  // Each open event stream occupies one pool thread for as long as it lasts.
  s->http.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  s->http.set_payload_max_length(options.maxBody);
  // The library's default shares the port (SO_REUSEPORT), which would let another program bind
  // it beside us and receive our requests with their token; a port in use must be an error.
  s->http.set_socket_options([](int sock) {
    int yes = 1;
    // SO_REUSEADDR still lets a restarted server bind while closed connections linger in
    // TIME_WAIT.
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  s->http.set_pre_routing_handler([raw](const httplib::Request& r, httplib::Response& res) { return gate(*raw, r, res); });
  // The events route is registered before the catch-all GET route, so it handles its own path.
  s->http.Get(kWebEventsPath, [raw](const httplib::Request& r, httplib::Response& res) { streamEvents(*raw, r, res); });
  s->http.Get(".*", [raw](const httplib::Request& r, httplib::Response& res) { serve(*raw, r, res); });
  s->http.Post(".*", [raw](const httplib::Request& r, httplib::Response& res) { serve(*raw, r, res); });
  // Fills in a readable body for 413, which the library answers when a body exceeds maxBody.
  s->http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.status == 413 && res.body.empty()) res.set_content("The file is too large.\n", "text/plain; charset=utf-8");
  });
  // Port 0 lets the library pick a free loopback port, which is recorded in s->port; a fixed port
  // is recorded after its bind succeeds.
  const bool bound = options.port ? s->http.bind_to_port("127.0.0.1", options.port)
                                  : (s->port = uint16_t(s->http.bind_to_any_port("127.0.0.1")), s->port > 0);
  if (!bound) {
    if (error) *error = "cannot listen on 127.0.0.1 port " + std::to_string(options.port);
    return nullptr;
  }
  if (options.port) s->port = options.port;
  // The loop runs on its own thread, and listening goes false when listen_after_bind returns for
  // any reason.
  s->listener = std::thread([raw] {
    raw->http.listen_after_bind();
    raw->listening = false;
  });
  // A stop that came before the loop runs would be lost and the loop would never end.
  while (!s->http.is_running() && s->listening) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Ownership passes to the caller here.
  return s.release();
}

// stopping is set under mutex and every waiter is woken, so each stream ends at its next provider
// call. The loop is then stopped and its thread joined before the object is freed, since handlers
// still hold raw pointers to it.
void webStop(WebServer* s) {
  if (!s) return;
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    s->stopping = true;
  }
  s->published.notify_all();
  s->http.stop();
  if (s->listener.joinable()) s->listener.join();
  delete s;
}

uint16_t webPort(const WebServer* s) { return s ? s->port : 0; }

const std::string& webToken(const WebServer* s) {
  static const std::string none;
  // A null server gives a reference to a static empty string.
  return s ? s->options.token : none;
}

std::string webAddress(const WebServer* s) {
  // The token travels in the query so that the first page load passes the gate's token check.
  return "http://127.0.0.1:" + std::to_string(webPort(s)) + "/?t=" + webToken(s);
}

// Ids are assigned under mutex, so streams see events in id order. At most keptEvents are kept:
// with 3 kept, after ids 1 to 5 the deque holds 3, 4 and 5.
void webPublish(WebServer* s, const std::string& event, const std::string& data) {
  if (!s) return;
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    const uint64_t id = s->nextEvent++;
    s->events.push_back(Event{id, eventBlock(id, event, data)});
    while (s->events.size() > s->options.keptEvents) s->events.pop_front();
  }
  // The notification comes after the mutex is released and wakes every waiting stream.
  s->published.notify_all();
}

// Returns the number of events published so far, dropped ones included, since ids start at 1. The
// const_cast is needed only to lock the mutex.
uint64_t webEventCount(const WebServer* s) {
  if (!s) return 0;
  std::lock_guard<std::mutex> lock(const_cast<WebServer*>(s)->mutex);
  return s->nextEvent - 1;
}

}  // namespace plat
