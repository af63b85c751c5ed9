// The connections' failure boxes and the recordings' notices, one at a time. Sixteen channels
// failing together would otherwise stack sixteen modal boxes, each running its own nested message
// loop (and a notice repeated while its box is up, one more each time). A failure whose
// text a waiting box has already adds its channel to that box; one that comes while a box is
// open waits for the next box. No failure is lost: each channel is named in a box of its text.
// No Qt here: the dialog shows what this hands it.
#pragma once

#include <string>
#include <vector>

class FailureBoxQueue {
 public:
  struct Box {
    std::string text;                // the failure's own message
    std::vector<int> channels;       // 0-15, ascending
    std::vector<std::string> names;  // what else failed (address-book sites), in the order it came
    unsigned type = 0;               // the message box's buttons and icon
  };

  // A failure of the channel with its message.
  void Add(const char* text, int channel, unsigned type = 0);
  // A failure of something named (an address-book site) with its message.
  void Add(const char* text, const std::string& name);
  // Takes the next box to show off the queue; false when none waits.
  bool Next(Box* out);
  bool Empty() const { return waiting_.empty(); }
  void Clear() { waiting_.clear(); }

  // What the box says: the message, then the channels as the panes name them ("CH 1, CH 5") and
  // the names.
  static std::string Text(const Box& box);

 private:
  Box& BoxOf(const char* text, unsigned type);
  std::vector<Box> waiting_;  // in the order their first failure came
};
