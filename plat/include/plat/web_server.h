// A small HTTP server for the browser interface: loopback only, one browser session at a time,
// a random token on every request, and an event stream (server-sent events) pushed to the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace plat {

struct WebRequest {
  std::string method;  // "GET" or "POST"
  std::string path;    // without the query
  std::map<std::string, std::string> query;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct WebReply {
  int status = 200;
  std::string type = "text/plain; charset=utf-8";
  std::string body;
};

using WebHandler = std::function<WebReply(const WebRequest&)>;

struct WebOptions {
  uint16_t port = 0;                     // 0: any free port
  size_t maxBody = 16u << 20;            // larger request bodies get 413
  uint32_t sessionIdleMs = 5000;         // a session without its event stream this long may be taken over
  size_t keptEvents = 4096;              // events kept for a reconnecting stream
  std::string token;                     // empty: a random one
  WebHandler handler;                    // every request that passed the checks, but the event stream
};

struct WebServer;

// Starts listening on 127.0.0.1 on its own threads. Null with a reason when the port can't be had.
WebServer* webStart(const WebOptions& options, std::string* error);
// Stops listening, ends open event streams and frees the server.
void webStop(WebServer* server);
uint16_t webPort(const WebServer* server);
const std::string& webToken(const WebServer* server);
// The address a person opens: http://127.0.0.1:<port>/?t=<token>
std::string webAddress(const WebServer* server);
// Pushes an event to the page; events are numbered, so a stream that reconnects gets what it missed.
void webPublish(WebServer* server, const std::string& event, const std::string& data);
// Events published so far.
uint64_t webEventCount(const WebServer* server);

// Request path of the event stream and the name of the cookie that marks the session.
constexpr const char* kWebEventsPath = "/api/events";
constexpr const char* kWebSessionCookie = "svx_session";

// 32 hexadecimal digits from the system's random source.
std::string webRandomToken();

}  // namespace plat
