/*
 * Plug-in class that connects the host to EqEngine and a LatencyMatchedBypass. It declares the
 * configuration and the parameters, forwards each parameter change to the engine, and for each
 * host block captures the dry input, runs the engine and mixes the delayed dry signal back in.
 * OnReset resets the engine and the bypass together, sizing the bypass ring from the host block
 * size. The bypass is given ProcessingLatency(), which is the oversampler's latency only while
 * oversampling is active. Latency the engine reports on reset, or flags later, is passed to the
 * host.
 */
#include "engine/QuorlEQ.h"

#include "editor/QuorlEQEditor.h"
#include "graphics/IGContext.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace ondrell {
inline namespace QUORL_ADAPTER_NAMESPACE {

Config QuorlEQ::MakeConfig()
{
  Config c;
  c.nParams = kNumParams;
  c.nPresets = 1;
  c.channelIO = "1-1 2-2";
  c.pluginName = "Quorl EQ";
  c.productName = "Quorl EQ";
  c.makerName = "Ondrell Audio";
  c.version = PackVersion(4, 1, 0);
  c.uniqueId = FourCharCode(kUniqueId);
  c.makerId = FourCharCode(kMakerId);
  c.latency = 0;
  c.midiIn = false;
  c.midiOut = false;
  c.mpe = false;
  c.stateChunks = false;
  c.pluginKind = 0;
  c.hasEditor = true;
  c.editorWidth = 664;
  c.editorHeight = 215;
  // One third and three times the design size, fraction dropped.
  c.editorWidthLimits = {664 / 3, 664 * 3};
  c.editorHeightLimits = {215 / 3, 215 * 3};
  c.bundleId = "";
  c.appGroupId = "";
  return c;
}

QuorlEQ::QuorlEQ(const CreationArgs& args)
  : QuorlEQBase(MakeConfig(), args)
  , mEngine(GetSampleRate())
  , mBypass(kMaxBypassLatency, EqEngine::kCrossfadeLength)
{
  // The engine starts with output gain 0 dB, the sections set up at the processor's rate and oversampling
  // neither requested nor active, which is what the parameters' defaults below describe.
  DefineParams();
  SetMakeGraphicsFunc([this] { return editor::MakeEditorGraphics(*this); });
  SetLayoutFunc([](graphics::IGContext* ui) {
    if (ui)
      editor::LayoutEditor(*ui);
  });
}

QuorlEQ::~QuorlEQ() = default;

void QuorlEQ::DefineParams()
{
  // Display texts are numbered 0, 1, ... in list order, and the default is an index into them.
  const auto defineEnum = [this](int index, const char* name, int defaultValue,
                                 std::initializer_list<const char*> texts) {
    IParam* param = GetParam(index);
    param->DefineEnum(name, defaultValue, static_cast<int>(texts.size()), "", 0, "");
    int value = 0;
    for (const char* text : texts)
      param->AddDisplayText(value++, text);
  };
  // Levels default to 0 dB, in steps of 0.1 dB on a linear scale.
  const auto defineLevel = [this](int index, const char* name, double minimum, double maximum) {
    GetParam(index)->DefineDouble(name, 0.0, minimum, maximum, 0.1, "dB", 0, "", IParam::ShapeLinear{}, nullptr,
                                  nullptr);
  };

  defineEnum(kHighPassFreq, "HPF", 0, {"Off", "30 Hz", "50 Hz", "80 Hz", "160 Hz", "300 Hz"});
  defineEnum(kLowShelfFreq, "LoShelf Freq", 0, {"35 Hz", "60 Hz", "110 Hz", "220 Hz"});
  defineLevel(kLowShelfLevel, "LoShelf Level", -20.0, 20.0);
  // Default index 2 is "240 Hz".
  defineEnum(kMid1Freq, "MF 1 Freq", 2, {"150 Hz", "180 Hz", "240 Hz", "400 Hz", "820 Hz", "1200 Hz"});
  defineLevel(kMid1Level, "MF Level 1", -20.0, 20.0);
  // Default index 3 is "2500 Hz".
  defineEnum(kMid2Freq, "MF 2 Freq", 3, {"220 Hz", "315 Hz", "640 Hz", "2500 Hz", "3150 Hz", "6000 Hz", "8000 Hz"});
  defineLevel(kMid2Level, "MF Level 2", -20.0, 20.0);
  defineLevel(kHighShelfLevel, "HiShelf Level", -20.0, 20.0);
  defineLevel(kGain, "Gain", -20.0, 10.0);
  GetParam(kOversampling)->DefineBool("Oversampling", false, "", IParam::FlagNoAutomation, "", "off", "on");
}

void QuorlEQ::OnParamChange(int paramIdx)
{
  const IParam* param = GetParam(paramIdx);
  // A null parameter is ignored.
  if (param)
    mEngine.PostParamChange(paramIdx, param->Value());
}

void QuorlEQ::ProcessBlock(sample** inputs, sample** outputs, int nFrames)
{
  EngineBlock block;
  block.inputs = inputs;
  block.outputs = outputs;
  block.nFrames = nFrames;
  block.connectedOutputs = CountConnectedChannels(RouteDirection::Output);
  for (int channel = 0; channel < 2; ++channel)
  {
    // A channel counts as ready only when the pointer array exists, the channel is within the
    // route's count, it is connected and its pointer is not null.
    block.inputReady[channel] = inputs && channel < NChannels(RouteDirection::Input)
                                && IsChannelConnected(RouteDirection::Input, channel) && inputs[channel];
    block.outputReady[channel] = outputs && channel < NChannels(RouteDirection::Output)
                                 && IsChannelConnected(RouteDirection::Output, channel) && outputs[channel];
  }

  // The dry path sees the channels the engine processes, the input before an in-place pass overwrites it. It
  // holds a limited stretch of input, so a longer block that needs it runs in pieces.
  const bool processed[2] = {
    block.connectedOutputs > 0 && block.inputReady[0] && block.outputReady[0],
    block.connectedOutputs > 1 && block.inputReady[1] && block.outputReady[1],
  };
  // When the dry signal is needed, the block runs in pieces of MaxFrames, because Capture must not
  // take more: 1200 frames with MaxFrames 512 run as 512, 512 and 176. Otherwise the whole block
  // is one piece.
  const int pieceLength = mBypass.BeginBlock() ? mBypass.MaxFrames() : std::max(nFrames, 0);
  int done = 0;
  do
  {
    // The loop runs at least once, so a block of zero or fewer frames still reaches the bypass and
    // the engine once, with n equal to nFrames, and done stays 0.
    const int n = nFrames > 0 ? std::min(nFrames - done, pieceLength) : nFrames;
    double* pieceInputs[2] = {nullptr, nullptr};
    double* pieceOutputs[2] = {nullptr, nullptr};
    const double* dryInputs[2] = {nullptr, nullptr};
    double* dryOutputs[2] = {nullptr, nullptr};
    for (int channel = 0; channel < 2; ++channel)
    {
      if (block.inputReady[channel])
        pieceInputs[channel] = inputs[channel] + done;
      if (block.outputReady[channel])
        pieceOutputs[channel] = outputs[channel] + done;
      // Only channels the engine processes get a dry path; a null channel is captured as silence
      // and left alone by Finish.
      if (processed[channel])
      {
        dryInputs[channel] = pieceInputs[channel];
        dryOutputs[channel] = pieceOutputs[channel];
      }
    }
    EngineBlock piece = block;
    piece.inputs = pieceInputs;
    piece.outputs = pieceOutputs;
    piece.nFrames = n;
    // The order matters: Capture has to read the input before an in-place engine pass overwrites
    // it, and Finish mixes after the engine has written.
    mBypass.Capture(dryInputs, n);
    mEngine.ProcessBlock(piece);
    // Read after the engine's piece, so a change of oversampling in this piece starts the dry
    // delay's crossfade here.
    mBypass.Finish(dryOutputs, n, ProcessingLatency());
    done += std::max(n, 0);
  } while (done < nFrames);
}

int QuorlEQ::ProcessingLatency() const
{
  // Without active oversampling the processing adds no delay.
  return mEngine.OversamplingActive() ? mEngine.OversamplerLatency() : 0;
}

void QuorlEQ::OnReset()
{
  EngineResetSettings settings;
  settings.sampleRate = GetSampleRate();
  settings.blockSize = GetBlockSize();
  settings.renderingOffline = GetRenderingOffline();
  settings.gainDb = GetParam(kGain)->Value();
  const EqEngine::ResetResult result = mEngine.Reset(settings);
  // Runs after the engine reset so that ProcessingLatency reflects the new state; a later block
  // longer than this size is cut into pieces while the dry signal is needed.
  mBypass.Reset(std::clamp(settings.blockSize, 1, EqEngine::kMaxBufferLength), ProcessingLatency());
  if (result.reportLatency)
    SetLatency(result.latency);
}

void QuorlEQ::OnEditorOpened()
{
  QuorlEQBase::OnEditorOpened();
  graphics::IGContext* ui = GetUI();
  if (ui == nullptr)
    return;
  // The display scale is restored on opening and stored on closing.
  editor::ApplyStoredDisplayScale(*ui);
}

void QuorlEQ::OnEditorClosed()
{
  QuorlEQBase::OnEditorClosed();
  if (const graphics::IGContext* ui = GetUI())
    editor::StoreDisplayScale(*ui);
}

void QuorlEQ::OnIdle()
{
  int latency = 0;
  // Reports to the host a latency change the engine has flagged, when there is one.
  if (mEngine.TakeLatencyChange(latency))
    SetLatency(latency);
}

} // namespace QUORL_ADAPTER_NAMESPACE
} // namespace ondrell
