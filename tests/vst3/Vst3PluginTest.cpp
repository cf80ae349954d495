// QuorlEQ.vst3 end to end through the VST 3 interfaces only: buses and arrangements, processing in 32 and 64 bits
// whatever the host sends, parameters with their texts and the interface's step rule, the queues of a block,
// state through streams that do not start at 0, latency hand-over, the bypass parameter and the idle driver.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/CountingAllocator.h"
#include "tests/support/TestSystem.h"
#include "tests/vst3/Vst3TestHost.h"
#include "tools/host/DynamicLibrary.h"

namespace ondrell::test {
namespace {

using namespace vst3;

constexpr ParamID kHpf = 0, kLoShelfFreq = 1, kLoShelfLevel = 2, kMid1Freq = 3, kMfLevel1 = 4, kMid2Freq = 5,
                  kHiShelfLevel = 7, kGain = 8, kOversampling = 9;
constexpr ParamID kBypass = 0x42797073;

class Vst3Plugin : public ::testing::Test {
 protected:
  void SetUp() override {
    quorl_test::SetEnvironment("XDG_CONFIG_HOME", ::testing::TempDir().c_str());
    ASSERT_TRUE(OurModule().Loaded()) << OurModule().Error();
    // The counting allocator sees the plug-in library's own allocations too.
    static const bool watched = [] {
      host::DynamicLibrary library;
      return library.OpenIfLoaded(Vst3BinaryPath()) && quorl_test::WatchLoadedLibrary(library.Handle());
    }();
    ASSERT_TRUE(watched || !quorl_test::WatchesCLibrary());
  }
};

// The plug-in at its defaults: y = x + 0.01 sin(clamp(x, -1, 1)).
double DefaultsReference(double x) { return 0.01 * std::sin(std::min(std::max(x, -1.0), 1.0)) + x; }

std::vector<float> TestSignal(size_t n, double phase) {
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i)
    x[i] = static_cast<float>(0.8 * std::sin(0.05 * double(i) + phase) + 0.3 * std::sin(1.3 * double(i)));
  return x;
}

TEST_F(Vst3Plugin, BusesArrangementsAndSampleSizes) {
  Vst3Instance plugin;
  ASSERT_TRUE(plugin.Valid());
  IComponent* c = plugin.Component();
  IAudioProcessor* p = plugin.Processor();
  EXPECT_EQ(c->getBusCount(kAudio, kInput), 1);
  EXPECT_EQ(c->getBusCount(kAudio, kOutput), 1);
  EXPECT_EQ(c->getBusCount(kEvent, kInput), 0);
  EXPECT_EQ(c->getBusCount(kEvent, kOutput), 0);
  for (BusDirection dir : {kInput, kOutput}) {
    BusInfo info{};
    ASSERT_EQ(c->getBusInfo(kAudio, dir, 0, &info), kResultTrue);
    EXPECT_EQ(info.mediaType, kAudio);
    EXPECT_EQ(info.direction, dir);
    EXPECT_EQ(info.channelCount, 2);
    EXPECT_EQ(info.busType, kMain);
    EXPECT_EQ(info.flags, static_cast<uint32_t>(kDefaultActive));
    EXPECT_FALSE(Narrow(info.name).empty());
    EXPECT_EQ(c->getBusInfo(kAudio, dir, 1, &info), kInvalidArgument);
    EXPECT_EQ(c->getBusInfo(kEvent, dir, 0, &info), kInvalidArgument);
    EXPECT_EQ(c->getBusInfo(kAudio, dir, 0, nullptr), kInvalidArgument);
    SpeakerArrangement arrangement = 0;
    EXPECT_EQ(p->getBusArrangement(dir, 0, &arrangement), kResultTrue);
    EXPECT_EQ(arrangement, kSpeakerArrStereo);
  }

  struct Case {
    std::vector<SpeakerArrangement> ins, outs;
    bool accepted;
    SpeakerArrangement after;  // the input and output arrangement afterwards
  };
  const SpeakerArrangement mono = kSpeakerArrMono, stereo = kSpeakerArrStereo;
  const Case cases[] = {
      {{mono}, {mono}, true, mono},
      {{stereo}, {stereo}, true, stereo},
      {{mono}, {stereo}, false, stereo},          // no such configuration: the previous one stays
      {{stereo}, {mono}, false, stereo},
      {{0x1}, {0x1}, false, stereo},              // one speaker, but not the mono speaker
      {{0x7}, {0x7}, false, stereo},              // three channels
      {{0}, {0}, false, stereo},                  // no channels
      {{stereo, stereo}, {stereo}, false, stereo},  // two input buses
      {{}, {stereo}, false, stereo},
  };
  for (const Case& k : cases) {
    std::vector<SpeakerArrangement> ins = k.ins, outs = k.outs;
    EXPECT_EQ(p->setBusArrangements(ins.data(), static_cast<int32_t>(ins.size()), outs.data(),
                                    static_cast<int32_t>(outs.size())) == kResultTrue,
              k.accepted);
    SpeakerArrangement in = 0, out = 0;
    p->getBusArrangement(kInput, 0, &in);
    p->getBusArrangement(kOutput, 0, &out);
    EXPECT_EQ(in, k.after);
    EXPECT_EQ(out, k.after);
    BusInfo info{};
    c->getBusInfo(kAudio, kOutput, 0, &info);
    EXPECT_EQ(info.channelCount, k.after == mono ? 1 : 2);
    // Back to stereo for the next case.
    SpeakerArrangement s1 = stereo, s2 = stereo;
    p->setBusArrangements(&s1, 1, &s2, 1);
  }
  EXPECT_EQ(p->setBusArrangements(nullptr, 1, nullptr, 1), kResultFalse);

  EXPECT_EQ(p->canProcessSampleSize(kSample32), kResultTrue);
  EXPECT_EQ(p->canProcessSampleSize(kSample64), kResultTrue);
  EXPECT_EQ(p->canProcessSampleSize(2), kResultFalse);
  EXPECT_EQ(p->canProcessSampleSize(-1), kResultFalse);
  EXPECT_EQ(p->getTailSamples(), kNoTail);
  auto* requirements = static_cast<IProcessContextRequirements*>(nullptr);
  void* obj = nullptr;
  ASSERT_EQ(c->queryInterface(IProcessContextRequirements::iid.Bytes().data(), &obj), kResultOk);
  requirements = static_cast<IProcessContextRequirements*>(obj);
  EXPECT_EQ(requirements->getProcessContextRequirements(), 0u);
  requirements->release();
  RoutingInfo a{}, b{};
  EXPECT_EQ(c->getRoutingInfo(&a, &b), kNotImplemented);
  EXPECT_EQ(c->activateBus(kAudio, kInput, 1, 1), kInvalidArgument);
  EXPECT_EQ(c->activateBus(kEvent, kInput, 0, 1), kInvalidArgument);
}

TEST_F(Vst3Plugin, DefaultsProcessAsTheirFormulaIn32And64BitMonoAndStereoAndInPlace) {
  for (int32_t channels : {1, 2}) {
    for (bool wide : {false, true}) {
      for (bool inPlace : {false, true}) {
        Vst3Instance plugin;
        ASSERT_TRUE(plugin.Activate(48000, 256, channels, false, wide));
        const int32_t n = 256;
        const auto l = TestSignal(n, 0.0), r = TestSignal(n, 1.0);
        const std::vector<float>* sources[] = {&l, &r};
        std::vector<std::vector<double>> in64(2), out64(2, std::vector<double>(n));
        std::vector<std::vector<float>> in32(2), out32(2, std::vector<float>(n));
        for (int c = 0; c < 2; ++c) {
          in64[c].assign(sources[c]->begin(), sources[c]->end());
          in32[c] = *sources[c];
        }
        double* i64[] = {in64[0].data(), in64[1].data()};
        double* o64[] = {out64[0].data(), out64[1].data()};
        float* i32[] = {in32[0].data(), in32[1].data()};
        float* o32[] = {out32[0].data(), out32[1].data()};
        const tresult result = wide ? plugin.Process64(i64, inPlace ? i64 : o64, channels, n)
                                    : plugin.Process(i32, inPlace ? i32 : o32, channels, n);
        ASSERT_EQ(result, kResultOk);
        for (int c = 0; c < channels; ++c)
          for (int32_t i = 0; i < n; ++i) {
            const double x = (*sources[c])[static_cast<size_t>(i)];
            if (wide)
              ASSERT_DOUBLE_EQ(inPlace ? in64[c][i] : out64[c][i], DefaultsReference(x))
                  << channels << " channels, channel " << c << ", sample " << i;
            else
              ASSERT_FLOAT_EQ(inPlace ? in32[c][i] : out32[c][i], static_cast<float>(DefaultsReference(x)))
                  << channels << " channels, channel " << c << ", sample " << i;
          }
      }
    }
  }
}

// Whatever the host sends, process answers and never touches memory it was not given.
TEST_F(Vst3Plugin, MalformedProcessCallsAreAnsweredWithoutHarm) {
  Vst3Instance plugin;
  IAudioProcessor* p = plugin.Processor();
  std::vector<float> l(64, 0.5f), r(64, 0.5f);
  float* channels[] = {l.data(), r.data()};
  // Before activation there are no buffers to work in.
  EXPECT_EQ(plugin.Process(channels, channels, 2, 64), kNotInitialized);
  EXPECT_EQ(p->process(nullptr), kInvalidArgument);
  ASSERT_TRUE(plugin.Activate(44100, 64));

  float* withNull[] = {l.data(), nullptr};
  struct Case {
    const char* what;
    AudioBusBuffers* inputs;
    int32_t numInputs;
    AudioBusBuffers* outputs;
    int32_t numOutputs;
    int32_t sampleSize;
    tresult expected;
  };
  AudioBusBuffers good{}, nullList{}, nullChannel{};
  good.numChannels = 2;
  good.channelBuffers32 = channels;
  nullList.numChannels = 2;
  nullChannel.numChannels = 2;
  nullChannel.channelBuffers32 = withNull;
  const Case cases[] = {
      {"no buses at all", nullptr, 0, nullptr, 0, kSample32, kResultOk},
      {"bus counts without buses", nullptr, 1, nullptr, 1, kSample32, kResultOk},
      {"null channel list", &nullList, 1, &nullList, 1, kSample32, kResultOk},
      {"null channel", &nullChannel, 1, &nullChannel, 1, kSample32, kResultOk},
      {"input missing", nullptr, 0, &good, 1, kSample32, kResultOk},
      {"output missing", &good, 1, nullptr, 0, kSample32, kResultOk},
      {"unknown sample size", &good, 1, &good, 1, 7, kInvalidArgument},
      {"64-bit with a null channel list", &nullList, 1, &nullList, 1, kSample64, kResultOk},
  };
  ParameterChanges none;
  for (const Case& k : cases) {
    ProcessData data{};
    data.symbolicSampleSize = k.sampleSize;
    data.numSamples = 64;
    data.numInputs = k.numInputs;
    data.numOutputs = k.numOutputs;
    data.inputs = k.inputs;
    data.outputs = k.outputs;
    data.inputParameterChanges = &none;
    quorl_test::CountingScope scope;
    EXPECT_EQ(p->process(&data), k.expected) << k.what;
    EXPECT_EQ(scope.allocations(), 0) << k.what;
    EXPECT_EQ(scope.locks(), 0) << k.what;
  }
  // Without input the output is the plug-in's answer to silence.
  std::fill(l.begin(), l.end(), 0.5f);
  ProcessData data{};
  data.symbolicSampleSize = kSample32;
  data.numSamples = 64;
  data.numOutputs = 1;
  data.outputs = &good;
  EXPECT_EQ(p->process(&data), kResultOk);
  for (float v : l) EXPECT_EQ(v, 0.0f);
}

TEST_F(Vst3Plugin, BlocksAboveTheAnnouncedMaximumAndOfChangingSizesMatchOneSampleBlocks) {
  // A non-default setting, so that every slice boundary would show.
  const auto render = [](const std::vector<int32_t>& sizes, std::vector<float>& out) {
    Vst3Instance plugin;
    plugin.Controller()->setParamNormalized(kMfLevel1, 0.8);
    plugin.Controller()->setParamNormalized(kHpf, 0.6);
    EXPECT_TRUE(plugin.Activate(48000, 64));
    std::vector<float> x = TestSignal(6000, 0.3);
    out.assign(x.size(), 0.0f);
    size_t at = 0;
    for (size_t k = 0; at < x.size(); ++k) {
      const int32_t n = std::min<int32_t>(sizes[k % sizes.size()], static_cast<int32_t>(x.size() - at));
      float* in[] = {x.data() + at};
      float* o[] = {out.data() + at};
      EXPECT_EQ(plugin.Process(in, o, 1, n), kResultOk);
      at += static_cast<size_t>(n);
    }
  };
  std::vector<float> reference, big, mixed;
  render({1}, reference);
  render({5000}, big);                   // far above the 64 announced
  render({1, 64, 700, 3, 8192, 17}, mixed);  // sizes that change from call to call
  EXPECT_EQ(big, reference);
  EXPECT_EQ(mixed, reference);
}

TEST_F(Vst3Plugin, ParameterInfoForEveryParameterAndTheBypass) {
  Vst3Instance plugin;
  IEditController* e = plugin.Controller();
  ASSERT_EQ(e->getParameterCount(), 11);
  struct Expected {
    ParamID id;
    const char* title;
    const char* units;
    int32_t stepCount;
    int32_t flags;
    double defaultNormalized;
  };
  const Expected expected[] = {
      {0, "HPF", "", 5, kCanAutomate | kIsList, 0.0},
      {1, "LoShelf Freq", "", 3, kCanAutomate | kIsList, 0.0},
      {2, "LoShelf Level", "dB", 0, kCanAutomate, 0.5},
      {3, "MF 1 Freq", "", 5, kCanAutomate | kIsList, 2.0 / 5.0},
      {4, "MF Level 1", "dB", 0, kCanAutomate, 0.5},
      {5, "MF 2 Freq", "", 6, kCanAutomate | kIsList, 3.0 / 6.0},
      {6, "MF Level 2", "dB", 0, kCanAutomate, 0.5},
      {7, "HiShelf Level", "dB", 0, kCanAutomate, 0.5},
      {8, "Gain", "dB", 0, kCanAutomate, 20.0 / 30.0},
      {9, "Oversampling", "", 1, 0, 0.0},
      {kBypass, "Bypass", "", 1, kCanAutomate | kIsBypass, 0.0},
  };
  for (int32_t i = 0; i < 11; ++i) {
    const Expected& x = expected[i];
    ParameterInfo info{};
    ASSERT_EQ(e->getParameterInfo(i, &info), kResultTrue) << i;
    EXPECT_EQ(info.id, x.id) << i;
    EXPECT_EQ(Narrow(info.title), x.title) << i;
    EXPECT_EQ(Narrow(info.shortTitle), x.title) << i;
    EXPECT_EQ(Narrow(info.units), x.units) << i;
    EXPECT_EQ(info.stepCount, x.stepCount) << x.title;
    EXPECT_EQ(info.flags, x.flags) << x.title;
    EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, x.defaultNormalized) << x.title;
    EXPECT_EQ(info.unitId, kRootUnitId);
    // A fresh plug-in is at its defaults.
    EXPECT_DOUBLE_EQ(e->getParamNormalized(x.id), x.defaultNormalized) << x.title;
    // A list's plain range is its entry numbers, as hosts expect of integer steps.
    if (x.flags & kIsList) {
      EXPECT_EQ(e->normalizedParamToPlain(x.id, 0.0), 0.0) << x.title;
      EXPECT_EQ(e->normalizedParamToPlain(x.id, 1.0), x.stepCount) << x.title;
    }
  }
  ParameterInfo info{};
  EXPECT_EQ(e->getParameterInfo(11, &info), kInvalidArgument);
  EXPECT_EQ(e->getParameterInfo(-1, &info), kInvalidArgument);
  EXPECT_EQ(e->getParameterInfo(0, nullptr), kInvalidArgument);
  // A host may keep editing what it cannot automate (Oversampling) with its own controls.
  void* obj = nullptr;
  ASSERT_EQ(e->queryInterface(IEditControllerHostEditing::iid.Bytes().data(), &obj), kResultOk);
  auto* editing = static_cast<IEditControllerHostEditing*>(obj);
  EXPECT_EQ(editing->beginEditFromHost(kOversampling), kResultOk);
  EXPECT_EQ(editing->endEditFromHost(kOversampling), kResultOk);
  EXPECT_EQ(editing->beginEditFromHost(12345), kResultFalse);
  editing->release();
}

