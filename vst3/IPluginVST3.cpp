/*
 * Adapts the core plug-in to VST3 as one object that is both the audio processor and the edit
 * controller. Buses are a single main audio bus per direction in mono or stereo; process merges
 * the host's parameter queues, transport and the editor's MIDI and SysEx, gathers channel pointers
 * and hands them to ProcessHostBlock, which applies each queued point at its sample offset.
 * Parameter ids equal the core's indices, plus a separate bypass parameter under kBypassParamId,
 * and stepped parameters map normalised values to equal-width entries. Idle ticks come from a host
 * run-loop timer, the main-thread timer, or an idle thread that ticks under mMainThreadGate only
 * when the gate is free and no view is open. Latency changes reach the host through
 * restartComponent, deferred out of idle-thread ticks until the gate is released.
 */
#include "vst3/IPluginVST3.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/ByteChunk.h"
#include "core/IdleThreadTimer.h"
#include "graphics/IGContext.h"
#include "vst3/Vst3PlugView.h"
#include "vst3/Vst3Text.h"

namespace ondrell {

using namespace vst3;

namespace {

// GetTailSize returning exactly this value is reported to the host as kInfiniteTail instead of a
// sample count.
constexpr int kInfiniteTailSize = INT_MAX;
// ReadState pulls the state through a stack buffer of this many bytes per read call.
constexpr int32_t kStateReadStep = 256;

// Set while an idle-thread tick runs on this thread: host notifications it raises wait until it has left the
// main-thread gate.
thread_local bool tInIdleThreadTick = false;

// An arrangement is a bit mask with one bit per speaker, so its channel count is its number of set
// bits: one for mono, two for stereo.
int ChannelsOf(SpeakerArrangement arrangement) { return std::popcount(arrangement); }

// Slot in the two-element per-direction arrays: 0 for kInput, 1 for anything else.
int DirectionIndex(BusDirection dir) { return dir == kInput ? 0 : 1; }

RouteDirection RouteOf(BusDirection dir) { return dir == kInput ? RouteDirection::Input : RouteDirection::Output; }

}  // namespace

// The channel-pointer vectors are sized here once, so GatherChannels only overwrites entries
// during processing and never allocates.
IPluginVST3::IPluginVST3(const Config& config, const CreationArgs& /*args*/)
    : IPluginAPIBase(config, PluginApi::VST3), IPluginProcessor(config) {
  // The bypass parameter is kept outside the core's parameter list and is reached only through
  // kBypassParamId.
  mBypass.DefineBool("Bypass", false, "", 0, "", "Off", "On");
  for (int dir = 0; dir < 2; ++dir) {
    const size_t n = static_cast<size_t>(NChannels(static_cast<RouteDirection>(dir)));
    mChannels32[dir].assign(n, nullptr);
    mChannels64[dir].assign(n, nullptr);
  }
  // The configuration with the most channels on its main buses (stereo for "1-1 2-2") is where a host starts.
  for (int i = 0; i < NIOConfigs(); ++i) {
    const ChannelIOConfig& c = *GetIOConfig(i);
    const int in = c.NChannelsOnBus(RouteDirection::Input, 0), out = c.NChannelsOnBus(RouteDirection::Output, 0);
    // A configuration qualifies when its main buses both have 1 or 2 channels and the counts
    // match; it replaces the current pick when it has no fewer output channels, so of two equally
    // wide configurations the later one wins.
    if ((in == 1 || in == 2) && in == out && ChannelsOf(mArrangement[1]) <= out) {
      mArrangement[0] = mArrangement[1] = in == 1 ? kSpeakerArrMono : kSpeakerArrStereo;
    }
  }
#if defined(_WIN32)
  // A thread timer of the host's main thread, delivered by its message loop.
  StartIdleTimer();
#endif
}

// The idle drivers are stopped before the references taken in setComponentHandler and OnInitialize
// are released.
IPluginVST3::~IPluginVST3() {
  StopIdleDriver();
  StopIdleTimer();
  if (mHandler != nullptr) mHandler->release();
  if (mHostContext != nullptr) mHostContext->release();
}

// ---- Lifecycle ------------------------------------------------------------------------------------------------

tresult IPluginVST3::OnInitialize(FUnknown* context) {
  // The context keeps a reference until OnTerminate or destruction; StartIdleDriver looks in it
  // for a host run loop.
  if (context != nullptr) {
    context->addRef();
    mHostContext = context;
    void* app = nullptr;
    // queryInterface adds a reference to the host application, released right after its name (at
    // most 128 UTF-16 units) has been passed to SetHost.
    if (context->queryInterface(IHostApplication::iid.Bytes().data(), &app) == kResultOk && app != nullptr) {
      auto* host = static_cast<IHostApplication*>(app);
      String128 name{};
      if (host->getName(name) == kResultOk) SetHost(Utf8FromUtf16(name, 128).c_str(), 0);
      host->release();
    }
  }
  // A host without IHostApplication or a name is still registered through SetHost, with an empty
  // name.
  if (GetHostId() == HostId::NotIdentified) SetHost("", 0);
  // Started after the context is stored, because the idle driver searches it for a run loop.
  StartIdleDriver();
  return kResultOk;
}

// Taking the gate waits out an idle-thread tick in progress; while it is held, later ticks fail
// their try-lock and return, so stopping the thread here does not wait on a tick that needs the
// gate.
void IPluginVST3::OnTerminate() {
  std::lock_guard gate(mMainThreadGate);
  StopIdleDriver();
  if (mHostContext != nullptr) {
    mHostContext->release();
    mHostContext = nullptr;
  }
}

// No separate controller class is named: this object answers the controller interface itself.
tresult IPluginVST3::getControllerClassId(TUID /*classId*/) { return kNotImplemented; }

tresult IPluginVST3::setIoMode(IoMode /*mode*/) { return kResultOk; }

// At most one bus per direction, present only when the core has any bus in that direction; other
// media types report no buses.
int32_t IPluginVST3::getBusCount(MediaType type, BusDirection dir) {
  if (type != kAudio || (dir != kInput && dir != kOutput)) return 0;
  return MaxBusCount(RouteOf(dir)) > 0 ? 1 : 0;
}

// The channel count is that of the arrangement the host chose, and the index check against
// getBusCount rejects queries for a direction the core has no bus in.
tresult IPluginVST3::getBusInfo(MediaType type, BusDirection dir, int32_t index, BusInfo* bus) {
  if (bus == nullptr || index < 0 || index >= getBusCount(type, dir)) return kInvalidArgument;
  *bus = BusInfo{};
  bus->mediaType = kAudio;
  bus->direction = dir;
  bus->channelCount = ChannelsOf(mArrangement[DirectionIndex(dir)]);
  CopyUtf16(bus->name, MakeBusName(RouteOf(dir), 0, 1));
  bus->busType = kMain;
  bus->flags = kDefaultActive;
  return kResultTrue;
}

tresult IPluginVST3::getRoutingInfo(RoutingInfo* /*inInfo*/, RoutingInfo* /*outInfo*/) { return kNotImplemented; }

// GatherChannels treats a deactivated bus as having no channels.
tresult IPluginVST3::activateBus(MediaType type, BusDirection dir, int32_t index, TBool state) {
  if (index < 0 || index >= getBusCount(type, dir)) return kInvalidArgument;
  mBusActive[DirectionIndex(dir)] = state != 0;
  return kResultTrue;
}

tresult IPluginVST3::setActive(TBool state) {
  std::lock_guard gate(mMainThreadGate);
  // OnActivate(false) runs only when the plug-in was active, so a repeated deactivation does not
  // call it again.
  if (state == 0) {
    if (mActive) OnActivate(false);
    mActive = false;
    return kResultOk;
  }
  try {
    // The announced maximum is clamped to 1..kMaxBlockSize; longer host blocks are processed in
    // slices. A failed allocation leaves the plug-in inactive and returns kOutOfMemory.
    SetBlockSize(std::clamp(mSetup.maxSamplesPerBlock, 1, kMaxBlockSize));
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  SetSampleRate(mSetup.sampleRate);
  SetRenderingOffline(mSetup.processMode == kOffline);
  // The host reads the latency after activating; changes made now are not reported on their own.
  mInActivation = true;
  // mInActivation keeps SetLatency from announcing changes made by these three calls; setActive
  // compares the result with mLatencyTold afterwards.
  OnActivate(true);
  OnParamsReset(ParamChangeSource::Reset);
  OnReset();
  mInActivation = false;
  mActive = true;
  // A host that read the latency before activation and does not read it again learns of the change at the next
  // idle tick.
  if (GetLatency() != mLatencyTold.load()) mLatencyChangePending = true;
  return kResultOk;
}

// ---- Buses and set-up -------------------------------------------------------------------------------------------

tresult IPluginVST3::setBusArrangements(SpeakerArrangement* inputs, int32_t numIns, SpeakerArrangement* outputs,
                                       int32_t numOuts) {
  // Arrangements change only while inactive: the channel counts used by processing are fixed for
  // an activation.
  if (mActive) return kResultFalse;
  // Exactly one bus per direction, each mono or stereo, in a combination the core accepts;
  // anything else returns kResultFalse and leaves the current arrangement.
  if (numIns != 1 || numOuts != 1 || inputs == nullptr || outputs == nullptr) return kResultFalse;
  const SpeakerArrangement in = inputs[0], out = outputs[0];
  if ((in != kSpeakerArrMono && in != kSpeakerArrStereo) || (out != kSpeakerArrMono && out != kSpeakerArrStereo))
    return kResultFalse;
  if (!LegalIO(ChannelsOf(in), ChannelsOf(out))) return kResultFalse;
  mArrangement[0] = in;
  mArrangement[1] = out;
  return kResultTrue;
}

tresult IPluginVST3::getBusArrangement(BusDirection dir, int32_t index, SpeakerArrangement* arr) {
  if (arr == nullptr || index < 0 || index >= getBusCount(kAudio, dir)) return kInvalidArgument;
  *arr = mArrangement[DirectionIndex(dir)];
  return kResultTrue;
}

tresult IPluginVST3::canProcessSampleSize(int32_t symbolicSampleSize) {
  return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue : kResultFalse;
}

// Records what the host was told, so DeliverLatencyChange does not announce a latency the host has
// already read; a negative latency is reported as 0.
uint32_t IPluginVST3::getLatencySamples() {
  const int latency = GetLatency();
  mLatencyTold = latency;
  return static_cast<uint32_t>(std::max(latency, 0));
}

tresult IPluginVST3::setupProcessing(ProcessSetup* setup) {
  // Checked before taking the gate; a rejected setup leaves mSetup unchanged. The stored setup is
  // applied only at the next setActive(true).
  if (setup == nullptr || !(setup->sampleRate > 0.0) || !std::isfinite(setup->sampleRate) ||
      setup->maxSamplesPerBlock < 1 || canProcessSampleSize(setup->symbolicSampleSize) != kResultTrue)
    return kInvalidArgument;
  std::lock_guard gate(mMainThreadGate);
  mSetup = *setup;
  return kResultOk;
}

tresult IPluginVST3::setProcessing(TBool state) {
  // setParamNormalized reads this flag: while processing, host values reach the processor through
  // process's queues instead of a direct SetValue.
  mProcessing = state != 0;
  return kResultOk;
}

uint32_t IPluginVST3::getTailSamples() {
  const int tail = GetTailSize();
  // Only exactly kInfiniteTailSize means infinite; negative tails become 0.
  if (tail == kInfiniteTailSize) return kInfiniteTail;
  return static_cast<uint32_t>(std::max(tail, 0));
}

// ---- Processing ---------------------------------------------------------------------------------------------------

int IPluginVST3::GatherChannels(const AudioBusBuffers* buses, int32_t count, BusDirection dir, bool wide,
                                int32_t offset) {
  // Only the first bus is used. The count returned is the smaller of the host's and the core's
  // channels, and 0 when the bus is inactive or any pointer is null, so a partly filled bus counts
  // as none. The offset is added to every pointer; the calls here pass 0.
  const int d = DirectionIndex(dir);
  if (buses == nullptr || count < 1 || !mBusActive[d]) return 0;
  const AudioBusBuffers& bus = buses[0];
  // A stereo host bus on a mono core gives n = 1: only the first channel is used.
  const int n = std::min(bus.numChannels, NChannels(RouteOf(dir)));
  if (n <= 0) return 0;
  if (wide) {
    if (bus.channelBuffers64 == nullptr) return 0;
    for (int c = 0; c < n; ++c) {
      if (bus.channelBuffers64[c] == nullptr) return 0;
      mChannels64[d][static_cast<size_t>(c)] = bus.channelBuffers64[c] + offset;
    }
  } else {
    if (bus.channelBuffers32 == nullptr) return 0;
    for (int c = 0; c < n; ++c) {
      if (bus.channelBuffers32[c] == nullptr) return 0;
      mChannels32[d][static_cast<size_t>(c)] = bus.channelBuffers32[c] + offset;
    }
  }
  return n;
}

tresult IPluginVST3::process(ProcessData* data) {
  if (data == nullptr) return kInvalidArgument;
  // Merged before the frame check so that a call without audio still carries its parameter points.
  MergeParameterChanges(data->inputParameterChanges);
  if (data->processContext != nullptr) TakeProcessContext(*data->processContext);
  MidiMsg midi;
  while (mMidiFromEditor.Pop(midi)) ProcessMidiMsg(midi);
  SysExBlock sysEx;
  while (mSysExFromEditor.Pop(sysEx)) SendSysEx(sysEx.AsMsg());

  // Parameter changes count even in a call without audio (a host flushes them with numSamples 0).
  const int32_t frames = data->numSamples;
  if (frames <= 0) {
    ApplyAllParameterChanges();
    return kResultOk;
  }
  const int blockSize = GetBlockSize();
  const bool wide = data->symbolicSampleSize == kSample64;
  // Without an activation there are no conversion buffers to work in.
  if (!mActive || blockSize <= 0 || (!wide && data->symbolicSampleSize != kSample32)) {
    ApplyAllParameterChanges();
    // Not activated or without a block size: kNotInitialized; an unsupported sample size:
    // kInvalidArgument. Parameter points are applied either way.
    return !mActive || blockSize <= 0 ? kNotInitialized : kInvalidArgument;
  }
  const int nIn = GatherChannels(data->inputs, data->numInputs, kInput, wide, 0);
  const int nOut = GatherChannels(data->outputs, data->numOutputs, kOutput, wide, 0);
  // With no output channels nothing is rendered, but the parameter points are still applied, at
  // offset 0.
  if (nOut == 0) {
    ApplyAllParameterChanges();
    return kResultOk;
  }
  // All channels are marked unconnected first and then the first n connected, so channels the host
  // dropped since the last block do not stay connected.
  SetChannelsConnected(RouteDirection::Input, 0, NChannels(RouteDirection::Input), false);
  SetChannelsConnected(RouteDirection::Input, 0, nIn, true);
  SetChannelsConnected(RouteDirection::Output, 0, NChannels(RouteDirection::Output), false);
  SetChannelsConnected(RouteDirection::Output, 0, nOut, true);
  HostChannelBuffers buffers;
  buffers.wide = wide;
  buffers.nInputs = nIn;
  buffers.nOutputs = nOut;
  // The arrays point into members filled by GatherChannels above and are overwritten by the next
  // process call.
  buffers.inputs64 = mChannels64[0].data();
  buffers.outputs64 = mChannels64[1].data();
  buffers.inputs32 = mChannels32[0].data();
  buffers.outputs32 = mChannels32[1].data();

  // Every point of every queue takes effect at its offset: the processor cuts the block there. A host may also
  // send more frames than it announced: they are processed in slices of at most the block size, so the
  // conversion buffers are never overrun.
  struct HostValueSink final : ParamChangeSink {
    explicit HostValueSink(IPluginVST3& plugin) : plugin(plugin) {}
    void Apply(const TimedParamChange& change) override {
      plugin.ApplyHostValue(static_cast<ParamID>(change.paramIdx), change.value, change.offset);
    }
    IPluginVST3& plugin;
  } sink(*this);
  // ProcessHostBlock reads the points from mChanges and calls the sink for each at its offset.
  ProcessHostBlock(buffers, frames, mChanges, sink);
  // No output channel is reported silent, whatever the processor wrote.
  data->outputs[0].silenceFlags = 0;
  return kResultOk;
}

void IPluginVST3::MergeParameterChanges(IParameterChanges* changes) {
  // Cleared at every call: the queues registered below are read lazily through the lambda while
  // the block is processed, so they are used only within this process call.
  mChanges.Clear();
  if (changes == nullptr) return;
  const int32_t count = changes->getParameterCount();
  for (int32_t i = 0; i < count; ++i) {
    IParamValueQueue* queue = changes->getParameterData(i);
    if (queue == nullptr) continue;
    const ParamID id = queue->getParameterId();
    // Queues for ids that are neither a core parameter nor the bypass parameter are skipped.
    if (AnyParamOf(id) == nullptr) continue;
    mChanges.AddQueue(static_cast<int32_t>(id), queue->getPointCount(), queue,
                      [](void* q, int32_t index, int32_t& offset, double& value) {
                        return static_cast<IParamValueQueue*>(q)->getPoint(index, &offset, &value) == kResultOk;
                      });
  }
}

void IPluginVST3::ApplyAllParameterChanges() {
  TimedParamChange change;
  while (mChanges.Next(change)) ApplyHostValue(static_cast<ParamID>(change.paramIdx), change.value, 0);
}

void IPluginVST3::ApplyHostValue(ParamID id, double normalised, int sampleOffset) {
  // Non-finite values are dropped before any conversion.
  if (!std::isfinite(normalised)) return;
  if (id == kBypassParamId) {
    mBypass.SetValue(PlainFromNormalised(mBypass, normalised));
    // The bypass parameter's plain value is 0 or 1 for Off and On, so 0.5 separates them.
    OnHostBypass(mBypass.Value() >= 0.5);
    return;
  }
  // Ids at or above NParams are ignored.
  if (const IParam* param = ParamOf(id))
    SetParamValueFromHost(static_cast<int>(id), PlainFromNormalised(*param, normalised), sampleOffset);
}

void IPluginVST3::TakeProcessContext(const ProcessContext& context) {
  // Only fields whose validity bit is set are copied; the others keep TransportInfo's defaults.
  // The sample position is copied unconditionally.
  TransportInfo info;
  info.samplePos = static_cast<double>(context.projectTimeSamples);
  if (context.state & kTempoValid) info.tempo = context.tempo;
  if (context.state & kProjectTimeMusicValid) info.ppqPos = context.projectTimeMusic;
  if (context.state & kBarPositionValid) info.lastBarPos = context.barPositionMusic;
  if (context.state & kCycleValid) {
    info.loopStart = context.cycleStartMusic;
    info.loopEnd = context.cycleEndMusic;
  }
  if (context.state & kTimeSigValid) {
    info.numerator = context.timeSigNumerator;
    info.denominator = context.timeSigDenominator;
  }
  info.running = (context.state & kPlaying) != 0;
  info.loopEnabled = (context.state & kCycleActive) != 0;
  SetTransportInfo(info);
}

// MIDI output is not sent to the host: the message is refused.
bool IPluginVST3::SendMidiMsg(const MidiMsg& /*msg*/) { return false; }

// ---- Parameters ---------------------------------------------------------------------------------------------------

IParam* IPluginVST3::ParamOf(ParamID id) {
  // Ids at or above NParams give null; callers that must also accept the bypass parameter use
  // AnyParamOf.
  return id < static_cast<ParamID>(NParams()) ? GetParam(static_cast<int>(id)) : nullptr;
}

const IParam* IPluginVST3::ParamOf(ParamID id) const {
  return id < static_cast<ParamID>(NParams()) ? GetParam(static_cast<int>(id)) : nullptr;
}

const IParam* IPluginVST3::AnyParamOf(ParamID id) const { return id == kBypassParamId ? &mBypass : ParamOf(id); }

int32_t IPluginVST3::StepCount(const IParam& param) {
  // Double and None kinds, and a step that is not positive, count as continuous (0). An Int
  // parameter from 0 to 10 with step 1 has lround(10 / 1) = 10 steps, that is 11 values.
  if (param.GetKind() == ParamKind::Double || param.GetKind() == ParamKind::None || !(param.GetStep() > 0.0))
    return 0;
  return static_cast<int32_t>(std::lround((param.GetMax() - param.GetMin()) / param.GetStep()));
}

double IPluginVST3::PlainFromNormalised(const IParam& param, double normalised) {
  const double v = std::clamp(normalised, 0.0, 1.0);
  const int32_t steps = StepCount(param);
  if (steps == 0) return param.FromNormalised(v);
  // With 3 steps, [0, 1] splits into 4 equal slices: v = 0.5 gives floor(0.5 * 4) = 2, so min + 2
  // * step; v = 1.0 gives floor(4) = 4, capped at the last entry 3.
  const double entry = std::min(static_cast<double>(steps), std::floor(v * (steps + 1)));
  return param.GetMin() + entry * param.GetStep();
}

// The bypass parameter is listed last, at index NParams.
int32_t IPluginVST3::getParameterCount() { return NParams() + 1; }

tresult IPluginVST3::getParameterInfo(int32_t paramIndex, ParameterInfo* info) {
  if (info == nullptr || paramIndex < 0 || paramIndex >= getParameterCount()) return kInvalidArgument;
  const bool bypass = paramIndex == NParams();
  // Index NParams is the bypass parameter; every other index is its own id.
  const ParamID id = bypass ? kBypassParamId : static_cast<ParamID>(paramIndex);
  const IParam& param = *AnyParamOf(id);
  *info = ParameterInfo{};
  info->id = id;
  CopyUtf16(info->title, param.GetName());
  CopyUtf16(info->shortTitle, param.GetName());
  CopyUtf16(info->units, param.GetLabel());
  info->stepCount = StepCount(param);
  info->defaultNormalizedValue = param.DefaultValue(true);
  info->unitId = kRootUnitId;
  int32_t flags = 0;
  if (!param.HasFlag(IParam::FlagNoAutomation)) flags |= kCanAutomate;
  // Only an Enum with display texts is marked as a list.
  if (param.GetKind() == ParamKind::Enum && param.DisplayTextCount() > 0) flags |= kIsList;
  if (bypass) flags |= kIsBypass;
  info->flags = flags;
  return kResultTrue;
}

tresult IPluginVST3::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) {
  const IParam* param = AnyParamOf(id);
  if (param == nullptr || string == nullptr || !std::isfinite(valueNormalized)) return kInvalidArgument;
  std::string text;
  // Formatted through the same step mapping as processing, so the text names the entry a value
  // would select.
  param->FormatValue(PlainFromNormalised(*param, valueNormalized), false, text, true);
  CopyUtf16(string, 128, text);
  return kResultTrue;
}

tresult IPluginVST3::getParamValueByString(ParamID id, char16* string, ParamValue* valueNormalized) {
  const IParam* param = AnyParamOf(id);
  if (param == nullptr || string == nullptr || valueNormalized == nullptr) return kInvalidArgument;
  // At most 1024 UTF-16 units of the host's text are converted.
  const std::string text = Utf8FromUtf16(string, 1024);
  // A text that is no value of the parameter is refused: taking it as 0 would reset the parameter on a typo.
  double value = 0.0;
  if (!ReadTypedValue(*param, text.c_str(), value)) return kResultFalse;
  *valueNormalized = param->ToNormalised(value);
  return kResultTrue;
}

ParamValue IPluginVST3::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
  const IParam* param = AnyParamOf(id);
  // An unknown id or a non-finite value gives 0.0.
  if (param == nullptr || !std::isfinite(valueNormalized)) return 0.0;
  return PlainFromNormalised(*param, valueNormalized);
}

