#pragma once
#include <cstdint>
#include <span>

namespace ondrell {

// A host's parameter change at a frame of the block it came with. The value is in whatever domain the adapter
// reads it in (normalised, or the parameter's own units); the adapter's sink interprets it.
struct TimedParamChange {
  int32_t offset = 0;    // frame in the block
  int32_t paramIdx = 0;
  double value = 0.0;
};

// The parameter changes of one block, handed out one at a time in the order they are to be applied (by frame;
// a change timed before the one handed out before it is applied with that one). Next never allocates.
// Threads: the audio thread that processes the block.
class ParamChangeStream {
 public:
  // The next change; false when there is none left.
  virtual bool Next(TimedParamChange& change) = 0;

 protected:
  ~ParamChangeStream() = default;
};

// Applies one change for the adapter: stores the value, queues it for the editor, announces it to the plug-in.
// Called right before the sub-block the change takes effect at. Threads: the audio thread.
class ParamChangeSink {
 public:
  virtual void Apply(const TimedParamChange& change) = 0;

 protected:
  ~ParamChangeSink() = default;
};

// A stream over a list the caller owns and keeps alive while it is read (an empty list: a block without changes).
class ParamChangeList final : public ParamChangeStream {
 public:
  explicit ParamChangeList(std::span<const TimedParamChange> changes) : mChanges(changes) {}
  bool Next(TimedParamChange& change) override {
    if (mAt >= mChanges.size()) return false;
    change = mChanges[mAt++];
    return true;
  }

 private:
  std::span<const TimedParamChange> mChanges;
  size_t mAt = 0;
};

}  // namespace ondrell
