// CEventFilter: what an event list dialog narrows its list to. The records of one event list are
// taken in once (and the ones appended since, at each Refresh); then each level of the cascade
// (channel, camera, year, month, day) is one pass over the level above it, so a year of events
// filters at once however long the list is.
//
// A record belongs to a level by its own fields: its channel, its camera name and the date it was
// recorded. The choices of each level are those of the records of the level above: camera names
// in the order first met, years, months and days ascending without repeats. A record that could
// not have been logged (no terminated path or camera name, a channel above 15, a date no server
// clock gives) is counted as damaged and left out of every level; it stays in the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "lists/event_records.h"

// A record as a dialog shows it.
struct EventRow {
  std::string path;
  double date = 0.0;
  BYTE sensor = 0;
};

class CEventFilter {
 public:
  explicit CEventFilter(CLockedEventList* list);

  // Takes in the records appended to the list since the last call; they join the levels at the
  // next channel selection. Should the list have lost records behind the filter's back, it is
  // taken in afresh and the levels are emptied.
  void Refresh();

  // Each selection rebuilds its own level and every level below, taking choice 0 on the way down.
  // An empty level leaves the levels below it and their choices empty; so does a choice that is
  // not there (the dialog passes -1 for a combo without a selection).
  void SelectChannel(int channel);  // 1-16
  void SelectCamera(int index);
  void SelectYear(int index);
  void SelectMonth(int index);
  void SelectDay(int index);

  const std::vector<std::string>& Cameras() const { return cameraChoices_; }
  const std::vector<int>& Years() const { return years_; }
  const std::vector<int>& Months() const { return months_; }
  const std::vector<int>& Days() const { return days_; }

  // Whether the day level was ever filled since the channel was chosen; removals leave it so.
  bool HasResults() const { return !dayLevel_.empty(); }
  // The records of the day level still in the list, in list order.
  std::vector<EventRow> Results() const;

  // Removes from the list every record whose file exists() denies; the number removed. The files
  // are asked about outside the list's lock, by several threads at once for a long list: exists()
  // must be safe to call so.
  size_t RemoveMissing(const std::function<bool(const std::string& path)>& exists);
  // Removes from the list every record whose path is one of the day level's; the number removed.
  size_t RemoveResults();

  size_t RecordCount() const { return inList_; }
  size_t DamagedCount() const;

 private:
  struct Entry {
    std::string path;
    double date = 0.0;
    uint32_t camera = 0;  // into cameraNames_
    int year = 0;
    int month = 0;
    int day = 0;
    BYTE channel = 0;  // 0-15
    BYTE sensor = 0;
    bool inList = true;
    bool damaged = false;
  };
  Entry Take(const EventRecord& record);
  void Reset();
  void ClearBelowChannel();
  void ClearBelowCamera();
  void ClearBelowYear();
  void ClearBelowMonth();
  // Narrows a level to the entries whose date field is the choice at index; false (level left
  // empty) when the level above is empty or the choice is not there.
  bool DateStep(const std::vector<uint32_t>& above, const std::vector<int>& choices, int index, int Entry::*field,
                std::vector<uint32_t>* level) const;
  // Removes the marked entries from the list in one locked pass; the number removed.
  size_t RemoveMarked(const std::vector<bool>& marked);

  CLockedEventList* list_;
  std::vector<Entry> entries_;  // list order; the ones removed stay, marked
  size_t inList_ = 0;           // the entries still in the list: the list's first inList_ records
  bool resync_ = false;
  std::vector<std::string> cameraNames_;
  std::unordered_map<std::string, uint32_t> cameraIds_;

  // The date of the record taken in last, by its whole day.
  double lastWhole_ = 0.5;
  int lastYear_ = 0, lastMonth_ = 0, lastDay_ = 0;

  std::vector<uint32_t> channelLevel_, cameraLevel_, yearLevel_, monthLevel_, dayLevel_;
  std::vector<uint32_t> cameraChoiceIds_;
  std::vector<std::string> cameraChoices_;
  std::vector<int> years_, months_, days_;
};
