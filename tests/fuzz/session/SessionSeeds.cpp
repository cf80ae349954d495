#include "tests/fuzz/session/SessionSeeds.h"

#include "tests/fuzz/session/SessionScript.h"

#include <algorithm>
#include <cfloat>
#include <initializer_list>
#include <limits>

namespace ondrell::fuzz {
namespace {

enum Param : uint32_t {
  kHighPass,
  kLowShelfFreq,
  kLowShelfLevel,
  kMid1Freq,
  kMid1Level,
  kMid2Freq,
  kMid2Level,
  kHighShelfLevel,
  kGain,
  kOversampling,
};

// Normalised values: an entry of a selector with `count` entries, a band level and the output gain in dB.
double Entry(int index, int count) { return static_cast<double>(index) / (count - 1); }
double BandLevel(double dB) { return (dB + 20.0) / 40.0; }
double Gain(double dB) { return (dB + 20.0) / 30.0; }

ProcessRun Run(uint32_t blocks, uint32_t frames, SignalKind kind = SignalKind::kNoise, double level = 0.5,
               bool wide = false) {
  ProcessRun run;
  run.blocks = blocks;
  run.pattern = BlockPattern::kFixed;
  run.frames = frames;
  run.signal.kind = kind;
  run.signal.level = level;
  run.wide = wide;
  return run;
}

// Every band away from 0 dB and off its default frequency, the output gain lowered.
void ShapeAllBands(SessionWriter& w) {
  w.Add(ParamChange{kHighPass, Entry(3, 6)})  // 80 Hz
      .Add(ParamChange{kLowShelfFreq, Entry(2, 4)})  // 110 Hz
      .Add(ParamChange{kLowShelfLevel, BandLevel(6)})
      .Add(ParamChange{kMid1Freq, Entry(3, 6)})  // 400 Hz
      .Add(ParamChange{kMid1Level, BandLevel(-4)})
      .Add(ParamChange{kMid2Freq, Entry(4, 7)})  // 3150 Hz
      .Add(ParamChange{kMid2Level, BandLevel(5)})
      .Add(ParamChange{kHighShelfLevel, BandLevel(-3)})
      .Add(ParamChange{kGain, Gain(-2)});
}

// Oversampling off (the default) at a low rate with one band set, then 16,384 frames of noise.
NamedScript LowRate(const char* name, double rate, std::initializer_list<ParamChange> changes, bool wide) {
  SessionWriter w;
  w.Add(Activation{rate, 1, 512});
  for (const ParamChange& change : changes) w.Add(change);
  w.Add(Run(32, 512, SignalKind::kNoise, 0.5, wide));
  return {name, w.Bytes()};
}

// Oversampling switched on and off during playback of a tone, with every band shaped, at one block size.
NamedScript OversamplingSwitch(const char* name, uint32_t frames) {
  const uint32_t blocks = std::max<uint32_t>(1, 6144 / frames);
  SessionWriter w;
  w.Add(Activation{48000, frames, frames});
  ShapeAllBands(w);
  w.Add(Run(blocks, frames, SignalKind::kSine, 0.5, true));
  for (int i = 0; i < 4; ++i)
    w.Add(ParamChange{kOversampling, i % 2 ? 0.0 : 1.0}).Add(Run(blocks, frames, SignalKind::kSine, 0.5, i % 2));
  return {name, w.Bytes()};
}

NamedScript OversamplingInsideBlocks() {
  SessionWriter w;
  w.Add(Activation{44100, 16, 4096});
  ShapeAllBands(w);
  ProcessRun run = Run(6, 0, SignalKind::kNoise, 0.8);
  run.pattern = BlockPattern::kRandom;
  run.eventsPerBlock = 1;
  run.eventParam = kOversampling;
  run.seed = 17;
  w.Add(run);
  run.wide = true;
  run.inPlace = true;
  run.seed = 18;
  w.Add(run);
  return {"oversampling-switch-inside-blocks", w.Bytes()};
}

// One of every step, in the order a host session goes.
NamedScript Tour() {
  SessionWriter w;
  ProcessRun automated = Run(8, 0, SignalKind::kNoise, 0.3);
  automated.pattern = BlockPattern::kRandom;
  automated.eventsPerBlock = 4;
  automated.notes = true;
  automated.seed = 3;
  EditorVisit editor;
  editor.steps = kEditorCreate | kEditorQuery | kEditorResize | kEditorAttach | kEditorShow | kEditorHide;
  editor.scale = 2.0;
  editor.width = 900;
  editor.height = 300;
  editor.window = 0x2a00001;
  LoadValues values;
  values.values = {3, 1, 4.5, 2, -6, 5, 2, -2, 1, 0};
  values.framing = 2 | 4;
  w.Add(Activation{44100, 32, 1024})
      .Add(automated)
      .Add(SaveState{})
      .Add(ParamChange{kMid1Level, 0.8})
      .Add(ParamText{kHighPass, "300 Hz"})
      .Add(ParamText{kHighShelfLevel, "-6"})
      .Add(Run(4, 1024, SignalKind::kSteps, 0.7, true))
      .Add(LoadSavedState{})
      .Add(editor)
      .Add(Idle{2})
      .Add(RenderMode{true})
      .Add(Run(4, 333, SignalKind::kImpulses, 1.0))
      .Add(RenderMode{false})
      .Add(ChannelLayout{1})
      .Add(Run(4, 256, SignalKind::kSine, 0.5, true))
      .Add(ResetProcessing{})
      .Add(Run(2, 64, SignalKind::kDc, 0.1))
      .Add(StopProcessing{})
      .Add(ResetProcessing{})
      .Add(StartProcessing{})
      .Add(Run(2, 512))
      .Add(Deactivation{})
      .Add(ParamChange{kGain, Gain(6)})
      .Add(values)
      .Add(LoadBytes{{1, 2, 3, 4, 5, 6, 7, 8}, 3})
      .Add(SaveState{})
      .Add(EditorVisit{kEditorDestroy, 1.0, 0, 0, 0})
      .Add(Reload{})
      .Add(ChannelLayout{2})
      .Add(Run(4, 480, SignalKind::kNoise, 0.5))
      .Add(Idle{4});
  return {"session-tour", w.Bytes()};
}

NamedScript HighRates() {
  SessionWriter w;
  ShapeAllBands(w);
  for (double rate : {96000.0, 192000.0, 384000.0, 768000.0, 1e6}) {
    w.Add(Activation{rate, 1, 2048}).Add(Run(1, 2048, SignalKind::kNoise, 0.5, rate > 200000));
    w.Add(ParamChange{kOversampling, rate < 400000 ? 1.0 : 0.0}).Add(Run(1, 2048, SignalKind::kSine, 0.5));
  }
  return {"high-rates", w.Bytes()};
}

// Audio no microphone delivers: the largest numbers there are, infinities, NaN and denormals, in every
// processing mode, with and without oversampling. (The largest finite floats, which only 64-bit runs get here,
// have a seed of their own.)
NamedScript HostileAudio() {
  SessionWriter w;
  w.Add(Activation{48000, 1, 1024});
  ShapeAllBands(w);
  // 32-bit runs first: a 64-bit run this loud leaves sounds in the filters that no float can hold.
  for (int mode = 0; mode < 4; ++mode) {
    const bool wide = mode >= 2;
    for (double level : {1e30, 1e300, DBL_MAX, 1e-310}) {
      ProcessRun run = Run(1, 1024, mode % 2 ? SignalKind::kNyquist : SignalKind::kNoise, level, wide);
      run.signal.specials = static_cast<uint8_t>(kSpecialNaN | kSpecialInfinity | kSpecialNegativeInfinity |
                                                 kSpecialDenormal | (wide ? kSpecialHuge : 0));
      run.inPlace = mode == 1 || mode == 3;
      run.accumulate = mode == 0;
      run.seed = static_cast<uint32_t>(mode + 1);
      w.Add(run);
      w.Add(ParamChange{kOversampling, level > 1e100 ? 1.0 : 0.0});
    }
  }
  return {"hostile-audio", w.Bytes()};
}

// 32-bit input at the largest finite floats through boosting bands: the result no longer fits a float, yet the
// output must stay finite.
NamedScript FloatOverflow() {
  SessionWriter w;
  w.Add(Activation{48000, 1, 1024});
  ShapeAllBands(w);
  w.Add(Run(4, 1024, SignalKind::kNoise, FLT_MAX)).Add(ParamChange{kGain, Gain(10)});
  w.Add(Run(4, 1024, SignalKind::kSine, 1e38));
  return {"float-output-overflow", w.Bytes()};
}

// Values no control sends: outside 0..1, infinite, NaN, as events, typed texts and states.
NamedScript HostileValues() {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  SessionWriter w;
  w.Add(Activation{48000, 64, 64});
  for (uint32_t p = 0; p < kParamCount + 2; ++p)
    for (double v : {-1.0, 2.0, kNaN, kInf, -kInf, 1e9}) w.Add(ParamChange{p, v});
  for (const char* text : {"nan", "inf", "-1e309", "25", "abc", "", "8000 Hz", "on"})
    for (uint32_t p = 0; p < kParamCount; p += 3) w.Add(ParamText{p, text});
  ProcessRun run = Run(32, 64);
  run.eventsPerBlock = 15;
  run.seed = 99;
  w.Add(run);
  LoadValues values;
  values.values = {kNaN, -1, 100, 7, kInf, 6.5, -21, 21, 1e300, 0.5};
  for (uint8_t framing : {0, 127, 128, 2 | 4, 1 | 2 | 4, 2}) {
    values.framing = framing;
    w.Add(values);
  }
  w.Add(SaveState{}).Add(LoadBytes{std::vector<uint8_t>(80, 0xFF), 0}).Add(LoadBytes{{}, 2}).Add(LoadSavedState{});
  return {"hostile-values", w.Bytes()};
}

// The edges of the block bounds: single frames, blocks above the plug-in's slice size, a huge announced maximum,
// minimum and maximum alternating, the sizes hosts like in random order.
NamedScript BlockEdges() {
  SessionWriter w;
  ShapeAllBands(w);
  w.Add(Activation{44100, 1, 1}).Add(Run(64, 1));
  // One block just above the plug-in's slice size, one at the host's longest block for a huge announced maximum.
  for (uint32_t max : {8193u, 0x7FFFFFFFu}) {
    ProcessRun run = Run(1, 0, SignalKind::kSine, 0.5, max > 8193);
    run.pattern = BlockPattern::kMaximum;
    run.eventsPerBlock = 3;
    w.Add(Activation{48000, 1, max}).Add(run);
  }
  ProcessRun alternate = Run(4, 0);
  alternate.pattern = BlockPattern::kAlternate;
  w.Add(Activation{48000, 1, 1023}).Add(alternate);
  w.Add(ParamChange{kOversampling, 1.0});
  ProcessRun run = Run(8, 0);
  run.pattern = BlockPattern::kTableMix;
  run.eventsPerBlock = 2;
  run.seed = 5;
  w.Add(Activation{96000, 32, 1024}).Add(run);
  return {"block-edges", w.Bytes()};
}

}  // namespace

std::vector<NamedScript> SessionSeeds() {
  std::vector<NamedScript> seeds;
  // A band above the Nyquist frequency, oversampling off.
  const double mid6k = Entry(5, 7), mid8k = Entry(6, 7);
  seeds.push_back(LowRate("low-rate-8k-mf2-6k-boost", 8000, {{kMid2Freq, mid6k}, {kMid2Level, BandLevel(6)}}, false));
  seeds.push_back(LowRate("low-rate-8k-mf2-6k-cut", 8000, {{kMid2Freq, mid6k}, {kMid2Level, BandLevel(-6)}}, true));
  seeds.push_back(LowRate("low-rate-11k-mf2-6k", 11025, {{kMid2Freq, mid6k}, {kMid2Level, BandLevel(6)}}, false));
  seeds.push_back(LowRate("low-rate-11k-mf2-8k", 11025, {{kMid2Freq, mid8k}, {kMid2Level, BandLevel(-6)}}, true));
  seeds.push_back(LowRate("low-rate-16k-hishelf-plus2", 16000, {{kHighShelfLevel, BandLevel(2)}}, false));
  seeds.push_back(LowRate("low-rate-16k-hishelf-minus2", 16000, {{kHighShelfLevel, BandLevel(-2)}}, true));
  seeds.push_back(LowRate("low-rate-22k-hishelf-plus2", 22050, {{kHighShelfLevel, BandLevel(2)}}, true));
  seeds.push_back(LowRate("low-rate-22k-hishelf-minus2", 22050, {{kHighShelfLevel, BandLevel(-2)}}, false));
  {
    SessionWriter w;
    ShapeAllBands(w);
    w.Add(Activation{1, 1, 64}).Add(Run(64, 64)).Add(Activation{100, 1, 64}).Add(Run(64, 64));
    seeds.push_back({"low-rate-1hz-and-100hz-all-bands", w.Bytes()});
  }
  // Oversampling switched during playback.
  seeds.push_back(OversamplingSwitch("oversampling-switch-64", 64));
  seeds.push_back(OversamplingSwitch("oversampling-switch-512", 512));
  seeds.push_back(OversamplingSwitch("oversampling-switch-4096", 4096));
  seeds.push_back(OversamplingInsideBlocks());
  // The kinds of steps.
  seeds.push_back(Tour());
  seeds.push_back(HighRates());
  seeds.push_back(HostileAudio());
  seeds.push_back(FloatOverflow());
  seeds.push_back(HostileValues());
  seeds.push_back(BlockEdges());
  return seeds;
}

std::vector<std::string> SessionFuzzers() { return {"fuzz_clap_session", "fuzz_vst2_session"}; }

}  // namespace ondrell::fuzz
