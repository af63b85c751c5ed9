// "ServerList.lst" against books laid out by hand from the file's table, the three string-length
// prefixes, damaged books, and the protection of the stored passwords.
#include <gtest/gtest.h>

#include <algorithm>

#include "lists/address_book.h"
#include "platform/protect/protect.h"
#include "tests/tools/file_size_limit.h"
#include "tests/tools/test_files.h"

namespace {

using testfiles::Bytes;

// A piece of a hand-laid file: bytes, or text without its terminating zero.
struct Piece {
  Bytes bytes;
  // The constructors are not explicit, so that one call of Cat can mix byte lists, whole byte
  // vectors and text.
  Piece(std::initializer_list<BYTE> b) : bytes(b) {}
  Piece(const Bytes& b) : bytes(b) {}
  Piece(const std::string& s) : bytes(s.begin(), s.end()) {}
  // A literal passes through std::string and so ends at its first zero byte; text with a zero
  // inside has to be given as bytes.
  Piece(const char* s) : Piece(std::string(s)) {}
};

// Joins the pieces as they stand and adds no length prefix. The prefix is a piece of its own, as
// in {0x07}, "General", which lets a test write one that does not agree with its text.
Bytes Cat(std::initializer_list<Piece> pieces) {
  Bytes out;
  for (const Piece& p : pieces) out.insert(out.end(), p.bytes.begin(), p.bytes.end());
  return out;
}

// A stand-in for the platform's protection that shows in the file: '#' and the text reversed.
bool FakeProtect(const std::string& plain, std::string* stored) {
  *stored = "#" + std::string(plain.rbegin(), plain.rend());
  return true;
}
bool FakeUnprotect(const std::string& stored, std::string* plain) {
  // Text without the mark is refused, which is how the tests reach the case of a stored password
  // that does not unprotect. The copy below runs backwards and stops one short of rend() to leave
  // the mark out, so "#terces" gives "secret" and "#" gives an empty password.
  if (stored.empty() || stored[0] != '#') return false;
  *plain = std::string(stored.rbegin(), stored.rend() - 1);
  return true;
}
// The same text always gives the same stored form, so whole files can be compared byte for byte.
const PasswordProtection kFake = {FakeProtect, FakeUnprotect};

// The platform's own, wired as the shell wires it.
bool PlatformProtect(const std::string& plain, std::string* stored) {
  std::vector<uint8_t> bytes;
  if (!ProtectData(plain, bytes)) return false;
  // The bytes are taken by count, so a zero among them does not end the stored text.
  stored->assign(bytes.begin(), bytes.end());
  return true;
}
bool PlatformUnprotect(const std::string& stored, std::string* plain) {
  return UnprotectData(reinterpret_cast<const uint8_t*>(stored.data()), stored.size(), *plain);
}
const PasswordProtection kPlatform = {PlatformProtect, PlatformUnprotect};

// A count of groups in four bytes, low byte first, a length byte with seven letters, and a count
// of sites in four bytes: 4 + 1 + 7 + 4 = 16 bytes.
const Bytes kGeneralOnly = {0x01, 0x00, 0x00, 0x00, 0x07, 'G', 'e', 'n', 'e', 'r', 'a', 'l', 0x00, 0x00, 0x00, 0x00};

// Two groups, three sites. Ports on disk: control, audio receive, audio transmit, video.
const Bytes kBook = Cat({
    {0x02, 0x00, 0x00, 0x00},
    {0x07}, "General",
    {0x09}, "Warehouse",
    {0x03, 0x00, 0x00, 0x00},
    // Front door: control 7777, audio receive 7779, audio transmit 7780, video 7778.
    {0x61, 0x1E, 0x63, 0x1E, 0x64, 0x1E, 0x62, 0x1E},
    {0x07}, "General", {0x05}, "admin", {0x09}, "127.0.0.1", {0x0A}, "Front door", {0x07}, "#terces",
    {0x00, 0x00, 0x00, 0x00},
    // Dock: control 8001, audio receive 8004, audio transmit 8003, video 8002; empty password.
    {0x41, 0x1F, 0x44, 0x1F, 0x43, 0x1F, 0x42, 0x1F},
    {0x09}, "Warehouse", {0x05}, "guard", {0x08}, "dock-cam", {0x04}, "Dock", {0x01}, "#",
    {0x00, 0x00, 0x00, 0x00},
    // Roof: dynamic DNS, no ports, no user id.
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x09}, "Warehouse", {0x00}, {0x0C}, "roof-ddns-id", {0x04}, "Roof", {0x03}, "#wp",
    {0x01, 0x00, 0x00, 0x00},
});

