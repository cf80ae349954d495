#include "core/ByteChunk.h"
#include "engine/QuorlEQ.h"
#include "tests/engine/CountingAllocator.h"
#include "tests/engine/PluginRig.h"
#include "tests/engine/SignalTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using ondrell::ByteChunk;
using ondrell::HostChannelBuffers;
using ondrell::ParamChangeList;
using ondrell::ParamChangeSink;
using ondrell::QuorlEQ;
using ondrell::RouteDirection;
using ondrell::TimedParamChange;
using namespace quorl_test;

namespace {

// The pseudo parameter through which these tests' host switches the bypass, as a format with a bypass parameter
// would.
constexpr int kBypass = QuorlEQ::kNumParams;
constexpr int kFade = 256;

using Stereo = std::vector<std::vector<double>>;

struct Change
{
  size_t frame;
  int param;
  double value;
};

Stereo Noise(size_t n, int channels, unsigned seed)
{
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(-0.7, 0.7);
  Stereo x(static_cast<size_t>(channels), std::vector<double>(n));
  for (auto& channel : x)
    for (double& v : channel)
      v = d(rng);
  return x;
}

// Renders `in` as a host with sample-accurate changes does: calls of `block` frames through the processor's
// host-block entry, each change at its frame; in place when asked.
Stereo Render(PluginRig& rig, const Stereo& in, int block, const std::vector<Change>& changes, bool inPlace = false)
{
  QuorlEQ& plugin = rig.plugin();
  struct Sink final : ParamChangeSink
  {
    explicit Sink(QuorlEQ& plugin) : plugin(plugin) {}
    void Apply(const TimedParamChange& change) override
    {
      if (change.paramIdx == kBypass)
        plugin.SetBypassed(change.value >= 0.5);
      else
        plugin.SetParameterFromHost(change.paramIdx, change.value);
    }
    QuorlEQ& plugin;
  } sink(plugin);
  const int channels = static_cast<int>(in.size());
  Stereo out = inPlace ? in : Stereo(in.size(), std::vector<double>(in[0].size(), 0.0));
  Stereo source = in;
  for (size_t at = 0; at < in[0].size(); at += static_cast<size_t>(block))
  {
    const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), in[0].size() - at));
    std::vector<TimedParamChange> list;
    for (const Change& change : changes)
      if (change.frame >= at && change.frame < at + static_cast<size_t>(n))
        list.push_back({static_cast<int32_t>(change.frame - at), change.param, change.value});
    double* inputs[2] = {nullptr, nullptr};
    double* outputs[2] = {nullptr, nullptr};
    for (int c = 0; c < channels; ++c)
    {
      outputs[c] = out[static_cast<size_t>(c)].data() + at;
      inputs[c] = inPlace ? outputs[c] : source[static_cast<size_t>(c)].data() + at;
    }
    plugin.SetChannelsConnected(RouteDirection::Input, 0, 2, false);
    plugin.SetChannelsConnected(RouteDirection::Output, 0, 2, false);
    plugin.SetChannelsConnected(RouteDirection::Input, 0, channels, true);
    plugin.SetChannelsConnected(RouteDirection::Output, 0, channels, true);
    HostChannelBuffers buffers;
    buffers.wide = true;
    buffers.nInputs = buffers.nOutputs = channels;
    buffers.inputs64 = inputs;
    buffers.outputs64 = outputs;
    ParamChangeList stream(list);
    plugin.ProcessHostBlock(buffers, n, stream, sink);
  }
  return out;
}

// Boosts and cuts that make the processed signal clearly different from the dry one.
void ShapeTheSound(PluginRig& rig)
{
  rig.Set(QuorlEQ::kMid1Freq, 5); // 1200 Hz
  rig.Set(QuorlEQ::kMid1Level, 12.0);
  rig.Set(QuorlEQ::kHighShelfLevel, -6.0);
  rig.Set(QuorlEQ::kHighPassFreq, 2);
}

double DelayedInput(const std::vector<double>& x, size_t i, int latency)
{
  return i >= static_cast<size_t>(latency) ? x[i - static_cast<size_t>(latency)] : 0.0;
}

} // namespace

