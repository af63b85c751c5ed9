#include "lists/event_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <thread>
#include <unordered_set>

#include "platform/core/datetime.h"

namespace {

// Search looks up every record's file; so many lookups are worth another thread.
constexpr size_t kLookUpsPerThread = 4096;
constexpr size_t kLookUpThreads = 8;

// The ascending values of a level's entries still in the list, without repeats. (A level keeps the
// entries removed since it was chosen, as its choice stays; only the list's records offer choices.)
template <class Entry>
std::vector<int> Choices(const std::vector<uint32_t>& level, const std::vector<Entry>& entries, int Entry::*field) {
  std::vector<int> out;
  out.reserve(32);
  for (uint32_t i : level)
    if (entries[i].inList) out.push_back(entries[i].*field);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

template <class Entries, class Keep>
std::vector<uint32_t> Narrow(const std::vector<uint32_t>& level, const Entries& entries, Keep keep) {
  std::vector<uint32_t> out;
  for (uint32_t i : level)
    if (keep(entries[i])) out.push_back(i);
  return out;
}

}  // namespace

CEventFilter::CEventFilter(CLockedEventList* list) : list_(list) {}

CEventFilter::Entry CEventFilter::Take(const EventRecord& r) {
  Entry e;
  e.channel = r.channel;
  e.sensor = r.sensor;
  e.date = r.date;
  const size_t pathLength = strnlen(r.path, sizeof r.path), nameLength = strnlen(r.cameraName, sizeof r.cameraName);
  const bool texts = pathLength > 0 && pathLength < sizeof r.path && nameLength > 0 && nameLength < sizeof r.cameraName;
  e.damaged = !texts || r.channel >= kEventChannels || !IsValidEventDate(r.date);
  if (e.damaged) return e;
  e.path.assign(r.path, pathLength);
  const std::string_view name(r.cameraName, nameLength);
  auto it = cameraIds_.find(std::string(name));
  if (it == cameraIds_.end()) {
    it = cameraIds_.emplace(std::string(name), uint32_t(cameraNames_.size())).first;
    cameraNames_.emplace_back(name);
  }
  e.camera = it->second;
  // Records come hour by hour: the day of the one before is mostly this one's. A time of day that
  // rounds up to midnight belongs to the next day and is worked out on its own.
  const double whole = std::trunc(r.date);
  const bool endOfDay = std::fabs(r.date - whole) * 86400.0 >= 86399.0;
  if (endOfDay || whole != lastWhole_) {
    const COleDateTime when(r.date);
    lastYear_ = when.GetYear();
    lastMonth_ = when.GetMonth();
    lastDay_ = when.GetDay();
    lastWhole_ = endOfDay ? std::nan("") : whole;
  }
  e.year = lastYear_;
  e.month = lastMonth_;
  e.day = lastDay_;
  return e;
}

void CEventFilter::Reset() {
  entries_.clear();
  inList_ = 0;
  cameraNames_.clear();
  cameraIds_.clear();
  channelLevel_.clear();
  ClearBelowChannel();
}

void CEventFilter::Refresh() {
  // Only this filter's owner removes records; everyone else appends. Fewer records than taken
  // in, or a removal that did not find its record, means the list changed some other way.
  if (resync_ || list_->m_count < inList_) {
    Reset();
    resync_ = false;
  }
  const size_t before = entries_.size();
  entries_.reserve(std::max(entries_.capacity(), size_t(list_->m_count) + 64));
  list_->ForEach(uint32_t(inList_), [&](const EventRecord& r) { entries_.push_back(Take(r)); });
  inList_ += entries_.size() - before;
}

void CEventFilter::ClearBelowChannel() {
  cameraChoiceIds_.clear();
  cameraChoices_.clear();
  cameraLevel_.clear();
  ClearBelowCamera();
}

void CEventFilter::ClearBelowCamera() {
  years_.clear();
  yearLevel_.clear();
  ClearBelowYear();
}

void CEventFilter::ClearBelowYear() {
  months_.clear();
  monthLevel_.clear();
  ClearBelowMonth();
}

void CEventFilter::ClearBelowMonth() {
  days_.clear();
  dayLevel_.clear();
}

void CEventFilter::SelectChannel(int channel) {
  channelLevel_.clear();
  ClearBelowChannel();
  std::vector<bool> met(cameraNames_.size(), false);
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    if (!e.inList || e.damaged || int(e.channel) + 1 != channel) continue;
    channelLevel_.push_back(i);
    if (!met[e.camera]) {
      met[e.camera] = true;
      cameraChoiceIds_.push_back(e.camera);
      cameraChoices_.push_back(cameraNames_[e.camera]);
    }
  }
  SelectCamera(0);
}

