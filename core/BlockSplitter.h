#pragma once
#include "core/TimedParamChange.h"

namespace ondrell {

// Cuts a block into sub-blocks at its parameter changes, so that each change takes effect at the frame the host
// gave it: every change is applied right before the sub-block that starts at its frame, and a change at frame k
// thus meets the plug-in exactly as a change at the start of a block does after a block of k frames.
//
// The rule, which bounds the work whatever the host sends:
// - Changes are taken in the stream's order. A frame outside the block is clamped into it (to its last frame
//   when beyond the end, so a change never waits for the next block), and a frame before that of the change
//   taken before it counts as that frame (the host's order is kept).
// - Every change takes effect at its own frame: the block is cut there unless a change already cut it there.
// So a block of n frames has at most n sub-blocks, one per frame however many changes it has; a block without
// changes is one sub-block, the whole block; a block of 0 frames is one empty sub-block, after all its changes.
// Threads: the audio thread; allocation-free.
class BlockSplitter {
 public:
  // What runs the plug-in's processing on frames [start, start + nFrames) of the block.
  class Target {
   public:
    virtual void ProcessSubBlock(int start, int nFrames) = 0;

   protected:
    ~Target() = default;
  };

  // Processes a block of nFrames: each change reaches `sink` with its offset set to the frame it takes effect at,
  // then the sub-blocks run in order on `target`. Returns the number of sub-blocks.
  static int Run(int nFrames, ParamChangeStream& changes, ParamChangeSink& sink, Target& target);
};

}  // namespace ondrell