// A book in memory: the two lists that LoadServerList fills and SaveServerList writes. Tests look
// at them through Groups and Sites, which return copies, so changing a returned record does not
// change the book.
struct BookLists {
  CLockedGroupList groups;
  CLockedSiteList sites;
  std::vector<GroupRecord> Groups() const {
    std::vector<GroupRecord> v;
    // emplace_back adds a fresh record and GetAt fills it in place, so the vector keeps the order
    // of the list.
    for (uint32_t i = 0; i < groups.m_count; ++i) groups.GetAt(i, &v.emplace_back());
    return v;
  }
  std::vector<SiteRecord> Sites() const {
    std::vector<SiteRecord> v;
    for (uint32_t i = 0; i < sites.m_count; ++i) sites.GetAt(i, &v.emplace_back());
    return v;
  }
  // Something to show that a refused load leaves the lists alone.
  void FillWithOld() {
    GroupRecord g;
    SetTextField(g.name, "Old group");
    groups.AddTail(g);
    SiteRecord s;
    SetTextField(s.siteName, "Old site");
    sites.AddTail(s);
  }
  bool HoldsOld() const {
    // The counts come first because && then keeps Groups()[0] and Sites()[0] from being read in an
    // empty book. They also catch a load that added records behind the old ones.
    return groups.m_count == 1 && sites.m_count == 1 && FieldText(Groups()[0].name) == "Old group" &&
           FieldText(Sites()[0].siteName) == "Old site";
  }
};

GroupRecord Group(const std::string& name) {
  GroupRecord g;
  // A name that does not fit fails the test here instead of leaving it to run with an unset name.
  EXPECT_TRUE(SetTextField(g.name, name));
  return g;
}

// The ports are passed as control, video, audio transmit, audio receive, while the file has
// control, audio receive, audio transmit, video. Front door is 7777, 7778, 7780, 7779 in a call
// and 7777, 7779, 7780, 7778 on disk.
SiteRecord Site(const std::string& group, const std::string& name, const std::string& address, WORD control, WORD video,
                WORD audioTransmit, WORD audioReceive, const std::string& user, const std::string& password,
                DWORD dynamicDns) {
  SiteRecord s;
  // The first text that does not fit ends the chain and leaves the fields after it unset, so a
  // failure here makes later comparisons of this site meaningless.
  EXPECT_TRUE(SetTextField(s.group, group) && SetTextField(s.siteName, name) && SetTextField(s.address, address) &&
              SetTextField(s.userId, user) && SetTextField(s.password, password));
  s.controlPort = control;
  s.videoPort = video;
  s.audioTransmitPort = audioTransmit;
  s.audioReceivePort = audioReceive;
  s.dynamicDns = dynamicDns;
  return s;
}

// Takes the loaded site first and the expected one second. The order matters for the last check,
// which looks at the first record alone.
void ExpectSameSite(const SiteRecord& a, const SiteRecord& b, const std::string& what) {
  EXPECT_EQ(FieldText(a.group), FieldText(b.group)) << what;
  EXPECT_EQ(FieldText(a.siteName), FieldText(b.siteName)) << what;
  EXPECT_EQ(FieldText(a.address), FieldText(b.address)) << what;
  EXPECT_EQ(a.controlPort, b.controlPort) << what;
  EXPECT_EQ(a.videoPort, b.videoPort) << what;
  EXPECT_EQ(a.audioTransmitPort, b.audioTransmitPort) << what;
  EXPECT_EQ(a.audioReceivePort, b.audioReceivePort) << what;
  EXPECT_EQ(FieldText(a.userId), FieldText(b.userId)) << what;
  EXPECT_EQ(FieldText(a.password), FieldText(b.password)) << what;
  EXPECT_EQ(a.dynamicDns, b.dynamicDns) << what;
  // The file has no bytes for this member, so a site that comes from a load must have it null.
  EXPECT_EQ(a.treeItem, nullptr) << what;
}