// The interface's rule for stepped parameters: normalised v is entry min(stepCount, floor(v * (stepCount + 1))),
// and entry i is i / stepCount. Plain values are the parameters' own units.
TEST_F(Vst3Plugin, NormalisedAndPlainValuesFollowTheInterfacesRule) {
  Vst3Instance plugin;
  IEditController* e = plugin.Controller();
  struct Case {
    ParamID id;
    double normalised;
    double plain;
  };
  const Case cases[] = {
      {kHpf, 0.0, 0},        {kHpf, 0.15, 0},    {kHpf, 1.0 / 6.0 + 1e-12, 1}, {kHpf, 0.2, 1},
      {kHpf, 0.5, 3},        {kHpf, 0.999, 5},   {kHpf, 1.0, 5},               {kHpf, 1.5, 5},
      {kHpf, -0.5, 0},       {kMid2Freq, 0.5, 3}, {kMid2Freq, 0.9, 6},         {kOversampling, 0.49, 0},
      {kOversampling, 0.5, 1}, {kBypass, 0.7, 1}, {kLoShelfLevel, 0.0, -20.0}, {kLoShelfLevel, 0.25, -10.0},
      {kLoShelfLevel, 1.0, 20.0}, {kGain, 1.0, 10.0}, {kGain, 0.0, -20.0},     {kGain, 2.0, 10.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(e->normalizedParamToPlain(c.id, c.normalised), c.plain) << c.id << " at " << c.normalised;
    // Stored through setParamNormalized (not processing), the value is the same.
    ASSERT_EQ(e->setParamNormalized(c.id, c.normalised), kResultOk);
    EXPECT_DOUBLE_EQ(e->normalizedParamToPlain(c.id, e->getParamNormalized(c.id)), c.plain) << c.id;
  }
  // Every entry of every list comes back from its own position.
  for (ParamID id : {kHpf, kLoShelfFreq, kMid1Freq, kMid2Freq, kOversampling}) {
    ParameterInfo info{};
    e->getParameterInfo(static_cast<int32_t>(id), &info);
    for (int32_t i = 0; i <= info.stepCount; ++i) {
      const double v = static_cast<double>(i) / info.stepCount;
      EXPECT_EQ(e->normalizedParamToPlain(id, v), i) << id;
      EXPECT_DOUBLE_EQ(e->plainParamToNormalized(id, i), v) << id;
    }
  }
  EXPECT_DOUBLE_EQ(e->plainParamToNormalized(kMfLevel1, 6.0), 26.0 / 40.0);
  EXPECT_DOUBLE_EQ(e->plainParamToNormalized(kMfLevel1, 99.0), 1.0);
  EXPECT_EQ(e->setParamNormalized(12345, 0.5), kInvalidArgument);
  EXPECT_EQ(e->setParamNormalized(kGain, std::numeric_limits<double>::quiet_NaN()), kInvalidArgument);
  EXPECT_EQ(e->normalizedParamToPlain(12345, 0.5), 0.0);
}

TEST_F(Vst3Plugin, TextsOfValuesAndValuesOfTexts) {
  Vst3Instance plugin;
  IEditController* e = plugin.Controller();
  struct Shown {
    ParamID id;
    double normalised;
    const char* text;
  };
  for (const Shown& s : {Shown{kHpf, 0.0, "Off"}, Shown{kHpf, 0.2, "30 Hz"}, Shown{kHpf, 1.0, "300 Hz"},
                         Shown{kLoShelfFreq, 1.0, "220 Hz"}, Shown{kMid1Freq, 0.4, "240 Hz"},
                         Shown{kMid2Freq, 1.0, "8000 Hz"}, Shown{kMfLevel1, 0.5, "0.0"},
                         Shown{kMfLevel1, 0.6125, "4.5"}, Shown{kGain, 0.0, "-20.0"}, Shown{kOversampling, 1.0, "on"},
                         Shown{kOversampling, 0.0, "off"}, Shown{kBypass, 1.0, "On"}, Shown{kBypass, 0.0, "Off"}})
    EXPECT_EQ(plugin.Text(s.id, s.normalised), s.text) << s.id << " at " << s.normalised;
  EXPECT_EQ(plugin.Text(12345, 0.5), "<refused>");

  struct Typed {
    ParamID id;
    const char* text;
    bool accepted;
    double normalised;
  };
  const Typed typed[] = {
      {kHpf, "30 Hz", true, 0.2},          {kHpf, "  off ", true, 0.0},   {kHpf, "3", false, 0},
      {kHpf, "31 Hz", false, 0},           {kMfLevel1, "-7.25 dB", true, (20.0 - 7.25) / 40.0},
      {kMfLevel1, "6", true, 26.0 / 40.0}, {kMfLevel1, "99 dB", true, 1.0}, {kMfLevel1, "abc", false, 0},
      {kMfLevel1, "", false, 0},           {kMfLevel1, "nan", false, 0},   {kMfLevel1, "1.5junk", false, 0},
      {kGain, "-3 dB", true, 17.0 / 30.0}, {kOversampling, "on", true, 1.0}, {kBypass, "On", true, 1.0},
      {kBypass, "maybe", false, 0},
  };
  for (const Typed& t : typed) {
    std::u16string text = Widen(t.text);
    ParamValue v = -1.0;
    const tresult result = e->getParamValueByString(t.id, text.data(), &v);
    EXPECT_EQ(result == kResultTrue, t.accepted) << t.id << " \"" << t.text << "\"";
    if (t.accepted) {
      EXPECT_DOUBLE_EQ(v, t.normalised) << t.id << " \"" << t.text << "\"";
    } else {
      EXPECT_EQ(v, -1.0) << "a refused text leaves the value untouched";
    }
  }
  ParamValue v = 0.0;
  EXPECT_EQ(e->getParamValueByString(12345, Widen("1").data(), &v), kInvalidArgument);
  EXPECT_EQ(e->getParamValueByString(kGain, nullptr, &v), kInvalidArgument);
}

// While the host processes, values come from the queues of each block (last point wins), and setParamNormalized
// only shows a value; while it does not, setParamNormalized stores it.
TEST_F(Vst3Plugin, QueuesSetValuesAtTheBlockAndSetParamNormalizedOnlyWhileNotProcessing) {
  Vst3Instance plugin;
  IEditController* e = plugin.Controller();
  ASSERT_EQ(e->setParamNormalized(kGain, 0.25), kResultOk);
  EXPECT_DOUBLE_EQ(e->getParamNormalized(kGain), 0.25);
  ASSERT_TRUE(plugin.Activate(48000, 512));
  EXPECT_DOUBLE_EQ(e->getParamNormalized(kGain), 0.25);
  ASSERT_EQ(e->setParamNormalized(kGain, 0.9), kResultOk);
  EXPECT_DOUBLE_EQ(e->getParamNormalized(kGain), 0.25);

  std::vector<float> x(512, 0.1f);
  float* ch[] = {x.data(), x.data()};
  ParameterChanges changes;
  changes.Add(kGain, 0, 0.2);
  changes.Add(kGain, 100, 0.7);
  changes.Add(kGain, 511, 0.4);
  changes.Add(kHpf, 3, 0.15);  // entry 0 by the interface's rule (nearest would be 1)
  changes.Add(kMfLevel1, 7, std::numeric_limits<double>::quiet_NaN());
  changes.Add(kBypass, 0, 1.0);
  changes.Add(12345, 0, 0.5);  // no such parameter
  ASSERT_EQ(plugin.Process(ch, ch, 2, 512, &changes), kResultOk);
  EXPECT_DOUBLE_EQ(e->getParamNormalized(kGain), 0.4);
  EXPECT_DOUBLE_EQ(e->getParamNormalized(kHpf), 0.0);
  EXPECT_DOUBLE_EQ(e->getParamNormalized(kMfLevel1), 0.5);
  EXPECT_DOUBLE_EQ(e->getParamNormalized(kBypass), 1.0);

  // A call without audio carries changes too.
  changes.Clear();
  changes.Add(kGain, 0, 0.6);
  ASSERT_EQ(plugin.Process(ch, ch, 2, 0, &changes), kResultOk);
  EXPECT_DOUBLE_EQ(e->getParamNormalized(kGain), 0.6);
  plugin.Deactivate();
  ASSERT_EQ(e->setParamNormalized(kGain, 0.1), kResultOk);
  EXPECT_DOUBLE_EQ(e->getParamNormalized(kGain), 0.1);
}

// Thousands of points in every queue, null pointers and a block far above the maximum: the audio thread neither
// allocates nor locks.
TEST_F(Vst3Plugin, ProcessNeitherAllocatesNorLocksWhateverTheHostSends) {
  Vst3Instance plugin;
  ASSERT_TRUE(plugin.Activate(48000, 256));
  std::vector<float> l = TestSignal(10000, 0.0), r = TestSignal(10000, 2.0);
  float* ch[] = {l.data(), r.data()};
  ParameterChanges changes(16);
  for (ParamID id = 0; id < 10; ++id)
    for (int32_t i = 0; i < 4000; ++i) changes.Add(id, i % 256, (i % 17) / 16.0);
  for (int32_t i = 0; i < 4000; ++i) changes.Add(kBypass, i % 256, (i % 2) * 1.0);
  // Once to let the first switches run their course, then counted.
  ASSERT_EQ(plugin.Process(ch, ch, 2, 256, &changes), kResultOk);
  for (int round = 0; round < 3; ++round) {
    quorl_test::CountingScope scope;
    ASSERT_EQ(plugin.Process(ch, ch, 2, 256, &changes), kResultOk);
    ASSERT_EQ(plugin.Process(ch, ch, 2, 10000, &changes), kResultOk);
    ASSERT_EQ(plugin.Process(ch, ch, 2, 0, &changes), kResultOk);
    EXPECT_EQ(scope.allocations(), 0) << round;
    EXPECT_EQ(scope.locks(), 0) << round;
  }
  for (float v : l) ASSERT_TRUE(std::isfinite(v));
}

// Every rate from 8 kHz to 384 kHz and blocks of 1 to 8192 frames: finite output, no subnormals.
TEST_F(Vst3Plugin, EveryRateAndBlockSizeGivesFiniteOutputWithoutSubnormals) {
  for (double rate : {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0}) {
    for (bool oversampling : {false, true}) {
      Vst3Instance plugin;
      IEditController* e = plugin.Controller();
      e->setParamNormalized(kHpf, 1.0);
      e->setParamNormalized(kLoShelfLevel, 1.0);
      e->setParamNormalized(kMfLevel1, 0.0);
      e->setParamNormalized(kHiShelfLevel, 1.0);
      e->setParamNormalized(kOversampling, oversampling ? 1.0 : 0.0);
      ASSERT_TRUE(plugin.Activate(rate, 8192, 2, false, true));
      std::vector<double> l(8192), r(8192);
      size_t sizeIndex = 0;
      const int32_t sizes[] = {1, 8192, 3, 512, 64, 4097};
      for (int block = 0; block < 24; ++block) {
        const int32_t n = sizes[sizeIndex++ % std::size(sizes)];
        for (int32_t i = 0; i < n; ++i) {
          // Loud, then a decaying tail of tiny values that would turn subnormal without flush-to-zero.
          const double x = block < 12 ? 0.9 * std::sin(0.3 * i) : 1e-300 * std::sin(0.3 * i);
          l[static_cast<size_t>(i)] = x;
          r[static_cast<size_t>(i)] = -x;
        }
        double* ch[] = {l.data(), r.data()};
        ASSERT_EQ(plugin.Process64(ch, ch, 2, n), kResultOk);
        for (int32_t i = 0; i < n; ++i)
          for (double v : {l[static_cast<size_t>(i)], r[static_cast<size_t>(i)]}) {
            ASSERT_TRUE(std::isfinite(v)) << rate << " Hz, block " << block;
            ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL) << rate << " Hz, block " << block;
          }
      }
    }
  }
}

