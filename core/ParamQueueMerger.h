#pragma once
#include <array>
#include <cstdint>

#include "core/TimedParamChange.h"

namespace ondrell {

// Merges a block's per-parameter queues of points (offset, value), each in the host's order, into one stream
// by offset, as a format whose host sends one queue per parameter needs it: Next hands out the queue head with
// the smallest offset, the earlier-added queue first at equal offsets, so the points of one queue keep their
// order. The queues are read in place through the adapter's reader function; nothing is copied or allocated.
// Threads: the audio thread; owns nothing but the cursors.
class ParamQueueMerger final : public ParamChangeStream {
 public:
  static constexpr int kMaxQueues = 64;

  // Reads point `index` of `queue` (the handle AddQueue was given); false when the host refuses it, which skips
  // the point.
  using PointReader = bool (*)(void* queue, int32_t index, int32_t& offset, double& value);

  // Forgets every queue (at the start of each block).
  void Clear() { mCount = 0; }
  // Adds a queue of pointCount points for parameter paramIdx. False, and the queue left out, when kMaxQueues
  // are in already or reader is null; a queue without points is accepted and hands out nothing.
  bool AddQueue(int32_t paramIdx, int32_t pointCount, void* queue, PointReader reader);
  int QueueCount() const { return mCount; }

  bool Next(TimedParamChange& change) override;

 private:
  struct Cursor {
    void* queue = nullptr;
    PointReader reader = nullptr;
    int32_t paramIdx = 0;
    int32_t count = 0;
    int32_t next = 0;         // index of the head point
    int32_t headOffset = 0;   // valid while hasHead
    double headValue = 0.0;
    bool hasHead = false;
  };

  // Reads the next readable point of the cursor into its head.
  static void Advance(Cursor& cursor);

  std::array<Cursor, kMaxQueues> mCursors{};
  int mCount = 0;
};

}  // namespace ondrell
