#pragma once

#include "engine/WideTarget.h"

namespace ondrell {

// The shaper over a block, on the widest vectors the processor offers (WideTarget.h). Every variant performs the
// same operations on each element, so all give the same results.
// Threads: pure functions.

// s[j] = ShaperSine(min(max(x[j], -1), 1)) for j < count.
using ShaperBlockFunction = void (*)(const double* x, double* s, int count);
// The chain with no active band: out[j] = weight s + x'[j] gain, with x' = x[j] where finite, else 0, s its shaped
// sine, and a result that is not finite replaced by 0. out may be x.
using OutputStageFunction = void (*)(const double* x, double* out, int count, double weight, double gain);

// A block's input made ready for the chain: n frames, each channel's sample where finite and 0 otherwise, as
// interleaved frames (channel 0 first) into xs, and their shaped sines (as ShaperBlockFunction) into ss. From two
// planar channels, or from interleaved frames (which may be xs itself).
using ShapePlanarFunction = void (*)(const double* in0, const double* in1, double* xs, double* ss, int n);
using ShapeFramesFunction = void (*)(const double* frames, double* xs, double* ss, int n);
// The output stage after the sections: y[j] = weight s[j] + y[j] gain for j < count (s the shaped input, y the last
// section's output), a result that is not finite replaced by 0.
using MixOutputFunction = void (*)(const double* s, double* y, int count, double weight, double gain);
// MixOutput on n interleaved frames, its results split into two planar channels (y is left as it was).
using MixSplitFunction = void (*)(const double* s, const double* y, double* out0, double* out1, int n, double weight,
                                  double gain);

ShaperBlockFunction SelectShaperBlock(WideKernels kernels);
OutputStageFunction SelectOutputStage(WideKernels kernels);
ShapePlanarFunction SelectShapePlanar(WideKernels kernels);
ShapeFramesFunction SelectShapeFrames(WideKernels kernels);
MixOutputFunction SelectMixOutput(WideKernels kernels);
MixSplitFunction SelectMixSplit(WideKernels kernels);

} // namespace ondrell