TEST_F(Vst3Plugin, StateIsTheValuesWrittenWhereTheHostPutTheStream) {
  Vst3Instance plugin;
  IEditController* e = plugin.Controller();
  e->setParamNormalized(kHpf, 0.6);
  e->setParamNormalized(kMfLevel1, 0.75);
  e->setParamNormalized(kGain, 0.25);
  e->setParamNormalized(kBypass, 1.0);
  const double expected[10] = {3.0, 0.0, 0.0, 2.0, 10.0, 3.0, 0.0, 0.0, -12.5, 0.0};
  // After a 48-byte header, as Ardour's chunk stream, and written in pieces by a stream that takes 7 bytes a call.
  for (size_t prefix : {size_t(0), size_t(48)}) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(plugin.SaveState(bytes, prefix)) << "the host's header must stay untouched";
    ASSERT_EQ(bytes.size(), 80u) << "the bypass is not part of the state";
    for (int i = 0; i < 10; ++i) {
      double v = 0.0;
      std::memcpy(&v, bytes.data() + 8 * i, 8);
      EXPECT_EQ(v, expected[i]) << i;
    }
  }
  MemoryStream pieces(std::vector<uint8_t>(48, 0), 48);
  pieces.writeStep = 7;
  ASSERT_EQ(plugin.Component()->getState(&pieces), kResultOk);
  EXPECT_EQ(pieces.data.size(), 128u);

  // Saved, loaded into another instance (after a header, read 5 bytes a call), saved again: the same bytes.
  std::vector<uint8_t> saved;
  ASSERT_TRUE(plugin.SaveState(saved));
  Vst3Instance other;
  ASSERT_EQ(other.LoadState(saved, 48, 5), kResultOk);
  std::vector<uint8_t> again;
  ASSERT_TRUE(other.SaveState(again));
  EXPECT_EQ(again, saved);
  EXPECT_DOUBLE_EQ(other.Value(kGain), 0.25);
  EXPECT_DOUBLE_EQ(other.Value(kBypass), 0.0);
  EXPECT_EQ(other.Handler().RestartsWith(kParamValuesChanged), 1);
  // The controller keeps no state of its own.
  MemoryStream controllerState;
  EXPECT_EQ(other.Controller()->getState(&controllerState), kResultOk);
  EXPECT_TRUE(controllerState.data.empty());
  EXPECT_EQ(other.Controller()->setState(&controllerState), kResultOk);
  EXPECT_EQ(plugin.Component()->getState(nullptr), kInvalidArgument);
}