// Each test passes a folder name of its own, so that a book left by one test does not meet the
// load or save of another.
std::string BookPath(const std::string& folder) { return testfiles::FreshFolder(folder) + "/" + kServerListFileName; }

TEST(ServerList, OneGroupGeneralIsSixteenBytes) {
  std::string path = BookPath("book-general");
  BookLists book;
  book.groups.AddTail(Group("General"));
  ASSERT_EQ(SaveServerList(path.c_str(), book.groups, book.sites, kFake), ListSave::Saved);
  EXPECT_EQ(testfiles::ReadBytes(path), kGeneralOnly);

  BookLists back;
  // The old entries show that a load replaces the lists: had it appended, the counts below would
  // be 2 and 1 instead of 1 and 0.
  back.FillWithOld();
  ServerListLoad load = LoadServerList(path.c_str(), &back.groups, &back.sites, kFake);
  EXPECT_EQ(load.result, ListLoad::Loaded);
  ASSERT_EQ(back.groups.m_count, 1u);
  EXPECT_EQ(FieldText(back.Groups()[0].name), "General");
  EXPECT_EQ(back.Groups()[0].treeItem, nullptr);
  EXPECT_EQ(back.sites.m_count, 0u);
}

TEST(ServerList, ReadsTheHandLaidBookAndWritesItBackByteForByte) {
  std::string path = BookPath("book-fixture");
  testfiles::WriteBytes(path, kBook);
  BookLists book;
  ServerListLoad load = LoadServerList(path.c_str(), &book.groups, &book.sites, kFake);
  ASSERT_EQ(load.result, ListLoad::Loaded);
  // The empty password of Dock, stored as a lone '#', counts as read.
  EXPECT_EQ(load.passwordsNotRead, 0u);
  std::vector<GroupRecord> g = book.Groups();
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(FieldText(g[0].name), "General");
  EXPECT_EQ(FieldText(g[1].name), "Warehouse");
  std::vector<SiteRecord> s = book.Sites();
  ASSERT_EQ(s.size(), 3u);
  // The expected sites give the ports in the order of Site, so a load that mixed up two ports of
  // the file's order fails here even if the save mixed them up the same way.
  ExpectSameSite(s[0], Site("General", "Front door", "127.0.0.1", 7777, 7778, 7780, 7779, "admin", "secret", 0), "front");
  ExpectSameSite(s[1], Site("Warehouse", "Dock", "dock-cam", 8001, 8002, 8003, 8004, "guard", "", 0), "dock");
  ExpectSameSite(s[2], Site("Warehouse", "Roof", "roof-ddns-id", 0, 0, 0, 0, "", "pw", 1), "roof");

  // The copy goes to a second folder, so the save meets no earlier book and the comparison cannot
  // succeed on the file that was laid out by hand.
  std::string out = testfiles::FreshFolder("book-fixture-out") + "/" + kServerListFileName;
  ASSERT_EQ(SaveServerList(out.c_str(), book.groups, book.sites, kFake), ListSave::Saved);
  // Equality needs the repeatable kFake and a fixture that already uses the one-byte prefixes a
  // save writes for short texts.
  EXPECT_EQ(testfiles::ReadBytes(out), kBook);
}

TEST(ServerList, EmptyBookMissingAndEmptyFiles) {
  std::string path = BookPath("book-empty");
  BookLists empty;
  ASSERT_EQ(SaveServerList(path.c_str(), empty.groups, empty.sites, kFake), ListSave::Saved);
  // Two counts of zero, four bytes each.
  EXPECT_EQ(testfiles::ReadBytes(path), Bytes(8, 0));
  BookLists book;
  book.FillWithOld();
  // A valid book without entries still replaces the lists, unlike the absent files below.
  EXPECT_EQ(LoadServerList(path.c_str(), &book.groups, &book.sites, kFake).result, ListLoad::Loaded);
  EXPECT_EQ(book.groups.m_count, 0u);
  EXPECT_EQ(book.sites.m_count, 0u);

  book.FillWithOld();
  // A file of no bytes counts as absent and not as damaged; a single byte is already damaged, as
  // the cuts in the test of damaged books show.
  testfiles::WriteBytes(path, {});
  EXPECT_EQ(LoadServerList(path.c_str(), &book.groups, &book.sites, kFake).result, ListLoad::Absent);
  std::remove(path.c_str());
  EXPECT_EQ(LoadServerList(path.c_str(), &book.groups, &book.sites, kFake).result, ListLoad::Absent);
  // Nothing refills the lists between the two absent loads, so this one check covers both.
  EXPECT_TRUE(book.HoldsOld());
}

