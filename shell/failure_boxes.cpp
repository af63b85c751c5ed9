/*
 * Collects failures into boxes keyed by exact message text, kept in first-in, first-out order.
 * Both Add overloads find or create their box through BoxOf, then insert without duplicates. Next
 * moves the front box out, so the same text arriving later starts a new box.
 */
#include "shell/failure_boxes.h"

#include <algorithm>

FailureBoxQueue::Box& FailureBoxQueue::BoxOf(const char* text, unsigned type) {
  std::string t = text ? text : "";
  auto box = std::find_if(waiting_.begin(), waiting_.end(), [&](const Box& b) { return b.text == t; });
  if (box != waiting_.end()) return *box;
  // The type counts only here: a later failure with the same text joins the box and its own type
  // is dropped.
  waiting_.push_back(Box{t, {}, {}, type});
  return waiting_.back();
}

void FailureBoxQueue::Add(const char* text, int channel, unsigned type) {
  std::vector<int>& channels = BoxOf(text, type).channels;
  auto at = std::lower_bound(channels.begin(), channels.end(), channel);
  if (at == channels.end() || *at != channel) channels.insert(at, channel);
}

void FailureBoxQueue::Add(const char* text, const std::string& name) {
  std::vector<std::string>& names = BoxOf(text, 0).names;
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

bool FailureBoxQueue::Next(Box* out) {
  if (waiting_.empty()) return false;
  *out = std::move(waiting_.front());
  waiting_.erase(waiting_.begin());
  return true;
}

std::string FailureBoxQueue::Text(const Box& box) {
  std::string s = box.text + "\n";
  const char* comma = "";
  for (int c : box.channels) {
    s += std::string(comma) + "CH " + std::to_string(c + 1);
    comma = ", ";
  }
  // The separator carries over from the channels, so a mixed box reads "CH 1, name".
  for (const std::string& name : box.names) {
    s += comma + name;
    comma = ", ";
  }
  return s;
}
