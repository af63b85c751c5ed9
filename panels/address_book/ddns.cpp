/*
 * Turns a site's address into an HTTP request and reads a host and ports out of the reply.
 * LookupDdnsSite runs the chain: request URL, transport, line clean-up, field parsing, range
 * check; the caller's answer is written only when the check passes. The domain goes into the URL
 * unescaped, so a site has to pass SplitDdnsAddress first.
 */
#include "panels/address_book/ddns.h"

#include <cctype>
#include <climits>

#include "common/globals.h"
#include "platform/ui/wait_box.h"

namespace {

DdnsTransport g_transport = nullptr;

// The cast matters where char is signed: a byte above 127 would reach isalnum as a negative value,
// which is undefined.
bool HostChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.'; }

bool PlainHostName(std::string_view s) {
  if (s.empty() || s.size() > 253 || s.front() == '.' || s.back() == '.' || s.front() == '-') return false;
  for (char c : s)
    if (!HostChar(c)) return false;
  return s.find("..") == std::string_view::npos;
}

// The field ended by the k-th ":" (k from 1); empty when there is no such ":".
std::string_view Field(std::string_view text, int k) {
  size_t start = 0;
  // With "a:b:c", k = 2 steps past the first colon and returns "b"; k = 3 returns empty, as no
  // colon ends "c".
  for (int i = 1; i < k; ++i) {
    size_t colon = text.find(':', start);
    if (colon == std::string_view::npos) return {};
    start = colon + 1;
  }
  size_t end = text.find(':', start);
  if (end == std::string_view::npos) return {};
  return text.substr(start, end - start);
}

// atoi's reading without its overflow: blanks, a sign, leading digits.
long Number(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long v = 0;
  // Saturates instead of overflowing: up to the limit v * 10 + 9 still fits, and once v is
  // LONG_MAX further digits leave it there, so a huge port fails the range check rather than
  // wrapping into it.
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i)
    v = v > (LONG_MAX - 9) / 10 ? LONG_MAX : v * 10 + (s[i] - '0');
  return negative ? -v : v;
}

}  // namespace

bool SplitDdnsAddress(std::string_view address, DdnsSite* site) {
  const size_t dot = address.find('.');
  const size_t slash = address.find('/');
  // "abc.example.net/n1" splits into "abc", "example.net" and "n1". The first dot ends the id, so
  // an id cannot contain one. On failure *site is left untouched.
  if (dot == std::string_view::npos || slash == std::string_view::npos || dot == 0 || slash == 0 || slash < dot)
    return false;
  std::string_view domain = address.substr(dot + 1, slash - dot - 1);
  if (!PlainHostName(domain)) return false;
  site->id = std::string(address.substr(0, dot));
  site->domain = std::string(domain);
  site->nic = std::string(address.substr(slash + 1));
  return true;
}

std::string DdnsRequestUrl(const DdnsSite& site) {
  return "http://www." + site.domain + "/http/ip_return.php?id=" + HttpQueryValue(site.id) +
         "&nic=" + HttpQueryValue(site.nic);
}

std::string DdnsAnswerText(std::string_view body) {
  std::string out;
  size_t start = 0;
  // "a\nb" and "a\r\nb\n" both become "a\r\nb\r\n": a final line break adds no empty line.
  while (start < body.size()) {
    size_t end = body.find('\n', start);
    std::string_view line = body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.append(line);
    out += "\r\n";
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

DdnsAnswer ParseDdnsAnswer(std::string_view text) {
  DdnsAnswer a;
  a.address = std::string(Field(text, 1));
  a.videoPort = Number(Field(text, 3));
  a.controlPort = Number(Field(text, 4));
  a.voiceSendPort = Number(Field(text, 5));
  a.voiceRecvPort = Number(Field(text, 6));
  return a;
}

bool DdnsAnswerUsable(const DdnsAnswer& a) {
  if (a.address.size() >= 100 || !PlainHostName(a.address)) return false;
  for (long p : {a.videoPort, a.controlPort})
    if (p < 1 || p > 65535) return false;
  // A voice port of 0 is one the answer did not give: that voice connection is never opened.
  for (long p : {a.voiceSendPort, a.voiceRecvPort})
    if (p < 0 || p > 65535) return false;
  return true;
}

DdnsLookup LookupDdnsSite(const DdnsSite& site, DdnsAnswer* answer, CWnd* owner, const char* siteName) {
  HttpGetLimits limits;
  limits.timeoutMs = kDdnsTimeoutMs;
  limits.maxBytes = kDdnsMaxAnswerBytes;
  const std::string text = "Looking up the dynamic DNS site " + std::string(siteName ? siteName : "") + "...";
  CWaitBox box(owner, kFailureCaption, text.c_str());
  struct BoxWait : HttpGetWait {
    explicit BoxWait(CWaitBox& b) : box(b) {}
    bool Run() override { return box.Run(); }
    void Finish() override { box.Finish(); }
    CWaitBox& box;
  } wait(box);
  // limits holds only a pointer, so wait and the box it refers to must outlive the transport call
  // below.
  if (owner) limits.wait = &wait;
  const HttpGetReply reply = (g_transport ? g_transport : HttpGet)(DdnsRequestUrl(site), limits);
  if (reply.result == HttpGetResult::Cancelled) return DdnsLookup::Cancelled;
  if (reply.result != HttpGetResult::Ok || reply.body.empty()) return DdnsLookup::Failed;
  DdnsAnswer a = ParseDdnsAnswer(DdnsAnswerText(reply.body));
  // Also catches a reply that is no answer at all, such as an error page: without colons each
  // field is empty, and the empty address is refused.
  if (!DdnsAnswerUsable(a)) return DdnsLookup::Failed;
  *answer = a;
  return DdnsLookup::Found;
}

void SetDdnsTransport(DdnsTransport transport) { g_transport = transport; }
