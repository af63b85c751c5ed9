// One HTTP GET over the toolkit's network access, for the address book's dynamic-DNS lookup.
// The caller's thread (the UI thread) waits for it in an event loop: paints, timers and posted
// messages go on. Without a wait of the caller's, user input is held back until the answer is in,
// so the window neither hangs nor lets a click start something else meanwhile; with one, the
// caller decides (and may give up). Every request ends within its time-out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How a caller waits for the answer in its event loop.
class HttpGetWait {
 public:
  // Runs the event loop until Finish; false when the user gave up first.
  virtual bool Run() = 0;
  virtual void Finish() = 0;

 protected:
  ~HttpGetWait() = default;
};

struct HttpGetLimits {
  int timeoutMs = 5000;   // from the request to the last byte
  size_t maxBytes = 4096;  // a longer answer is refused whole, never cut
  // Redirects followed, each only over http to the request's own host and port.
  int maxRedirects = 3;
  HttpGetWait* wait = nullptr;
};

enum class HttpGetResult {
  Ok,         // a 2xx answer, body complete
  Failed,     // no connection, an error status, a malformed URL or answer, a redirect refused
  TimedOut,   // the time-out passed first
  TooLarge,   // the answer is longer than maxBytes
  Cancelled,  // the caller's wait gave up
};

struct HttpGetReply {
  HttpGetResult result = HttpGetResult::Failed;
  int status = 0;  // the HTTP status, 0 when none came
  std::string body;
};

// Needs the program's Qt application object on the calling thread. Only "http" URLs are fetched.
HttpGetReply HttpGet(const std::string& url, const HttpGetLimits& limits);

// A value for a URL query: every byte but the unreserved ones (letters, digits, "-._~") as %XX,
// so that no "&", "#", "=" or space in it can change the request.
std::string HttpQueryValue(std::string_view value);