TEST_F(Vst3Plugin, AMalformedStateIsRefusedAndChangesNothing) {
  Vst3Instance plugin;
  plugin.Controller()->setParamNormalized(kMfLevel1, 0.9);
  std::vector<uint8_t> before;
  ASSERT_TRUE(plugin.SaveState(before));
  std::vector<uint8_t> good(80, 0);
  for (int i = 0; i < 10; ++i) {
    const double v = 1.0;
    std::memcpy(good.data() + 8 * i, &v, 8);
  }
  const auto withValue = [&good](int index, double v) {
    std::vector<uint8_t> bytes = good;
    std::memcpy(bytes.data() + 8 * index, &v, 8);
    return bytes;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"half", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
      {"a NaN", withValue(4, std::numeric_limits<double>::quiet_NaN())},
      {"an infinity", withValue(8, -std::numeric_limits<double>::infinity())},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plugin.LoadState(c.bytes), kResultFalse) << c.what;
    std::vector<uint8_t> after;
    ASSERT_TRUE(plugin.SaveState(after));
    EXPECT_EQ(after, before) << c.what;
    MemoryStream stream(c.bytes);
    EXPECT_EQ(plugin.Controller()->setComponentState(&stream), kResultFalse) << c.what;
  }
  EXPECT_EQ(plugin.Handler().RestartsWith(kParamValuesChanged), 0);
  EXPECT_EQ(plugin.Component()->setState(nullptr), kInvalidArgument);
  // Bytes after the state are the host's: they are not read.
  std::vector<uint8_t> longer = good;
  longer.resize(200, 0xEE);
  MemoryStream stream(longer);
  ASSERT_EQ(plugin.Component()->setState(&stream), kResultOk);
  EXPECT_EQ(stream.pos, 80u);
}

