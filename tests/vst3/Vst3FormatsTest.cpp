// The VST 3 plug-in against the CLAP and VST2 plug-ins built from the same code (those through quorl-host's
// library): the same settings render the same samples, and a state saved by one format loads in the others.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TestSystem.h"
#include "tests/vst3/Vst3TestHost.h"
#include "tools/host/AudioFile.h"
#include "tools/host/PluginFormat.h"
#include "tools/host/Render.h"

namespace ondrell::test {
namespace {

using namespace vst3;

// Frames per call for both the VST 3 render and quorl-host's render; the 9000-frame input splits
// into 17 full blocks and a last block of 296 frames, so a short final block is always exercised.
constexpr uint32_t kBlock = 512;
constexpr double kRate = 48000.0;

// Two channels of 9000 frames at kRate, held as doubles because host::AudioData stores doubles,
// with each value first rounded to float.
host::AudioData Input() {
  host::AudioData in;
  in.sampleRate = kRate;
  in.channels.assign(2, std::vector<double>(9000));
  for (size_t i = 0; i < 9000; ++i) {
    // Values a 32-bit buffer holds exactly, so every format starts from the same samples.
    in.channels[0][i] = static_cast<float>(0.7 * std::sin(0.031 * double(i)) + 0.2 * std::sin(0.9 * double(i)));
    in.channels[1][i] = static_cast<float>(0.5 * std::sin(0.017 * double(i) + 1.0));
  }
  return in;
}

// The input through the VST 3 plug-in in 32-bit blocks of kBlock frames, as quorl-host renders.
std::vector<std::vector<double>> RenderVst3(Vst3Instance& plugin, const host::AudioData& in) {
  // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
  // returns a value.
  EXPECT_TRUE(plugin.Activate(kRate, kBlock));
  const size_t n = in.channels[0].size();
  // x holds the input narrowed to float and y the whole output; each process call reads and writes
  // its own slice of these buffers.
  std::vector<std::vector<float>> x(2, std::vector<float>(n)), y(2, std::vector<float>(n));
  for (size_t c = 0; c < 2; ++c)
    for (size_t i = 0; i < n; ++i) x[c][i] = static_cast<float>(in.channels[c][i]);
  // at advances by kBlock, so the last call takes only what is left: 9000 - 8704 = 296 frames.
  for (size_t at = 0; at < n; at += kBlock) {
    const int32_t frames = static_cast<int32_t>(std::min<size_t>(kBlock, n - at));
    // The channel pointers are offset to the block's start, so the plug-in writes straight into
    // its slice of y.
    float* i32[] = {x[0].data() + at, x[1].data() + at};
    float* o32[] = {y[0].data() + at, y[1].data() + at};
    EXPECT_EQ(plugin.Process(i32, o32, 2, frames), kResultOk);
  }
  // Deactivate after the last block, so the same instance can be activated again later.
  plugin.Deactivate();
  std::vector<std::vector<double>> out(2);
  // Widened back to double so it compares exactly with the doubles that host::Render returns.
  for (size_t c = 0; c < 2; ++c) out[c].assign(y[c].begin(), y[c].end());
  return out;
}

// name labels failure messages and picks the expected state header size, path is the built
// library, and an empty id means the library's first listed plug-in.
struct OtherFormat {
  const char* name;
  std::string path;
  std::string id;
};

std::vector<OtherFormat> OtherFormats() {
  // VST2 gives no id, so Load takes the first entry that library lists.
  return {{"CLAP", QUORL_CLAP_PATH, "com.ondrell-audio.quorleq"}, {"VST2", QUORL_VST2_PLUGIN_PATH, ""}};
}

// The library goes to the caller through the out-parameter. Callers declare it before the plug-in,
// so the plug-in is destroyed first.
std::unique_ptr<host::HostedPlugin> Load(const OtherFormat& format, std::unique_ptr<host::PluginLibrary>& library) {
  std::string error;
  library = host::OpenPluginLibrary(format.path, error);
  EXPECT_TRUE(library) << format.name << ": " << error;
  // Every failure returns nullptr after recording it, and the callers then stop with
  // ASSERT_TRUE(plugin).
  if (!library) return nullptr;
  const auto entries = library->Plugins();
  EXPECT_FALSE(entries.empty()) << format.name;
  if (entries.empty()) return nullptr;
  // Uses the format's own id, or the first entry's id when the format's id is empty.
  auto plugin = library->Create(format.id.empty() ? entries[0].id : format.id, 2, error);
  EXPECT_TRUE(plugin) << format.name << ": " << error;
  return plugin;
}

// Only the block size is set, so the other render options keep the defaults host::Render uses; the
// output's sample rate is not returned.
std::vector<std::vector<double>> RenderOther(host::HostedPlugin& plugin, const host::AudioData& in) {
  host::RenderOptions options;
  options.blockSize = kBlock;
  host::AudioData out;
  host::RenderReport report;
  std::string error;
  EXPECT_TRUE(host::Render(plugin, in, out, options, report, error)) << error;
  return out.channels;
}

// A non-default setting in every band.
void SetUpVst3(Vst3Instance& plugin) {
  // Set through the controller before activation, which the same test's state and render then both
  // see.
  IEditController* e = plugin.Controller();
  e->setParamNormalized(0, 0.5);    // HPF 80 Hz
  e->setParamNormalized(1, 0.7);    // low shelf 110 Hz
  e->setParamNormalized(2, 0.65);   // low shelf +6 dB
  e->setParamNormalized(3, 0.9);    // mid 1 1200 Hz
  e->setParamNormalized(4, 0.3);    // mid 1 -8 dB
  e->setParamNormalized(5, 0.1);    // mid 2 220 Hz
  e->setParamNormalized(6, 0.8);    // mid 2 +12 dB
  e->setParamNormalized(7, 0.4);    // high shelf -4 dB
  e->setParamNormalized(8, 0.5);    // gain -5 dB
}

// Each test points XDG_CONFIG_HOME at gtest's temporary directory, so nothing is read from or
// written to the user's configuration.
class Vst3Formats : public ::testing::Test {
 protected:
  void SetUp() override {
    quorl_test::SetEnvironment("XDG_CONFIG_HOME", ::testing::TempDir().c_str());
    // ASSERT inside SetUp ends the test before its body runs if the module did not load.
    ASSERT_TRUE(OurModule().Loaded()) << OurModule().Error();
  }
};

TEST_F(Vst3Formats, AStateSavedInVst3LoadsInClapAndVst2AndRendersTheSame) {
  const host::AudioData in = Input();
  Vst3Instance source;
  SetUpVst3(source);
  std::vector<uint8_t> state;
  // Saved before rendering, so the state holds only the settings from SetUpVst3.
  ASSERT_TRUE(source.SaveState(state));
  const auto reference = RenderVst3(source, in);

  for (const OtherFormat& format : OtherFormats()) {
    std::unique_ptr<host::PluginLibrary> library;
    auto plugin = Load(format, library);
    // The library stays in scope for this format's whole iteration and is closed only after the
    // plug-in is destroyed.
    ASSERT_TRUE(plugin);
    ASSERT_TRUE(plugin->LoadState(state)) << format.name;
    const auto rendered = RenderOther(*plugin, in);
    ASSERT_EQ(rendered.size(), 2u) << format.name;
    for (size_t c = 0; c < 2; ++c) {
      ASSERT_EQ(rendered[c].size(), reference[c].size()) << format.name;
      size_t differences = 0;
      // Each mismatch adds 1 (true converts to 1), so the message shows how many samples differ
      // instead of only the first.
      for (size_t i = 0; i < rendered[c].size(); ++i) differences += rendered[c][i] != reference[c][i];
      EXPECT_EQ(differences, 0u) << format.name << " channel " << c;
    }
  }
  // The render is not the input: the setting matters.
  EXPECT_NE(reference[0][5000], in.channels[0][5000]);
}

TEST_F(Vst3Formats, StatesSavedInClapAndVst2LoadInVst3AndRenderTheSame) {
  const host::AudioData in = Input();
  Vst3Instance configured;
  SetUpVst3(configured);
  std::vector<uint8_t> vst3State;
  ASSERT_TRUE(configured.SaveState(vst3State));

  for (const OtherFormat& format : OtherFormats()) {
    std::unique_ptr<host::PluginLibrary> library;
    auto plugin = Load(format, library);
    ASSERT_TRUE(plugin);
    ASSERT_TRUE(plugin->LoadState(vst3State)) << format.name;
    std::vector<uint8_t> saved;
    ASSERT_TRUE(plugin->SaveState(saved)) << format.name;
    // The CLAP state is the VST 3 state; the VST2 chunk puts its own 8-byte header in front.
    const size_t header = saved.size() - vst3State.size();
    // CLAP returns exactly the VST 3 bytes; the VST2 chunk is 8 bytes longer.
    EXPECT_EQ(header, std::string(format.name) == "VST2" ? 8u : 0u) << format.name;
    // The bytes after the header, which must equal the original VST 3 state.
    const std::vector<uint8_t> payload(saved.begin() + static_cast<std::ptrdiff_t>(header), saved.end());
    EXPECT_EQ(payload, vst3State) << format.name;
    const auto rendered = RenderOther(*plugin, in);

    Vst3Instance loaded;
    // The payload is placed after a 48-byte prefix in the stream, so the plug-in has to read from
    // the stream's current position rather than from 0.
    ASSERT_EQ(loaded.LoadState(payload, 48), kResultOk) << format.name;
    const auto reference = RenderVst3(loaded, in);
    // Compares whole channels, so any difference in length or in any sample fails.
    for (size_t c = 0; c < 2; ++c) EXPECT_EQ(rendered[c], reference[c]) << format.name << " channel " << c;
  }
}

// quorl-host's library hosts the bundle like any VST 3 host: its class, its parameters, and the same render as the
// CLAP plug-in's (so the command-line tools and scripts/bench-peers measure the VST 3 path).
TEST_F(Vst3Formats, QuorlHostLoadsTheBundleAndRendersAsTheClapPlugIn) {
  std::string error;
  // Opens the .vst3 bundle directory itself, not the binary inside it.
  auto library = host::OpenPluginLibrary(Vst3BundlePath(), error);
  ASSERT_TRUE(library) << error;
  const auto entries = library->Plugins();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].id, QUORL_VST3_CLASS_ID);
  EXPECT_EQ(entries[0].name, "Quorl EQ");
  EXPECT_EQ(entries[0].vendor, "Ondrell Audio");
  EXPECT_EQ(entries[0].version, "4.1.0");
  EXPECT_EQ(entries[0].features, (std::vector<std::string>{"Fx", "EQ"}));
  auto plugin = library->Create(entries[0].id, 2, error);
  ASSERT_TRUE(plugin) << error;
  const auto params = plugin->Params();
  ASSERT_EQ(params.size(), 11u);
  EXPECT_EQ(params[4].name, "MF Level 1");
  EXPECT_EQ(params[10].name, "Bypass");
  // The HPF list has six entries, which matches its five steps.
  EXPECT_EQ(params[0].entryValues.size(), 6u);
  double value = 0.0;
  // The text becomes a value through the plug-in's own parser. The value is queued, and
  // FlushParams applies it before GetValue reads it back.
  ASSERT_TRUE(plugin->TextToValue(4, "6 dB", value));
  plugin->QueueParamValue(4, value);
  plugin->FlushParams();
  std::string text;
  ASSERT_TRUE(plugin->GetValue(4, value) && plugin->ValueToText(4, value, text));
  // The text comes back as the number alone, with no unit.
  EXPECT_EQ(text, "6.0");

