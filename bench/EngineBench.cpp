// Engine benchmarks: ns per stereo frame at 48 kHz in blocks of 512, and the share of one core that real-time
// 48 kHz stereo takes. BM_EngineTargets, run after the others, prints the ratio targets: oversampling on <= 4x
// all bands at the base rate, all parameters gliding <= 2x settled, and the oversampler's priming while off
// <= 15 % of the base-rate chain. (The targets against other equalisers are scripts/bench-peers'.)
#include "engine/Oversampler.h"
#include "engine/QuorlEQ.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// Own timing of each case's final run, in processor time (the machine may be shared), ns per stereo frame.
std::map<std::string, double>& Measured()
{
  static std::map<std::string, double> measured;
  return measured;
}

struct StereoBlock
{
  StereoBlock() : left(kBlock), right(kBlock), outLeft(kBlock), outRight(kBlock)
  {
    for (int i = 0; i < kBlock; ++i)
    {
      left[static_cast<size_t>(i)] = 0.5 * std::sin(0.0523 * i) + 0.1 * std::sin(0.71 * i);
      right[static_cast<size_t>(i)] = 0.4 * std::sin(0.0311 * i + 1.0) + 0.1 * std::sin(0.93 * i);
    }
  }
  std::vector<double> left, right, outLeft, outRight;
};

void Report(benchmark::State& state, const char* name, double seconds, int64_t frames)
{
  const double nsPerFrame = seconds * 1e9 / static_cast<double>(frames);
  Measured()[name] = nsPerFrame;
  state.counters["ns_per_frame"] = nsPerFrame;
  // One core's share for real-time 48 kHz stereo: (time per frame) x (48000 frames per second).
  state.counters["cpu_percent"] = nsPerFrame * kRate / 1e9 * 100.0;
}

enum class Setup
{
  Defaults,
  AllBands,
  Gliding,
  Oversampled,
};

void SetAllBands(ondrell::QuorlEQ& plugin, bool flip)
{
  using ondrell::QuorlEQ;
  const double level = flip ? -6.0 : 6.0;
  plugin.SetParameterFromHost(QuorlEQ::kHighPassFreq, flip ? 2 : 3);
  plugin.SetParameterFromHost(QuorlEQ::kLowShelfFreq, flip ? 1 : 2);
  plugin.SetParameterFromHost(QuorlEQ::kLowShelfLevel, level);
  plugin.SetParameterFromHost(QuorlEQ::kMid1Freq, flip ? 2 : 3);
  plugin.SetParameterFromHost(QuorlEQ::kMid1Level, -level);
  plugin.SetParameterFromHost(QuorlEQ::kMid2Freq, flip ? 3 : 4);
  plugin.SetParameterFromHost(QuorlEQ::kMid2Level, level);
  plugin.SetParameterFromHost(QuorlEQ::kHighShelfLevel, -level);
}

void RunPlugin(benchmark::State& state, const char* name, Setup setup)
{
  auto plugin = std::make_unique<ondrell::QuorlEQ>(ondrell::CreationArgs{});
  if (setup != Setup::Defaults)
    SetAllBands(*plugin, false);
  if (setup == Setup::Oversampled)
    plugin->SetParameterFromHost(ondrell::QuorlEQ::kOversampling, 1.0);
  plugin->Activate(kRate, kBlock);

  StereoBlock io;
  double* inputs[2] = {io.left.data(), io.right.data()};
  double* outputs[2] = {io.outLeft.data(), io.outRight.data()};
  // Past the crossfade and the first glide.
  for (int b = 0; b < 8; ++b)
    plugin->Process(inputs, outputs, 2, 2, kBlock);

  bool flip = true;
  int64_t frames = 0;
  const std::clock_t start = std::clock();
  for (auto _ : state)
  {
    if (setup == Setup::Gliding)
    {
      // New targets every block, as automation: every section glides and recomputes at every sample.
      SetAllBands(*plugin, flip);
      flip = !flip;
    }
    plugin->Process(inputs, outputs, 2, 2, kBlock);
    frames += kBlock;
    benchmark::DoNotOptimize(io.outLeft.data());
    benchmark::ClobberMemory();
  }
  Report(state, name, static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC, frames);
}

void BM_Defaults(benchmark::State& state)
{
  RunPlugin(state, "BM_Defaults", Setup::Defaults);
}
void BM_AllBands(benchmark::State& state)
{
  RunPlugin(state, "BM_AllBands", Setup::AllBands);
}
void BM_Gliding(benchmark::State& state)
{
  RunPlugin(state, "BM_Gliding", Setup::Gliding);
}
void BM_Oversampled(benchmark::State& state)
{
  RunPlugin(state, "BM_Oversampled", Setup::Oversampled);
}

