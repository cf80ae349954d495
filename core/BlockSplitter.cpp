/*
 * Takes the changes one at a time and applies each one whose clamped frame is not past the start
 * of the current sub-block. It then runs that sub-block up to the next pending change's frame, or
 * to the end of the block.
 */
#include "core/BlockSplitter.h"

#include <algorithm>

namespace ondrell {

int BlockSplitter::Run(int nFrames, ParamChangeStream& changes, ParamChangeSink& sink, Target& target) {
  const int frames = std::max(nFrames, 0);
  const int last = std::max(frames - 1, 0);
  int start = 0;
  int subBlocks = 0;
  TimedParamChange change;
  bool pending = changes.Next(change);
  for (;;) {
    int at = 0;
    while (pending) {
      // Never before the sub-block under way, which starts where the previous change took effect.
      at = std::clamp(change.offset, start, last);
      if (at > start) break;
      TimedParamChange applied = change;
      applied.offset = start;
      sink.Apply(applied);
      pending = changes.Next(change);
    }
    // Example: a block of 4 frames with changes at 0, 2 and 2 runs [0,2) and then [2,4), and both
    // frame-2 changes are applied before the second sub-block.
    const int end = pending ? at : frames;
    target.ProcessSubBlock(start, end - start);
    ++subBlocks;
    if (!pending) return subBlocks;
    start = end;
  }
}

}  // namespace ondrell
