// HttpGet against a loopback server of the test: answers, refusals, sizes and time-outs, and the
// event loop that keeps running while a request waits.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>

#include "platform/net/http_get.h"
#include "tests/platform/net/http_server.h"

namespace {

using httptest::Ok;
using httptest::Response;
using httptest::Server;

class Http : public ::testing::Test {
 protected:
  // Qt's event loops and timers need an application object. It is made only if there is none and
  // then stays for the rest of the process; argc and argv are static because Qt refers to them for
  // as long as it lives.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char arg0[] = "http-test";
    static char* argv[] = {arg0, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }
  static std::string Url(const Server& s, const std::string& path = "/http/ip_return.php?id=a&nic=b") {
    return "http://127.0.0.1:" + std::to_string(s.port()) + path;
  }
};

long long Millis(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

TEST_F(Http, AnswerAndTheRequestAsSent) {
  Server server([](const std::string&) { return Response{Ok("192.0.2.7:x:1:2:3:4:\r\n")}; });
  // The id goes through HttpQueryValue first, since a raw & in it would end the value and start
  // another parameter.
  HttpGetReply r = HttpGet(Url(server, "/http/ip_return.php?id=" + HttpQueryValue("cam 7&x") + "&nic=eth0"), {});
  EXPECT_EQ(r.result, HttpGetResult::Ok);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "192.0.2.7:x:1:2:3:4:\r\n");
  ASSERT_EQ(server.Requests().size(), 1u);
  const std::string head = server.Requests()[0];
  // rfind with position 0 can match only at the very start, so this tests that the head begins
  // with the request line.
  EXPECT_EQ(head.rfind("GET /http/ip_return.php?id=cam%207%26x&nic=eth0 HTTP/1.1\r\n", 0), 0u) << head;
  EXPECT_NE(head.find("Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"), std::string::npos) << head;
}

TEST_F(Http, AnswersTable) {
  // Longer than the limit of 4096. It is sent once through Ok and once without a Content-Length,
  // where the excess shows only as the bytes arrive.
  const std::string big(5000, '7');
  struct Row {
    const char* name;
    Response response;
    HttpGetResult result;
    // Null where only the size of the body is checked, as in the row that fills the limit exactly.
    const char* body;
  };
  const Row rows[] = {
      {"empty body", {Ok("")}, HttpGetResult::Ok, ""},
      {"exactly the limit", {Ok(std::string(4096, 'a'))}, HttpGetResult::Ok, nullptr},
      {"a slow answer inside the time-out", {Ok("late:"), 400}, HttpGetResult::Ok, "late:"},
      {"not found", {Ok("no such page", "404 Not Found")}, HttpGetResult::Failed, ""},
      {"server error", {Ok("x:y:1:2:3:4:", "500 Internal Server Error")}, HttpGetResult::Failed, ""},
      {"garbage instead of HTTP", {"\x01\x02garbage\xff\xfe\r\n\r\n"}, HttpGetResult::Failed, ""},
      {"closed without a byte", {""}, HttpGetResult::Failed, ""},
      {"announced too long", {Ok(big)}, HttpGetResult::TooLarge, ""},
      {"too long without a length",
       {"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + big}, HttpGetResult::TooLarge, ""},
      {"length announced, body cut short",
       {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nshort"}, HttpGetResult::Failed, ""},
  };
  for (const Row& r : rows) {
    // A new server for each row, so that no answer or connection of one row carries over to the
    // next.
    Server server([&](const std::string&) { return r.response; });
    HttpGetReply reply = HttpGet(Url(server), {2000, 4096});
    EXPECT_EQ(int(reply.result), int(r.result)) << r.name;
    if (r.body) {
      EXPECT_EQ(reply.body, r.body) << r.name;
    } else if (reply.result == HttpGetResult::Ok) {
      EXPECT_EQ(reply.body.size(), 4096u) << r.name;
    }
  }
}

TEST_F(Http, ASilentServerEndsWithTheTimeOutWhileTheLoopRuns) {
  Server server([](const std::string&) { return Response{"", 0, true}; });
  // A timer of the caller's thread keeps firing during the wait: paints and timers go on.
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start(50);
  auto start = std::chrono::steady_clock::now();
  HttpGetReply r = HttpGet(Url(server), {1000, 4096});
  const long long took = Millis(start);
  EXPECT_EQ(r.result, HttpGetResult::TimedOut);
  EXPECT_GE(took, 950);
  EXPECT_LT(took, 2500);
  // A 50 ms timer fires about 20 times in the 1000 ms of the time-out; half of that is enough to
  // show the loop ran, even on a busy machine.
  EXPECT_GE(ticks, 10) << "the event loop stood still during the request";
}

// The caller's own wait: it runs the loop until the answer is in, or gives up and the request ends.
class LoopWait : public HttpGetWait {
 public:
  explicit LoopWait(int giveUpMs) : giveUpMs_(giveUpMs) {}
  bool Run() override {
    // Finish may come before Run. Its quit has no effect on a loop that is not running yet, so
    // without this flag Run would sit in exec until the give-up time.
    if (finished_) return true;
    bool gaveUp = false;
    QTimer::singleShot(giveUpMs_, &loop_, [&] {
      gaveUp = true;
      loop_.quit();
    });
    loop_.exec();
    // False means the caller gave up; HttpGet is then expected to end the request with Cancelled.
    return !gaveUp;
  }
  void Finish() override {
    finished_ = true;
    loop_.quit();
  }

 private:
  int giveUpMs_;
  bool finished_ = false;
  QEventLoop loop_;
};

TEST_F(Http, TheCallersWaitGetsTheAnswerOrGivesUp) {
  Server answering([](const std::string&) { return Response{Ok("late:"), 300}; });
  LoopWait patient(3000);
  HttpGetLimits limits{2000, 4096};
  // limits holds just a pointer, so the wait object has to outlive the request that uses it.
  limits.wait = &patient;
  HttpGetReply r = HttpGet(Url(answering), limits);
  EXPECT_EQ(r.result, HttpGetResult::Ok);
  EXPECT_EQ(r.body, "late:");

  Server silent([](const std::string&) { return Response{"", 0, true}; });
  // Gives up after 300 ms, well before the 2000 ms time-out still set in limits, so the result
  // must be Cancelled and not TimedOut.
  LoopWait hasty(300);
  limits.wait = &hasty;
  auto start = std::chrono::steady_clock::now();
  r = HttpGet(Url(silent), limits);
  EXPECT_EQ(r.result, HttpGetResult::Cancelled);
  EXPECT_LT(Millis(start), 1000) << "giving up did not end the request";
}

TEST_F(Http, NothingListeningFailsAtOnce) {
  auto start = std::chrono::steady_clock::now();
  HttpGetReply r = HttpGet("http://127.0.0.1:" + std::to_string(loopback::RefusedPort()) + "/x", {5000, 4096});
  EXPECT_EQ(r.result, HttpGetResult::Failed);
  // Far below the 5000 ms time-out, so the refused connection itself must have ended the request.
  EXPECT_LT(Millis(start), 2000);
}

TEST_F(Http, OnlyPlainHttpUrls) {
  // Covers text that is no URL, schemes other than http, and an http URL without a host. The
  // result has to be Failed, not TimedOut.
  for (const char* url : {"", "not a url", "https://127.0.0.1/x", "file:///etc/passwd", "ftp://127.0.0.1/x", "http:///x"})
    EXPECT_EQ(HttpGet(url, {500, 4096}).result, HttpGetResult::Failed) << url;
}

// A redirect is followed only over http to the request's own host and port, and only a few times.
TEST_F(Http, RedirectsStayOnTheRequestsOwnHostAndPort) {
  // Answers with Ok, so a redirect wrongly followed to it would show both in the result and in its
  // list of requests.
  Server elsewhere([](const std::string&) { return Response{Ok("elsewhere:x:1:2:3:4:")}; });
  const std::string other = std::to_string(elsewhere.port());
  auto moved = [](const std::string& to) {
    return Response{"HTTP/1.1 302 Found\r\nLocation: " + to + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"};
  };
  struct Row {
    const char* name;
    // Where /first sends the client; "%" stands for the server's own port, "#" for a count.
    std::string location;
    HttpGetResult result;
    size_t requests;  // that reach the server itself
  };
  // localhost has to fail although it reaches the same machine: the host must match as written in
  // the request, not by its address.
  const Row rows[] = {
      {"a path of its own", "/second", HttpGetResult::Ok, 2},
      {"the same host and port, written out", "http://127.0.0.1:%/second", HttpGetResult::Ok, 2},
      {"another port", "http://127.0.0.1:" + other + "/x", HttpGetResult::Failed, 1},
      {"another host name for the same machine", "http://localhost:%/second", HttpGetResult::Failed, 1},
      {"https", "https://127.0.0.1:%/second", HttpGetResult::Failed, 1},
      {"another scheme", "ftp://127.0.0.1:%/second", HttpGetResult::Failed, 1},
      {"without end", "/first#", HttpGetResult::Failed, 4},
  };
  for (const Row& r : rows) {
    // Written here after the server's thread started; the thread reads it.
    std::atomic<int> port{0};
    int served = 0;
    Server server([&](const std::string& head) {
      // The blank after the path makes this match /second alone; other paths, such as /first and
      // /first1, get the redirect.
      if (head.rfind("GET /second ", 0) == 0) return Response{Ok("here:x:1:2:3:4:")};
      std::string to = r.location;
      if (size_t at = to.find('%'); at != std::string::npos) to.replace(at, 1, std::to_string(port.load()));
      // Each answer names a new path, /first1, then /first2 and so on, so spotting a repeated URL
      // would not end the chain; only a limit on the number of redirects does.
      if (size_t at = to.find('#'); at != std::string::npos) to.replace(at, 1, std::to_string(++served));
      return moved(to);
    });
    // The port is known only once the server exists. The first request is sent by HttpGet below,
    // so the handler does not put the initial 0 into a location.
    port = server.port();
    HttpGetReply reply = HttpGet(Url(server, "/first"), {2000, 4096});
    EXPECT_EQ(int(reply.result), int(r.result)) << r.name;
    if (r.result == HttpGetResult::Ok) {
      EXPECT_EQ(reply.body, "here:x:1:2:3:4:") << r.name;
    }
    // Counts the first request too: the endless row's 4 are that one and three followed redirects,
    // after which the next is refused. A forbidden target leaves it at 1.
    EXPECT_EQ(server.Requests().size(), r.requests) << r.name;
  }
  EXPECT_TRUE(elsewhere.Requests().empty()) << "a redirect went to another port";
}

TEST_F(Http, QueryValuesKeepOnlyUnreservedBytes) {
  EXPECT_EQ(HttpQueryValue("AZaz09-._~"), "AZaz09-._~");
  // The percent sign is itself escaped, as %25, and a plus becomes %2B, because servers commonly
  // read a bare plus in a query as a blank.
  EXPECT_EQ(HttpQueryValue("a b&c=d#e?f/g%h+i"), "a%20b%26c%3Dd%23e%3Ff%2Fg%25h%2Bi");
  // The explicit length of 4 keeps the leading zero byte, at which a plain C string would end.
  // Bytes from 0x80 up are escaped one by one, with capital hex digits.
  EXPECT_EQ(HttpQueryValue(std::string("\0\x7f\x80\xff", 4)), "%00%7F%80%FF");
  EXPECT_EQ(HttpQueryValue(""), "");
}

}  // namespace