ParamValue IPluginVST3::plainParamToNormalized(ParamID id, ParamValue plainValue) {
  const IParam* param = AnyParamOf(id);
  // An unknown id or a non-finite plain value gives 0.0.
  if (param == nullptr || !std::isfinite(plainValue)) return 0.0;
  return param->ToNormalised(plainValue);
}

ParamValue IPluginVST3::getParamNormalized(ParamID id) {
  const IParam* param = AnyParamOf(id);
  // An unknown id reads as 0.0.
  return param != nullptr ? param->ToNormalised(param->Value()) : 0.0;
}

tresult IPluginVST3::setParamNormalized(ParamID id, ParamValue value) {
  const IParam* param = AnyParamOf(id);
  if (param == nullptr || !std::isfinite(value)) return kInvalidArgument;
  const double plain = PlainFromNormalised(*param, value);
  if (id == kBypassParamId) {
    // Outside processing the value is set at once; while processing it is only acknowledged, since
    // the same change arrives through process's queues.
    if (!mProcessing.load()) {
      mBypass.SetValue(plain);
      OnHostBypass(mBypass.Value() >= 0.5);
    }
    return kResultOk;
  }
  const int index = static_cast<int>(id);
  // OnParamChange runs only when SetValue reports a change; the sample offset is -1.
  if (!mProcessing.load() && GetParam(index)->SetValue(plain)) OnParamChange(index, ParamChangeSource::Host, -1);
  // The editor is updated in both cases.
  SendParamValueToEditor(index, plain, false);
  return kResultOk;
}

