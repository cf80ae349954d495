#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/BlockSplitter.h"

using namespace ondrell;

namespace {

// Records what the splitter does, in order: "apply p@f" for a change of parameter p taking effect at frame f,
// "run s+n" for a sub-block.
struct Recorder final : ParamChangeSink, BlockSplitter::Target {
  void Apply(const TimedParamChange& change) override {
    log.push_back("apply " + std::to_string(change.paramIdx) + "@" + std::to_string(change.offset));
    applied.push_back(change);
  }
  void ProcessSubBlock(int start, int nFrames) override {
    log.push_back("run " + std::to_string(start) + "+" + std::to_string(nFrames));
    subBlocks.emplace_back(start, nFrames);
  }
  std::vector<std::string> log;
  std::vector<TimedParamChange> applied;
  std::vector<std::pair<int, int>> subBlocks;
};

std::vector<TimedParamChange> At(std::initializer_list<int32_t> offsets) {
  std::vector<TimedParamChange> changes;
  int32_t index = 0;
  for (int32_t offset : offsets) changes.push_back({offset, index++, 0.5});
  return changes;
}

}  // namespace

// The rule, case by case: where the block is cut and at which frame each change (parameter i is the i-th change
// of the list) takes effect.
TEST(BlockSplitter, WhereBlocksAreCut) {
  const struct {
    const char* what;
    int frames;
    std::vector<TimedParamChange> changes;
    std::vector<std::string> expected;
  } cases[] = {
      {"no changes: the whole block", 512, {}, {"run 0+512"}},
      {"a change at the start needs no cut", 512, At({0}), {"apply 0@0", "run 0+512"}},
      {"one change inside", 512, At({100}), {"run 0+100", "apply 0@100", "run 100+412"}},
      {"the first change of a block cuts wherever it is", 512, At({3}), {"run 0+3", "apply 0@3", "run 3+509"}},
      {"on the last frame", 512, At({511}), {"run 0+511", "apply 0@511", "run 511+1"}},
      {"one frame apart: both cut", 512, At({100, 101}),
       {"run 0+100", "apply 0@100", "run 100+1", "apply 1@101", "run 101+411"}},
      {"a change at every frame of a short block", 3, At({0, 1, 2}),
       {"apply 0@0", "run 0+1", "apply 1@1", "run 1+1", "apply 2@2", "run 2+1"}},
      {"same frame: in list order", 64, At({40, 40, 40}),
       {"run 0+40", "apply 0@40", "apply 1@40", "apply 2@40", "run 40+24"}},
      {"before the previous change: with it, order kept", 512, At({300, 100, 299}),
       {"run 0+300", "apply 0@300", "apply 1@300", "apply 2@300", "run 300+212"}},
      {"negative: at the start", 512, At({-5, INT32_MIN}), {"apply 0@0", "apply 1@0", "run 0+512"}},
      {"at or beyond the end: the last frame", 512, At({512, 100000, INT32_MAX}),
       {"run 0+511", "apply 0@511", "apply 1@511", "apply 2@511", "run 511+1"}},
      {"one-frame block", 1, At({0, 3}), {"apply 0@0", "apply 1@0", "run 0+1"}},
      {"empty block: every change, then an empty sub-block", 0, At({0, 5, 700}),
       {"apply 0@0", "apply 1@0", "apply 2@0", "run 0+0"}},
      {"negative frame count is an empty block", -3, At({2}), {"apply 0@0", "run 0+0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ParamChangeList changes(c.changes);
    Recorder recorder;
    const int subBlocks = BlockSplitter::Run(c.frames, changes, recorder, recorder);
    EXPECT_EQ(recorder.log, c.expected);
    EXPECT_EQ(subBlocks, static_cast<int>(recorder.subBlocks.size()));
  }
}

// Whatever a host sends - thousands of changes, in order or not, inside and outside the block - every change is
// applied once, in the stream's order, at the start of a sub-block, exactly at its (clamped) frame; the
// sub-blocks tile the block; and there are at most as many as the block has frames.
TEST(BlockSplitter, BoundedWorkForAnyStream) {
  std::mt19937 random(17);
  for (int frames : {1, 2, 15, 16, 17, 64, 512, 4097, 8192}) {
    for (int trial = 0; trial < 20; ++trial) {
      const int count = std::uniform_int_distribution<int>(0, 5000)(random);
      const bool sorted = trial % 2 == 0;
      std::uniform_int_distribution<int32_t> offsetIn(trial % 4 == 1 ? -100 : 0, frames + (trial % 4 == 3 ? 50 : -1));
      std::vector<TimedParamChange> list;
      for (int i = 0; i < count; ++i) list.push_back({offsetIn(random), i, 0.0});
      if (sorted)
        std::stable_sort(list.begin(), list.end(),
                         [](const TimedParamChange& a, const TimedParamChange& b) { return a.offset < b.offset; });
      SCOPED_TRACE("frames " + std::to_string(frames) + ", changes " + std::to_string(count) +
                   (sorted ? ", sorted" : ", unsorted"));

      ParamChangeList changes(list);
      Recorder recorder;
      const int subBlocks = BlockSplitter::Run(frames, changes, recorder, recorder);

      ASSERT_EQ(recorder.applied.size(), list.size());
      int expectedStart = 0;
      for (const auto& [start, n] : recorder.subBlocks) {
        ASSERT_EQ(start, expectedStart);
        ASSERT_GT(n, 0);
        expectedStart += n;
      }
      ASSERT_EQ(expectedStart, frames);
      ASSERT_EQ(subBlocks, static_cast<int>(recorder.subBlocks.size()));
      ASSERT_LE(subBlocks, std::max(frames, 1));

      // The frame each change is due at, computed here: clamped into the block, never before the previous one.
      int due = 0;
      for (size_t i = 0; i < list.size(); ++i) {
        due = std::clamp(list[i].offset, due, frames - 1);
        const TimedParamChange& got = recorder.applied[i];
        ASSERT_EQ(got.paramIdx, list[i].paramIdx);
        ASSERT_EQ(got.offset, due);
        const bool startsASubBlock =
            std::any_of(recorder.subBlocks.begin(), recorder.subBlocks.end(),
                        [&](const std::pair<int, int>& block) { return block.first == got.offset; });
        ASSERT_TRUE(startsASubBlock) << got.offset;
      }
    }
  }
}
