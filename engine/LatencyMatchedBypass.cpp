#include "engine/LatencyMatchedBypass.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace ondrell {

LatencyMatchedBypass::LatencyMatchedBypass(int maxLatency, int fadeLength)
  : mMaxLatency(std::max(maxLatency, 0))
  , mFadeLength(std::max(fadeLength, 1))
{
  Reset(1, 0);
}

void LatencyMatchedBypass::Reset(int maxFrames, int latency)
{
  mMaxFrames = std::max(maxFrames, 1);
  // The block and the delay's reach before it fit the ring together.
  const size_t length = std::bit_ceil(static_cast<size_t>(mMaxFrames) + static_cast<size_t>(mMaxLatency));
  for (auto& line : mLines)
  {
    if (line.size() != length)
      line.assign(length, 0.0);
    else
      std::fill(line.begin(), line.end(), 0.0);
  }
  mMask = length - 1;
  mWrite = 0;
  mBypassed = mRequested.load(std::memory_order_relaxed);
  mNeedsDry = false;
  mMix = mBypassed ? mFadeLength : 0;
  mDelayFrom = mDelayTo = std::clamp(latency, 0, mMaxLatency);
  mDelayFade = mFadeLength;
}

bool LatencyMatchedBypass::BeginBlock()
{
  mBypassed = mRequested.load(std::memory_order_relaxed);
  mNeedsDry = mBypassed || mMix != 0;
  return mNeedsDry;
}

namespace {

// x when it is a normal number, else 0: a zero, subnormal, infinite or NaN sample passes as 0. Branch-free on the
// exponent bits (normal numbers have neither all of them clear nor all set), so that reading the dry signal costs a
// few instructions per sample whatever the audio.
double NormalOrZero(double x)
{
  const auto bits = std::bit_cast<uint64_t>(x);
  const uint64_t exponent = (bits >> 52) & 0x7FF;
  const uint64_t keep = exponent - 1 < 0x7FE ? ~uint64_t{0} : 0;
  return std::bit_cast<double>(bits & keep);
}

} // namespace

void LatencyMatchedBypass::Capture(const double* const* inputs, int n)
{
  // Without a dry signal in this block only the frames a later block may reach back to are kept.
  const int kept = mNeedsDry ? n : std::min(n, mMaxLatency);
  // The kept frames in at most two stretches of the ring: up to its end, then from its start.
  const size_t first = (mWrite + static_cast<size_t>(n - kept)) & mMask;
  const size_t before = std::min(static_cast<size_t>(kept), mMask + 1 - first);
  for (int channel = 0; channel < kChannels; ++channel)
  {
    double* line = mLines[static_cast<size_t>(channel)].data();
    const double* in = inputs[channel];
    if (!in)
    {
      std::fill_n(line + first, before, 0.0);
      std::fill_n(line, static_cast<size_t>(kept) - before, 0.0);
      continue;
    }
    // Kept as it came: the dry path sanitises what it reads, which only a block that needs the dry signal does.
    in += n - kept;
    std::copy_n(in, before, line + first);
    std::copy_n(in + before, static_cast<size_t>(kept) - before, line);
  }
}

double LatencyMatchedBypass::Dry(const std::vector<double>& line, int frame, int delayFade) const
{
  const size_t at = mWrite + static_cast<size_t>(frame) + mMask + 1;
  const double delayed = NormalOrZero(line[(at - static_cast<size_t>(mDelayTo)) & mMask]);
  if (delayFade >= mFadeLength)
    return delayed;
  const double before = NormalOrZero(line[(at - static_cast<size_t>(mDelayFrom)) & mMask]);
  const double g = static_cast<double>(delayFade) / mFadeLength;
  return g * delayed + (1.0 - g) * before;
}

void LatencyMatchedBypass::Finish(double* const* outputs, int n, int latency)
{
  // The processing switched at the start of this block: the dry delay crosses over from here, unless the last
  // crossover still runs.
  const int delay = std::clamp(latency, 0, mMaxLatency);
  if (delay != mDelayTo && mDelayFade >= mFadeLength)
  {
    mDelayFrom = mDelayTo;
    mDelayTo = delay;
    mDelayFade = 0;
  }

  const int target = mBypassed ? mFadeLength : 0;
  if (mNeedsDry)
    for (int channel = 0; channel < kChannels; ++channel)
    {
      double* out = outputs[channel];
      if (!out)
        continue;
      const std::vector<double>& line = mLines[static_cast<size_t>(channel)];
      int mix = mMix;
      int delayFade = mDelayFade;
      for (int i = 0; i < n; ++i)
      {
        if (mix == mFadeLength)
          out[i] = Dry(line, i, delayFade);
        else if (mix != 0)
        {
          const double f = static_cast<double>(mix) / mFadeLength;
          out[i] = f * Dry(line, i, delayFade) + (1.0 - f) * out[i];
        }
        mix += (mix < target) - (mix > target);
        delayFade = std::min(delayFade + 1, mFadeLength);
      }
    }

  const int steps = std::clamp(n, 0, mFadeLength);
  mMix = mBypassed ? std::min(mMix + steps, target) : std::max(mMix - steps, target);
  mDelayFade = std::min(mDelayFade + steps, mFadeLength);
  mWrite = (mWrite + static_cast<size_t>(std::max(n, 0))) & mMask;
}

} // namespace ondrell
