#pragma once
// What a session's process runs are made of, the same for every format: pseudo-random numbers from the run's
// seed, the frame counts of consecutive blocks, generated audio (with the odd non-finite or huge sample mixed
// in) and the parameter changes inside each block.
// Threads: one thread; after construction nothing here allocates, so the audio-thread checks can run around it.

#include "tests/fuzz/session/SessionScript.h"

#include <array>
#include <cstdint>
#include <span>

namespace ondrell::fuzz {

// splitmix64: a fixed sequence for a seed, the same on every system.
class Rng {
 public:
  explicit Rng(uint64_t seed) : mState(seed) {}
  uint64_t Next();
  // Uniform in [0, 1).
  double Unit();
  // Uniform in [0, n); 0 for n = 0.
  uint32_t Below(uint32_t n);

 private:
  uint64_t mState;
};

// The frame counts of a run's blocks, inside [minFrames, maxFrames] and never above the longest block.
class BlockSizer {
 public:
  BlockSizer(const ProcessRun& run, uint32_t minFrames, uint32_t maxFrames, uint32_t longest);
  uint32_t Next();
  // No block is longer.
  uint32_t Longest() const { return mHigh; }

 private:
  const ProcessRun& mRun;
  uint32_t mLow, mHigh;
  bool mHighNext = false;
  Rng mRng;
};

// One channel of generated audio, continuous from block to block.
class SignalGenerator {
 public:
  SignalGenerator(const Signal& signal, uint64_t seed);
  void Fill(double* out, uint32_t frames);

 private:
  double Special();

  Signal mSignal;
  Rng mRng;
  double mPhase = 0.0, mStep = 0.0;
  uint32_t mPeriod = 1, mCounter = 0;
  double mHeld = 0.0;
  bool mPositive = true;
};

// 32-bit audio from a generated sample: beyond the float range it becomes an infinity, as a host's own
// conversion would make it.
float ToFloat(double sample);

struct ParamEvent {
  uint32_t frame = 0;
  uint32_t index = 0;
  double normalised = 0.0;
};

// The parameter changes of each block of a run, sorted by frame.
class EventPlanner {
 public:
  static constexpr size_t kMaxEvents = 15;
  explicit EventPlanner(const ProcessRun& run);
  std::span<const ParamEvent> Plan(uint32_t frames);
  // A frame for the block's MIDI message.
  uint32_t NoteFrame(uint32_t frames) { return mRng.Below(frames); }

 private:
  const ProcessRun& mRun;
  Rng mRng;
  std::array<ParamEvent, kMaxEvents> mEvents{};
};

}  // namespace ondrell::fuzz
