#pragma once

#include "engine/WideTarget.h"

namespace ondrell {

// The settled chain with its sections side by side in the lanes of wide vectors: lanes 2k and 2k + 1 hold section k
// of channel 0 and of channel 1, and in iteration i section k filters sample i - kSkew k, the one section k - 1
// gave kSkew iterations before. One vector operation thus advances every section by one sample, the lanes move
// each result on to the next section while kSkew iterations run, and no section waits on the one before it. Each
// section still filters its samples in order with the operations of the algorithm in their order (its share of
// the shaped input added, then direct form I), so the results are those of the sections one after the other,
// bit for bit. The first and last kSkew (K - 1) iterations of a block, where some sections have no sample of this
// block, leave those sections as they are, so that the result does not depend on how a stream is cut into blocks.
// Variants for AVX-512 (the first four sections in one 512-bit vector, the fifth in a 128-bit one) and AVX2 (two
// sections per 256-bit vector); the baseline has none.
// Threads: plain values and pure functions; one thread at a time works on a state.
struct LanePipelineState
{
  static constexpr int kSkew = 3;
  static constexpr int kMaxSections = 5;
  static constexpr int kLanes = 16; // room for every layout's registers
  // The iterations a sample of the last of K sections is behind the first.
  static constexpr int Depth(int sections) { return kSkew * (sections - 1); }

  // Per lane: the section's coefficients and share of the shaped input (the high-pass's lanes have none).
  alignas(64) double b0[kLanes], b1[kLanes], b2[kLanes], a1[kLanes], a2[kLanes], share[kLanes];
  // Per lane: the section's last two inputs and outputs.
  alignas(64) double x1[kLanes], x2[kLanes], y1[kLanes], y2[kLanes];
  // Per lane: what it gave in each of the last three iterations, whether it had a sample then or not, and the
  // shaped input it was given in each (the AVX-512 variant carries it along the lanes).
  alignas(64) double given1[kLanes], given2[kLanes], given3[kLanes];
  alignas(64) double shaped1[kLanes], shaped2[kLanes], shaped3[kLanes];

  // Everything zero: no section, no history.
  void Clear();
};

// Where a call reads and writes: frame f's sanitised input at xs[2 (f - base)], its shaped sine at ss[2 (f - base)],
// both channels, and the last section's output for it goes to ys[2 (f - outBase)]. (The output stage, a mix of
// the shaped input and that output, runs over the frames afterwards: kept out of the pipeline, its multiplies do
// not compete with the sections' for the same cycles.)
struct LanePipelineWindow
{
  const double* xs;
  const double* ss;
  double* ys;
  int base;
  int outBase;
};

// Iterations from .. to - 1 of a block of n frames (the block takes iterations 0 .. n - 1 + Depth): reads input
// frames from .. to - 1 and shaped frames from - Depth .. to - 1 (past frame n - 1 anything finite), writes the
// last section's output for the frames from - Depth .. to - 1 - Depth that lie in the block.
using LanePipelineRun = void (*)(LanePipelineState& state, const LanePipelineWindow& window, int from, int to, int n);

// The variant for 2 to 5 sections (the first the high-pass when highPass), or null when `kernels` has none.
LanePipelineRun SelectLanePipeline(int sections, bool highPass, WideKernels kernels);

} // namespace ondrell