// Bypassed, the output is the input delayed by the latency the plug-in reports, sample for sample: oversampling
// off (0) and on, in real time and offline (where oversampling is forced on, at the offline preset's latency);
// bypassed from the activation on, or engaged during playback (once its crossfade is over); stereo and mono,
// out of place and in place.
TEST(Bypass, OutputIsTheInputDelayedByTheReportedLatency)
{
  for (bool oversampling : {false, true})
    for (bool offline : {false, true})
      for (bool fromActivation : {true, false})
        for (int channels : {2, 1})
        {
          const bool inPlace = channels == 1 || fromActivation;
          SCOPED_TRACE(std::string(oversampling ? "oversampling on" : "oversampling off") +
                       (offline ? ", offline" : ", real time") +
                       (fromActivation ? ", bypassed from activation" : ", engaged at frame 700") + ", " +
                       std::to_string(channels) + " channel(s)" + (inPlace ? ", in place" : ""));
          PluginRig rig;
          ShapeTheSound(rig);
          rig.Set(QuorlEQ::kOversampling, oversampling ? 1.0 : 0.0);
          if (fromActivation)
            rig.plugin().SetBypassed(true);
          rig.Activate(48000.0, 256, offline);
          const int latency = rig.plugin().GetLatency();
          const bool on = oversampling || offline;
          EXPECT_EQ(latency, on ? rig.engine().OversamplerLatency() : 0);
          if (on)
          {
            EXPECT_EQ(latency, offline ? 7 : 6);
          }
          ASSERT_LE(latency, QuorlEQ::kMaxBypassLatency);

          const Stereo x = Noise(4096, channels, 11);
          const size_t engaged = fromActivation ? 0 : 700;
          std::vector<Change> changes;
          if (!fromActivation)
            changes.push_back({engaged, kBypass, 1.0});
          const Stereo y = Render(rig, x, 256, changes, inPlace);
          EXPECT_TRUE(rig.plugin().IsBypassed());
          const size_t settled = fromActivation ? 0 : engaged + kFade;
          for (size_t c = 0; c < x.size(); ++c)
            for (size_t i = settled; i < x[c].size(); ++i)
              ASSERT_EQ(y[c][i], DelayedInput(x[c], i, latency)) << "channel " << c << ", frame " << i;
        }
}

// Engaged at frame 1037 and released at frame 3001 (sample-accurate changes inside blocks of 512), the output
// crossfades linearly over 256 samples, starting at the switch's frame with the old path alone: out = f x dry +
// (1 - f) x processed, f = k / 256 at the k-th sample after engaging and 1 - k / 256 after releasing, the
// processed signal being what the plug-in gives without bypass (it keeps processing while bypassed) and the dry
// one the input delayed by the latency - in both oversampling modes.
TEST(Bypass, SwitchingCrossfadesLinearlyFromTheSwitchFrame)
{
  for (bool oversampling : {false, true})
  {
    SCOPED_TRACE(oversampling ? "oversampling on" : "oversampling off");
    const size_t on = 1037, off = 3001;
    const Stereo x = Noise(4096, 2, 5);
    const auto render = [&](bool bypass) {
      PluginRig rig;
      ShapeTheSound(rig);
      rig.Set(QuorlEQ::kOversampling, oversampling ? 1.0 : 0.0);
      rig.Activate(48000.0, 512);
      // The reference gets the same changes with the bypass left off, so both are cut at the same frames.
      const Stereo y = Render(rig, x, 512, {{on, kBypass, bypass ? 1.0 : 0.0}, {off, kBypass, 0.0}});
      return std::make_pair(y, rig.plugin().GetLatency());
    };
    const auto [processed, latency] = render(false);
    const auto [y, bypassLatency] = render(true);
    ASSERT_EQ(latency, bypassLatency);
    for (size_t c = 0; c < 2; ++c)
      for (size_t i = 0; i < x[c].size(); ++i)
      {
        double f = 0.0;
        if (i >= on && i < off)
          f = std::min<double>(static_cast<double>(i - on), kFade) / kFade;
        else if (i >= off)
          f = std::max<double>(kFade - static_cast<double>(i - off), 0.0) / kFade;
        const double dry = DelayedInput(x[c], i, latency);
        const double expected = f * dry + (1.0 - f) * processed[c][i];
        ASSERT_EQ(y[c][i], expected) << "channel " << c << ", frame " << i << ", f " << f;
      }
  }
}

// Switching the bypass on and off during a tone makes no step: around the switches no sample-to-sample difference
// is larger than the processed and the dry signal's own plus the crossfade's slope (their largest difference /
// 256), where switching without a crossfade would jump by their difference.
TEST(Bypass, SwitchingMakesNoStep)
{
  for (bool oversampling : {false, true})
  {
    const size_t n = 6000, on = 1500, off = 3700;
    const std::vector<double> tone = Sine(n, 1000.0, 48000.0, 0.5);
    const auto render = [&](bool bypass) {
      PluginRig rig;
      ShapeTheSound(rig);
      rig.Set(QuorlEQ::kOversampling, oversampling ? 1.0 : 0.0);
      rig.Activate(48000.0, 256);
      return Render(rig, {tone}, 256, {{on, kBypass, bypass ? 1.0 : 0.0}, {off, kBypass, 0.0}})[0];
    };
    const std::vector<double> processed = render(false);
    const std::vector<double> y = render(true);
    const int latency = oversampling ? 6 : 0;
    double own = 0.0, apart = 0.0, step = 0.0;
    for (size_t i = 1000; i < n; ++i)
    {
      own = std::max({own, std::fabs(processed[i] - processed[i - 1]),
                      std::fabs(DelayedInput(tone, i, latency) - DelayedInput(tone, i - 1, latency))});
      apart = std::max(apart, std::fabs(processed[i] - DelayedInput(tone, i, latency)));
      const bool aroundASwitch = (i >= on && i <= on + kFade) || (i >= off && i <= off + kFade);
      if (aroundASwitch)
        step = std::max(step, std::fabs(y[i] - y[i - 1]));
    }
    const double bound = own + apart / kFade;
    std::printf("[ bypass   ] oversampling %-3s: largest step %.4f, signals' own %.4f, bound %.4f, hard switch %.4f\n",
                oversampling ? "on" : "off", step, own, bound, apart);
    EXPECT_LE(step, bound * (1.0 + 1e-12));
    EXPECT_GT(apart, 3.0 * bound); // a switch without crossfade would be a step
  }
}