// Idle ticks through the host context's run loop (Linux) or the main thread's timer messages (Windows): a switch
// of oversampling while processing is told to the host from its main thread, with the latency flag.
TEST_F(Vst3Plugin, AnOversamplingSwitchIsReportedFromTheMainThread) {
  RunLoop loop;
  InstanceOptions options;
  options.contextRunLoop = &loop;
  {
    Vst3Instance plugin(OurModule(), options);
#if !defined(_WIN32)
    ASSERT_EQ(loop.Timers(), 1u);
    EXPECT_EQ(loop.timers[0].ms, 20u);
#endif
    ASSERT_TRUE(plugin.Activate(48000, 256));
    EXPECT_EQ(plugin.Processor()->getLatencySamples(), 0u);
    std::vector<float> x = TestSignal(256, 0.0);
    float* ch[] = {x.data(), x.data()};
    ParameterChanges on;
    on.Add(kOversampling, 0, 1.0);
    ASSERT_EQ(plugin.Process(ch, ch, 2, 256, &on), kResultOk);
    for (int b = 0; b < 4; ++b) plugin.Process(ch, ch, 2, 256);
    EXPECT_EQ(plugin.Handler().RestartsWith(kLatencyChanged), 0) << "not from the audio thread";
    for (int i = 0; i < 50 && plugin.Handler().RestartsWith(kLatencyChanged) == 0; ++i) RunMainLoop(&loop, 10);
    EXPECT_EQ(plugin.Handler().RestartsWith(kLatencyChanged), 1);
    EXPECT_EQ(plugin.Handler().RestartsOffMainThread(), 0);
    const uint32_t oversampled = plugin.Processor()->getLatencySamples();
    EXPECT_GT(oversampled, 0u);

    // A host that restarts the plug-in as the interface's documentation has it reads the same latency.
    plugin.Processor()->setProcessing(0);
    plugin.Component()->setActive(0);
    plugin.Component()->setActive(1);
    EXPECT_EQ(plugin.Processor()->getLatencySamples(), oversampled);
    plugin.Processor()->setProcessing(1);
    RunMainLoop(&loop, 60);
    EXPECT_EQ(plugin.Handler().RestartsWith(kLatencyChanged), 1) << "nothing new to tell";

    ParameterChanges off;
    off.Add(kOversampling, 0, 0.0);
    ASSERT_EQ(plugin.Process(ch, ch, 2, 256, &off), kResultOk);
    for (int b = 0; b < 4; ++b) plugin.Process(ch, ch, 2, 256);
    for (int i = 0; i < 50 && plugin.Handler().RestartsWith(kLatencyChanged) < 2; ++i) RunMainLoop(&loop, 10);
    EXPECT_EQ(plugin.Handler().RestartsWith(kLatencyChanged), 2);
    EXPECT_EQ(plugin.Processor()->getLatencySamples(), 0u);
  }
  EXPECT_EQ(loop.Timers(), 0u);
  EXPECT_EQ(loop.refs.Held(), 0);
  EXPECT_TRUE(loop.misuse.empty());
}