TEST(ServerList, StringsTakeTheirPrefixByLengthAndLongerPrefixesAreRead) {
  std::string path = BookPath("book-prefix");
  BookLists book;
  // 254 is the greatest length that fits the one-byte prefix, since 0xFF announces a longer form.
  // 259 is the longest name the field takes; it is 0x0103 and is written as FF 03 01, low byte
  // first.
  const std::string n254(254, 'a'), n259(259, 'b');
  book.groups.AddTail(Group(n254));
  book.groups.AddTail(Group(n259));
  ASSERT_EQ(SaveServerList(path.c_str(), book.groups, book.sites, kFake), ListSave::Saved);
  EXPECT_EQ(testfiles::ReadBytes(path), Cat({{0x02, 0, 0, 0}, {0xFE}, n254, {0xFF, 0x03, 0x01}, n259, {0, 0, 0, 0}}));

  // A book whose strings use the three-byte and seven-byte prefixes for short texts, and the
  // wide form; the next save writes them as one-byte prefixes.
  testfiles::WriteBytes(path, Cat({
                                  {0x02, 0, 0, 0},
                                  {0xFF, 0x04, 0x00}, "East",
                                  {0xFF, 0xFE, 0xFF, 0x04, 'W', 0, 0xEB, 0, 's', 0, 't', 0},
                                  {0x01, 0, 0, 0},
                                  {0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00},
                                  {0xFF, 0xFF, 0xFF, 0x04, 0x00, 0x00, 0x00}, "East",
                                  {0x01}, "u",
                                  {0xFF, 0x09, 0x00}, "127.0.0.1",
                                  {0xFF, 0xFE, 0xFF, 0x01, 'S', 0},
                                  {0x03}, "#wp",
                                  {0x00, 0x00, 0x00, 0x00},
                              }));
  // The lists still hold the two long names from above, and the load must put the new groups in
  // their place.
  ASSERT_EQ(LoadServerList(path.c_str(), &book.groups, &book.sites, kFake).result, ListLoad::Loaded);
  ASSERT_EQ(book.groups.m_count, 2u);
  EXPECT_EQ(FieldText(book.Groups()[0].name), "East");
  // The wide form gives its length in characters, here 4, with two bytes for each, low byte first.
  // The character 0x00EB becomes the two UTF-8 bytes C3 AB, so the text is five bytes long and the
  // next save gives it the prefix 5.
  EXPECT_EQ(FieldText(book.Groups()[1].name), "W\xC3\xABst");
  ASSERT_EQ(book.sites.m_count, 1u);
  // The ports lie in the file as 1, 2, 3, 4 for control, audio receive, audio transmit and video,
  // hence 1, 4, 3, 2 in the order of Site.
  ExpectSameSite(book.Sites()[0], Site("East", "S", "127.0.0.1", 1, 4, 3, 2, "u", "pw", 0), "prefixes");
  ASSERT_EQ(SaveServerList(path.c_str(), book.groups, book.sites, kFake), ListSave::Saved);
  EXPECT_EQ(testfiles::ReadBytes(path),
            Cat({{0x02, 0, 0, 0}, {0x04}, "East", {0x05}, "W\xC3\xABst", {0x01, 0, 0, 0},
                 {0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00}, {0x04}, "East", {0x01}, "u", {0x09}, "127.0.0.1",
                 {0x01}, "S", {0x03}, "#wp", {0x00, 0x00, 0x00, 0x00}}));
}

