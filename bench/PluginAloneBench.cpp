// The plug-in alone against its engine, read from one run: the plug-in's own process calls on pre-made 32-bit
// audio through the processor's buffer attach and conversion (what a format adapter calls per block, nothing
// else), and the engine's ProcessBlock on the same audio in 64 bits, on the same settings (48 kHz stereo, blocks of
// 512). The cases take turns within every round and each figure is the median over the rounds, in the thread's
// processor time, so that a machine shared with other work moves all of them alike; the ratios and differences
// come from the same rounds. BM_PluginAloneTargets prints them with the targets: the plug-in costs at most 0.4 ns
// per frame more than the engine, and oversampled five bands at most 3 times five bands at the base rate.
#include "engine/EqEngine.h"
#include "engine/QuorlEQ.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
// Blocks of different audio each case processes per round.
constexpr int kBlocksPerRound = 16;

enum Setting
{
  kDefaults,
  kFiveBands,
  kOversampled,
  kGliding,
  kSettings,
};
constexpr const char* kSettingNames[kSettings] = {"defaults", "five bands", "oversampled", "gliding"};

// The five-band setting of the engine benchmarks (±6 dB), or its mirror image.
struct Values
{
  int index;
  double value;
};
std::array<Values, 8> FiveBands(bool flip)
{
  const double level = flip ? -6.0 : 6.0;
  return {{{0, flip ? 2.0 : 3.0},
           {1, flip ? 1.0 : 2.0},
           {2, level},
           {3, flip ? 2.0 : 3.0},
           {4, -level},
           {5, flip ? 3.0 : 4.0},
           {6, level},
           {7, -level}}};
}

struct PremadeAudio
{
  PremadeAudio()
  {
    for (int c = 0; c < 2; ++c)
    {
      wide[c].resize(kBlock * kBlocksPerRound);
      narrow[c].resize(kBlock * kBlocksPerRound);
    }
    for (size_t i = 0; i < wide[0].size(); ++i)
    {
      const double t = static_cast<double>(i);
      // Exactly representable in 32 bits, so both cases get the same samples.
      wide[0][i] = static_cast<float>(0.5 * std::sin(0.0523 * t) + 0.1 * std::sin(0.71 * t));
      wide[1][i] = static_cast<float>(0.4 * std::sin(0.0311 * t + 1.0) + 0.1 * std::sin(0.93 * t));
      narrow[0][i] = static_cast<float>(wide[0][i]);
      narrow[1][i] = static_cast<float>(wide[1][i]);
    }
  }
  std::array<std::vector<double>, 2> wide;
  std::array<std::vector<float>, 2> narrow;
};