  std::unique_ptr<host::PluginLibrary> clapLibrary;
  // Entry 0 of OtherFormats is the CLAP plug-in, and it gets the same text and so the same value.
  auto clap = Load(OtherFormats()[0], clapLibrary);
  ASSERT_TRUE(clap);
  ASSERT_TRUE(clap->TextToValue(4, "6 dB", value));
  clap->QueueParamValue(4, value);
  clap->FlushParams();
  const host::AudioData in = Input();
  // Both render modes, because the offline and realtime paths can report different latencies.
  for (const bool offline : {false, true}) {
    host::RenderOptions options;
    // 300 frames per call, which splits the 9000 frames into 30 equal blocks, unlike the 512 used
    // elsewhere.
    options.blockSize = 300;
    options.offline = offline;
    // With latency compensation the channels are compared aligned, and the reported latencies must
    // also match.
    options.compensateLatency = true;
    host::AudioData a, b;
    host::RenderReport ra, rb;
    ASSERT_TRUE(host::Render(*plugin, in, a, options, ra, error)) << error;
    ASSERT_TRUE(host::Render(*clap, in, b, options, rb, error)) << error;
    EXPECT_EQ(ra.latency, rb.latency) << "offline " << offline;
    EXPECT_EQ(a.channels, b.channels) << "offline " << offline;
  }
}