TEST(ServerList, NamesLongerThanTheirFieldAreRefusedNotCut) {
  GroupRecord g = Group("Kept");
  // 259 bytes is the most a name takes and 260 the first length refused; for the user id and the
  // password 20 is refused and 19 fits.
  EXPECT_FALSE(SetTextField(g.name, std::string(300, 'x')));
  EXPECT_FALSE(SetTextField(g.name, std::string(260, 'x')));
  // A refused text leaves the field as it was, neither cleared nor partly written.
  EXPECT_EQ(FieldText(g.name), "Kept");
  EXPECT_TRUE(SetTextField(g.name, std::string(259, 'x')));
  SiteRecord s;
  EXPECT_FALSE(SetTextField(s.userId, std::string(20, 'u')));
  EXPECT_FALSE(SetTextField(s.password, std::string(20, 'p')));
  // The explicit length of 3 is needed to get the zero byte into the string; from the bare literal
  // only "a" would arrive.
  EXPECT_FALSE(SetTextField(s.siteName, std::string("a\0b", 3))) << "a zero byte would cut it";
  EXPECT_TRUE(SetTextField(s.password, std::string(19, 'p')));
}

// A site block with the given strings and flag, ports 1 to 4.
Bytes OneSiteBook(const Bytes& strings, const Bytes& flag = {0, 0, 0, 0}) {
  // The caller supplies the five prefixed strings in file order: group, user id, address, site
  // name, stored password. Nothing checks them here, so a test can pass damaged ones.
  return Cat({{0x01, 0, 0, 0}, {0x01}, "G", {0x01, 0, 0, 0}, {1, 0, 2, 0, 3, 0, 4, 0}, Piece(strings), Piece(flag)});
}

TEST(ServerList, DamagedBooksAreRefusedWholeAndNeverOverwritten) {
  std::string path = BookPath("book-damaged");
  auto str = [](const std::string& s) { return Cat({{BYTE(s.size())}, s}); };
  auto strings = [&](const std::string& group, const std::string& user, const std::string& address,
                     const std::string& name) { return Cat({str(group), str(user), str(address), str(name), str("#")}); };
  struct Case {
    std::string what;
    Bytes bytes;
  };
  // Each case breaks one rule of the layout. The seven-byte prefix FF FF FF 00 00 00 01 announces
  // 0x01000000 = 16777216 bytes with none behind it, and the flag 0, 0, 0, 1 would pass for 0 if
  // the load looked at the low byte alone.
  std::vector<Case> cases = {
      {"one byte after the last site", Cat({kBook, {0x00}})},
      {"four billion groups", Cat({{0xFF, 0xFF, 0xFF, 0xFF}, {0x01}, "G"})},
      {"more sites than the file can hold", Cat({{0x00, 0, 0, 0}, {0x02, 0, 0, 0}, {1, 0, 2, 0, 3, 0, 4, 0}})},
      {"string longer than the rest of the file", Cat({{0x01, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01}})},
      {"group name of 260 bytes", Cat({{0x01, 0, 0, 0}, {0xFF, 0x04, 0x01}, std::string(260, 'g'), {0, 0, 0, 0}})},
      {"group name holding a zero byte", Cat({{0x01, 0, 0, 0}, {0x03}, {'a', 0, 'b'}, {0, 0, 0, 0}})},
      {"site name of 260 bytes", OneSiteBook(strings("G", "u", "h", std::string(260, 's')))},
      {"address of 260 bytes", OneSiteBook(strings("G", "u", std::string(260, 'h'), "s"))},
      {"user id of 20 bytes", OneSiteBook(strings("G", std::string(20, 'u'), "h", "s"))},
      {"dynamic-DNS flag 2", OneSiteBook(strings("G", "u", "h", "s"), {2, 0, 0, 0})},
      {"dynamic-DNS flag in its high byte", OneSiteBook(strings("G", "u", "h", "s"), {0, 0, 0, 1})},
  };
  // Every cut of a whole book, at each field and inside it.
  for (size_t n = 1; n < kBook.size(); ++n)
    cases.push_back({"cut to " + std::to_string(n) + " bytes", Bytes(kBook.begin(), kBook.begin() + long(n))});
  // The one-site book is whole when nothing is wrong with it.
  testfiles::WriteBytes(path, OneSiteBook(strings("G", "u", "h", "s")));
  BookLists ok;
  ASSERT_EQ(LoadServerList(path.c_str(), &ok.groups, &ok.sites, kFake).result, ListLoad::Loaded);

  for (const Case& c : cases) {
    testfiles::WriteBytes(path, c.bytes);
    BookLists book;
    // The damage may come late in the file, after groups and sites that read well, so the old
    // entries show that nothing reaches the lists before the whole book has been accepted.
    book.FillWithOld();
    EXPECT_EQ(LoadServerList(path.c_str(), &book.groups, &book.sites, kFake).result, ListLoad::Damaged) << c.what;
    EXPECT_TRUE(book.HoldsOld()) << c.what;
    // Closing the manager saves its (empty or old) book: never over the damaged one.
    BookLists empty;
    empty.groups.AddTail(Group("General"));
    // The call gets the path, the lists and the protection but no result of the load before it,
    // and it must still report the damaged file and leave it.
    EXPECT_EQ(SaveServerList(path.c_str(), empty.groups, empty.sites, kFake), ListSave::DamagedFileKept) << c.what;
    EXPECT_EQ(testfiles::ReadBytes(path), c.bytes) << c.what;
  }

  // Set aside, the damaged book is kept and the new one takes its place.
  std::string aside;
  // The file has to leave its path first: while it is there, a save ends with DamagedFileKept.
  ASSERT_TRUE(SetFileAside(path.c_str(), &aside));
  BookLists fresh;
  fresh.groups.AddTail(Group("General"));
  EXPECT_EQ(SaveServerList(path.c_str(), fresh.groups, fresh.sites, kFake), ListSave::Saved);
  EXPECT_EQ(testfiles::ReadBytes(path), kGeneralOnly);
  // The loop left its last case in the file, the hand-laid book short of its final byte, and that
  // is what must turn up under the new name.
  EXPECT_EQ(testfiles::ReadBytes(aside), cases.back().bytes);
}

