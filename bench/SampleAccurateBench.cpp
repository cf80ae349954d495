// What sample-accurate parameter changes and the bypass cost: ns per stereo frame at 48 kHz in host blocks of
// 512 through the processor's host-block entry, all bands active, against the same blocks without changes.
#include "engine/QuorlEQ.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

struct Rig
{
  explicit Rig(bool oversampling) : plugin(std::make_unique<ondrell::QuorlEQ>(ondrell::CreationArgs{}))
  {
    using ondrell::QuorlEQ;
    plugin->SetParameterFromHost(QuorlEQ::kHighPassFreq, 3);
    plugin->SetParameterFromHost(QuorlEQ::kLowShelfLevel, 6.0);
    plugin->SetParameterFromHost(QuorlEQ::kMid1Level, -6.0);
    plugin->SetParameterFromHost(QuorlEQ::kMid2Level, 6.0);
    plugin->SetParameterFromHost(QuorlEQ::kHighShelfLevel, -6.0);
    plugin->SetParameterFromHost(QuorlEQ::kOversampling, oversampling ? 1.0 : 0.0);
    plugin->Activate(kRate, kBlock);
    for (int i = 0; i < kBlock; ++i)
    {
      left[static_cast<size_t>(i)] = 0.5 * std::sin(0.0523 * i) + 0.1 * std::sin(0.71 * i);
      right[static_cast<size_t>(i)] = 0.4 * std::sin(0.0311 * i + 1.0) + 0.1 * std::sin(0.93 * i);
    }
    plugin->SetChannelsConnected(ondrell::RouteDirection::Input, 0, 2, true);
    plugin->SetChannelsConnected(ondrell::RouteDirection::Output, 0, 2, true);
    buffers.wide = true;
    buffers.nInputs = buffers.nOutputs = 2;
    buffers.inputs64 = inputs;
    buffers.outputs64 = outputs;
  }

  // One host block with `changes`; returns its number of sub-blocks.
  int Block(const std::vector<ondrell::TimedParamChange>& changes)
  {
    struct Sink final : ondrell::ParamChangeSink
    {
      explicit Sink(ondrell::QuorlEQ& plugin) : plugin(plugin) {}
      void Apply(const ondrell::TimedParamChange& change) override
      {
        plugin.SetParameterFromHost(change.paramIdx, change.value);
      }
      ondrell::QuorlEQ& plugin;
    } sink(*plugin);
    ondrell::ParamChangeList stream(changes);
    return plugin->ProcessHostBlock(buffers, kBlock, stream, sink);
  }

  std::unique_ptr<ondrell::QuorlEQ> plugin;
  std::vector<double> left = std::vector<double>(kBlock), right = std::vector<double>(kBlock);
  std::vector<double> outLeft = std::vector<double>(kBlock), outRight = std::vector<double>(kBlock);
  double* inputs[2] = {left.data(), right.data()};
  double* outputs[2] = {outLeft.data(), outRight.data()};
  ondrell::HostChannelBuffers buffers;
};

// Arguments: frames between changes (0: none), oversampling (0 or 1). Each change moves two levels, alternating
// between two settings, so the sections glide all the time as under dense automation.
void BM_SampleAccurate(benchmark::State& state)
{
  const int spacing = static_cast<int>(state.range(0));
  Rig rig(state.range(1) != 0);
  std::vector<ondrell::TimedParamChange> changes[2];
  for (int flip = 0; flip < 2; ++flip)
    for (int at = 0; spacing > 0 && at < kBlock; at += spacing)
    {
      const double level = ((at / spacing) % 2 == flip) ? 6.0 : -6.0;
      changes[flip].push_back({at, ondrell::QuorlEQ::kMid1Level, level});
      changes[flip].push_back({at, ondrell::QuorlEQ::kHighShelfLevel, -level});
    }
  for (int b = 0; b < 8; ++b)
    rig.Block(changes[b % 2]);

  int flip = 0;
  int64_t frames = 0;
  int64_t subBlocks = 0;
  const std::clock_t start = std::clock();
  for (auto _ : state)
  {
    subBlocks += rig.Block(changes[flip]);
    flip ^= 1;
    frames += kBlock;
    benchmark::DoNotOptimize(rig.outLeft.data());
    benchmark::ClobberMemory();
  }
  const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  state.counters["ns_per_frame"] = seconds * 1e9 / static_cast<double>(frames);
  state.counters["sub_blocks"] = static_cast<double>(subBlocks) / static_cast<double>(frames / kBlock);
}

// Bypassed and settled (the dry path on top of the processing, which keeps running); argument: oversampling.
void BM_Bypassed(benchmark::State& state)
{
  Rig rig(state.range(0) != 0);
  rig.plugin->SetBypassed(true);
  for (int b = 0; b < 8; ++b)
    rig.Block({});
  int64_t frames = 0;
  const std::clock_t start = std::clock();
  for (auto _ : state)
  {
    rig.Block({});
    frames += kBlock;
    benchmark::DoNotOptimize(rig.outLeft.data());
    benchmark::ClobberMemory();
  }
  const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  state.counters["ns_per_frame"] = seconds * 1e9 / static_cast<double>(frames);
}

} // namespace

BENCHMARK(BM_SampleAccurate)
  ->ArgsProduct({{0, 512, 64, 16, 1}, {0, 1}})
  ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bypassed)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