// A latency that changed at activation (oversampling set while inactive, or offline rendering) is what the host
// reads after activating; one that read it before and does not read it again is told at the next idle tick.
TEST_F(Vst3Plugin, LatencyAtActivationForEachRenderMode) {
  RunLoop loop;
  InstanceOptions options;
  options.contextRunLoop = &loop;
  uint32_t realtimeOversampled = 0;
  {
    Vst3Instance plugin(OurModule(), options);
    plugin.Controller()->setParamNormalized(kOversampling, 1.0);
    ASSERT_TRUE(plugin.Activate(48000, 512));
    realtimeOversampled = plugin.Processor()->getLatencySamples();
    EXPECT_GT(realtimeOversampled, 0u);
    RunMainLoop(&loop, 60);
    EXPECT_EQ(plugin.Handler().RestartsWith(kLatencyChanged), 0) << "the host read it after activating";
  }
  {
    // Offline always oversamples, with the offline filters.
    Vst3Instance plugin(OurModule(), options);
    EXPECT_EQ(plugin.Processor()->getLatencySamples(), 0u);
    ProcessSetup setup{kOffline, kSample32, 512, 48000.0};
    ASSERT_EQ(plugin.Processor()->setupProcessing(&setup), kResultOk);
    ASSERT_EQ(plugin.Component()->setActive(1), kResultOk);
    for (int i = 0; i < 50 && plugin.Handler().RestartsWith(kLatencyChanged) == 0; ++i) RunMainLoop(&loop, 10);
    EXPECT_EQ(plugin.Handler().RestartsWith(kLatencyChanged), 1);
    const uint32_t offline = plugin.Processor()->getLatencySamples();
    EXPECT_GT(offline, 0u);
    EXPECT_NE(offline, realtimeOversampled);
    plugin.Component()->setActive(0);
  }
}

