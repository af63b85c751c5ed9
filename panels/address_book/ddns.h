// The dynamic-DNS lookup of a site. The site's address holds id "." domain "/" nic; the web server
// "www." domain answers "/http/ip_return.php?id=<id>&nic=<nic>" with colon-separated fields:
// address, (unused), video port, control port, voice-send port, voice-receive port, each ended
// by ":". The answer is outside input: it is used only when its address is a host name or dotted
// address, its control and video ports lie in 1-65535 and its voice ports in 0-65535 (0, or a
// field missing: the site has no voice that way).
#pragma once

#include <string>
#include <string_view>

#include "platform/net/http_get.h"

class CWnd;

struct DdnsSite {
  std::string id;
  std::string domain;
  std::string nic;
};

// id: before the first "."; domain: between it and the first "/"; nic: after that "/". Both
// separators must be there at a position above 0, the "/" after the "."; the domain must be a
// plain host name (letters, digits, "-" and "."), so that it cannot change the request's host.
bool SplitDdnsAddress(std::string_view address, DdnsSite* site);
std::string DdnsRequestUrl(const DdnsSite& site);

// The answer as the lookup assembles it: each line of the body followed by "\r\n".
std::string DdnsAnswerText(std::string_view body);

struct DdnsAnswer {
  std::string address;  // field 1
  long videoPort = 0;      // field 3
  long controlPort = 0;    // field 4
  long voiceSendPort = 0;  // field 5 ("VCSendPort%d")
  long voiceRecvPort = 0;  // field 6 ("VCRecvPort%d")
};
// Fields as the answer gives them: a field not ended by ":" reads as empty; numbers by their
// leading decimal digits (after blanks and a sign), anything else 0.
DdnsAnswer ParseDdnsAnswer(std::string_view text);
// Whether the answer may be connected to: an address of at most 99 characters that is a host name
// or dotted address, control and video ports from 1 to 65535, voice ports from 0 to 65535.
bool DdnsAnswerUsable(const DdnsAnswer& answer);

// The failure box of the sites whose address could not be looked up.
constexpr char kDdnsLookupFailedMessage[] = "Fail to look up the dynamic DNS site";

constexpr int kDdnsTimeoutMs = 5000;
constexpr size_t kDdnsMaxAnswerBytes = 4096;

enum class DdnsLookup {
  Found,      // *answer holds a usable answer
  Failed,     // no answer in time, an error, an empty, oversized or unusable answer
  Cancelled,  // the operator ended the lookup
};
// Sends the request and reads a usable answer into *answer. With an owner window, a lookup that
// takes longer than a second shows a box of the owner's naming the site, with a Cancel that ends
// it; without one, user input waits until the lookup is over.
DdnsLookup LookupDdnsSite(const DdnsSite& site, DdnsAnswer* answer, CWnd* owner = nullptr,
                          const char* siteName = nullptr);

// Where the request goes: the platform's HttpGet unless a test points it elsewhere (null restores it).
using DdnsTransport = HttpGetReply (*)(const std::string& url, const HttpGetLimits& limits);
void SetDdnsTransport(DdnsTransport transport);