tresult IPluginVST3::setComponentHandler(IComponentHandler* handler) {
  // The new handler is referenced before the swap, and the old one is released outside the lock,
  // so its release never runs while mHandlerLock is held.
  if (handler != nullptr) handler->addRef();
  IComponentHandler* previous = nullptr;
  {
    std::lock_guard lock(mHandlerLock);
    previous = mHandler;
    mHandler = handler;
  }
  if (previous != nullptr) previous->release();
  return kResultOk;
}

template <typename Call>
void IPluginVST3::WithHandler(Call&& call) {
  // Its own reference is taken under the lock, so a concurrent setComponentHandler cannot release
  // the handler during the call; the call itself runs outside the lock, and nothing happens when
  // no handler is set.
  IComponentHandler* handler = nullptr;
  {
    std::lock_guard lock(mHandlerLock);
    handler = mHandler;
    if (handler != nullptr) handler->addRef();
  }
  if (handler == nullptr) return;
  call(*handler);
  handler->release();
}

void IPluginVST3::BeginParamEdit(int paramIdx) {
  // Only core parameters are reported; the bypass parameter is not edited through here.
  if (ParamOf(static_cast<ParamID>(paramIdx)) == nullptr) return;
  WithHandler([paramIdx](IComponentHandler& h) { h.beginEdit(static_cast<ParamID>(paramIdx)); });
}