#if !defined(_WIN32)
// Ardour offers no run loop outside the editor: the adapter's idle thread then tells the host.
TEST_F(Vst3Plugin, WithoutAHostRunLoopTheIdleThreadReportsTheLatency) {
  Vst3Instance plugin;
  ASSERT_TRUE(plugin.Activate(48000, 256));
  std::vector<float> x = TestSignal(256, 0.0);
  float* ch[] = {x.data(), x.data()};
  ParameterChanges on;
  on.Add(kOversampling, 0, 1.0);
  ASSERT_EQ(plugin.Process(ch, ch, 2, 256, &on), kResultOk);
  for (int b = 0; b < 4; ++b) plugin.Process(ch, ch, 2, 256);
  for (int i = 0; i < 200 && plugin.Handler().RestartsWith(kLatencyChanged) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(plugin.Handler().RestartsWith(kLatencyChanged), 1);
  EXPECT_GT(plugin.Processor()->getLatencySamples(), 0u);
}
#endif

// The bypass parameter is the host's to automate and read back; it is kept apart from the plug-in's state.
TEST_F(Vst3Plugin, TheBypassParameterIsStoredButNotSaved) {
  Vst3Instance plugin;
  IEditController* e = plugin.Controller();
  std::vector<uint8_t> before;
  ASSERT_TRUE(plugin.SaveState(before));
  ASSERT_EQ(e->setParamNormalized(kBypass, 1.0), kResultOk);
  EXPECT_DOUBLE_EQ(e->getParamNormalized(kBypass), 1.0);
  std::vector<uint8_t> after;
  ASSERT_TRUE(plugin.SaveState(after));
  EXPECT_EQ(after, before);
  ASSERT_EQ(plugin.LoadState(before), kResultOk);
  EXPECT_DOUBLE_EQ(e->getParamNormalized(kBypass), 1.0);
  ASSERT_TRUE(plugin.Activate(48000, 128));
  std::vector<float> x(128, 0.0f);
  float* ch[] = {x.data(), x.data()};
  ParameterChanges off;
  off.Add(kBypass, 5, 0.2);
  ASSERT_EQ(plugin.Process(ch, ch, 2, 128, &off), kResultOk);
  EXPECT_DOUBLE_EQ(e->getParamNormalized(kBypass), 0.0);
}

// Automation lands on its samples: a level ramp with a point at every frame, a gain ramp every 32 frames and a
// high-pass entry, as queue points inside one call of 512 frames, give bit for bit what the same points give
// rendered in calls of one frame each; applied at the block's start instead, the same points sound otherwise.
TEST_F(Vst3Plugin, QueuePointsInsideOneBlockLandOnTheirSamples) {
  constexpr int32_t kFrames = 512;
  struct Point {
    int32_t offset;
    ParamID id;
    double value;
  };
  std::vector<Point> ramp;
  for (int32_t t = 0; t < kFrames; ++t) {
    ramp.push_back({t, kMfLevel1, 0.5 + 0.5 * t / kFrames});
    if (t % 32 == 0) ramp.push_back({t, kGain, 0.7 - 0.4 * t / kFrames});
    if (t == 208) ramp.push_back({t, kHpf, 0.7});
  }
  const std::vector<float> x = TestSignal(kFrames, 0.4);
  // calls: frames per call; each point goes to the call holding its frame, at its offset there (or at 0).
  const auto render = [&](int32_t callFrames, bool allAtStart) {
    Vst3Instance plugin;
    EXPECT_TRUE(plugin.Activate(48000, kFrames));
    std::vector<float> in = x, out(kFrames, 0.0f);
    for (int32_t at = 0; at < kFrames; at += callFrames) {
      ParameterChanges changes;
      for (const Point& p : ramp)
        if (allAtStart ? at == 0 : (p.offset >= at && p.offset < at + callFrames))
          changes.Add(p.id, allAtStart ? 0 : p.offset - at, p.value);
      float* i[] = {in.data() + at};
      float* o[] = {out.data() + at};
      EXPECT_EQ(plugin.Process(i, o, 1, callFrames, &changes), kResultOk);
    }
    return out;
  };
  const std::vector<float> oneBlock = render(kFrames, false);
  EXPECT_EQ(oneBlock, render(1, false));
  EXPECT_NE(oneBlock, render(kFrames, true));
}

// The bypass parameter bypasses from the frame of its point: after a 256-sample crossfade the output is the input
// delayed by the latency the plug-in reports (none, or the oversampler's), and neither switch makes a step larger
// than the signal's own.
TEST_F(Vst3Plugin, BypassPassesTheInputDelayedByTheReportedLatency) {
  constexpr int32_t kFrames = 512, kBlocks = 8;
  std::vector<float> x(kFrames * kBlocks);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(0.8 * std::sin(0.01 * double(i)));
  // The largest step from one sample to the next after the first few.
  const auto largestStep = [](const std::vector<float>& v) {
    float step = 0.0f;
    for (size_t i = 16; i < v.size(); ++i) step = std::max(step, std::fabs(v[i] - v[i - 1]));
    return step;
  };
  for (bool oversampling : {false, true}) {
    SCOPED_TRACE(oversampling ? "oversampling on" : "oversampling off");
    int latency = 0;
    const auto render = [&](bool bypassing) {
      Vst3Instance plugin;
      plugin.Controller()->setParamNormalized(kMfLevel1, 0.9);
      plugin.Controller()->setParamNormalized(kOversampling, oversampling ? 1.0 : 0.0);
      EXPECT_TRUE(plugin.Activate(48000, kFrames));
      latency = static_cast<int>(plugin.Processor()->getLatencySamples());
      std::vector<float> y(x.size(), 0.0f);
      for (int32_t b = 0; b < kBlocks; ++b) {
        ParameterChanges changes;
        if (bypassing && b == 1) changes.Add(kBypass, 100, 1.0);
        if (bypassing && b == 5) changes.Add(kBypass, 300, 0.0);
        float* i[] = {x.data() + b * kFrames};
        float* o[] = {y.data() + b * kFrames};
        EXPECT_EQ(plugin.Process(i, o, 1, kFrames, &changes), kResultOk);
      }
      return y;
    };
    const std::vector<float> processed = render(false);
    const std::vector<float> y = render(true);
    EXPECT_EQ(latency > 0, oversampling);
    const size_t bypassedFrom = kFrames + 100 + 256, bypassedTo = 5 * kFrames + 300;
    for (size_t i = 0; i < kFrames + 100; ++i) ASSERT_EQ(y[i], processed[i]) << i;
    for (size_t i = bypassedFrom; i < bypassedTo; ++i) ASSERT_EQ(y[i], x[i - static_cast<size_t>(latency)]) << i;
    // A hard switch between the processed path (a mid band boosted by 16 dB) and the dry one would jump by a good
    // part of the signal; the crossfades stay within the steps of the two steady outputs.
    EXPECT_LT(largestStep(y), 1.05f * std::max(largestStep(x), largestStep(processed)));
  }
}

// Parameters set from the editor's thread while the audio thread processes (run under ThreadSanitizer too).
TEST_F(Vst3Plugin, ParametersFromASecondThreadWhileProcessing) {
  Vst3Instance plugin;
  ASSERT_TRUE(plugin.Activate(48000, 128));
  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    std::vector<float> x = TestSignal(128, 0.0);
    float* ch[] = {x.data(), x.data()};
    ParameterChanges changes;
    for (int i = 0; !stop.load(); ++i, ++blocks) {
      changes.Clear();
      changes.Add(kMfLevel1, i % 128, (i % 10) / 10.0);
      plugin.Process(ch, ch, 2, 128, &changes);
      for (float v : x) ASSERT_TRUE(std::isfinite(v));
      std::copy_n(TestSignal(128, i * 0.1).begin(), 128, x.begin());
    }
  });
  IEditController* e = plugin.Controller();
  for (int i = 0; i < 2000 || blocks.load() < 500; ++i) {
    e->setParamNormalized(static_cast<ParamID>(i % 10), (i % 7) / 6.0);
    e->getParamNormalized(static_cast<ParamID>((i + 3) % 10));
    plugin.Processor()->getLatencySamples();
    std::vector<uint8_t> state;
    if (i % 100 == 0) plugin.SaveState(state);
  }
  stop = true;
  audio.join();
}