// Bypassed while oversampling is switched on and off again: the dry delay crosses over from 0 to the
// oversampler's latency over 256 samples from the frame of the switch, as the processing does (dry = g x the
// input delayed by the new latency + (1 - g) x by the old one, g = k / 256), then stays the input delayed by the
// latency reported at the next idle tick.
TEST(Bypass, LatencyChangeWhileBypassedCrossesOverToTheNewDelay)
{
  PluginRig rig;
  ShapeTheSound(rig);
  rig.plugin().SetBypassed(true);
  rig.Activate(48000.0, 512);
  ASSERT_EQ(rig.plugin().GetLatency(), 0);
  const size_t switchOn = 1029, switchOff = 3077;
  const Stereo x = Noise(5000, 2, 9);
  Stereo y = Render(rig, x, 512, {{switchOn, QuorlEQ::kOversampling, 1.0}});
  const int latency = rig.engine().OversamplerLatency();
  ASSERT_GT(latency, 0);
  EXPECT_EQ(rig.plugin().Bypass().Delay(), latency);
  EXPECT_FALSE(rig.plugin().Bypass().DelayCrossfading());
  rig.plugin().Idle();
  EXPECT_EQ(rig.plugin().GetLatency(), latency);
  for (size_t c = 0; c < 2; ++c)
    for (size_t i = 0; i < x[c].size(); ++i)
    {
      const double g = i < switchOn ? 0.0 : std::min<double>(static_cast<double>(i - switchOn), kFade) / kFade;
      const double expected =
          g >= 1.0 ? DelayedInput(x[c], i, latency) : g * DelayedInput(x[c], i, latency) + (1.0 - g) * x[c][i];
      ASSERT_EQ(y[c][i], expected) << "channel " << c << ", frame " << i;
    }

  // And back: from the oversampler's latency to none.
  const Stereo x2 = Noise(5000, 2, 10);
  y = Render(rig, x2, 512, {{switchOff, QuorlEQ::kOversampling, 0.0}});
  rig.plugin().Idle();
  EXPECT_EQ(rig.plugin().GetLatency(), 0);
  for (size_t i = 0; i < x2[0].size(); ++i)
  {
    // The frames before this render's first one are the previous render's last.
    const double before = i >= static_cast<size_t>(latency) ? x2[0][i - static_cast<size_t>(latency)]
                                                             : x[0][x[0].size() + i - static_cast<size_t>(latency)];
    const double g = i < switchOff ? 0.0 : std::min<double>(static_cast<double>(i - switchOff), kFade) / kFade;
    const double expected = g >= 1.0 ? x2[0][i] : g * x2[0][i] + (1.0 - g) * before;
    ASSERT_EQ(y[0][i], expected) << "frame " << i;
  }
}

// Switched back 100 frames after switching on, the dry delay first completes its crossover to the oversampler's
// latency and then, from the start of the next block, crosses back: never two crossovers at once, never a step.
TEST(Bypass, ALatencyChangeDuringTheCrossoverWaitsForItsEnd)
{
  PluginRig rig;
  rig.plugin().SetBypassed(true);
  rig.Activate(48000.0, 512);
  const size_t on = 1029, off = 1129, nextBlock = 1536;
  const Stereo x = Noise(3000, 1, 12);
  const std::vector<double> y =
      Render(rig, x, 512, {{on, QuorlEQ::kOversampling, 1.0}, {off, QuorlEQ::kOversampling, 0.0}})[0];
  const int latency = rig.engine().OversamplerLatency();
  for (size_t i = 0; i < x[0].size(); ++i)
  {
    const double now = x[0][i], delayed = DelayedInput(x[0], i, latency);
    double expected = now;
    if (i >= on && i < on + kFade)
    {
      const double g = static_cast<double>(i - on) / kFade;
      expected = g * delayed + (1.0 - g) * now;
    }
    else if (i >= on + kFade && i < nextBlock)
      expected = delayed;
    else if (i >= nextBlock && i < nextBlock + kFade)
    {
      const double g = static_cast<double>(i - nextBlock) / kFade;
      expected = g * now + (1.0 - g) * delayed;
    }
    ASSERT_EQ(y[i], expected) << "frame " << i;
  }
}