void IPluginVST3::InformHostOfParamValue(int paramIdx, double normalised) {
  const IParam* param = ParamOf(static_cast<ParamID>(paramIdx));
  if (param == nullptr) return;
  // A stepped parameter is told its entry's own position, which the host's rule maps back to the same entry.
  const double value = StepCount(*param) > 0 ? param->ToNormalised(param->Value()) : normalised;
  WithHandler([paramIdx, value](IComponentHandler& h) { h.performEdit(static_cast<ParamID>(paramIdx), value); });
}

void IPluginVST3::EndParamEdit(int paramIdx) {
  if (ParamOf(static_cast<ParamID>(paramIdx)) == nullptr) return;
  WithHandler([paramIdx](IComponentHandler& h) { h.endEdit(static_cast<ParamID>(paramIdx)); });
}

// Host edit gestures only validate the id.
tresult IPluginVST3::beginEditFromHost(ParamID id) { return AnyParamOf(id) != nullptr ? kResultOk : kResultFalse; }

tresult IPluginVST3::endEditFromHost(ParamID id) { return AnyParamOf(id) != nullptr ? kResultOk : kResultFalse; }

// ---- State --------------------------------------------------------------------------------------------------------

tresult IPluginVST3::ReadState(IBStream* stream, ByteChunk& chunk) const {
  // The state is read from where the host put the stream, and no further than its own size.
  const int expected = StateSize();
  // Reads at most StateSize bytes; with 600 expected the reads ask for 256, 256 and 88. A failed,
  // empty or over-long read stops the loop, and success requires exactly the expected count, so a
  // short stream restores nothing.
  uint8_t buffer[kStateReadStep];
  while (chunk.Size() < expected) {
    const int32_t want = std::min<int32_t>(kStateReadStep, expected - chunk.Size());
    int32_t got = 0;
    if (stream->read(buffer, want, &got) != kResultOk || got <= 0 || got > want) break;
    chunk.AppendBytes(buffer, got);
  }
  return chunk.Size() == expected ? kResultOk : kResultFalse;
}

