// The address book's rules apart from any window: the site check and port texts, the channels a
// group's sites go to, and the dynamic-DNS identifier, request and answer.
#include <gtest/gtest.h>

#include <climits>

#include <set>
#include <string>
#include <vector>

#include "panels/address_book/ddns.h"
#include "panels/address_book/group_connect.h"
#include "panels/address_book/site_check.h"

namespace {

// Each table row starts from this valid entry and changes one thing, so a refusal can only come
// from that change. The four ports all differ (7777, 7778, 7780, 7779), so two of them swapped on
// the way through the record would show up.
SiteEntry Good() {
  SiteEntry e;
  e.name = "Gate";
  e.address = "127.0.0.1";
  e.controlPort = 7777;
  e.videoPort = 7778;
  e.audioTransmitPort = 7780;
  e.audioReceivePort = 7779;
  e.userId = "op";
  e.password = "pw";
  return e;
}

// Every row goes through both SiteEntryAcceptable and StoreSiteEntry, and the two must give the
// same verdict. A rule added to one but not to the other fails here.
TEST(SiteCheck, Table) {
  struct Row {
    const char* name;
    // A plain function pointer, so the lambdas in the rows cannot capture anything; each works on
    // the entry it is handed.
    void (*change)(SiteEntry&);
    bool accepted;
  };
  const Row rows[] = {
      {"a complete static site", [](SiteEntry&) {}, true},
      {"empty name", [](SiteEntry& e) { e.name = ""; }, false},
      {"empty address", [](SiteEntry& e) { e.address = ""; }, false},
      {"empty user id", [](SiteEntry& e) { e.userId = ""; }, false},
      {"empty password, whatever else", [](SiteEntry& e) { e.password = ""; }, false},
      {"empty password with dynamic DNS", [](SiteEntry& e) { e.password = "", e.dynamicDns = TRUE; }, false},
      {"a zero port", [](SiteEntry& e) { e.audioReceivePort = 0; }, false},
      {"all ports zero", [](SiteEntry& e) { e.controlPort = e.videoPort = e.audioTransmitPort = e.audioReceivePort = 0; },
       false},
      {"all ports zero with dynamic DNS",
       [](SiteEntry& e) {
         // Dynamic DNS lifts only the rule against zero ports. The rows around this one show that
         // an empty password and a port above 65535 are still refused with it on.
         e.dynamicDns = TRUE;
         e.controlPort = e.videoPort = e.audioTransmitPort = e.audioReceivePort = 0;
       },
       true},
      {"port 65535", [](SiteEntry& e) { e.videoPort = 65535; }, true},
      {"port 1", [](SiteEntry& e) { e.videoPort = 1; }, true},
      // The record keeps 16 bits: 70000 would become 4464, another server's port.
      {"port 70000", [](SiteEntry& e) { e.controlPort = 70000; }, false},
      {"port 65536 with dynamic DNS", [](SiteEntry& e) { e.dynamicDns = TRUE, e.videoPort = 65536; }, false},
      // The file's fields hold 259 and 19 characters: a longer text would be cut into another name.
      {"name of 259 characters", [](SiteEntry& e) { e.name = CString('n', 259); }, true},
      {"name of 260 characters", [](SiteEntry& e) { e.name = CString('n', 260); }, false},
      {"address of 260 characters", [](SiteEntry& e) { e.address = CString('a', 260); }, false},
      {"user id of 19 characters", [](SiteEntry& e) { e.userId = CString('u', 19); }, true},
      {"user id of 20 characters", [](SiteEntry& e) { e.userId = CString('u', 20); }, false},
      {"password of 20 characters", [](SiteEntry& e) { e.password = CString('p', 20); }, false},
  };
  for (const Row& r : rows) {
    // A fresh entry for each row, so that changes don't pile up from one row to the next.
    SiteEntry e = Good();
    r.change(e);
    EXPECT_EQ(SiteEntryAcceptable(e), r.accepted) << r.name;
    SiteRecord rec;
    EXPECT_EQ(StoreSiteEntry(e, &rec), r.accepted) << r.name;
    if (r.accepted) {
      // Reading the record back proves that nothing was cut or swapped: the accepted name of 259
      // characters must return whole, and port 65535 must still be 65535.
      SiteEntry back = SiteEntryOf(rec);
      EXPECT_TRUE(back.name == e.name && back.address == e.address && back.userId == e.userId &&
                  back.password == e.password && back.controlPort == e.controlPort && back.videoPort == e.videoPort &&
                  back.audioTransmitPort == e.audioTransmitPort && back.audioReceivePort == e.audioReceivePort &&
                  back.dynamicDns == e.dynamicDns)
          << r.name;
    }
  }
}

TEST(SiteCheck, PortTexts) {
  struct Row {
    const char* text;
    PortText result;
    UINT value;
  };
  // Zero parses as Ok here because this step only reads the number; whether a zero port is allowed
  // is for SiteEntryAcceptable to decide. Blanks around the digits are tolerated, while a blank
  // between them or a sign is not.
  const Row rows[] = {
      {"7777", PortText::Ok, 7777},       {"0", PortText::Ok, 0},
      {" 80 ", PortText::Ok, 80},          {"65535", PortText::Ok, 65535},
      {"65536", PortText::OutOfRange, 0},  {"70000", PortText::OutOfRange, 0},
      {"99999999999999999999999", PortText::OutOfRange, 0},
      {"", PortText::NotANumber, 0},       {"abc", PortText::NotANumber, 0},
      {"12a", PortText::NotANumber, 0},    {"-1", PortText::NotANumber, 0},
      {"+5", PortText::NotANumber, 0},     {"1 2", PortText::NotANumber, 0},
  };
  for (const Row& r : rows) {
    // A marker that no row uses as its value. After a refused text such as "65536" it must still
    // be 12345, which shows that ParsePortText writes its output only on Ok.
    UINT v = 12345;
    EXPECT_EQ(ParsePortText(r.text, &v), r.result) << '"' << r.text << '"';
    EXPECT_EQ(v, r.result == PortText::Ok ? r.value : 12345u) << '"' << r.text << '"';
  }
}

// The group-filling rule against a table of busy channels.
struct Filling {
  // The pairs stand in the order the connect callback got them, so both the channel order and the
  // site order can be checked.
  std::vector<std::pair<int, std::string>> connected;  // channel, site
  std::vector<std::string> prepared;
  // What ConnectGroupSites returned. It tells whether the group had a site at all, not whether one
  // was connected: with every channel busy it is still true.
  bool hadMember = false;
};

SiteRecord Site(const char* name, DWORD ddns = 0) {
  SiteRecord s;
  SetTextField(s.siteName, name);
  s.dynamicDns = ddns;
  return s;
}

// The busy set is taken by value, since the connect callback adds to it; the caller's set, and
// with it the test table's row, stays as it was.
Filling Fill(int current, std::set<int> busy, const std::vector<SiteRecord>& sites,
             std::function<SiteReady(const SiteRecord&)> prepare = nullptr, std::function<void(int)> duringPrepare = nullptr) {
  Filling f;
  f.hadMember = ConnectGroupSites(
      current, sites,
      {[&](int c) { return busy.count(c) > 0; },
       [&](const SiteRecord& s) {
         // Noted before the verdict is known, so a site that is then skipped or that ends the
         // group also appears in the prepared list.
         f.prepared.emplace_back(FieldText(s.siteName));
         if (duringPrepare) duringPrepare(int(f.prepared.size()));
         return prepare ? prepare(s) : SiteReady::Ready;
       },
       [&](int c, const SiteRecord& s) {
         // A connected channel is in use from then on.
         busy.insert(c);
         f.connected.emplace_back(c, std::string(FieldText(s.siteName)));
       }});
  return f;
}

// The names s0, s1 and so on are distinct and the same on each call, so a test can build the list
// again to compare the order.
std::vector<SiteRecord> Sites(int n) {
  std::vector<SiteRecord> v;
  for (int i = 0; i < n; ++i) {
    std::string name = "s";
    name += std::to_string(i);  // (operator+ here trips a false -Wrestrict in GCC 12 at -O2)
    v.push_back(Site(name.c_str()));
  }
  return v;
}

std::vector<int> Channels(const Filling& f) {
  std::vector<int> out;
  for (auto& [c, s] : f.connected) out.push_back(c);
  return out;
}

TEST(GroupFilling, Table) {
  struct Row {
    const char* name;
    int current;
    std::set<int> busy;
    int sites;
    std::vector<int> channels;
  };
  // Thirteen busy channels, which leaves 3, 9 and 12 free out of the sixteen.
  std::set<int> allButThree;
  for (int c = 0; c < 16; ++c)
    if (c != 3 && c != 9 && c != 12) allButThree.insert(c);
  // The search begins at the current channel, goes upwards past busy ones and wraps from 15 to 0.
  // From 14 with 15 and 0 busy, five sites get 14, 1, 2, 3 and 4. From 10 with only 3, 9 and 12
  // free, three of the five sites get 12, 3 and 9, and the other two get no channel.
  const Row rows[] = {
      {"five sites from channel 14 with 15 and 0 busy", 14, {15, 0}, 5, {14, 1, 2, 3, 4}},
      {"from channel 0, nothing busy", 0, {}, 3, {0, 1, 2}},
      {"more sites than channels: stops on coming back to the current channel", 5, {}, 20,
       {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4}},
      {"more sites than free channels", 2, {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0}, 6, {2, 3, 1}},
      {"three free channels scattered", 10, allButThree, 5, {12, 3, 9}},
      {"every channel busy", 7, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 2, {}},
      {"the current channel busy: the group starts after it", 3, {3}, 2, {4, 5}},
      {"a group without sites", 3, {}, 0, {}},
  };
  for (const Row& r : rows) {
    Filling f = Fill(r.current, r.busy, Sites(r.sites));
    EXPECT_EQ(Channels(f), r.channels) << r.name;
    // Depends on the site count alone: the row with every channel busy connects nothing, yet its
    // two sites make this true.
    EXPECT_EQ(f.hadMember, r.sites > 0) << r.name;
  }
}

TEST(GroupFilling, SitesKeepListOrder) {
  Filling f = Fill(14, {15, 0}, Sites(5));
  ASSERT_EQ(f.connected.size(), 5u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(f.connected[i].second, Sites(5)[i].siteName);
}

TEST(GroupFilling, SkippedSiteLeavesItsChannelToTheNextAndAFailedLookupEndsTheGroup) {
  std::vector<SiteRecord> sites = {Site("a"), Site("bad-id", 1), Site("b"), Site("dead", 1), Site("c")};
  // The verdict goes by name. "a" takes channel 4; "bad-id" is skipped and uses up no channel, so
  // "b" gets 5; "dead" then ends the group before "c".
  Filling f = Fill(4, {}, sites, [](const SiteRecord& s) {
    std::string n(FieldText(s.siteName));
    return n == "bad-id" ? SiteReady::Skip : n == "dead" ? SiteReady::EndAll : SiteReady::Ready;
  });
  EXPECT_EQ(f.connected, (std::vector<std::pair<int, std::string>>{{4, "a"}, {5, "b"}}));
  // "c" is never even looked at: the failed lookup ended the group.
  EXPECT_EQ(f.prepared, (std::vector<std::string>{"a", "bad-id", "b", "dead"}));
}

TEST(GroupFilling, AllChannelsBusyEndsBeforeAnyLookup) {
  std::set<int> all;
  for (int c = 0; c < 16; ++c) all.insert(c);
  // The site uses dynamic DNS, so preparing it would mean a lookup. The empty prepared list
  // requires that a free channel is found first, and only then the site prepared.
  Filling f = Fill(0, all, {Site("x", 1)});
  EXPECT_TRUE(f.prepared.empty());
  EXPECT_TRUE(f.hadMember);
}

TEST(GroupFilling, AChannelTakenDuringTheLookupIsPassedOver) {
  // While the second site's address is looked up, channel 1 (its candidate) comes into use.
  std::set<int> busy;
  // Calls ConnectGroupSites directly because the prepare callback must change the same busy set
  // that the busy callback reads; Fill keeps its own copy out of reach.
  Filling f;
  f.hadMember = ConnectGroupSites(
      0, {Site("a"), Site("b", 1)},
      {[&](int c) { return busy.count(c) > 0; },
       [&](const SiteRecord& s) {
         // By now channel 1 has already been found free for "b". Only a second look at the channel
         // after the preparation moves "b" on to 2 instead of connecting it on a channel in use.
         if (FieldText(s.siteName) == "b") busy.insert(1);
         return SiteReady::Ready;
       },
       [&](int c, const SiteRecord& s) {
         busy.insert(c);
         f.connected.emplace_back(c, std::string(FieldText(s.siteName)));
       }});
  EXPECT_EQ(f.connected, (std::vector<std::pair<int, std::string>>{{0, "a"}, {2, "b"}}));
}

TEST(DdnsAddress, Split) {
  struct Row {
    const char* address;
    bool ok;
    const char* id;
    const char* domain;
    const char* nic;
  };
  // The id ends at the first dot, the domain at the first slash after it, and the rest is the nic.
  // So "id.domain/nic/more" keeps "nic/more" whole, and "example-dyn.net" keeps its own dot. An
  // empty nic is accepted; an empty id or domain is not.
  const Row rows[] = {
      {"cam7.example-dyn.net/eth0", true, "cam7", "example-dyn.net", "eth0"},
      {"a.b/", true, "a", "b", ""},
      {"id.domain/nic/more", true, "id", "domain", "nic/more"},
      {".domain/nic", false, "", "", ""},      // "." at position 0
      {"id.domain", false, "", "", ""},        // no "/"
      {"id/nic", false, "", "", ""},           // no "."
      {"/id.domain", false, "", "", ""},       // "/" at position 0
      {"id/x.domain", false, "", "", ""},      // "/" before the "."
      {"id./nic", false, "", "", ""},          // empty domain
      {"id.evil@host/nic", false, "", "", ""},  // would change the request's host
      {"id.host:8080/nic", false, "", "", ""},
      {"id.host?x/nic", false, "", "", ""},
      {"id.ho st/nic", false, "", "", ""},
      {"", false, "", "", ""},
  };
  for (const Row& r : rows) {
    DdnsSite s;
    ASSERT_EQ(SplitDdnsAddress(r.address, &s), r.ok) << r.address;
    // For a refused address only the verdict counts; what is left in the output is not checked.
    if (!r.ok) continue;
    EXPECT_EQ(s.id, r.id) << r.address;
    EXPECT_EQ(s.domain, r.domain) << r.address;
    EXPECT_EQ(s.nic, r.nic) << r.address;
  }
}

TEST(DdnsAddress, RequestEscapesTheQueryValues) {
  // The id and nic hold characters that would otherwise end or split a query value: the ampersand
  // becomes %26 and the hash %23. The last letter of the nic is escaped byte by byte as UTF-8,
  // giving %C3%BC.
  DdnsSite s{"cam 7&x=1", "example-dyn.net", "e#0/ü"};
  EXPECT_EQ(DdnsRequestUrl(s), "http://www.example-dyn.net/http/ip_return.php?id=cam%207%26x%3D1&nic=e%230%2F%C3%BC");
  EXPECT_EQ(DdnsRequestUrl(DdnsSite{"cam7", "d.net", "eth0"}), "http://www.d.net/http/ip_return.php?id=cam7&nic=eth0");
}

TEST(DdnsAnswer, Parsing) {
  struct Row {
    const char* body;
    const char* address;
    // Kept as long so that a value outside the port range survives parsing, such as 70000 or -5,
    // and is refused afterwards by DdnsAnswerUsable rather than wrapped into a valid port.
    long control, video, voiceSend, voiceRecv;
    bool usable;
  };
  const Row rows[] = {
      {"192.0.2.7:x:5002:5001:5004:5003:", "192.0.2.7", 5001, 5002, 5004, 5003, true},
      // Without the colon after the last field that field reads as empty: port 0, no voice there.
      {"192.0.2.7:x:5002:5001:5004:5003", "192.0.2.7", 5001, 5002, 5004, 0, true},
      {"192.0.2.7:x:5002:5001:", "192.0.2.7", 5001, 5002, 0, 0, true},
      {"192.0.2.7:x:5002:5001", "192.0.2.7", 0, 5002, 0, 0, false},
      {"192.0.2.7:x:5002:0:5004:5003:", "192.0.2.7", 0, 5002, 5004, 5003, false},
      {"192.0.2.7:x:0:5001:5004:5003:", "192.0.2.7", 5001, 0, 5004, 5003, false},
      {"192.0.2.7:x:5002:5001:70000:5003:", "192.0.2.7", 5001, 5002, 70000, 5003, false},
      {"192.0.2.7:x:5002:5001:5004:-1:", "192.0.2.7", 5001, 5002, 5004, -1, false},
      {"192.0.2.7:x:5002:5001:5004:5003:\n", "192.0.2.7", 5001, 5002, 5004, 5003, true},
      {"cam.example.net::7778:7777:7780:7779:trailing", "cam.example.net", 7777, 7778, 7780, 7779, true},
      {"192.0.2.7:x:12ab:5001:5004:5003:", "192.0.2.7", 5001, 12, 5004, 5003, true},  // leading digits
      {"192.0.2.7:x: 80:5001:5004:5003:", "192.0.2.7", 5001, 80, 5004, 5003, true},
      {"192.0.2.7:x:abc:5001:5004:5003:", "192.0.2.7", 5001, 0, 5004, 5003, false},
      {"192.0.2.7:x:70000:5001:5004:5003:", "192.0.2.7", 5001, 70000, 5004, 5003, false},
      {"192.0.2.7:x:-5:5001:5004:5003:", "192.0.2.7", 5001, -5, 5004, 5003, false},
      {"192.0.2.7:x:99999999999999999999999:5001:5004:5003:", "192.0.2.7", 5001, LONG_MAX, 5004, 5003, false},
      {"192.0.2.7", "", 0, 0, 0, 0, false},
      {"", "", 0, 0, 0, 0, false},
      {":x:1:2:3:4:", "", 2, 1, 3, 4, false},
      {"<html>:x:1:2:3:4:", "<html>", 2, 1, 3, 4, false},
      {"evil host:x:1:2:3:4:", "evil host", 2, 1, 3, 4, false},
      {"192.0.2.7\r\n:x:1:2:3:4:", "192.0.2.7\r\n", 2, 1, 3, 4, false},
  };
  for (const Row& r : rows) {
    // The body first passes through DdnsAnswerText, as line ends are part of what gets parsed.
    // They do no harm after a closing colon.
    DdnsAnswer a = ParseDdnsAnswer(DdnsAnswerText(r.body));
    EXPECT_EQ(a.address, r.address) << r.body;
    EXPECT_EQ(a.controlPort, r.control) << r.body;
    EXPECT_EQ(a.videoPort, r.video) << r.body;
    EXPECT_EQ(a.voiceSendPort, r.voiceSend) << r.body;
    EXPECT_EQ(a.voiceRecvPort, r.voiceRecv) << r.body;
    EXPECT_EQ(DdnsAnswerUsable(a), r.usable) << r.body;
  }
  // An address the connection could not even hold.
  DdnsAnswer longName = ParseDdnsAnswer(std::string(100, 'a') + ":x:1:2:3:4:");
  // The ports 1 to 4 are all in range, so only the 100-character address can make this answer
  // unusable.
  EXPECT_FALSE(DdnsAnswerUsable(longName));
}

TEST(DdnsAnswer, LinesAreJoinedAsTheLookupReadsThem) {
  EXPECT_EQ(DdnsAnswerText("a:b:"), "a:b:\r\n");
  // An existing carriage return is not doubled, and a bare line feed gains one. A last line
  // without an end gets one too, but an empty body has no lines and stays empty.
  EXPECT_EQ(DdnsAnswerText("a\r\nb\n"), "a\r\nb\r\n");
  EXPECT_EQ(DdnsAnswerText("one\ntwo"), "one\r\ntwo\r\n");
  EXPECT_EQ(DdnsAnswerText(""), "");
}

}  // namespace