void CEventFilter::SelectCamera(int index) {
  cameraLevel_.clear();
  ClearBelowCamera();
  if (channelLevel_.empty() || index < 0 || size_t(index) >= cameraChoiceIds_.size()) return;
  const uint32_t camera = cameraChoiceIds_[size_t(index)];
  cameraLevel_ = Narrow(channelLevel_, entries_, [camera](const Entry& e) { return e.camera == camera; });
  years_ = Choices(cameraLevel_, entries_, &Entry::year);
  SelectYear(0);
}

bool CEventFilter::DateStep(const std::vector<uint32_t>& above, const std::vector<int>& choices, int index,
                           int Entry::*field, std::vector<uint32_t>* level) const {
  if (above.empty() || index < 0 || size_t(index) >= choices.size()) return false;
  const int value = choices[size_t(index)];
  *level = Narrow(above, entries_, [value, field](const Entry& e) { return e.*field == value; });
  return true;
}

void CEventFilter::SelectYear(int index) {
  yearLevel_.clear();
  ClearBelowYear();
  if (!DateStep(cameraLevel_, years_, index, &Entry::year, &yearLevel_)) return;
  months_ = Choices(yearLevel_, entries_, &Entry::month);
  SelectMonth(0);
}

void CEventFilter::SelectMonth(int index) {
  monthLevel_.clear();
  ClearBelowMonth();
  if (!DateStep(yearLevel_, months_, index, &Entry::month, &monthLevel_)) return;
  days_ = Choices(monthLevel_, entries_, &Entry::day);
  SelectDay(0);
}

void CEventFilter::SelectDay(int index) {
  dayLevel_.clear();
  DateStep(monthLevel_, days_, index, &Entry::day, &dayLevel_);
}

std::vector<EventRow> CEventFilter::Results() const {
  std::vector<EventRow> rows;
  rows.reserve(dayLevel_.size());
  for (uint32_t i : dayLevel_) {
    const Entry& e = entries_[i];
    if (e.inList) rows.push_back(EventRow{e.path, e.date, e.sensor});
  }
  return rows;
}

size_t CEventFilter::DamagedCount() const {
  return size_t(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.inList && e.damaged; }));
}

size_t CEventFilter::RemoveMarked(const std::vector<bool>& marked) {
  // The list's records in order are the entries still in it, then those appended since.
  std::vector<uint32_t> order;
  order.reserve(inList_);
  for (uint32_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].inList) order.push_back(i);
  size_t at = 0, wanted = 0;
  std::vector<uint32_t> removed;
  for (uint32_t i : order) wanted += marked[i] ? 1 : 0;
  if (wanted == 0) return 0;
  list_->RemoveIf([&](const EventRecord& r) {
    const size_t pos = at++;
    if (pos >= order.size()) return false;
    const uint32_t i = order[pos];
    // The path must agree as well: a record is never removed on its position alone.
    if (!marked[i] || entries_[i].damaged || FieldText(r.path) != entries_[i].path) return false;
    removed.push_back(i);
    return true;
  });
  for (uint32_t i : removed) entries_[i].inList = false;
  inList_ -= removed.size();
  if (removed.size() != wanted) resync_ = true;
  return removed.size();
}

size_t CEventFilter::RemoveMissing(const std::function<bool(const std::string& path)>& exists) {
  // The lookups wait on the file system, not on the processor: a year of records is looked up by a
  // few threads at once, each over its own stretch of the entries.
  std::vector<char> missing(entries_.size(), 0);
  auto lookUp = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      const Entry& e = entries_[i];
      if (e.inList && !e.damaged && !exists(e.path)) missing[i] = 1;
    }
  };
  const size_t n = entries_.size();
  const size_t threads = std::clamp<size_t>(n / kLookUpsPerThread, 1, kLookUpThreads);
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < threads; ++t) helpers.emplace_back(lookUp, n * t / threads, n * (t + 1) / threads);
  lookUp(0, n / threads);
  for (std::thread& h : helpers) h.join();
  return RemoveMarked(std::vector<bool>(missing.begin(), missing.end()));
}

size_t CEventFilter::RemoveResults() {
  std::unordered_set<std::string_view> paths;
  for (uint32_t i : dayLevel_) paths.insert(entries_[i].path);
  std::vector<bool> marked(entries_.size(), false);
  if (paths.empty()) return 0;
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    if (e.inList && !e.damaged && paths.count(e.path)) marked[i] = true;
  }
  return RemoveMarked(marked);
}