tresult IPluginVST3::SetComponentState(IBStream* state) {
  if (state == nullptr) return kInvalidArgument;
  std::lock_guard gate(mMainThreadGate);
  ByteChunk chunk;
  // Restored under the gate; the host is then told through restartComponent that parameter values
  // changed, so it reads them again.
  if (ReadState(state, chunk) != kResultOk || !RestoreState(chunk)) return kResultFalse;
  WithHandler([](IComponentHandler& h) { h.restartComponent(kParamValuesChanged); });
  return kResultOk;
}

tresult IPluginVST3::GetComponentState(IBStream* state) {
  if (state == nullptr) return kInvalidArgument;
  ByteChunk chunk;
  if (!SerializeState(chunk)) return kResultFalse;
  // Written at the stream's current position: a host may have written its own header before.
  for (int pos = 0; pos < chunk.Size();) {
    int32_t written = 0;
    if (state->write(chunk.Data() + pos, chunk.Size() - pos, &written) != kResultOk || written <= 0 ||
        written > chunk.Size() - pos)
      return kResultFalse;
    pos += written;
  }
  return kResultOk;
}

tresult IPluginVST3::setComponentState(IBStream* state) {
  // The processor is this object: the values are its own already, and the bytes are read as its state.
  if (state == nullptr) return kInvalidArgument;
  std::lock_guard gate(mMainThreadGate);
  ByteChunk chunk;
  // Unlike SetComponentState, this path does not ask the host to re-read parameter values.
  return ReadState(state, chunk) == kResultOk && RestoreState(chunk) ? kResultOk : kResultFalse;
}