// Blocks longer than the delay line holds (a host breaking the announced maximum) are bypassed in pieces, as
// exactly.
TEST(Bypass, BlocksLongerThanTheDelayLine)
{
  PluginRig rig;
  ShapeTheSound(rig);
  rig.Set(QuorlEQ::kOversampling, 1.0);
  rig.plugin().SetBypassed(true);
  rig.Activate(48000.0, 64);
  ASSERT_EQ(rig.plugin().Bypass().MaxFrames(), 64);
  const int latency = rig.plugin().GetLatency();
  const Stereo x = Noise(3000, 2, 3);
  const Stereo y = rig.Run(x, 3000);
  for (size_t c = 0; c < 2; ++c)
    for (size_t i = 0; i < x[c].size(); ++i)
      ASSERT_EQ(y[c][i], DelayedInput(x[c], i, latency)) << "channel " << c << ", frame " << i;
}

// The dry path passes what the processing would read: NaN, infinities and subnormal samples as 0.
TEST(Bypass, DryInputThatIsNotANormalNumberPassesAsZero)
{
  PluginRig rig;
  rig.plugin().SetBypassed(true);
  rig.Activate(48000.0, 64);
  std::vector<double> x = {0.5, std::nan(""), HUGE_VAL, -HUGE_VAL, 4.9e-324, -1e-310, -0.25, 0.0};
  const std::vector<double> y = rig.RunMono(x, 8);
  EXPECT_EQ(y, (std::vector<double>{0.5, 0.0, 0.0, 0.0, 0.0, 0.0, -0.25, 0.0}));
}

// Engaging, the crossfades, bypassed blocks, a latency change while bypassed, releasing, over-long blocks, mono
// and in-place blocks: none allocates or locks, and neither does a reset while bypassed.
TEST(Bypass, NeitherAllocatesNorLocks)
{
  PluginRig rig;
  ShapeTheSound(rig);
  rig.Activate(48000.0, 256);
  QuorlEQ& plugin = rig.plugin();
  Stereo io = Noise(4096, 2, 4);
  Stereo out = io;
  int64_t allocations = 0, locks = 0;
  const auto run = [&](int blocks, int frames, int channels, bool inPlace) {
    for (int b = 0; b < blocks; ++b)
    {
      double* inputs[2] = {io[0].data(), io[1].data()};
      double* outputs[2] = {out[0].data(), out[1].data()};
      CountingScope scope;
      plugin.Process(inputs, inPlace ? inputs : outputs, channels, channels, frames);
      allocations += scope.allocations();
      locks += scope.locks();
    }
  };
  const auto counted = [&](const auto& action) {
    CountingScope scope;
    action();
    allocations += scope.allocations();
    locks += scope.locks();
  };
  run(2, 256, 2, false);
  counted([&] { plugin.SetBypassed(true); });
  run(3, 100, 2, false); // crossfade, then bypassed
  counted([&] { plugin.SetParameterFromHost(QuorlEQ::kOversampling, 1.0); });
  run(3, 256, 2, true); // the delay crosses over, in place
  run(1, 4000, 2, false); // longer than the delay line: in pieces
  run(2, 64, 1, false);
  counted([&] { plugin.Reset(); });
  run(2, 256, 2, false);
  counted([&] { plugin.SetBypassed(false); });
  run(4, 100, 2, false); // crossfade back, then processed
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(locks, 0);
}

// The bypass is no parameter and no part of the state: the parameter count stays ten, the saved state is the
// same bytes bypassed or not. A reset keeps it engaged, without a crossfade.
TEST(Bypass, NotAParameterNorPartOfTheState)
{
  PluginRig rig;
  rig.Activate(48000.0, 256);
  QuorlEQ& plugin = rig.plugin();
  EXPECT_EQ(plugin.NParams(), 10);
  ByteChunk before, after;
  ASSERT_TRUE(plugin.SerializeState(before));
  plugin.SetBypassed(true);
  EXPECT_TRUE(plugin.IsBypassed());
  ASSERT_TRUE(plugin.SerializeState(after));
  EXPECT_EQ(before.Size(), after.Size());
  EXPECT_TRUE(std::equal(before.Data(), before.Data() + before.Size(), after.Data()));
  plugin.Reset();
  EXPECT_TRUE(plugin.Bypass().Bypassed());
  EXPECT_FALSE(plugin.Bypass().Crossfading());
}