TEST(ServerList, ManyGroupsAndSitesRoundTripAcrossTheArchiveBuffer) {
  std::string path = BookPath("book-many");
  BookLists book;
  // The padding grows by six dots a group, so that strings fall at many different offsets against
  // the buffer. The longest, "Group 39" with 234 dots, has 242 bytes and stays within the 259 of
  // the field.
  for (int g = 0; g < 40; ++g) book.groups.AddTail(Group("Group " + std::to_string(g) + std::string(size_t(g * 6), '.')));
  for (int i = 0; i < 200; ++i) {
    // The groups named here lack the dots, so apart from "Group 0" they are not in the group list;
    // a site's group is kept as plain text. Passwords run from empty to 19 bytes, the longest that
    // fits, and the flag alternates between the two values a load accepts.
    book.sites.AddTail(Site("Group " + std::to_string(i % 40), "Site " + std::to_string(i), "host-" + std::to_string(i),
                            WORD(i * 7 + 1), WORD(65535 - i), WORD(i * 13), WORD(i * 31 + 5), "user" + std::to_string(i % 9),
                            std::string(size_t(i % 20), char('a' + i % 26)), DWORD(i % 2)));
  }
  ASSERT_EQ(SaveServerList(path.c_str(), book.groups, book.sites, kFake), ListSave::Saved);
  // Makes sure that the book spans several buffers; a smaller one could round trip without a field
  // ever being split between two of them.
  ASSERT_GT(testfiles::ReadBytes(path).size(), 3u * kServerListArchiveBuffer);
  BookLists back;
  ASSERT_EQ(LoadServerList(path.c_str(), &back.groups, &back.sites, kFake).result, ListLoad::Loaded);
  std::vector<GroupRecord> ga = book.Groups(), gb = back.Groups();
  ASSERT_EQ(ga.size(), gb.size());
  for (size_t i = 0; i < ga.size(); ++i) EXPECT_EQ(FieldText(ga[i].name), FieldText(gb[i].name));
  std::vector<SiteRecord> sa = book.Sites(), sb = back.Sites();
  ASSERT_EQ(sa.size(), sb.size());
  for (size_t i = 0; i < sa.size(); ++i) ExpectSameSite(sb[i], sa[i], "site " + std::to_string(i));
}

