// A loopback HTTP server of the test's own, for the dynamic-DNS lookup: it reads each request's
// head and answers as the test says (an answer, nothing for a while, or never), one connection
// at a time. It stops with the object.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/net/loopback.h"

namespace httptest {

struct Response {
  std::string raw;    // bytes sent as they are, then the connection is closed
  int delayMs = 0;    // before sending
  bool hang = false;  // never answer; the connection stays open until the client goes
};

inline std::string Ok(const std::string& body, const std::string& status = "200 OK") {
  return "HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

class Server {
 public:
  explicit Server(std::function<Response(const std::string& head)> answer) : answer_(std::move(answer)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Server() {
    stop_ = true;
    thread_.join();
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int port() const { return listener_.port(); }
  std::vector<std::string> Requests() const {
    std::lock_guard<std::mutex> g(m_);
    return requests_;
  }

 private:
  void Run() {
    while (!stop_) {
      int fd = listener_.Accept(50);
      if (fd < 0) continue;
      std::string head;
      for (int waited = 0; waited < 2000 && head.find("\r\n\r\n") == std::string::npos && !stop_; waited += 50) {
        loopback::Bytes got = loopback::ReadFor(fd, 50);
        head.append(got.begin(), got.end());
      }
      {
        std::lock_guard<std::mutex> g(m_);
        requests_.push_back(head);
      }
      Response r = answer_(head);
      if (r.hang) {
        while (!stop_ && !loopback::PeerClosedWithin(fd, 50)) {
        }
      } else {
        for (int waited = 0; waited < r.delayMs && !stop_; waited += 10) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        loopback::SendAll(fd, loopback::Bytes(r.raw.begin(), r.raw.end()));
        shutdown(fd, SHUT_WR);
        loopback::PeerClosedWithin(fd, 500);
      }
      close(fd);
    }
  }

  loopback::Listener listener_;
  std::function<Response(const std::string&)> answer_;
  std::atomic<bool> stop_{false};
  mutable std::mutex m_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace httptest
