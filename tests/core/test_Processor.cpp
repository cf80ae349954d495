/*
 * Tests the plug-in processor: it parses channel I/O strings into configurations, answers
 * questions about buses and configurations, and keeps zeroed scratch buffers for unconnected
 * channels. It also covers the 64-bit, 32-bit and accumulating processing paths, MIDI
 * pass-through, latency and transport defaults, and how ProcessHostBlock cuts a host call at
 * parameter changes and slices it to the block size. CapturingPlugin and SubBlockPlugin override
 * ProcessBlock to record the pointers and frame counts they receive and to apply a gain, so each
 * output sample can be checked. Every processing test follows the same order: set a block size,
 * mark channels connected, attach host buffers, then process.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/TestPlugin.h"

using namespace ondrell;
using ondrell::test::TestPlugin;

namespace {

constexpr RouteDirection kIn = RouteDirection::Input;
constexpr RouteDirection kOut = RouteDirection::Output;

// Only channelIO differs from the equaliser test config, so everything else about the plug-in
// stays the same from test to test.
Config WithIO(const char* io) {
  Config c = test::EqConfig();
  c.channelIO = io;
  return c;
}

// The channel lists ProcessBlock receives.
class CapturingPlugin : public TestPlugin {
 public:
  using TestPlugin::TestPlugin;
  // The inputs list is guarded against null. A null input channel is read as silence. With a gain
  // of zero the base ProcessBlock runs instead, which copies inputs and zeroes outputs without
  // them (see DefaultProcessBlockCopiesAndZeroes).
  void ProcessBlock(sample** inputs, sample** outputs, int nFrames) override {
    seenInputs.clear();
    seenOutputs.clear();
    for (int c = 0; inputs != nullptr && c < NChannels(kIn); ++c) seenInputs.push_back(inputs[c]);
    for (int c = 0; c < NChannels(kOut); ++c) seenOutputs.push_back(outputs[c]);
    if (gain != 0.0) {
      for (int c = 0; c < NChannels(kOut); ++c)
        for (int f = 0; f < nFrames; ++f) outputs[c][f] = gain * (inputs[c] ? inputs[c][f] : 0.0);
    } else {
      TestPlugin::ProcessBlock(inputs, outputs, nFrames);
    }
  }
  // Zero selects the base class's processing; any other value makes each output its input times
  // the gain.
  double gain = 0.0;
  std::vector<sample*> seenInputs;
  std::vector<sample*> seenOutputs;
};

}  // namespace

// The four out-parameters hold the largest channel and bus counts over all configurations. A
// configuration's channels are summed across its buses. For "1-1 2-2" the input channels are 2,
// not 3; for "2.2-2" they are 2+2=4. A wildcard bus counts as one bus but adds -64 channels, so
// the maximum stays 0. Tokens with trailing junk or too many digits add no bus.
TEST(ChannelIO, ParsingTable) {
  const struct {
    const char* text;
    int configs;
    int inChannels, outChannels, inBuses, outBuses;
  } cases[] = {
      {"1-1 2-2", 2, 2, 2, 1, 1},
      {"2.2-2", 1, 4, 2, 2, 1},
      {"0-2", 1, 0, 2, 0, 1},       // a zero token adds no bus, the configuration still counts
      {"x-2 1-y", 2, 1, 2, 1, 1},   // tokens that are not numbers add no bus
      {"2x-2", 1, 0, 2, 0, 1},
      {"-2", 1, 0, 2, 0, 1},        // missing input side
      {"2", 1, 2, 0, 1, 0},         // missing output side
      {"1-1  1-1", 2, 1, 1, 1, 1},  // duplicates accepted; repeated spaces separate nothing
      {"*-*", 1, 0, 0, 1, 1},       // wildcard buses count -64 channels
      {"", 0, 0, 0, 0, 0},
      {"99999999999-1", 1, 0, 1, 0, 1},
  };
  for (const auto& c : cases) {
    std::vector<ChannelIOConfig> configs;
    int inCh = 0, outCh = 0, inBus = 0, outBus = 0;
    // The return value and the number of configurations stored must agree.
    EXPECT_EQ(IPluginProcessor::ParseChannelIOStr(c.text, configs, inCh, outCh, inBus, outBus), c.configs) << c.text;
    EXPECT_EQ(static_cast<int>(configs.size()), c.configs) << c.text;
    EXPECT_EQ(inCh, c.inChannels) << c.text;
    EXPECT_EQ(outCh, c.outChannels) << c.text;
    EXPECT_EQ(inBus, c.inBuses) << c.text;
    EXPECT_EQ(outBus, c.outBuses) << c.text;
  }
}

// The default equaliser config is a mono 1-1 and a stereo 2-2 configuration, and NChannels reports
// the larger of the two. An out-of-range bus gives 0 channels and an out-of-range configuration
// index gives null. Before SetBlockSize the block size is 0 and no channel is connected.
TEST(ChannelIO, TheEqualisersConfigurations) {
  TestPlugin p;
  ASSERT_EQ(p.NIOConfigs(), 2);
  EXPECT_EQ(p.NChannels(kIn), 2);
  EXPECT_EQ(p.NChannels(kOut), 2);
  const ChannelIOConfig* mono = p.GetIOConfig(0);
  const ChannelIOConfig* stereo = p.GetIOConfig(1);
  ASSERT_TRUE(mono && stereo);
  EXPECT_EQ(mono->NBuses(kIn), 1);
  EXPECT_EQ(mono->NChannelsOnBus(kIn, 0), 1);
  EXPECT_EQ(stereo->NChannelsOnBus(kOut, 0), 2);
  EXPECT_EQ(stereo->NChannelsOnBus(kOut, 1), 0);
  EXPECT_EQ(p.GetIOConfig(2), nullptr);
  EXPECT_EQ(p.GetIOConfig(-1), nullptr);
  EXPECT_EQ(p.CountConnectedChannels(kIn), 0);
  EXPECT_EQ(p.GetSampleRate(), 48000.0);
  EXPECT_EQ(p.GetBlockSize(), 0);
}

// For "2.2-2 1-1.1 2-2" the input bus counts are 2,1,1, so the index is 0. The output counts are
// 1,2,1, so the index is 1. With no configurations the result is 0 and the index is 0.
TEST(ChannelIO, MaxBusCountAndLegalIO) {
  TestPlugin p;
  int index = -1;
  EXPECT_EQ(p.MaxBusCount(kIn, &index), 1);
  EXPECT_EQ(index, 1);  // a tie goes to the later configuration
  TestPlugin buses(WithIO("2.2-2 1-1.1 2-2"));
  EXPECT_EQ(buses.MaxBusCount(kIn, &index), 2);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(buses.MaxBusCount(kOut, &index), 2);
  EXPECT_EQ(index, 1);
  TestPlugin none(WithIO(""));
  EXPECT_EQ(none.MaxBusCount(kIn, &index), 0);
  EXPECT_EQ(index, 0);

  // -1 matches any count. (1,2) fails because neither mono nor stereo pairs one input with two
  // outputs. With no configurations even (-1,-1) is illegal. A wildcard input accepts 7 channels,
  // but the output side must still match exactly.
  const struct { int in, out; bool legal; } cases[] = {
      {-1, -1, true}, {1, -1, true}, {1, 1, true}, {2, 2, true}, {1, 2, false}, {3, 3, false}, {-1, 3, false}};
  for (const auto& c : cases) EXPECT_EQ(p.LegalIO(c.in, c.out), c.legal) << c.in << "," << c.out;
  EXPECT_FALSE(none.LegalIO(-1, -1));
  TestPlugin wild(WithIO("*-2"));
  EXPECT_TRUE(wild.LegalIO(7, 2));
  EXPECT_FALSE(wild.LegalIO(7, 3));
}

// The name depends on the bus count. A single bus is plain "Input" or "Output". Two input buses
// are "Main" and "Aux". Every other case, including two output buses, is the direction followed by
// the bus index.
TEST(ChannelIO, BusNames) {
  TestPlugin p;
  const struct { RouteDirection d; int bus, count; const char* name; } cases[] = {
      {kIn, 0, 1, "Input"},    {kIn, 0, 2, "Main"},      {kIn, 1, 2, "Aux"},        {kIn, 0, 3, "Input 0"},
      {kIn, 2, 3, "Input 2"},  {kOut, 0, 1, "Output"},   {kOut, 2, 3, "Output 2"},  {kOut, 1, 2, "Output 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(p.MakeBusName(c.d, c.bus, c.count), c.name);
}

// Setting the same size again keeps the scratch contents, so the 9.0 survives. A new size
// reallocates zeroed scratch and repoints unconnected channels to it. A negative size is ignored.
TEST(Processor, BlockSizeZeroesScratchOnlyWhenItChanges) {
  CapturingPlugin p;
  p.SetBlockSize(4);
  ASSERT_EQ(p.GetBlockSize(), 4);
  // Both outputs are marked unconnected so that channel 0 points into scratch.
  p.SetChannelsConnected(kOut, 0, 2, false);
  sample* scratch = p.ChannelPointers(kOut)[0];
  ASSERT_NE(scratch, nullptr);
  scratch[0] = 9.0;
  p.SetBlockSize(4);
  EXPECT_EQ(p.ChannelPointers(kOut)[0][0], 9.0);
  p.SetBlockSize(8);
  // The unconnected channel now points at the new, zeroed scratch buffer, not at the freed one.
  const sample* fresh = p.ChannelPointers(kOut)[0];
  for (int f = 0; f < 8; ++f) EXPECT_EQ(fresh[f], 0.0);
  EXPECT_EQ(fresh, p.Slots(kOut)[0].scratch.data());
  p.SetBlockSize(-3);
  EXPECT_EQ(p.GetBlockSize(), 8);
}

// The 64-bit path hands the host's pointers straight to ProcessBlock. Only input 0 is connected,
// so input 1 reads its zeroed scratch and out1 = 2.0 × 0 = 0.
TEST(Processor, SixtyFourBitBlockReachesProcessBlock) {
  CapturingPlugin p;
  p.SetBlockSize(4);
  std::vector<sample> in0{1, 2, 3, 4}, out0(4), out1(4);
  sample* ins[] = {in0.data()};
  sample* outs[] = {out0.data(), out1.data()};
  // Each direction is first cleared over its full range and then connected only where the host
  // supplies buffers.
  p.SetChannelsConnected(kIn, 0, 2, false);
  p.SetChannelsConnected(kIn, 0, 1, true);
  p.SetChannelsConnected(kOut, 0, 2, false);
  p.SetChannelsConnected(kOut, 0, 2, true);
  p.AttachBuffers(kIn, 0, 2, ins);
  p.AttachBuffers(kOut, 0, 2, outs);
  p.gain = 2.0;
  p.ProcessBuffers(4);
  ASSERT_EQ(p.seenInputs.size(), 2u);
  EXPECT_EQ(p.seenInputs[0], in0.data());
  EXPECT_EQ(p.seenInputs[1], p.Slots(kIn)[1].scratch.data());  // unconnected: its own zeroed scratch
  EXPECT_EQ(p.seenOutputs[1], out1.data());
  EXPECT_EQ(out0, (std::vector<sample>{2, 4, 6, 8}));
  EXPECT_EQ(out1, (std::vector<sample>{0, 0, 0, 0}));
}

// In the 32-bit path ProcessBlock sees the slots' scratch buffers, not the host's arrays. The
// floats are widened, processed and narrowed back. The expectations repeat the same double
// arithmetic, so exact equality holds.
TEST(Processor, ThirtyTwoBitBlocksConvertBothWays) {
  CapturingPlugin p;
  p.SetBlockSize(3);
  std::vector<float> in0{0.5f, -0.25f, 1.0f}, in1{0.1f, 0.2f, 0.3f};
  std::vector<float> out0{7, 7, 7}, out1{1, 1, 1};
  float* ins[] = {in0.data(), in1.data()};
  float* outs[] = {out0.data(), out1.data()};
  p.SetChannelsConnected(kIn, 0, 2, true);
  p.SetChannelsConnected(kOut, 0, 2, true);
  p.AttachBuffers(kIn, 0, 2, ins, 3);
  p.AttachBuffers(kOut, 0, 2, outs, 3);
  p.gain = 0.5;
  p.ProcessBuffers32(3);
  EXPECT_EQ(p.seenInputs[0], p.Slots(kIn)[0].scratch.data());
  EXPECT_EQ(p.seenOutputs[0], p.Slots(kOut)[0].scratch.data());
  for (int f = 0; f < 3; ++f) {
    EXPECT_EQ(out0[f], static_cast<float>(0.5 * static_cast<double>(in0[f])));
    EXPECT_EQ(out1[f], static_cast<float>(0.5 * static_cast<double>(in1[f])));
  }
  std::vector<float> acc0{1, 1, 1}, acc1{-1, -1, -1};
  float* accOuts[] = {acc0.data(), acc1.data()};
  // Both directions are attached again so that the accumulating call reads the same inputs and
  // writes into the new output arrays.
  p.AttachBuffers(kIn, 0, 2, ins, 3);
  p.AttachBuffers(kOut, 0, 2, accOuts, 3);
  // The accumulating path adds the result to what the output already holds, for example 1 + 0.5 ×
  // 0.5 = 1.25 at frame 0 of acc0.
  p.ProcessBuffersAccumulating32(3);
  for (int f = 0; f < 3; ++f) {
    EXPECT_EQ(acc0[f], 1.0f + static_cast<float>(0.5 * static_cast<double>(in0[f])));
    EXPECT_EQ(acc1[f], -1.0f + static_cast<float>(0.5 * static_cast<double>(in1[f])));
  }
}

// Host pointers are handed out in order to connected slots only. With slots 1 and 2 unconnected,
// slot 0 takes a and slot 3 takes b, and the unconnected slots get their own scratch. Slot indices
// out of range read as unconnected, and a count past the end is clipped.
TEST(Processor, UnconnectedSlotsConsumeNoHostPointer) {
  CapturingPlugin p(WithIO("4-4"));
  p.SetBlockSize(2);
  std::vector<sample> a(2, 1.0), b(2, 2.0);
  sample* bufs[] = {a.data(), b.data()};
  p.SetChannelsConnected(kIn, 0, 4, true);
  p.SetChannelsConnected(kIn, 1, 2, false);  // slots 1 and 2 unconnected
  p.AttachBuffers(kIn, 0, 4, bufs);
  EXPECT_EQ(p.ChannelPointers(kIn)[0], a.data());
  EXPECT_EQ(p.ChannelPointers(kIn)[3], b.data());
  EXPECT_EQ(p.ChannelPointers(kIn)[1], p.Slots(kIn)[1].scratch.data());
  EXPECT_EQ(p.CountConnectedChannels(kIn), 2);
  EXPECT_FALSE(p.IsChannelConnected(kIn, 1));
  EXPECT_FALSE(p.IsChannelConnected(kIn, 9));
  p.SetChannelsConnected(kIn, 3, 100, false);  // clipped to the slots that exist
  EXPECT_FALSE(p.IsChannelConnected(kIn, 3));

  p.SetChannelsConnected(kIn, 0, 4, true);
  p.SetChannelsConnected(kOut, 0, 4, false);
  // With all four inputs connected, the first two input slots stay connected afterwards and input
  // slot 2 does not.
  p.RestrictToStereo();
  EXPECT_TRUE(p.IsChannelConnected(kIn, 1));
  EXPECT_FALSE(p.IsChannelConnected(kIn, 2));
  EXPECT_FALSE(p.IsChannelConnected(kOut, 1));
  EXPECT_TRUE(p.IsChannelConnected(kOut, 2));
  EXPECT_TRUE(p.IsChannelConnected(kOut, 3));
}

// With configuration 1-2, the default processing copies the one input to output 0 and zeroes
// output 1, which has no matching input. When the input and output are the same buffer, the
// samples are left as they are.
TEST(Processor, DefaultProcessBlockCopiesAndZeroes) {
  TestPlugin p(WithIO("1-2"));
  p.SetBlockSize(3);
  std::vector<sample> in{0.25, -0.5, 1.0}, out0{9, 9, 9}, out1{9, 9, 9};
  sample* ins[] = {in.data()};
  sample* outs[] = {out0.data(), out1.data()};
  p.SetChannelsConnected(kIn, 0, 1, true);
  p.SetChannelsConnected(kOut, 0, 2, true);
  p.AttachBuffers(kIn, 0, 1, ins);
  p.AttachBuffers(kOut, 0, 2, outs);
  p.ProcessBuffers(3);
  EXPECT_EQ(out0, in);
  EXPECT_EQ(out1, (std::vector<sample>{0, 0, 0}));

  // In place: the same buffer for input and output is left as it is.
  sample* same[] = {in.data()};
  p.AttachBuffers(kOut, 0, 1, same);
  p.ProcessBuffers(3);
  EXPECT_EQ(in, (std::vector<sample>{0.25, -0.5, 1.0}));
}

// The default MIDI handling forwards the message with its offset and data unchanged. SendMidiMsgs
// tries every message even after a failure, and returns false if any send failed. The default
// SendSysEx reports failure.
TEST(Processor, MidiPassThroughAndSendAll) {
  TestPlugin p;
  const MidiMsg msg{12, 0x90, 60, 100};
  p.ProcessMidiMsg(msg);
  ASSERT_EQ(p.sentMidi.size(), 1u);
  EXPECT_EQ(p.sentMidi[0].offset, 12);
  EXPECT_EQ(p.sentMidi[0].data1, 60);
  p.sentMidi.clear();
  p.sendMidiResults = {true, false, true};
  const MidiMsg msgs[] = {msg, msg, msg};
  EXPECT_FALSE(p.SendMidiMsgs(msgs));
  EXPECT_EQ(p.sentMidi.size(), 3u);  // all attempted
  p.sendMidiResults = {true};
  EXPECT_TRUE(p.SendMidiMsgs(msgs));
  EXPECT_FALSE(p.SendSysEx(SysExMsg{}));
}

// The latency starts from the Config value and the setters replace it. Transport defaults: tempo
// 120, sample position -1, 4/4, not running.
TEST(Processor, LatencyTailAndContext) {
  Config c = test::EqConfig();
  c.latency = 37;
  TestPlugin p(c);
  EXPECT_EQ(p.GetLatency(), 37);
  p.SetLatency(12);
  p.SetTailSize(480);
  EXPECT_EQ(p.GetLatency(), 12);
  EXPECT_EQ(p.GetTailSize(), 480);
  EXPECT_FALSE(p.GetRenderingOffline());
  const TransportInfo defaults;
  EXPECT_EQ(p.GetTransportInfo().tempo, 120.0);
  EXPECT_EQ(p.GetTransportInfo().samplePos, -1.0);
  EXPECT_EQ(defaults.numerator, 4);
  EXPECT_EQ(defaults.denominator, 4);
  EXPECT_FALSE(defaults.running);
}

namespace {

// Records every block it is given and applies a gain that the changes set.
class SubBlockPlugin : public TestPlugin, public ParamChangeSink {
 public:
  // One entry per ProcessBlock call: the first channel's pointers and the frame count, so the test
  // can check where each slice starts and how long it is.
  struct Call {
    const sample* input0;
    const sample* output0;
    int nFrames;
  };
  SubBlockPlugin() : TestPlugin(WithIO("2-2")) {}
  // Exactly two channels are indexed, matching the 2-2 configuration set in the constructor.
  void ProcessBlock(sample** inputs, sample** outputs, int nFrames) override {
    calls.push_back({inputs[0], outputs[0], nFrames});
    for (int c = 0; c < 2; ++c)
      for (int f = 0; f < nFrames; ++f) outputs[c][f] = gain * inputs[c][f];
  }
  // The plug-in is its own change sink. Changes are applied at the start of a sub-block, so the
  // gain is constant throughout each ProcessBlock call.
  void Apply(const TimedParamChange& change) override {
    gain = change.value;
    appliedAt.push_back(change.offset);
  }
  double gain = 1.0;
  std::vector<Call> calls;
  std::vector<int32_t> appliedAt;
};

// The gain expected at frame f of a block whose changes to `gains` fall at `frames`.
double GainAt(int f, const std::vector<TimedParamChange>& changes) {
  // The last change at or before f wins, starting from the plug-in's default of 1.0. With changes
  // at 10 and 100: f=9 gives 1.0, f=10 to f=99 give 2.0, and f=100 onwards gives 0.5.
  double gain = 1.0;
  for (const TimedParamChange& change : changes)
    if (change.offset <= f) gain = change.value;
  return gain;
}

}  // namespace

// A host call of 200 frames with a block size of 64 and changes at frames 10 and 100: the plug-in sees the
// sub-blocks split at the changes, each sliced to the block size, with the host's pointers advanced (64-bit) or
// its own converted buffers (32-bit), and every output sample carries the gain due at its frame. Without changes
// the slices are those of a block processed whole; an empty call runs one empty block after its changes.
TEST(Processor, HostBlockSplitsAtTheChangesAndSlicesToTheBlockSize) {
  // The cuts at 10 and 100 give sub-blocks 0+10, 10+90 and 100+100, so Run returns 3. Slicing to
  // 64 frames makes five calls: 10, 64+26 starting at 10 and 74, and 64+36 starting at 100 and
  // 164.
  constexpr int kFrames = 200;
  const std::vector<TimedParamChange> changes = {{10, 0, 2.0}, {100, 0, 0.5}};
  std::vector<sample> in0(kFrames), in1(kFrames), out0(kFrames, 9.0), out1(kFrames, 9.0);
  std::vector<float> fin0(kFrames), fin1(kFrames), fout0(kFrames, 9.0f), fout1(kFrames, 9.0f);
  for (int f = 0; f < kFrames; ++f) {
    // Every input value is a multiple of 1/16, so the float and double arrays hold identical
    // values and both paths can be checked exactly.
    in0[static_cast<size_t>(f)] = fin0[static_cast<size_t>(f)] = 0.125f * static_cast<float>(f % 7) - 0.25f;
    in1[static_cast<size_t>(f)] = fin1[static_cast<size_t>(f)] = 0.5f - 0.0625f * static_cast<float>(f % 11);
  }
  sample* ins[] = {in0.data(), in1.data()};
  sample* outs[] = {out0.data(), out1.data()};
  float* fins[] = {fin0.data(), fin1.data()};
  float* fouts[] = {fout0.data(), fout1.data()};

  for (bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "64-bit" : "32-bit");
    SubBlockPlugin p;
    p.SetBlockSize(64);
    p.SetChannelsConnected(kIn, 0, 2, true);
    p.SetChannelsConnected(kOut, 0, 2, true);
    HostChannelBuffers buffers;
    buffers.wide = wide;
    buffers.nInputs = buffers.nOutputs = 2;
    buffers.inputs64 = ins;
    buffers.outputs64 = outs;
    buffers.inputs32 = fins;
    buffers.outputs32 = fouts;
    ParamChangeList list(changes);
    // The plug-in is passed as the change sink, so its Apply sets the gain.
    EXPECT_EQ(p.ProcessHostBlock(buffers, kFrames, list, p), 3);

    EXPECT_EQ(p.appliedAt, (std::vector<int32_t>{10, 100}));
    const int starts[] = {0, 10, 74, 100, 164};
    const int lengths[] = {10, 64, 26, 64, 36};
    ASSERT_EQ(p.calls.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(p.calls[i].nFrames, lengths[i]);
      if (wide) {
        EXPECT_EQ(p.calls[i].input0, in0.data() + starts[i]);
        EXPECT_EQ(p.calls[i].output0, out0.data() + starts[i]);
      } else {
        // In the 32-bit path every slice is converted into the same scratch buffer, so each call
        // starts at its beginning.
        EXPECT_EQ(p.calls[i].input0, p.Slots(kIn)[0].scratch.data());
      }
    }
    for (int f = 0; f < kFrames; ++f) {
      const size_t i = static_cast<size_t>(f);
      const double gain = GainAt(f, changes);
      if (wide) {
        ASSERT_EQ(out0[i], gain * in0[i]) << f;
        ASSERT_EQ(out1[i], gain * in1[i]) << f;
      } else {
        ASSERT_EQ(fout0[i], static_cast<float>(gain * static_cast<double>(fin0[i]))) << f;
        ASSERT_EQ(fout1[i], static_cast<float>(gain * static_cast<double>(fin1[i]))) << f;
      }
    }

    p.calls.clear();
    ParamChangeList none({});
    // With no changes there is one sub-block, sliced into 64+64+64+8: four calls, the last one 8
    // frames long.
    EXPECT_EQ(p.ProcessHostBlock(buffers, kFrames, none, p), 1);
    ASSERT_EQ(p.calls.size(), 4u);
    EXPECT_EQ(p.calls[3].nFrames, 200 - 3 * 64);

    p.calls.clear();
    p.appliedAt.clear();
    ParamChangeList late(changes);
    // A zero-frame call clamps both changes to frame 0, applies them, then makes one ProcessBlock
    // call of 0 frames.
    EXPECT_EQ(p.ProcessHostBlock(buffers, 0, late, p), 1);
    EXPECT_EQ(p.appliedAt, (std::vector<int32_t>{0, 0}));
    ASSERT_EQ(p.calls.size(), 1u);
    EXPECT_EQ(p.calls[0].nFrames, 0);
  }
}

// Before any block size is set, frames are not processed (there is nothing to convert into); an empty call still
// delivers its changes.
TEST(Processor, HostBlockWithoutBlockSize) {
  // No block size is set here, so no ProcessBlock call runs and the outputs keep their 3.0. The
  // change at frame 4 is still applied at frame 4, not clamped.
  SubBlockPlugin p;
  std::vector<sample> in(8, 1.0), out(8, 3.0);
  sample* ins[] = {in.data(), in.data()};
  sample* outs[] = {out.data(), out.data()};
  HostChannelBuffers buffers;
  buffers.wide = true;
  buffers.nInputs = buffers.nOutputs = 2;
  buffers.inputs64 = ins;
  buffers.outputs64 = outs;
  const std::vector<TimedParamChange> changes = {{4, 0, 2.0}};
  ParamChangeList list(changes);
  p.ProcessHostBlock(buffers, 8, list, p);
  EXPECT_TRUE(p.calls.empty());
  EXPECT_EQ(out, std::vector<sample>(8, 3.0));
  EXPECT_EQ(p.appliedAt, (std::vector<int32_t>{4}));
}