TEST(ServerList, PasswordsStoredInTheClearAreReadAndProtectedAtTheNextSave) {
  std::string path = BookPath("book-plain");
  // Written without protection: the stored text is the password itself.
  testfiles::WriteBytes(path, OneSiteBook(Cat({{0x01}, "G", {0x01}, "u", {0x01}, "h", {0x01}, "s", {0x07}, "letmein"})));
  BookLists book;
  ServerListLoad load = LoadServerList(path.c_str(), &book.groups, &book.sites, kFake);
  ASSERT_EQ(load.result, ListLoad::Loaded);
  EXPECT_EQ(load.passwordsNotRead, 0u);
  // FakeUnprotect refuses the text for want of a '#', and as its 7 bytes fit the password field it
  // is taken as the password itself.
  EXPECT_EQ(FieldText(book.Sites()[0].password), "letmein");
  ASSERT_EQ(SaveServerList(path.c_str(), book.groups, book.sites, kFake), ListSave::Saved);
  EXPECT_EQ(testfiles::ReadBytes(path),
            OneSiteBook(Cat({{0x01}, "G", {0x01}, "u", {0x01}, "h", {0x01}, "s", {0x08}, "#niemtel"})));

  // One that neither unprotects nor fits the field: the site stays, without its password.
  testfiles::WriteBytes(path, OneSiteBook(Cat({{0x01}, "G", {0x01}, "u", {0x01}, "h", {0x01}, "s", {0x19},
                                               std::string(25, 'z')})));
  load = LoadServerList(path.c_str(), &book.groups, &book.sites, kFake);
  ASSERT_EQ(load.result, ListLoad::Loaded);
  // 0x19 is 25 bytes, more than the 19 a password may have, so the text cannot be a plain password
  // either. It is counted, and the load as a whole still succeeds.
  EXPECT_EQ(load.passwordsNotRead, 1u);
  ASSERT_EQ(book.sites.m_count, 1u);
  EXPECT_EQ(FieldText(book.Sites()[0].password), "");
  EXPECT_EQ(FieldText(book.Sites()[0].siteName), "s");
}

TEST(ServerList, ThePlatformProtectionKeepsThePasswordOutOfTheFile) {
  std::string path = BookPath("book-platform");
  BookLists book;
  book.groups.AddTail(Group("General"));
  book.sites.AddTail(Site("General", "Lobby", "127.0.0.1", 7777, 7778, 7780, 7779, "admin", "s3cret-Pass", 0));
  ASSERT_EQ(SaveServerList(path.c_str(), book.groups, book.sites, kPlatform), ListSave::Saved);
  Bytes bytes = testfiles::ReadBytes(path);
  // Built by count, so the search goes through the whole file and does not end at the zeros of the
  // counts.
  std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.find("s3cret-Pass"), std::string::npos);
  // The marker shows that a protected password was written, where the search above alone would
  // also pass if the password had been dropped.
  EXPECT_NE(text.find(kProtectedMarker), std::string::npos);

  BookLists back;
  ServerListLoad load = LoadServerList(path.c_str(), &back.groups, &back.sites, kPlatform);
  ASSERT_EQ(load.result, ListLoad::Loaded);
  EXPECT_EQ(load.passwordsNotRead, 0u);
  EXPECT_EQ(FieldText(back.Sites()[0].password), "s3cret-Pass");

  // Protected under a key this machine no longer has: too long to be a plain password.
  std::remove(ProtectKeyPath().c_str());
  // Loads into the lists that still hold the readable password, so the empty field below also
  // shows that the old record is gone.
  load = LoadServerList(path.c_str(), &back.groups, &back.sites, kPlatform);
  ASSERT_EQ(load.result, ListLoad::Loaded);
  EXPECT_EQ(load.passwordsNotRead, 1u);
  EXPECT_EQ(FieldText(back.Sites()[0].password), "");
  EXPECT_EQ(FieldText(back.Sites()[0].userId), "admin");
}