double ThreadSeconds()
{
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// One case: something that processes a block of the pre-made audio.
class Case
{
public:
  virtual ~Case() = default;
  virtual void Block(const PremadeAudio& audio, int block, bool flip) = 0;
};

// The plug-in as a host drives it with 32-bit buffers: connect, attach, process and convert.
class PluginCase final : public Case
{
public:
  explicit PluginCase(Setting setting) : mSetting(setting), mPlugin(std::make_unique<ondrell::QuorlEQ>(ondrell::CreationArgs{}))
  {
    if (setting != kDefaults)
      for (const Values& v : FiveBands(false))
        mPlugin->SetParameterFromHost(v.index, v.value);
    if (setting == kOversampled)
      mPlugin->SetParameterFromHost(ondrell::QuorlEQ::kOversampling, 1.0);
    mPlugin->Activate(kRate, kBlock);
    for (auto& channel : mOut)
      channel.resize(kBlock);
  }

  void Block(const PremadeAudio& audio, int block, bool flip) override
  {
    using ondrell::RouteDirection;
    if (mSetting == kGliding)
      for (const Values& v : FiveBands(flip))
        mPlugin->SetParameterFromHost(v.index, v.value);
    float* in[2] = {const_cast<float*>(audio.narrow[0].data()) + block * kBlock,
                    const_cast<float*>(audio.narrow[1].data()) + block * kBlock};
    float* out[2] = {mOut[0].data(), mOut[1].data()};
    mPlugin->SetChannelsConnected(RouteDirection::Input, 0, 2, true);
    mPlugin->SetChannelsConnected(RouteDirection::Output, 0, 2, true);
    mPlugin->AttachBuffers(RouteDirection::Input, 0, 2, in, kBlock);
    mPlugin->AttachBuffers(RouteDirection::Output, 0, 2, out, kBlock);
    mPlugin->ProcessBuffers32(kBlock);
    benchmark::DoNotOptimize(mOut[0].data());
    benchmark::ClobberMemory();
  }

private:
  Setting mSetting;
  std::unique_ptr<ondrell::QuorlEQ> mPlugin;
  std::array<std::vector<float>, 2> mOut;
};

// The engine on 64-bit buffers, its parameter changes posted directly.
class EngineCase final : public Case
{
public:
  explicit EngineCase(Setting setting) : mSetting(setting), mEngine(std::make_unique<ondrell::EqEngine>(kRate))
  {
    if (setting != kDefaults)
      for (const Values& v : FiveBands(false))
        mEngine->PostParamChange(v.index, v.value);
    if (setting == kOversampled)
      mEngine->PostParamChange(ondrell::EqEngine::kOversamplingParam, 1.0);
    ondrell::EngineResetSettings settings;
    settings.sampleRate = kRate;
    settings.blockSize = kBlock;
    mEngine->Reset(settings);
    for (auto& channel : mOut)
      channel.resize(kBlock);
  }

  void Block(const PremadeAudio& audio, int block, bool flip) override
  {
    if (mSetting == kGliding)
      for (const Values& v : FiveBands(flip))
        mEngine->PostParamChange(v.index, v.value);
    double* in[2] = {const_cast<double*>(audio.wide[0].data()) + block * kBlock,
                     const_cast<double*>(audio.wide[1].data()) + block * kBlock};
    double* out[2] = {mOut[0].data(), mOut[1].data()};
    ondrell::EngineBlock b;
    b.inputs = in;
    b.outputs = out;
    b.nFrames = kBlock;
    b.connectedOutputs = 2;
    b.inputReady = {true, true};
    b.outputReady = {true, true};
    mEngine->ProcessBlock(b);
    benchmark::DoNotOptimize(mOut[0].data());
    benchmark::ClobberMemory();
  }

private:
  Setting mSetting;
  std::unique_ptr<ondrell::EqEngine> mEngine;
  std::array<std::vector<double>, 2> mOut;
};

// Per setting and case (0 the plug-in, 1 the engine): ns per stereo frame of each round.
using Rounds = std::array<std::array<std::vector<double>, 2>, kSettings>;
Rounds& Measured()
{
  static Rounds rounds;
  return rounds;
}

double Median(std::vector<double> v)
{
  if (v.empty())
    return 0.0;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

void BM_PluginAlone(benchmark::State& state)
{
  const PremadeAudio audio;
  std::array<std::array<std::unique_ptr<Case>, 2>, kSettings> cases;
  for (int s = 0; s < kSettings; ++s)
  {
    cases[s][0] = std::make_unique<PluginCase>(static_cast<Setting>(s));
    cases[s][1] = std::make_unique<EngineCase>(static_cast<Setting>(s));
  }
  // Past the crossfade and the first glide.
  for (auto& pair : cases)
    for (auto& c : pair)
      for (int b = 0; b < kBlocksPerRound; ++b)
        c->Block(audio, b, false);

  Rounds& rounds = Measured();
  for (auto& pair : rounds)
    for (auto& r : pair)
      r.clear();
  bool flip = true;
  for (auto _ : state)
  {
    for (int s = 0; s < kSettings; ++s)
      for (int which = 0; which < 2; ++which)
      {
        Case& c = *cases[s][which];
        const double start = ThreadSeconds();
        for (int b = 0; b < kBlocksPerRound; ++b)
        {
          c.Block(audio, b, flip);
          flip = !flip;
        }
        rounds[s][which].push_back((ThreadSeconds() - start) * 1e9 / (kBlocksPerRound * kBlock));
      }
  }
  for (int s = 0; s < kSettings; ++s)
  {
    state.counters[std::string("plugin_") + kSettingNames[s]] = Median(rounds[s][0]);
    state.counters[std::string("engine_") + kSettingNames[s]] = Median(rounds[s][1]);
  }
}

void BM_PluginAloneTargets(benchmark::State& state)
{
  for (auto _ : state)
    benchmark::DoNotOptimize(Measured().size());
  const Rounds& rounds = Measured();
  if (rounds[kFiveBands][0].empty())
    return;
  std::printf("[ alone  ] %-12s %9s %9s %16s   (ns per stereo frame, median of %zu rounds)\n", "setting", "plug-in",
              "engine", "plug-in - engine", rounds[kFiveBands][0].size());
  double plugin[kSettings], engine[kSettings];
  for (int s = 0; s < kSettings; ++s)
  {
    plugin[s] = Median(rounds[s][0]);
    engine[s] = Median(rounds[s][1]);
    // The difference per round, then its median: both halves of a round saw the same machine.
    std::vector<double> difference;
    for (size_t r = 0; r < rounds[s][0].size(); ++r)
      difference.push_back(rounds[s][0][r] - rounds[s][1][r]);
    std::printf("[ alone  ] %-12s %9.2f %9.2f %16.2f\n", kSettingNames[s], plugin[s], engine[s], Median(difference));
    if (s == kFiveBands)
      state.counters["plugin_minus_engine"] = Median(difference);
  }
  std::vector<double> ratio;
  for (size_t r = 0; r < rounds[kFiveBands][0].size(); ++r)
    ratio.push_back(rounds[kOversampled][0][r] / rounds[kFiveBands][0][r]);
  const double oversampledOverBase = Median(ratio);
  const double minus = state.counters["plugin_minus_engine"];
  state.counters["oversampled_over_base"] = oversampledOverBase;
  std::printf("[ target ] plug-in minus engine, five bands = %.2f ns (target <= 0.4) %s\n", minus,
              minus <= 0.4 ? "met" : "MISSED");
  std::printf("[ target ] oversampled / base, the plug-in alone = %.2f (target <= 3) %s\n", oversampledOverBase,
              oversampledOverBase <= 3.0 ? "met" : "MISSED");
  std::printf("[ info   ] oversampled / base, the engine = %.2f; gliding / five bands, the plug-in = %.2f\n",
              engine[kOversampled] / engine[kFiveBands], plugin[kGliding] / plugin[kFiveBands]);
}

} // namespace

BENCHMARK(BM_PluginAlone)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_PluginAloneTargets)->Iterations(1);
