// The processor levels a kernel test runs at: every one this processor has, plain first.
#pragma once

#include <vector>

#include "decoder/dsp/kernels.h"

namespace vuro::decoder {

struct LevelTables {
  int level;
  const char* name;
  KernelTables k;
};

inline std::vector<LevelTables> TestedLevels() {
  std::vector<LevelTables> levels;
  for (int l = CPU_PLAIN; l <= CpuLevelAvailable(); ++l) levels.push_back({l, CpuLevelName(l), KernelsAt(l)});
  return levels;
}

}  // namespace vuro::decoder
