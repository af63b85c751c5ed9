// The event lists' filter cascade, its removals and its keeping up with the recording hook, over
// a fixture list.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

#include "event_fixture.h"
#include "lists/event_filter.h"

using namespace eventfixture;

namespace {

const std::string kRoot = "/home/op/Record";

// In list order. Channel numbers here are 1-16, as the dialog's choices are.
struct Logged {
  int channel;
  const char* camera;
  int y, m, d, h;
};
const Logged kFixture[] = {
    {3, "Gate", 2007, 7, 5, 14},   // 0
    {3, "Gate", 2007, 12, 24, 9},  // 1
    {3, "Yard", 2007, 7, 5, 10},   // 2
    {3, "Gate", 2007, 7, 5, 15},   // 3
    {5, "Gate", 2008, 1, 1, 0},    // 4
    {3, "Gate", 2007, 7, 6, 8},    // 5
    {3, "Gate", 2008, 3, 1, 12},   // 6
    {3, "Record", 2007, 7, 5, 16}, // 7: a camera named like the record folder
    {16, "Lobby", 2007, 7, 5, 1},  // 8
    {1, "Lobby", 2007, 7, 5, 2},   // 9
};

std::string PathOf(int i) {
  const Logged& l = kFixture[i];
  return RecordingPath(kRoot, l.channel - 1, l.camera, l.y, l.m, l.d, l.h);
}

void Load(CLockedEventList* list) {
  for (const Logged& l : kFixture) list->AddTail(Record(kRoot, l.channel - 1, l.camera, l.y, l.m, l.d, l.h));
}

std::vector<std::string> Paths(const std::vector<EventRow>& rows) {
  std::vector<std::string> out;
  for (const EventRow& r : rows) out.push_back(r.path);
  return out;
}

std::vector<std::string> ListPaths(const CLockedEventList& list) {
  std::vector<std::string> out;
  list.ForEach(0, [&](const EventRecord& r) { out.emplace_back(FieldText(r.path)); });
  return out;
}

struct Choice {
  int channel, camera, year, month, day;
};
void Choose(CEventFilter& f, const Choice& c) {
  f.SelectChannel(c.channel);
  if (c.camera) f.SelectCamera(c.camera);
  if (c.year) f.SelectYear(c.year);
  if (c.month) f.SelectMonth(c.month);
  if (c.day) f.SelectDay(c.day);
}

TEST(EventFilter, CascadeAsATable) {
  CLockedEventList list;
  Load(&list);
  using S = std::vector<std::string>;
  using I = std::vector<int>;
  struct Case {
    const char* what;
    Choice choice;  // the indexes of the choices below the channel
    S cameras;
    I years, months, days;
    std::vector<int> results;  // fixture indexes, in list order
  } cases[] = {
      {"channel 3: its cameras in the order first met, Gate's years, 2007's months, July's days",
       {3, 0, 0, 0, 0}, {"Gate", "Yard", "Record"}, {2007, 2008}, {7, 12}, {5, 6}, {0, 3}},
      {"July the 6th", {3, 0, 0, 0, 1}, {"Gate", "Yard", "Record"}, {2007, 2008}, {7, 12}, {5, 6}, {5}},
      {"December offers its own days only", {3, 0, 0, 1, 0}, {"Gate", "Yard", "Record"}, {2007, 2008}, {7, 12}, {24}, {1}},
      {"2008", {3, 0, 1, 0, 0}, {"Gate", "Yard", "Record"}, {2007, 2008}, {3}, {1}, {6}},
      {"Yard", {3, 1, 0, 0, 0}, {"Gate", "Yard", "Record"}, {2007}, {7}, {5}, {2}},
      {"a camera named like the record folder holds its own recordings only",
       {3, 2, 0, 0, 0}, {"Gate", "Yard", "Record"}, {2007}, {7}, {5}, {7}},
      {"channel 1 is not channel 16", {1, 0, 0, 0, 0}, {"Lobby"}, {2007}, {7}, {5}, {9}},
      {"channel 16", {16, 0, 0, 0, 0}, {"Lobby"}, {2007}, {7}, {5}, {8}},
      {"a channel without records leaves every level empty", {2, 0, 0, 0, 0}, {}, {}, {}, {}, {}},
      {"a choice that is not there (an empty combo) empties the levels below", {3, -1, 0, 0, 0},
       {"Gate", "Yard", "Record"}, {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    CEventFilter f(&list);
    f.Refresh();
    Choose(f, c.choice);
    EXPECT_EQ(f.Cameras(), c.cameras) << c.what;
    EXPECT_EQ(f.Years(), c.years) << c.what;
    EXPECT_EQ(f.Months(), c.months) << c.what;
    EXPECT_EQ(f.Days(), c.days) << c.what;
    S expected;
    for (int i : c.results) expected.push_back(PathOf(i));
    EXPECT_EQ(Paths(f.Results()), expected) << c.what;
    EXPECT_EQ(f.HasResults(), !c.results.empty()) << c.what;
  }
}

TEST(EventFilter, AnEmptyListOffersNothing) {
  CLockedEventList list;
  CEventFilter f(&list);
  f.Refresh();
  for (int ch = 1; ch <= 16; ++ch) {
    f.SelectChannel(ch);
    EXPECT_TRUE(f.Cameras().empty());
    EXPECT_TRUE(f.Years().empty());
    EXPECT_FALSE(f.HasResults());
  }
}

TEST(EventFilter, RecordsThatCannotHaveBeenLoggedAreLeftOutNotRead) {
  CLockedEventList list;
  list.AddTail(UnterminatedPath());
  Load(&list);
  list.AddTail(UnterminatedCamera());
  list.AddTail(BadDate(std::numeric_limits<double>::quiet_NaN()));
  list.AddTail(BadDate(1e300));
  list.AddTail(BadChannel());
  EventRecord noCamera = Record(kRoot, 2, "Gate", 2007, 7, 5, 20);
  noCamera.cameraName[0] = 0;
  list.AddTail(noCamera);
  CEventFilter f(&list);
  f.Refresh();
  EXPECT_EQ(f.DamagedCount(), 6u);
  EXPECT_EQ(f.RecordCount(), size_t(list.m_count));
  f.SelectChannel(3);
  EXPECT_EQ(f.Cameras(), (std::vector<std::string>{"Gate", "Yard", "Record"}));
  EXPECT_EQ(Paths(f.Results()), (std::vector<std::string>{PathOf(0), PathOf(3)}));
  // Nothing of theirs is asked about or removed.
  std::set<std::string> asked;
  std::mutex askedLock;
  EXPECT_EQ(f.RemoveMissing([&](const std::string& p) {
    std::lock_guard<std::mutex> g(askedLock);
    asked.insert(p);
    return true;
  }),
            0u);
  EXPECT_EQ(asked.size(), std::size(kFixture));
  EXPECT_EQ(f.RemoveResults(), 2u);
  EXPECT_EQ(list.m_count, std::size(kFixture) + 6 - 2);
}

TEST(EventFilter, RemovingMissingFilesKeepsTheOrderAndTheLevels) {
  CLockedEventList list;
  Load(&list);
  CEventFilter f(&list);
  f.Refresh();
  f.SelectChannel(3);
  // The first two records' files and one of another day are gone.
  const std::set<std::string> gone = {PathOf(0), PathOf(1), PathOf(6)};
  EXPECT_EQ(f.RemoveMissing([&](const std::string& p) { return !gone.count(p); }), 3u);
  EXPECT_EQ(list.m_count, std::size(kFixture) - 3);
  std::vector<std::string> left;
  for (int i = 0; i < int(std::size(kFixture)); ++i)
    if (!gone.count(PathOf(i))) left.push_back(PathOf(i));
  EXPECT_EQ(ListPaths(list), left);
  // The day level keeps its choice; what it shows is what is still in the list.
  EXPECT_TRUE(f.HasResults());
  EXPECT_EQ(Paths(f.Results()), (std::vector<std::string>{PathOf(3)}));
  EXPECT_EQ(f.RecordCount(), size_t(list.m_count));
}

TEST(EventFilter, ALongListIsLookedUpWhole) {
  CLockedEventList list;
  constexpr int kRecords = 40000;  // enough for the lookups to be shared out
  for (int i = 0; i < kRecords; ++i) {
    EventRecord r = Record(kRoot, i % 16, "Cam", 2007 + i / 8760, 1 + i % 12, 1 + i % 28, i % 24, i % 60);
    std::snprintf(r.path, sizeof r.path, "%s/%d.avi", kRoot.c_str(), i);
    list.AddTail(r);
  }
  std::vector<std::string> all = ListPaths(list);
  CEventFilter f(&list);
  f.Refresh();
  std::set<std::string> gone;
  for (int i = 0; i < kRecords; i += 7) gone.insert(all[size_t(i)]);
  EXPECT_EQ(f.RemoveMissing([&](const std::string& p) { return !gone.count(p); }), gone.size());
  std::vector<std::string> left;
  for (const std::string& p : all)
    if (!gone.count(p)) left.push_back(p);
  EXPECT_EQ(ListPaths(list), left);
  EXPECT_EQ(f.RecordCount(), left.size());
}

TEST(EventFilter, DaysAreTheCalendarsEvenAtMidnight) {
  CLockedEventList list;
  // A tenth of a second before midnight is the next day, as the date's own reading says; the
  // records after it on the same date are not.
  EventRecord late = Record(kRoot, 0, "Gate", 2007, 7, 5, 23);
  late.date = COleDateTime(2007, 7, 5, 0, 0, 0).m_dt + 86399.9 / 86400.0;
  ASSERT_EQ(COleDateTime(late.date).GetDay(), 6);
  list.AddTail(Record(kRoot, 0, "Gate", 2007, 7, 5, 10));
  list.AddTail(late);
  list.AddTail(Record(kRoot, 0, "Gate", 2007, 7, 5, 11));
  list.AddTail(Record(kRoot, 0, "Gate", 2007, 12, 31, 12));
  EventRecord newYear = Record(kRoot, 0, "Gate", 2007, 12, 31, 23);
  newYear.date = COleDateTime(2007, 12, 31, 0, 0, 0).m_dt + 86399.9 / 86400.0;
  list.AddTail(newYear);
  CEventFilter f(&list);
  f.Refresh();
  f.SelectChannel(1);
  EXPECT_EQ(f.Years(), (std::vector<int>{2007, 2008}));
  EXPECT_EQ(f.Months(), (std::vector<int>{7, 12}));
  EXPECT_EQ(f.Days(), (std::vector<int>{5, 6}));
  EXPECT_EQ(f.Results().size(), 2u);
}

TEST(EventFilter, ClearRemovesTheDaysRecordsAndKeepsTheChoices) {
  CLockedEventList list;
  Load(&list);
  // The same path twice (a list file read without the duplicate test): both go.
  list.AddTail(Record(kRoot, 2, "Gate", 2007, 7, 5, 14));
  CEventFilter f(&list);
  f.Refresh();
  f.SelectChannel(3);
  EXPECT_EQ(f.RemoveResults(), 3u);
  EXPECT_EQ(f.Months(), (std::vector<int>{7, 12}));
  EXPECT_EQ(f.Days(), (std::vector<int>{5, 6}));
  EXPECT_TRUE(f.HasResults());
  EXPECT_TRUE(f.Results().empty());
  EXPECT_EQ(list.m_count, std::size(kFixture) - 2);
  // Chosen again, the day holds nothing: July offers only the 6th now.
  f.SelectChannel(3);
  EXPECT_EQ(f.Days(), (std::vector<int>{6}));
}

TEST(EventFilter, RecordsAppendedMeanwhileJoinAtTheNextChannelChoice) {
  CLockedEventList list;
  Load(&list);
  CEventFilter f(&list);
  f.Refresh();
  f.SelectChannel(3);
  list.AddTail(Record(kRoot, 2, "Gate", 2007, 7, 5, 18));
  list.AddTail(Record(kRoot, 2, "Dock", 2009, 2, 2, 2));
  f.Refresh();
  f.SelectCamera(0);  // the channel level is the one chosen before
  EXPECT_EQ(f.Results().size(), 2u);
  f.SelectChannel(3);
  EXPECT_EQ(f.Cameras(), (std::vector<std::string>{"Gate", "Yard", "Record", "Dock"}));
  EXPECT_EQ(f.Results().size(), 3u);
  EXPECT_EQ(f.RecordCount(), size_t(list.m_count));
}

TEST(EventFilter, NeverRemovesARecordOnItsPositionAlone) {
  CLockedEventList list;
  Load(&list);
  CEventFilter f(&list);
  f.Refresh();
  f.SelectChannel(3);
  // Someone else took the head away and appended one: the count is the same, the places are not.
  list.RemoveAt(0);
  list.AddTail(Record(kRoot, 6, "Pier", 2007, 7, 5, 1));
  std::vector<std::string> before = ListPaths(list);
  f.RemoveResults();  // the filter's records 0 and 3: record 0 is gone, 3 has moved
  std::vector<std::string> after = ListPaths(list);
  for (const std::string& p : after) EXPECT_NE(std::find(before.begin(), before.end(), p), before.end());
  for (const std::string& p : before) {
    if (p != PathOf(3)) {
      EXPECT_NE(std::find(after.begin(), after.end(), p), after.end()) << p;
    }
  }
  // Then it takes the list in afresh.
  f.Refresh();
  EXPECT_EQ(f.RecordCount(), size_t(list.m_count));
  f.SelectChannel(7);
  EXPECT_EQ(f.Cameras(), (std::vector<std::string>{"Pier"}));
}

TEST(EventFilter, KeepsUpWithAWriterThread) {
  CLockedEventList list;
  Load(&list);
  CEventFilter f(&list);
  std::atomic<bool> done{false};
  constexpr int kAdded = 3000;
  std::thread writer([&] {
    for (int i = 0; i < kAdded; ++i)
      list.AddTail(Record(kRoot, i % 16, "Cam", 2010 + i / 1000, 1 + i % 12, 1 + i % 28, i % 24, i % 60));
    done = true;
  });
  // The UI thread's work meanwhile: choices, Search's removals of missing files, Clear.
  while (!done) {
    f.Refresh();
    f.SelectChannel(5);
    f.RemoveMissing([](const std::string& p) { return p.find("_0.avi") != std::string::npos; });
    f.SelectChannel(3);
    const auto& cams = f.Cameras();
    const auto yard = std::find(cams.begin(), cams.end(), "Yard");
    if (yard == cams.end()) continue;
    f.SelectCamera(int(yard - cams.begin()));
    f.RemoveResults();  // Yard's one day
  }
  writer.join();
  f.Refresh();
  EXPECT_EQ(f.RecordCount(), size_t(list.m_count));
  EXPECT_EQ(list.m_count, std::size(kFixture) - 1 + kAdded);
  f.SelectChannel(1);
  EXPECT_EQ(f.Cameras(), (std::vector<std::string>{"Lobby", "Cam"}));
}

}  // namespace
