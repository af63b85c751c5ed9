// Entry of the window tests. They end without static destruction: the window layer's application
// object and the toolkit's X event thread live to the end of the process, and the toolkit's own
// statics going away under that thread is not a path worth trusting in a test run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  std::fflush(nullptr);
  std::_Exit(rc);
}