// The channel chain alone at the base rate, all bands active and settled as in BM_AllBands: the plain path
// without what the plug-in does around it (the oversampler's history, parameter hand-over, buffer copies).
void BM_AllBandsChainOnly(benchmark::State& state)
{
  ondrell::EqChannelChain chain(static_cast<int>(kRate));
  const double settings[8] = {3, 2, 6.0, 3, -6.0, 4, 6.0, -6.0};
  for (int p = 0; p < 8; ++p)
    chain.ApplyParam(p, settings[p]);
  chain.UpdateRates(static_cast<int>(kRate));
  StereoBlock io;
  int64_t frames = 0;
  const std::clock_t start = std::clock();
  for (auto _ : state)
  {
    std::copy(io.left.begin(), io.left.end(), io.outLeft.begin());
    std::copy(io.right.begin(), io.right.end(), io.outRight.begin());
    chain.Process(io.outLeft.data(), io.outRight.data(), kBlock);
    frames += kBlock;
    benchmark::DoNotOptimize(io.outLeft.data());
    benchmark::ClobberMemory();
  }
  Report(state, "BM_AllBandsChainOnly", static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC, frames);
}

// The reference: five bare direct-form-I biquads per channel, no shaper, no smoothing.
struct BareBiquad
{
  double b0, b1, b2, a1, a2;
  double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

  static BareBiquad Peaking(double f, double q, double dB)
  {
    const double A = std::pow(10.0, dB / 40.0);
    const double w = 2.0 * 3.141592653589793 * f / kRate;
    const double alpha = std::sin(w) / (2.0 * q);
    const double a0 = 1.0 + alpha / A;
    return {(1.0 + alpha * A) / a0, -2.0 * std::cos(w) / a0, (1.0 - alpha * A) / a0, -2.0 * std::cos(w) / a0,
            (1.0 - alpha / A) / a0};
  }

