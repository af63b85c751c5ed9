// Each kernel family's x86-64 overrides: the plain Init functions (decoder/dsp/kernels.h) fill a
// table with the C versions, then call these, which put in the vector versions the level offers.
#pragma once

#include "decoder/dsp/kernels.h"

namespace vuro::decoder {

#if VURO_DSP_SSE2
void InitIdctKernelsX86(IdctKernels& k, int level);
void InitBlockKernelsX86(BlockKernels& k, int level);
void InitMcKernelsX86(McKernels& k, int level);
void InitColourKernelsX86(ColourKernels& k, int level);
#else
// A build without vector code keeps the plain tables.
inline void InitIdctKernelsX86(IdctKernels&, int) {}
inline void InitBlockKernelsX86(BlockKernels&, int) {}
inline void InitMcKernelsX86(McKernels&, int) {}
inline void InitColourKernelsX86(ColourKernels&, int) {}
#endif

}  // namespace vuro::decoder
