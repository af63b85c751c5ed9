#include "shell/failure_boxes.h"

#include <algorithm>

void FailureBoxQueue::Add(const char* text, int channel, unsigned type) {
  std::string t = text ? text : "";
  auto box = std::find_if(waiting_.begin(), waiting_.end(), [&](const Box& b) { return b.text == t; });
  if (box == waiting_.end()) {
    waiting_.push_back(Box{t, {channel}, type});
    return;
  }
  auto at = std::lower_bound(box->channels.begin(), box->channels.end(), channel);
  if (at == box->channels.end() || *at != channel) box->channels.insert(at, channel);
}

bool FailureBoxQueue::Next(Box* out) {
  if (waiting_.empty()) return false;
  *out = std::move(waiting_.front());
  waiting_.erase(waiting_.begin());
  return true;
}

std::string FailureBoxQueue::Text(const Box& box) {
  std::string s = box.text + "\n";
  for (size_t i = 0; i < box.channels.size(); ++i) s += (i ? ", CH " : "CH ") + std::to_string(box.channels[i] + 1);
  return s;
}