  double Process(double x)
  {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

void BM_Cascade(benchmark::State& state)
{
  BareBiquad sections[2][5];
  const double freqs[5] = {80.0, 110.0, 400.0, 3150.0, 12000.0};
  for (auto& channel : sections)
    for (int s = 0; s < 5; ++s)
      channel[s] = BareBiquad::Peaking(freqs[s], 0.7, s % 2 ? -6.0 : 6.0);
  StereoBlock io;
  double* in[2] = {io.left.data(), io.right.data()};
  double* out[2] = {io.outLeft.data(), io.outRight.data()};

  int64_t frames = 0;
  const std::clock_t start = std::clock();
  for (auto _ : state)
  {
    for (int c = 0; c < 2; ++c)
    {
      BareBiquad* chain = sections[c];
      for (int i = 0; i < kBlock; ++i)
      {
        double x = in[c][i];
        for (int s = 0; s < 5; ++s)
          x = chain[s].Process(x);
        out[c][i] = x;
      }
    }
    frames += kBlock;
    benchmark::DoNotOptimize(io.outLeft.data());
    benchmark::ClobberMemory();
  }
  Report(state, "BM_Cascade", static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC, frames);
}

// The oversampler alone: a stereo block up to four times the rate and back, nothing between; argument: preset.
void BM_OversamplerPair(benchmark::State& state)
{
  const int quality = static_cast<int>(state.range(0));
  ondrell::Oversampler os(4, quality, kRate, kBlock);
  StereoBlock io;
  const double* in[2] = {io.left.data(), io.right.data()};
  double* out[2] = {io.outLeft.data(), io.outRight.data()};
  int64_t frames = 0;
  const std::clock_t start = std::clock();
  for (auto _ : state)
  {
    const int m = os.Upsample(in, kBlock);
    os.Downsample(out, m);
    frames += kBlock;
    benchmark::DoNotOptimize(io.outLeft.data());
    benchmark::ClobberMemory();
  }
  const std::string name = "BM_OversamplerPair/" + std::to_string(quality);
  Report(state, name.c_str(), static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC, frames);
}

// What oversampling costs while it is off: keeping the latest stereo input for the replay at a switch.
void BM_PrimingWhileOff(benchmark::State& state)
{
  ondrell::Oversampler os(4, ondrell::Oversampler::kRealtimeQuality, kRate, kBlock);
  StereoBlock io;
  const double* in[2] = {io.left.data(), io.right.data()};
  int64_t frames = 0;
  const std::clock_t start = std::clock();
  for (auto _ : state)
  {
    os.Remember(in, kBlock);
    frames += kBlock;
    benchmark::ClobberMemory();
  }
  Report(state, "BM_PrimingWhileOff", static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC, frames);
}

// The replay at a switch on: the history through upsampler and downsampler, once per switch (time per switch);
// argument: preset.
void BM_SwitchOnReplay(benchmark::State& state)
{
  ondrell::Oversampler os(4, static_cast<int>(state.range(0)), kRate, kBlock);
  StereoBlock io;
  const double* in[2] = {io.left.data(), io.right.data()};
  for (int b = 0; b < 8; ++b)
    os.Remember(in, kBlock);
  for (auto _ : state)
  {
    os.PrimeFromHistory();
    benchmark::ClobberMemory();
  }
  state.counters["history_frames"] = os.HistoryLength();
}

// The block of a switch during playback, five bands active: the replay of the remembered input through the path
// switched to, then both paths and the blend; switches on and off in turn (time per switch block of 512 frames).
void BM_SwitchBlock(benchmark::State& state)
{
  auto plugin = std::make_unique<ondrell::QuorlEQ>(ondrell::CreationArgs{});
  SetAllBands(*plugin, false);
  plugin->Activate(kRate, kBlock);
  StereoBlock io;
  double* inputs[2] = {io.left.data(), io.right.data()};
  double* outputs[2] = {io.outLeft.data(), io.outRight.data()};
  for (int b = 0; b < 8; ++b)
    plugin->Process(inputs, outputs, 2, 2, kBlock);
  bool on = false;
  for (auto _ : state)
  {
    on = !on;
    plugin->SetParameterFromHost(ondrell::QuorlEQ::kOversampling, on ? 1.0 : 0.0);
    plugin->Process(inputs, outputs, 2, 2, kBlock);
    benchmark::ClobberMemory();
  }
  state.counters["warm_up_frames"] = plugin->Engine().WarmUpLength();
}

// A host's reset while active (CLAP's reset on the audio thread) with rate, block size and offline flag
// unchanged, audio in flight before the first; argument 1 with oversampling on. Time per reset (what a reset
// does costs the same whatever the oversampler holds).
void BM_ResetUnchanged(benchmark::State& state)
{
  auto plugin = std::make_unique<ondrell::QuorlEQ>(ondrell::CreationArgs{});
  SetAllBands(*plugin, false);
  if (state.range(0) != 0)
    plugin->SetParameterFromHost(ondrell::QuorlEQ::kOversampling, 1.0);
  plugin->Activate(kRate, kBlock);

  StereoBlock io;
  double* inputs[2] = {io.left.data(), io.right.data()};
  double* outputs[2] = {io.outLeft.data(), io.outRight.data()};
  for (int b = 0; b < 8; ++b)
    plugin->Process(inputs, outputs, 2, 2, kBlock);

  for (auto _ : state)
  {
    plugin->Reset();
    benchmark::ClobberMemory();
  }
}

void PrintTarget(benchmark::State& state, const char* what, const char* counter, const char* over,
                 const char* under, double target)
{
  const auto& m = Measured();
  if (m.count(over) == 0 || m.count(under) == 0)
    return;
  const double ratio = m.at(over) / m.at(under);
  state.counters[counter] = ratio;
  std::printf("[ target ] %s = %.2f (target <= %g) %s\n", what, ratio, target, ratio <= target ? "met" : "MISSED");
}

void BM_EngineTargets(benchmark::State& state)
{
  for (auto _ : state)
    benchmark::DoNotOptimize(Measured().size());
  PrintTarget(state, "oversampled five bands / five bands at the base rate", "oversampled_over_allbands",
              "BM_Oversampled", "BM_AllBands", 4.0);
  PrintTarget(state, "all parameters gliding / settled", "gliding_over_settled", "BM_Gliding", "BM_AllBands", 2.0);
  PrintTarget(state, "priming while off / base-rate chain", "priming_over_chain", "BM_PrimingWhileOff",
              "BM_AllBandsChainOnly", 0.15);
  const auto& m = Measured();
  if (m.count("BM_AllBands") && m.count("BM_Cascade"))
    std::printf("[ info   ] five bands / five bare biquads = %.2f\n", m.at("BM_AllBands") / m.at("BM_Cascade"));
  for (const auto& [name, ns] : m)
    std::printf("[ cpu    ] %-23s %8.2f ns per stereo frame, %6.3f %% of one core at 48 kHz\n", name.c_str(), ns,
                ns * kRate / 1e9 * 100.0);
}

} // namespace

BENCHMARK(BM_Defaults)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AllBands)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Gliding)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Oversampled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AllBandsChainOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cascade)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OversamplerPair)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrimingWhileOff)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SwitchOnReplay)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SwitchBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResetUnchanged)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineTargets)->Iterations(1);