TEST(ServerList, PasswordsUnreadableWithoutTheirKeyAreWrittenBackAsStoredAndReadAgainWithIt) {
  std::string path = BookPath("book-key-lost");
  BookLists book;
  book.groups.AddTail(Group("General"));
  book.sites.AddTail(Site("General", "Lobby", "127.0.0.1", 7777, 7778, 7780, 7779, "admin", "s3cret-Pass", 0));
  book.sites.AddTail(Site("General", "Gate", "127.0.0.2", 7777, 7778, 7780, 7779, "guard", "gate-pw", 0));
  ASSERT_EQ(SaveServerList(path.c_str(), book.groups, book.sites, kPlatform), ListSave::Saved);
  const std::string key = ProtectKeyPath(), keptKey = key + ".away";
  // The key is moved away and not deleted, because the last part of the test needs this very key
  // again.
  ASSERT_EQ(std::rename(key.c_str(), keptKey.c_str()), 0);

  // Without the key: both unreadable, and the book saved again as it was loaded.
  BookLists lost;
  ServerListLoad load = LoadServerList(path.c_str(), &lost.groups, &lost.sites, kPlatform);
  ASSERT_EQ(load.result, ListLoad::Loaded);
  EXPECT_EQ(load.passwordsNotRead, 2u);
  EXPECT_EQ(FieldText(lost.Sites()[0].password), "");
  // The password fields are empty at this point. The save must therefore carry over the stored
  // form of each password instead of protecting an empty one, or the key could bring nothing back.
  ASSERT_EQ(SaveServerList(path.c_str(), lost.groups, lost.sites, kPlatform), ListSave::Saved);

  // The key back: each password reads as it was.
  std::remove(key.c_str());
  ASSERT_EQ(std::rename(keptKey.c_str(), key.c_str()), 0);
  BookLists back;
  load = LoadServerList(path.c_str(), &back.groups, &back.sites, kPlatform);
  ASSERT_EQ(load.result, ListLoad::Loaded);
  EXPECT_EQ(load.passwordsNotRead, 0u);
  ASSERT_EQ(back.sites.m_count, 2u);
  EXPECT_EQ(FieldText(back.Sites()[0].password), "s3cret-Pass");
  EXPECT_EQ(FieldText(back.Sites()[1].password), "gate-pw");
}

TEST(ServerList, AFailedSaveIsReportedAndLeavesTheOldBook) {
  std::string path = BookPath("book-full");
  testfiles::WriteBytes(path, kBook);
  BookLists book;
  ASSERT_EQ(LoadServerList(path.c_str(), &book.groups, &book.sites, kFake).result, ListLoad::Loaded);
  // The added name makes the book differ from the file and takes it past the limit of 100 bytes by
  // itself, so the save below cannot complete.
  book.groups.AddTail(Group(std::string(200, 'n')));

  EXPECT_EQ(testfiles::SaveUnderFileSizeLimit(
                100, [&] { return SaveServerList(path.c_str(), book.groups, book.sites, kFake) == ListSave::Saved; }),
            testfiles::LimitedSave::ReportedFailure);
  // The old book is whole, so the failed save did not cut or partly overwrite it.
  EXPECT_EQ(testfiles::ReadBytes(path), kBook);

  // A password that cannot be protected is not written at all, in the clear or otherwise.
  const PasswordProtection refusing = {[](const std::string&, std::string*) { return false; }, FakeUnprotect};
  // One password that cannot be protected fails the save of the whole book; the site is not
  // written without it.
  EXPECT_EQ(SaveServerList(path.c_str(), book.groups, book.sites, refusing), ListSave::Failed);
  EXPECT_EQ(testfiles::ReadBytes(path), kBook);
  // Missing functions count as a failure too and do not lead to a book with plain passwords.
  EXPECT_EQ(SaveServerList(path.c_str(), book.groups, book.sites, PasswordProtection{nullptr, nullptr}), ListSave::Failed);
  EXPECT_EQ(testfiles::ReadBytes(path), kBook);
  // After the three failed saves the folder holds the book alone, with no partly written file
  // beside it.
  EXPECT_EQ(testfiles::FolderEntries(path.substr(0, path.rfind('/'))), std::set<std::string>{kServerListFileName});
}

}  // namespace
