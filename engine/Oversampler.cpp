/*
 * Builds a cascade of half-band stages from a quality preset and moves interleaved stereo frames
 * through it. Upsample sanitises and interleaves the planar input into mBase, and the up stages
 * fill mHigh, which the caller processes in place. Downsample then runs the down stages in mHigh
 * and splits the result back into planar channels, sanitising again. A ring per channel keeps raw
 * base-rate input; PrimeFromHistory and ReplayHistory copy its latest frames into mBase in pieces
 * of at most MaxInputLength, so priming reuses the same buffers and stage calls. The stages keep
 * their state between calls, so frames must arrive in order.
 */
#include "engine/Oversampler.h"

#include <algorithm>
#include <cmath>

namespace ondrell {

Oversampler::QualityPreset Oversampler::Preset(int quality)
{
  switch (quality)
  {
  case 0: return {20.0, 80.0, PhaseResponse::Minimum};
  case 1: return {15.0, 96.0, PhaseResponse::Minimum};
  case 2: return {10.0, 120.0, PhaseResponse::Minimum};
  case 3: return {5.0, 150.0, PhaseResponse::Minimum};
  case 4: return {2.0, 180.0, PhaseResponse::Minimum};
  case 5: return {2.0, 180.0, PhaseResponse::Linear};
  default: return {10.0, 120.0, PhaseResponse::Minimum};
  }
}

// Any factor other than 2 becomes 4, and factor 2 gets one stage, factor 4 two.
Oversampler::Oversampler(int factor, int quality, double baseRate, int maxInputLength, WideKernels kernels,
                         int historyCapacity)
  : mKernels(kernels)
  , mFactor(factor == 2 ? 2 : 4)
  , mQuality(quality)
  , mBaseRate(baseRate)
  , mMaxInputLength(std::max(maxInputLength, 1))
{
  const QualityPreset preset = Preset(quality);
  const int stages = mFactor == 2 ? 1 : 2;
  // The pass band ends at (1 - transition) x the base Nyquist frequency; stage k works at 2^k x the base rate.
  const double edge = (1.0 - preset.transitionBandPercent / 100.0) / 2.0;
  int history = 0;
  for (int k = 1; k <= stages; ++k)
  {
    // The edge is relative to stage k's higher rate of 2^k x the base rate: 0.45 becomes 0.225 for
    // stage 1 and 0.1125 for stage 2, the same frequency in hertz.
    const double passEdge = edge / static_cast<double>(1 << k);
    HalfBandFilter stage = preset.phase == PhaseResponse::Linear
                             ? HalfBandFilter::LinearPhase(passEdge, preset.attenuationDb)
                             : HalfBandFilter::Elliptic(passEdge, preset.attenuationDb);
    // Each stage delays twice, once up and once down; its samples are 1 / 2^k of a base-rate sample.
    mExactLatency += 2.0 * stage.Delay() / static_cast<double>(1 << k);
    // Stage k's lower rate is 2^(k - 1) x the base rate; up and down both have to settle.
    const int settle = stage.SettlingLength(kPrimingResidue);
    // Converts the settling samples at stage k's lower rate to base-rate frames, rounding up, and
    // counts them twice: for k = 2 and a settling length of 7, (7 + 1) / 2 = 4 frames, so 8.
    history += 2 * ((settle + (1 << (k - 1)) - 1) / (1 << (k - 1)));
    mUp.push_back(stage);
    mDown.push_back(stage);
  }
  mLatency = static_cast<int>(std::round(mExactLatency));

  const size_t frames = static_cast<size_t>(mMaxInputLength);
  // Every buffer holds MaxInputLength base-rate frames at its own rate; mMiddle exists only
  // between two stages.
  mBase.assign(kChannels * frames, 0.0);
  if (stages > 1)
    mMiddle.assign(kChannels * 2 * frames, 0.0);
  mHigh.assign(kChannels * static_cast<size_t>(mFactor) * frames, 0.0);
  // Kept at least 1 so the history ring is never empty, which keeps its modulo arithmetic defined.
  mSettlingLength = std::max(history, 1);
  // The rings are allocated here once; Clear(int) later chooses how much of them is in use but
  // never grows them.
  mHistoryLength = static_cast<size_t>(std::max(mSettlingLength, historyCapacity));
  for (auto& ring : mHistory)
    ring.assign(mHistoryLength, 0.0);
}

namespace {

#if QUORL_HAS_SSE2
// Two frames of two planar channels at a time: a0 b0 and a1 b1.
void InterleaveFinite(const double* a, const double* b, double* frames, int n)
{
  int i = 0;
  for (; i + 2 <= n; i += 2)
  {
    const __m128d x = _mm_loadu_pd(a + i);
    const __m128d y = _mm_loadu_pd(b + i);
    simd::FiniteOrZero(simd::Lanes2{_mm_unpacklo_pd(x, y)}).Store(frames + 2 * i);
    simd::FiniteOrZero(simd::Lanes2{_mm_unpackhi_pd(x, y)}).Store(frames + 2 * i + 2);
  }
  for (; i < n; ++i)
    simd::FiniteOrZero(simd::Lanes2::Of(a[i], b[i])).Store(frames + 2 * i);
}

// The inverse of InterleaveFinite: from two loaded frames, unpacklo gathers channel a's two
// samples and unpackhi channel b's.
void SplitFinite(const double* frames, double* a, double* b, int n)
{
  int i = 0;
  for (; i + 2 <= n; i += 2)
  {
    const __m128d first = simd::FiniteOrZero(simd::Lanes2::Load(frames + 2 * i)).v;
    const __m128d second = simd::FiniteOrZero(simd::Lanes2::Load(frames + 2 * i + 2)).v;
    _mm_storeu_pd(a + i, _mm_unpacklo_pd(first, second));
    _mm_storeu_pd(b + i, _mm_unpackhi_pd(first, second));
  }
  for (; i < n; ++i)
  {
    a[i] = simd::FiniteOrZero(frames[2 * i]);
    b[i] = simd::FiniteOrZero(frames[2 * i + 1]);
  }
}
#endif

} // namespace

void Oversampler::Interleave(const double* const* inputs, int n, double* frames) const
{
#if QUORL_HAS_SSE2
  // Both channels given: two frames at a time.
  if (inputs && inputs[0] && inputs[1])
  {
    InterleaveFinite(inputs[0], inputs[1], frames, n);
    return;
  }
#endif
  // The scalar path serves a missing channel (written as zeros) and builds without SSE2.
  for (int c = 0; c < kChannels; ++c)
  {
    const double* in = inputs ? inputs[c] : nullptr;
    for (int i = 0; i < n; ++i)
      frames[kChannels * i + c] = in ? simd::FiniteOrZero(in[i]) : 0.0;
  }
}

void Oversampler::UpsampleFrames(int n)
{
  // With one stage the output goes straight into mHigh; mMiddle is not allocated then.
  if (mUp.size() == 1)
  {
    mUp[0].Upsample(mBase.data(), n, mHigh.data());
    return;
  }
  // When the fused two-stage routine returns false, the stages run one after the other through
  // mMiddle.
  if (HalfBandFilter::UpsampleCascade(mUp[0], mUp[1], mBase.data(), n, mHigh.data(), mKernels))
    return;
  mUp[0].Upsample(mBase.data(), n, mMiddle.data());
  mUp[1].Upsample(mMiddle.data(), 2 * n, mHigh.data());
}

void Oversampler::DownsampleFrames(int m)
{
  // Runs in place in mHigh. In the fallback the highest-rate stage goes first, and each count
  // passed is the frames that stage writes: m = 64 at factor 4 gives 32, then 16.
  if (mDown.size() == 2 && HalfBandFilter::DownsampleCascade(mDown[0], mDown[1], mHigh.data(), m / 4, mHigh.data(), mKernels))
    return;
  int frames = m;
  for (size_t k = mDown.size(); k-- > 0;)
  {
    frames /= 2;
    mDown[k].Downsample(mHigh.data(), frames, mHigh.data());
  }
}

int Oversampler::Upsample(const double* const* inputs, int n)
{
  // An out-of-range count returns 0 before any buffer is touched.
  if (n < 0 || n > mMaxInputLength)
    return 0;
  Interleave(inputs, n, mBase.data());
  UpsampleFrames(n);
  return mFactor * n;
}

int Oversampler::Downsample(double* const* outputs, int m)
{
  if (m < 0 || m % mFactor != 0 || m > mFactor * mMaxInputLength)
    return 0;
  DownsampleFrames(m);
  const int n = m / mFactor;
#if QUORL_HAS_SSE2
  // Both channels wanted: two frames at a time.
  if (outputs && outputs[0] && outputs[1])
  {
    SplitFinite(mHigh.data(), outputs[0], outputs[1], n);
    return n;
  }
#endif
  for (int c = 0; c < kChannels; ++c)
  {
    double* out = outputs ? outputs[c] : nullptr;
    if (!out)
      continue;
    for (int i = 0; i < n; ++i)
      out[i] = simd::FiniteOrZero(mHigh[static_cast<size_t>(kChannels * i + c)]);
  }
  return n;
}

void Oversampler::Remember(const double* const* inputs, int n)
{
  const size_t length = mHistoryLength;
  if (n <= 0 || length == 0)
    return;
  // Only the last `length` frames matter; they go in as they are, in at most two pieces around the ring's end.
  const size_t count = std::min(static_cast<size_t>(n), length);
  // Example: length 100, mHistoryAt 90, n 30 gives count 30 and skip 0. Ten frames go to slots
  // 90..99 and twenty to 0..19, and mHistoryAt becomes 20.
  const size_t skip = static_cast<size_t>(n) - count;
  const size_t first = std::min(count, length - mHistoryAt);
  for (int c = 0; c < kChannels; ++c)
  {
    const double* in = inputs ? inputs[c] : nullptr;
    double* ring = mHistory[static_cast<size_t>(c)].data();
    if (in)
    {
      // Stored raw; ForEachHistoryPiece sanitises when it reads.
      std::copy(in + skip, in + skip + first, ring + mHistoryAt);
      std::copy(in + skip + first, in + skip + count, ring);
    }
    else
    {
      std::fill(ring + mHistoryAt, ring + mHistoryAt + first, 0.0);
      std::fill(ring, ring + (count - first), 0.0);
    }
  }
  mHistoryAt = (mHistoryAt + count) % length;
}

template <typename Piece>
void Oversampler::ForEachHistoryPiece(size_t frames, Piece&& piece)
{
  const size_t length = mHistoryLength;
  frames = std::min(frames, length);
  // mHistoryAt is the next slot to write, so the latest `frames` start that far behind it: at 20
  // with 30 frames and length 100, reading starts at slot 90.
  size_t at = (mHistoryAt + length - frames) % length;
  for (size_t done = 0; done < frames;)
  {
    // Pieces are capped at MaxInputLength because mBase and mHigh hold no more.
    const int n = static_cast<int>(std::min<size_t>(frames - done, static_cast<size_t>(mMaxInputLength)));
    for (int i = 0; i < n; ++i)
    {
      for (size_t c = 0; c < kChannels; ++c)
        mBase[kChannels * static_cast<size_t>(i) + c] = simd::FiniteOrZero(mHistory[c][at]);
      at = at + 1 == length ? 0 : at + 1;
    }
    piece(n);
    done += static_cast<size_t>(n);
  }
}

void Oversampler::PrimeFromHistory(int frames, FramesHook atHighRate, void* context)
{
  ClearFilters();
  // The filters start empty and see at least SettlingLength frames. The hook sees each piece at
  // the high rate before the downsampler overwrites mHigh, and the downsampled result is
  // discarded.
  ForEachHistoryPiece(static_cast<size_t>(std::max(frames, mSettlingLength)), [&](int n) {
    UpsampleFrames(n);
    if (atHighRate)
      atHighRate(context, mHigh.data(), mFactor * n);
    DownsampleFrames(mFactor * n);
  });
}

void Oversampler::ReplayHistory(int frames, FramesHook atBaseRate, void* context)
{
  if (frames <= 0 || !atBaseRate)
    return;
  ForEachHistoryPiece(static_cast<size_t>(frames), [&](int n) { atBaseRate(context, mBase.data(), n); });
}

void Oversampler::ClearFilters()
{
  for (auto& stage : mUp)
    stage.Clear();
  for (auto& stage : mDown)
    stage.Clear();
}

bool Oversampler::Recover()
{
  bool finite = true;
  // One value that is not finite in any up or down stage clears both chains.
  for (const auto* stages : {&mUp, &mDown})
    for (const HalfBandFilter& stage : *stages)
      finite = finite && stage.HasFiniteState();
  if (!finite)
    ClearFilters();
  return !finite;
}

void Oversampler::Clear(int historyFrames)
{
  // The frames in use are max(historyFrames, SettlingLength), clamped to between 1 and the size
  // built, so this never allocates.
  mHistoryLength =
    std::clamp(static_cast<size_t>(std::max(historyFrames, mSettlingLength)), size_t{1}, mHistory[0].size());
  Clear();
}

void Oversampler::Clear()
{
  ClearFilters();
  // Only the part in use is zeroed, since only that part is read or written afterwards.
  for (auto& ring : mHistory)
    std::fill(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(mHistoryLength), 0.0);
  mHistoryAt = 0;
}

} // namespace ondrell
