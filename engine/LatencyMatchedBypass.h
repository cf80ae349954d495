#pragma once

#include <array>
#include <atomic>
#include <vector>

namespace ondrell {

// A bypass that keeps the plug-in's latency: bypassed, the output is the input delayed by the latency the
// processing has (the one reported to the host), so the host's delay compensation stays right. Engaging and
// releasing crossfade linearly between the processed and the delayed dry signal over fadeLength samples, the
// first sample after the switch still wholly the old path (as the oversampling switch does it). When the latency
// changes, the dry path crossfades from the old delay to the new one the same way, starting with the block in
// which the processing switched, so it crosses over together with the processing; a change that comes while
// such a crossfade runs waits for it to end.
//
// The processing keeps running while bypassed (the caller's choice here), so that releasing the bypass fades
// back to a processing that never stopped. A dry sample that is not a finite number, or is subnormal, passes
// as 0, as the processing reads its input.
//
// Per block: BeginBlock takes over the latest request; Capture keeps the input before an in-place pass
// overwrites it (only the latest maxLatency frames while no dry signal is heard); Finish mixes the dry signal
// into the outputs and moves the crossfades on. Blocks longer than MaxFrames() must come in pieces.
// Threads: SetBypassed any thread; Reset while no block runs; the rest on the audio thread, allocation-free;
// owns the delay line.
class LatencyMatchedBypass
{
public:
  static constexpr int kChannels = 2;

  // maxLatency: the longest delay the dry path gives (longer latencies are clamped to it); fadeLength: the
  // samples of every crossfade (at least 1).
  LatencyMatchedBypass(int maxLatency, int fadeLength);

  // Sizes the delay line for blocks of up to maxFrames (at least 1; allocates only when the size changes),
  // empties it and settles: bypassed as last requested, without a fade, the dry delay at `latency`.
  void Reset(int maxFrames, int latency);

  // Whether the output is to be bypassed, from the start of the next block.
  void SetBypassed(bool bypassed) { mRequested.store(bypassed, std::memory_order_relaxed); }
  bool BypassRequested() const { return mRequested.load(std::memory_order_relaxed); }

  // Takes over the request; true when this block's output needs the dry signal (bypassed or crossfading).
  bool BeginBlock();
  // Keeps n frames of input (a null channel is silence). n must not exceed MaxFrames().
  void Capture(const double* const* inputs, int n);
  // Mixes the dry signal into n frames of the outputs (a null channel is left alone), `latency` being the
  // processing's latency from this block on.
  void Finish(double* const* outputs, int n, int latency);

  int MaxFrames() const { return mMaxFrames; }
  // The state after the last block: bypassed (as taken over), the crossfade between the paths running, the dry
  // delay (the one crossfaded to while the delay changes) and whether that crossfade runs.
  bool Bypassed() const { return mBypassed; }
  bool Crossfading() const { return mMix != (mBypassed ? mFadeLength : 0); }
  int Delay() const { return mDelayTo; }
  bool DelayCrossfading() const { return mDelayFade < mFadeLength; }

private:
  double Dry(const std::vector<double>& line, int frame, int delayFade) const;

  const int mMaxLatency;
  const int mFadeLength;
  std::atomic<bool> mRequested{false};
  bool mBypassed = false;
  bool mNeedsDry = false; // this block's output needs the dry signal
  int mMix = 0;           // the dry path's share, in fadeLength-ths
  int mDelayFrom = 0;
  int mDelayTo = 0;
  int mDelayFade = 0;     // the new delay's share, in fadeLength-ths
  int mMaxFrames = 0;
  size_t mMask = 0;       // ring length - 1
  size_t mWrite = 0;      // ring position of the block's first frame
  std::array<std::vector<double>, kChannels> mLines;
};

} // namespace ondrell