// Random normalised values (inside and outside 0..1) and random state bytes: never a crash, always finite output.
TEST_F(Vst3Plugin, RandomValuesAndStateBytesNeverBreakIt) {
  Vst3Instance plugin;
  ASSERT_TRUE(plugin.Activate(44100, 256));
  uint64_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return seed >> 11;
  };
  std::vector<float> x = TestSignal(256, 0.0);
  float* ch[] = {x.data(), x.data()};
  for (int round = 0; round < 200; ++round) {
    ParameterChanges changes;
    for (int k = 0; k < 5; ++k) {
      const ParamID id = next() % 3 == 0 ? kBypass : static_cast<ParamID>(next() % 12);
      const double v = (static_cast<double>(next() % 2001) - 500.0) / 1000.0;
      changes.Add(id, static_cast<int32_t>(next() % 300) - 20, v);
    }
    ASSERT_EQ(plugin.Process(ch, ch, 2, 256, &changes), kResultOk);
    std::vector<uint8_t> bytes(next() % 100);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(next());
    plugin.LoadState(bytes);
    for (float& v : x) {
      ASSERT_TRUE(std::isfinite(v));
      v = static_cast<float>((static_cast<double>(next() % 2001) - 1000.0) / 1000.0);
    }
  }
}

}  // namespace
}  // namespace ondrell::test
