/*
 * Keeps one cursor per added queue, each holding its next readable point. Next scans every cursor
 * for the smallest head offset, hands out that point and advances only that cursor, so the queues
 * are merged one point at a time.
 */
#include "core/ParamQueueMerger.h"

namespace ondrell {

bool ParamQueueMerger::AddQueue(int32_t paramIdx, int32_t pointCount, void* queue, PointReader reader) {
  if (mCount >= kMaxQueues || reader == nullptr) return false;
  Cursor& cursor = mCursors[static_cast<size_t>(mCount++)];
  cursor = Cursor{};
  cursor.queue = queue;
  cursor.reader = reader;
  cursor.paramIdx = paramIdx;
  cursor.count = pointCount > 0 ? pointCount : 0;
  Advance(cursor);
  return true;
}

void ParamQueueMerger::Advance(Cursor& cursor) {
  cursor.hasHead = false;
  // Refused points are skipped; when none is left, hasHead stays false and Next no longer picks
  // this queue.
  while (!cursor.hasHead && cursor.next < cursor.count)
    cursor.hasHead = cursor.reader(cursor.queue, cursor.next++, cursor.headOffset, cursor.headValue);
}

bool ParamQueueMerger::Next(TimedParamChange& change) {
  Cursor* earliest = nullptr;
  for (int i = 0; i < mCount; ++i) {
    Cursor& cursor = mCursors[static_cast<size_t>(i)];
    if (cursor.hasHead && (earliest == nullptr || cursor.headOffset < earliest->headOffset)) earliest = &cursor;
  }
  if (earliest == nullptr) return false;
  change.offset = earliest->headOffset;
  change.paramIdx = earliest->paramIdx;
  change.value = earliest->headValue;
  Advance(*earliest);
  return true;
}

}  // namespace ondrell