// The controller keeps nothing of its own.
tresult IPluginVST3::SetControllerState(IBStream* /*state*/) { return kResultOk; }

tresult IPluginVST3::GetControllerState(IBStream* /*state*/) { return kResultOk; }

// ---- Latency ------------------------------------------------------------------------------------------------------

void IPluginVST3::SetLatency(int samples) {
  const int before = GetLatency();
  IPluginProcessor::SetLatency(samples);
  // No announcement for an unchanged value or during setActive's activation calls.
  if (samples == before || mInActivation) return;
  mLatencyChangePending = true;
  // An idle-thread tick tells the host after it has left the gate.
  if (!tInIdleThreadTick) DeliverLatencyChange();
}

void IPluginVST3::DeliverLatencyChange() {
  // The exchange clears the flag so each change is announced once; a latency equal to what
  // getLatencySamples last reported is not announced.
  if (!mLatencyChangePending.exchange(false) || GetLatency() == mLatencyTold.load()) return;
  WithHandler([](IComponentHandler& h) { h.restartComponent(kLatencyChanged); });
}

void IPluginVST3::OnIdleTickEnd() {
  // Main-thread ticks deliver a pending change here, including one left by setActive; idle-thread
  // ticks leave it to IdleThreadTick after the gate is released.
  if (!tInIdleThreadTick) DeliverLatencyChange();
}

