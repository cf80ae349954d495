#pragma once

#include "engine/HalfBandFilter.h"

#include <array>
#include <vector>

namespace ondrell {

// Converts up to two channels to `factor` (2 or 4) times the base rate and back through a cascade of 2x half-band
// stages, designed from a quality preset: minimum-phase presets get elliptic IIR stages (a few samples of delay),
// the linear-phase preset Kaiser-windowed FIR stages. The pass band ends at (1 - transition band) x the base
// Nyquist frequency and every stage rejects what would fold back below it by the preset's attenuation. Both
// channels run together; a channel without input is fed silence. The design depends on the preset only, not on
// the rate.
//
// Priming: while the chain runs at the base rate, Remember keeps the most recent raw input (at least a little more
// than the filters' memory); PrimeFromHistory then runs it through the upsampler and the downsampler, so that
// switching on starts where a continuously fed oversampler would be, at a fraction of its cost while off. A longer
// history (historyCapacity) lets the owner warm what it runs between the two from the same input, at the high rate
// through PrimeFromHistory's hook or at the base rate through ReplayHistory.
// Threads: built while no audio runs; everything else on the audio thread (or while no audio runs), allocation-free; owns stages and buffers.
class Oversampler
{
public:
  static constexpr int kChannels = 2;
  static constexpr int kRealtimeQuality = 2;
  static constexpr int kOfflineQuality = 3;
  // What the priming leaves of the input before the remembered history, relative to its size.
  static constexpr double kPrimingResidue = 1e-12;

  enum class PhaseResponse
  {
    Minimum,
    Linear,
  };
  struct QualityPreset
  {
    double transitionBandPercent;
    double attenuationDb;
    PhaseResponse phase;
  };
  // Presets 0 to 5; any other number gives the settings of preset 2.
  static QualityPreset Preset(int quality);

  // maxInputLength: the most base-rate frames one call may pass (at least 1). `kernels`: the vector variant to
  // run (the widest the processor has; all give the same results). historyCapacity: base-rate frames of input to
  // remember beyond what the filters need.
  Oversampler(int factor, int quality, double baseRate, int maxInputLength,
              WideKernels kernels = DetectWideKernels(), int historyCapacity = 0);

  int Factor() const { return mFactor; }
  int Quality() const { return mQuality; }
  double BaseRate() const { return mBaseRate; }
  int MaxInputLength() const { return mMaxInputLength; }
  // Base-rate samples of delay added by upsampling and downsampling: the filters' group delay at 0 Hz, rounded.
  int Latency() const { return mLatency; }
  double ExactLatency() const { return mExactLatency; }
  // Base-rate frames of input Remember keeps, and how many of them the filters need to settle.
  int HistoryLength() const { return static_cast<int>(mHistoryLength); }
  int SettlingLength() const { return mSettlingLength; }
  const HalfBandFilter& Stage(int index) const { return mUp[static_cast<size_t>(index)]; }
  int StageCount() const { return static_cast<int>(mUp.size()); }

  // The rate only labels the oversampler: the filters are the same at every rate.
  void SetBaseRate(double rate) { mBaseRate = rate; }

  // Upsamples n base-rate frames of inputs[0] and inputs[1] (a null pointer is a silent channel; NaN and
  // infinities count as silence too) into HighRate(). Returns factor x n, or 0 when n is not within
  // 0..MaxInputLength().
  int Upsample(const double* const* inputs, int n);
  // factor x MaxInputLength() interleaved stereo frames: what Upsample produced, to be processed in place.
  double* HighRate() { return mHigh.data(); }
  // Downsamples m frames of HighRate() (m a multiple of the factor, at most factor x MaxInputLength()) into
  // outputs[0] and outputs[1] (null pointers are skipped); every sample written is finite. Returns m / factor,
  // 0 when m is not acceptable.
  int Downsample(double* const* outputs, int m);

  // Keeps the last of n base-rate frames of input (read as Upsample reads it) as the latest of the history.
  void Remember(const double* const* inputs, int n);
  // What runs on the frames the history replays: m interleaved stereo frames, changed in place.
  using FramesHook = void (*)(void* context, double* frames, int m);
  // Empties the filters and runs the latest `frames` of the history (at least SettlingLength(), at most all of it)
  // through upsampler, `atHighRate` (when given) and downsampler, oldest frame first.
  void PrimeFromHistory(int frames = 0, FramesHook atHighRate = nullptr, void* context = nullptr);
  // Hands the latest `frames` of the history (at most all of it), oldest first, to `atBaseRate` in pieces of at
  // most MaxInputLength() interleaved frames; the filters are not touched.
  void ReplayHistory(int frames, FramesHook atBaseRate, void* context);
  // Empties the filters and the history.
  void Clear();
  // The same, and from now on Remember keeps only the latest `historyFrames` (at least SettlingLength(), at most
  // what was built), so that the ring it writes every block stays in the nearest caches when the owner replays less
  // than the capacity.
  void Clear(int historyFrames);
  // Empties the filters when an overflow has left a value that is not finite in them; true when it did.
  bool Recover();

private:
  void ClearFilters();
  void Interleave(const double* const* inputs, int n, double* frames) const;
  // Runs the n interleaved base-rate frames in mBase through the upsampling stages into mHigh.
  void UpsampleFrames(int n);
  void DownsampleFrames(int m);
  // Copies the latest `frames` of the history, oldest first, into mBase piece by piece and calls piece(n) for each.
  template <typename Piece>
  void ForEachHistoryPiece(size_t frames, Piece&& piece);

  WideKernels mKernels;
  int mFactor;
  int mQuality;
  double mBaseRate;
  int mMaxInputLength;
  int mLatency = 0;
  int mSettlingLength = 1;
  double mExactLatency = 0.0;
  std::vector<HalfBandFilter> mUp;   // stage k doubles 2^k x the base rate
  std::vector<HalfBandFilter> mDown; // the same designs, halving
  std::vector<double> mBase;         // interleaved base-rate frames
  std::vector<double> mMiddle;       // interleaved frames between the stages
  std::vector<double> mHigh;         // interleaved frames at factor x the base rate
  std::array<std::vector<double>, kChannels> mHistory; // rings of raw input; mHistoryAt is the oldest frame
  size_t mHistoryLength = 0;                           // frames of each ring in use
  size_t mHistoryAt = 0;
};

} // namespace ondrell
