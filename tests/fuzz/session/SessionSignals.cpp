/*
 * Provides the deterministic pieces every format's player builds a process run from: a splitmix64
 * generator, block sizes drawn between the activated bounds, per-channel test audio and sorted
 * in-block parameter changes. Each class owns its own Rng, seeded from the run's seed in a
 * different way, so block sizes, audio and events are separate sequences that repeat exactly for a
 * given script. BlockSizer and EventPlanner keep a reference to the ProcessRun they were built
 * from, so the run must outlive them.
 */
#include "tests/fuzz/session/SessionSignals.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numbers>

namespace ondrell::fuzz {

// One splitmix64 step: the state advances by a fixed increment and the result is mixed, so a given
// seed always yields the same sequence.
uint64_t Rng::Next() {
  uint64_t z = (mState += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The top 53 bits scaled by 2^-53 fill a double's mantissa exactly, so the result reaches 1 -
// 2^-53 but never 1.
double Rng::Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

// The n == 0 case lets callers pass an empty range, such as a zero-frame block, and get 0 instead
// of dividing by zero.
uint32_t Rng::Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(Next() % n); }

// ---- Block sizes ------------------------------------------------------------------------------------------------

BlockSizer::BlockSizer(const ProcessRun& run, uint32_t minFrames, uint32_t maxFrames, uint32_t longest)
    : mRun(run),
      mLow(std::clamp<uint32_t>(minFrames, 1, longest)),
      mHigh(std::clamp<uint32_t>(maxFrames, mLow, longest)),
      mRng(run.seed * 0x100000001ull + 1) {}

uint32_t BlockSizer::Next() {
  // Sizes hosts like to use, for the mixed pattern.
  static constexpr uint32_t kHostSizes[] = {32, 64, 128, 256, 441, 480, 512, 1000, 1024, 2048, 4096};
  switch (mRun.pattern) {
    case BlockPattern::kFixed:
      // The fixed size is clamped as well, so `frames` 0 in a script becomes the lower bound.
      return std::clamp(mRun.frames, mLow, mHigh);
    case BlockPattern::kMinimum:
      return mLow;
    case BlockPattern::kMaximum:
      return mHigh;
    case BlockPattern::kRandom:
      // mHigh >= mLow by construction, so the range is never empty: low 16 and high 4096 give
      // Below(4081), that is 0..4080, plus 16.
      return mLow + mRng.Below(mHigh - mLow + 1);
    case BlockPattern::kAlternate:
      // The flag is flipped before use, so the first block takes the upper bound, the second the
      // lower, and so on.
      mHighNext = !mHighNext;
      return mHighNext ? mHigh : mLow;
    case BlockPattern::kTableMix:
      // Table sizes outside the bounds are pulled onto them: 4096 with an upper bound of 1024
      // becomes 1024.
      return std::clamp(kHostSizes[mRng.Below(std::size(kHostSizes))], mLow, mHigh);
  }
  // Reached only for a pattern value that is none of the enumerators.
  return mHigh;
}

// ---- Audio ------------------------------------------------------------------------------------------------------

SignalGenerator::SignalGenerator(const Signal& signal, uint64_t seed) : mSignal(signal), mRng(seed) {
  // Tone frequencies anywhere up to the Nyquist frequency, impulse spacings up to 4096 frames.
  mStep = 2.0 * std::numbers::pi * 0.5 * mRng.Unit();
  // The impulse and step period lies in 1..4096 frames and is never 0, so the modulo in Fill is
  // defined.
  mPeriod = 1 + mRng.Below(4096);
}

// Draws one of the five special bits until it hits one that is set. Fill calls this only when a
// low-five bit is set, so the loop always ends.
double SignalGenerator::Special() {
  const uint8_t set = mSignal.specials;
  for (;;) {
    const uint32_t bit = mRng.Below(5);
    if (!(set & (1u << bit))) continue;
    const double sign = mRng.Below(2) ? 1.0 : -1.0;
    switch (1u << bit) {
      case kSpecialNaN:
        return std::numeric_limits<double>::quiet_NaN();
      case kSpecialInfinity:
        return std::numeric_limits<double>::infinity();
      case kSpecialNegativeInfinity:
        return -std::numeric_limits<double>::infinity();
      case kSpecialDenormal:
        return sign * std::numeric_limits<double>::denorm_min() * (1 + mRng.Below(1000));
      default:
        return sign * (mRng.Below(2) ? DBL_MAX : static_cast<double>(FLT_MAX));
    }
  }
}

void SignalGenerator::Fill(double* out, uint32_t frames) {
  const double level = mSignal.level;
  // The mask keeps the check to the five bits Special knows.
  const bool specials = (mSignal.specials & 31) != 0;
  for (uint32_t i = 0; i < frames; ++i) {
    double v = 0.0;
    switch (mSignal.kind) {
      case SignalKind::kSilence:
      case SignalKind::kCount:
        break;
      case SignalKind::kNoise:
        v = level * (2.0 * mRng.Unit() - 1.0);
        break;
      case SignalKind::kSine:
        v = level * std::sin(mPhase);
        // Wrapping the phase keeps sin's argument small over long runs.
        mPhase = std::fmod(mPhase + mStep, 2.0 * std::numbers::pi);
        break;
      case SignalKind::kImpulses:
        v = mCounter == 0 ? level : 0.0;
        mCounter = (mCounter + 1) % mPeriod;
        break;
      case SignalKind::kNyquist:
        v = mPositive ? level : -level;
        mPositive = !mPositive;
        break;
      case SignalKind::kDc:
        v = level;
        break;
      case SignalKind::kSteps:
        if (mCounter == 0) mHeld = level * (2.0 * mRng.Unit() - 1.0);
        mCounter = (mCounter + 1) % mPeriod;
        v = mHeld;
        break;
    }
    // About one sample in 64 is replaced by a special value.
    if (specials && mRng.Below(64) == 0) v = Special();
    out[i] = v;
  }
}

float ToFloat(double sample) {
  if (sample > FLT_MAX) return std::numeric_limits<float>::infinity();
  // NaN fails both comparisons and is cast through unchanged.
  if (sample < -FLT_MAX) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(sample);
}

// ---- Parameter events -------------------------------------------------------------------------------------------

EventPlanner::EventPlanner(const ProcessRun& run) : mRun(run), mRng(run.seed * 0x9E3779B1ull + 7) {}

std::span<const ParamEvent> EventPlanner::Plan(uint32_t frames) {
  static constexpr double kEdges[] = {-0.5, 1.5, std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::infinity(), 1e9, -0.0};
  // A zero-frame block gets no events, and at most kMaxEvents per block are planned.
  const size_t count = frames == 0 ? 0 : std::min<size_t>(mRun.eventsPerBlock, kMaxEvents);
  for (size_t i = 0; i < count; ++i) {
    ParamEvent& e = mEvents[i];
    e.frame = mRng.Below(frames);
    // Without a fixed parameter, Below(kParamCount + 1) also yields kParamCount itself, an invalid
    // index.
    e.index = mRun.eventParam < kParamCount ? mRun.eventParam : mRng.Below(kParamCount + 1);
    const uint32_t kind = mRng.Below(16);
    // Out of 16 draws: 10 give a uniform value, 2 an exact 0 or 1, 2 a selector entry k/6, 1 gives
    // 0.5 and 1 an edge value.
    if (kind < 10)
      e.normalised = mRng.Unit();
    else if (kind < 12)
      e.normalised = kind - 10.0;  // the ends of the range
    else if (kind < 14)
      e.normalised = mRng.Below(7) / 6.0;  // an entry of a selector
    else if (kind < 15)
      e.normalised = 0.5;
    else
      e.normalised = kEdges[mRng.Below(std::size(kEdges))];
  }
  // Events are sorted by frame so the player can cut the block into ascending segments.
  std::sort(mEvents.begin(), mEvents.begin() + static_cast<std::ptrdiff_t>(count),
            [](const ParamEvent& a, const ParamEvent& b) { return a.frame < b.frame; });
  // The span points into mEvents, which the next Plan overwrites.
  return {mEvents.data(), count};
}

}  // namespace ondrell::fuzz
