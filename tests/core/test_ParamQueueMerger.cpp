#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/BlockSplitter.h"
#include "core/ParamQueueMerger.h"

using namespace ondrell;

namespace {

// A host's queue of one parameter: its points, and which of them the host refuses to hand out.
struct FakeQueue {
  std::vector<std::pair<int32_t, double>> points;
  std::vector<int32_t> refused;
  int reads = 0;

  static bool Read(void* queue, int32_t index, int32_t& offset, double& value) {
    auto& self = *static_cast<FakeQueue*>(queue);
    ++self.reads;
    for (int32_t r : self.refused)
      if (r == index) return false;
    if (index < 0 || index >= static_cast<int32_t>(self.points.size())) return false;
    offset = self.points[static_cast<size_t>(index)].first;
    value = self.points[static_cast<size_t>(index)].second;
    return true;
  }
};

std::vector<std::string> Drain(ParamQueueMerger& merger) {
  std::vector<std::string> out;
  TimedParamChange change;
  while (merger.Next(change))
    out.push_back(std::to_string(change.paramIdx) + ":" + std::to_string(change.offset) + "=" +
                  std::to_string(change.value).substr(0, 4));
  return out;
}

}  // namespace

// By offset across the queues; at equal offsets the earlier-added queue first; within a queue its own order,
// even where the host's points go backwards; refused points skipped; a queue without points hands out nothing.
TEST(ParamQueueMerger, MergesByOffsetKeepingEachQueuesOrder) {
  FakeQueue gain{{{0, 0.1}, {64, 0.2}, {128, 0.3}}, {}};
  FakeQueue level{{{32, 0.4}, {64, 0.5}, {20, 0.6}, {200, 0.7}}, {}};
  FakeQueue shelf{{{10, 0.8}, {11, 0.9}, {12, 1.0}}, {1}};
  FakeQueue none{{}, {}};
  ParamQueueMerger merger;
  ASSERT_TRUE(merger.AddQueue(8, 3, &gain, FakeQueue::Read));
  ASSERT_TRUE(merger.AddQueue(4, 4, &level, FakeQueue::Read));
  ASSERT_TRUE(merger.AddQueue(7, 3, &shelf, FakeQueue::Read));
  ASSERT_TRUE(merger.AddQueue(2, 0, &none, FakeQueue::Read));
  EXPECT_EQ(merger.QueueCount(), 4);
  const std::vector<std::string> expected = {"8:0=0.10", "7:10=0.80", "7:12=1.00", "4:32=0.40", "8:64=0.20",
                                             "4:64=0.50", "4:20=0.60", "8:128=0.30", "4:200=0.70"};
  EXPECT_EQ(Drain(merger), expected);
  // Each point is read once (the refused one too); the queue without points is never read.
  EXPECT_EQ(gain.reads, 3);
  EXPECT_EQ(level.reads, 4);
  EXPECT_EQ(shelf.reads, 3);
  EXPECT_EQ(none.reads, 0);
}

// At most kMaxQueues queues; a null reader is refused; Clear starts the next block empty.
TEST(ParamQueueMerger, CapacityAndClear) {
  std::vector<FakeQueue> queues(ParamQueueMerger::kMaxQueues + 1);
  ParamQueueMerger merger;
  EXPECT_FALSE(merger.AddQueue(0, 1, &queues[0], nullptr));
  for (int i = 0; i < ParamQueueMerger::kMaxQueues; ++i) {
    queues[static_cast<size_t>(i)].points = {{i, 0.0}};
    ASSERT_TRUE(merger.AddQueue(i, 1, &queues[static_cast<size_t>(i)], FakeQueue::Read));
  }
  queues.back().points = {{0, 0.0}};
  EXPECT_FALSE(merger.AddQueue(99, 1, &queues.back(), FakeQueue::Read));
  EXPECT_EQ(merger.QueueCount(), ParamQueueMerger::kMaxQueues);
  EXPECT_EQ(Drain(merger).size(), static_cast<size_t>(ParamQueueMerger::kMaxQueues));
  merger.Clear();
  EXPECT_EQ(merger.QueueCount(), 0);
  EXPECT_TRUE(Drain(merger).empty());
}

// A point count larger than what the host hands out: the points it refuses past its end are skipped. A negative
// count is an empty queue.
TEST(ParamQueueMerger, CountsTheHostGotWrong) {
  FakeQueue queue{{{5, 0.25}}, {}};
  ParamQueueMerger merger;
  ASSERT_TRUE(merger.AddQueue(1, 4, &queue, FakeQueue::Read));
  ASSERT_TRUE(merger.AddQueue(2, -7, &queue, FakeQueue::Read));
  EXPECT_EQ(Drain(merger), std::vector<std::string>{"1:5=0.25"});
}

// The merged stream drives the block splitter as any other: the points land at their frames.
TEST(ParamQueueMerger, FeedsTheBlockSplitter) {
  FakeQueue a{{{0, 0.0}, {100, 1.0}}, {}};
  FakeQueue b{{{50, 0.5}}, {}};
  ParamQueueMerger merger;
  merger.AddQueue(3, 2, &a, FakeQueue::Read);
  merger.AddQueue(6, 1, &b, FakeQueue::Read);
  struct Recorder final : ParamChangeSink, BlockSplitter::Target {
    void Apply(const TimedParamChange& change) override {
      log.push_back(std::to_string(change.paramIdx) + "@" + std::to_string(change.offset));
    }
    void ProcessSubBlock(int start, int n) override { log.push_back(std::to_string(start) + "+" + std::to_string(n)); }
    std::vector<std::string> log;
  } recorder;
  BlockSplitter::Run(128, merger, recorder, recorder);
  EXPECT_EQ(recorder.log, (std::vector<std::string>{"3@0", "0+50", "6@50", "50+50", "3@100", "100+28"}));
}