// ---- Idle drivers -------------------------------------------------------------------------------------------------

void IPluginVST3::StartIdleDriver() {
#if !defined(_WIN32)
  // Where the host context offers a run loop, its timer pumps the main-thread timers and the
  // main-thread idle timer runs; otherwise the adapter falls back to its own idle thread. On
  // Windows the constructor's thread timer is the driver and nothing starts here.
  if (mContextLoop.AttachFrom(mHostContext) &&
      mContextLoop.StartTimer(kIdleTimerPeriodMs, [] { Timer::PumpMainThreadTimers(); })) {
    StartIdleTimer();
    return;
  }
  mContextLoop.Detach();
  StartIdleThread();
#endif
}

void IPluginVST3::StopIdleDriver() {
  // Both drivers are stopped whichever is running; detaching and stopping an absent thread do
  // nothing.
  mContextLoop.Detach();
  StopIdleThread();
}

void IPluginVST3::StartIdleThread() {
  // The main-thread idle timer would be a second consumer of the editor's queue.
  StopIdleTimer();
  // Starting twice keeps the running thread.
  if (!mIdleThread)
    mIdleThread =
        std::make_unique<IdleThreadTimer>([this](Timer& timer) { IdleThreadTick(timer); }, kIdleTimerPeriodMs);
}

void IPluginVST3::StopIdleThread() {
  if (mIdleThread) {
    // Stop runs before the object is destroyed.
    mIdleThread->Stop();
    mIdleThread.reset();
  }
}

