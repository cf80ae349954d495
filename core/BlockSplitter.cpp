#include "core/BlockSplitter.h"

#include <algorithm>

namespace ondrell {

int BlockSplitter::Run(int nFrames, ParamChangeStream& changes, ParamChangeSink& sink, Target& target) {
  const int frames = std::max(nFrames, 0);
  const int last = std::max(frames - 1, 0);
  int start = 0;
  // Frame the last change took effect at; far enough back that the block's first change always splits.
  int anchor = -kMinSplitDistance;
  // Frame of the last change taken; later changes are never placed before it.
  int floor = 0;
  int subBlocks = 0;
  TimedParamChange change;
  bool pending = changes.Next(change);
  for (;;) {
    int at = 0;
    while (pending) {
      at = std::clamp(change.offset, floor, last);
      if (at > start && at - anchor >= kMinSplitDistance) break;
      floor = at;
      anchor = start;
      TimedParamChange applied = change;
      applied.offset = start;
      sink.Apply(applied);
      pending = changes.Next(change);
    }
    const int end = pending ? at : frames;
    target.ProcessSubBlock(start, end - start);
    ++subBlocks;
    if (!pending) return subBlocks;
    start = end;
  }
}

}  // namespace ondrell