#if !defined(_WIN32)
// Our test host against a VST 3 plug-in of someone else's (Debian's zam-plugins): the same sequence loads it.
TEST_F(Vst3Formats, TheTestHostRunsAThirdPartyPlugIn) {
#ifdef QUORL_SANITIZED_BUILD
  // The undefined-behaviour sanitizer checks each call's object against our declarations of the interfaces, which
  // another library's objects do not carry.
  GTEST_SKIP() << "a sanitizer build cannot call into objects of uninstrumented third-party code";
#endif
  const std::string zam = "/usr/lib/vst3/ZamEQ2.vst3/Contents/x86_64-linux/ZamEQ2.so";
  // Skips, rather than fails, when the plug-in's binary is not at this fixed path.
  if (!std::filesystem::exists(zam)) GTEST_SKIP() << "zam-plugins is not installed";
  Vst3Module module(zam);
  ASSERT_TRUE(module.Loaded()) << module.Error();
  TUID cid{};
  std::string name;
  ASSERT_TRUE(module.AudioModuleClass(cid, name));
  EXPECT_EQ(name, "ZamEQ2");
  void* obj = nullptr;
  // Creates the class that AudioModuleClass found, asking for IComponent first, as a VST 3 host
  // does.
  ASSERT_EQ(module.Factory()->createInstance(cid, IComponent::iid.Bytes().data(), &obj), kResultOk);
  auto* component = static_cast<IComponent*>(obj);
  HostApplication app;
  // initialize comes before any query for the processor.
  ASSERT_EQ(component->initialize(&app), kResultOk);
  void* p = nullptr;
  // The processor is a second reference to the same object, and it is released during teardown
  // below.
  ASSERT_EQ(component->queryInterface(IAudioProcessor::iid.Bytes().data(), &p), kResultOk);
  auto* processor = static_cast<IAudioProcessor*>(p);
  EXPECT_EQ(component->getBusCount(kAudio, kOutput), 1);
  // Realtime mode, 32-bit samples, at most 256 frames per call, at 48 kHz.
  ProcessSetup setup{kRealtime, kSample32, 256, 48000.0};
  ASSERT_EQ(processor->setupProcessing(&setup), kResultOk);
  // Activation comes before processing is switched on, and teardown switches them off in the
  // reverse order.
  ASSERT_EQ(component->setActive(1), kResultOk);
  ASSERT_EQ(processor->setProcessing(1), kResultOk);
  std::vector<float> x(256, 0.25f), y(256, 0.0f);
  // A single channel per bus.
  float* in[] = {x.data()};
  float* out[] = {y.data()};
  AudioBusBuffers inBus{}, outBus{};
  inBus.numChannels = outBus.numChannels = 1;
  inBus.channelBuffers32 = in;
  outBus.channelBuffers32 = out;
  // Every queue and event pointer in ProcessData is filled, and the input and output events share
  // one list.
  ParameterChanges changes, outChanges;
  EventList events;
  ProcessData data{};
  data.symbolicSampleSize = kSample32;
  data.numSamples = 256;
  data.numInputs = data.numOutputs = 1;
  data.inputs = &inBus;
  data.outputs = &outBus;
  data.inputParameterChanges = &changes;
  data.outputParameterChanges = &outChanges;
  data.inputEvents = data.outputEvents = &events;
  EXPECT_EQ(processor->process(&data), kResultOk);
  // A constant 0.25 input must produce a non-zero output by frame 200.
  EXPECT_NE(y[200], 0.0f);
  // Processing off, deactivate, release the processor's reference, terminate, and finally drop the
  // component's own reference.
  processor->setProcessing(0);
  component->setActive(0);
  processor->release();
  component->terminate();
  component->release();
}
#endif

}  // namespace
}  // namespace ondrell::test