void IPluginVST3::IdleThreadTick(Timer& timer) {
  {
    // A busy gate means the host is inside a call the tick must not overlap; this tick is skipped, the next one
    // comes 20 ms later. Ticks never wait for the host's main thread.
    std::unique_lock gate(mMainThreadGate, std::try_to_lock);
    // An open view drives the editor itself, so the thread skips its tick then.
    if (!gate.owns_lock() || mOpenView != nullptr) return;
    // The thread-local flag makes SetLatency defer its announcement until after the gate is
    // released below.
    tInIdleThreadTick = true;
    OnIdleTimer(timer);
    tInIdleThreadTick = false;
  }
  // Runs after the gate is released, so a host that calls back into the plug-in from here cannot
  // block on it.
  DeliverLatencyChange();
}

// ---- Editor -------------------------------------------------------------------------------------------------------

IPlugView* IPluginVST3::createView(FIDString name) {
  // Only the editor view type is served; other names, or a plug-in without an editor, get null.
  if (!HasEditor() || name == nullptr || std::strcmp(name, kEditorViewType) != 0) return nullptr;
  try {
    // The view owns itself from here: its last release deletes it.
    return std::make_unique<Vst3PlugView>(*this).release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// One view at a time: a second attach, or one without a parent window, is refused.
bool IPluginVST3::AttachView(Vst3PlugView& view, void* parent, bool runLoop) {
  std::lock_guard gate(mMainThreadGate);
  if (mOpenView != nullptr || parent == nullptr) return false;
#if !defined(_WIN32)
  // On Linux the editor's ticks and events need a host run loop: the frame's, or else the host context's.
  if (!runLoop && !mContextLoop.HasLoop()) return false;
  // The frame has a run loop though the context has none: the idle thread gives way to the
  // main-thread timer on that loop.
  if (runLoop && !mContextLoop.HasLoop()) {
    StopIdleThread();
    StartIdleTimer();
  }
#else
  (void)runLoop;
#endif
  // Set first: the editor asks for its size through the view while it opens.
  mOpenView = &view;
  // On failure the view is cleared and the window closed, and without a context loop the idle
  // thread resumes.
  if (OpenWindow(parent) == nullptr) {
    mOpenView = nullptr;
    CloseWindow();
#if !defined(_WIN32)
    if (!mContextLoop.HasLoop()) StartIdleThread();
#endif
    return false;
  }
#if !defined(_WIN32)
  // The view drives the editor at the display tick period for its frame rate and watches the
  // platform event descriptor.
  if (const graphics::IGContext* ui = GetUI())
    view.DriveEditor(graphics::IGContext::DisplayTickPeriodMs(ui->FPS()), ui->GetPlatformEventFd());
#endif
  return true;
}

void IPluginVST3::DetachView(Vst3PlugView& view) {
  std::lock_guard gate(mMainThreadGate);
  // Detaching a view that is not the open one is ignored.
  if (mOpenView != &view) return;
  // The scale at closing is kept so ViewSize can predict the size at the next opening.
  if (const graphics::IGContext* ui = GetUI()) mClosedSizeScale = ui->GetScreenScale();
  CloseWindow();
  mOpenView = nullptr;
#if !defined(_WIN32)
  if (!mContextLoop.HasLoop()) StartIdleThread();
#endif
}

void IPluginVST3::ViewSize(int& width, int& height) const {
  width = GetEditorWidth();
  height = GetEditorHeight();
  const float hostScale = GetHostScreenScale();
  if (mOpenView == nullptr && hostScale > 0.f && mClosedSizeScale > 0.f && hostScale != mClosedSizeScale) {
    // The size it will open at, in the host's scale.
    width = static_cast<int>(std::lround(width * hostScale / mClosedSizeScale));
    height = static_cast<int>(std::lround(height * hostScale / mClosedSizeScale));
  }
}

bool IPluginVST3::RequestEditorResize(int width, int height) {
  if (!HasEditor()) return false;
  // The size is recorded even when the view is closed; the host is asked only for a real change
  // with a view open.
  const bool changed = width != GetEditorWidth() || height != GetEditorHeight();
  // Recorded first: the host calls onSize from inside resizeView, which then finds nothing to do.
  SetEditorSize(width, height);
  if (!changed) return true;
  return mOpenView != nullptr && mOpenView->RequestResize(width, height);
}

void IPluginVST3::ResizeViewFromHost(int width, int height) {
  if (mOpenView == nullptr || width <= 0 || height <= 0) return;
  // An unchanged size returns here, which is what makes the onSize call from inside resizeView do
  // nothing.
  if (width == GetEditorWidth() && height == GetEditorHeight()) return;
  SetEditorSize(width, height);
  ScaleEditorToWindow(width, height);
}

// The host's content scale is only recorded; ViewSize uses it against the scale recorded at
// closing.
void IPluginVST3::SetViewScale(float scale) { SetHostScreenScale(scale); }

}  // namespace ondrell
