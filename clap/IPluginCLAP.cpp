/*
 * Adapts the plug-in processor to CLAP: the host's lifecycle, process, port, parameter, state,
 * latency, tail and editor callbacks each map onto processor calls. A process call checks the host
 * buffers, picks one sample width and gathers the channel pointers into arrays sized in the
 * constructor. It then hands the block, with its parameter events as a timed stream, to
 * ProcessHostBlock, and writes the parameter, MIDI and SysEx events queued by the processor and
 * editor into the host's output list in time order. Main-thread work runs on a host timer when the
 * host offers one, otherwise on a thread that keeps requesting main-thread callbacks; while a view
 * is open, the display tick and the window's event descriptor are registered the same way. Latency
 * changes made while active wait for a host restart and take effect at the next activation, which
 * must come before any processing because it sizes the conversion buffers.
 */
#include "clap/IPluginCLAP.h"

#include "clap/ClapParamEventStream.h"
#include "core/ByteChunk.h"
#include "core/IParam.h"
#include "core/Timer.h"
#include "graphics/IGContext.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace ondrell {
namespace {

// A tail of INT_MAX means output never dies away: process then returns CONTINUE, and TailGet
// reports UINT32_MAX.
constexpr int kInfiniteTail = INT_MAX;
// Bytes asked of the host's stream per read in StateLoad, into a stack buffer.
constexpr int kStateReadStep = 256;

// Cuts the text at N-1 bytes so the terminator always fits; for example, N = 4 and "stereo" give
// "ste" plus the terminator.
template <size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// Channel counts of a configuration side joined by ".", or "0" without buses; a wildcard bus shows as "*".
std::string SideName(const ChannelIOConfig& config, RouteDirection direction) {
  if (config.NBuses(direction) == 0) return "0";
  // For example, one bus of 2 channels and one of 1 give "2.1", so a configuration with no input
  // buses and one stereo output is named "0-2".
  std::string name;
  for (const BusSpec& bus : config.Buses(direction)) {
    if (!name.empty()) name += '.';
    name += bus.nChannels == kWildcardChannels ? std::string("*") : std::to_string(bus.nChannels);
  }
  return name;
}

}  // namespace

IPluginCLAP::IPluginCLAP(const Config& config, const CreationArgs& args)
    : IPluginAPIBase(config, PluginApi::CLAP),
      IPluginProcessor(config),
      ClapPluginBase(args.descriptor, args.host) {
  // Both outgoing queues reserve their capacity here; SendMidiMsg and SendSysEx never grow them
  // past it.
  mSysExToHost.reserve(kMessagesToHostSize);
  mMidiToHost.reserve(kMessagesToHostSize);
  // The pointer arrays are sized once, to the larger of the input and output channel counts;
  // process only overwrites slots and never allocates, and gather stops at this size.
  const size_t slots =
      static_cast<size_t>(std::max(NChannels(RouteDirection::Input), NChannels(RouteDirection::Output)));
  for (auto* pointers : {&mInputPtrs32, &mOutputPtrs32}) pointers->assign(slots, nullptr);
  for (auto* pointers : {&mInputPtrs64, &mOutputPtrs64}) pointers->assign(slots, nullptr);

  // For example, "1.2.3" packs to 65536 + 512 + 3 = 66051, and "2" alone gives 131072; a version
  // that does not start with a number leaves 0.
  int version = 0;
  const clap_host_t* host = args.host;
  if (host && host->version && host->version[0]) {
    // Nine characters per number always fit an int; the packing wraps instead of overflowing for large ones.
    int major = 0, minor = 0, patch = 0;
    if (std::sscanf(host->version, "%9d.%9d.%9d", &major, &minor, &patch) >= 1)
      version = static_cast<int>(static_cast<uint32_t>(major) * 65536u + static_cast<uint32_t>(minor) * 256u +
                                 static_cast<uint32_t>(patch));
  }
  SetHost(host && host->name ? host->name : "", version);
  StartIdleTimer();
}

// Stops the display and idle drivers so that no host timer, descriptor watch or requester thread
// outlives the object; StopIdleDriver joins the thread, whose loop uses this.
IPluginCLAP::~IPluginCLAP() {
  StopDisplayDriver();
  StopIdleDriver();
  StopIdleTimer();
}

// ---- Lifecycle ------------------------------------------------------------------------------------------------

bool IPluginCLAP::PluginInit() {
  // When the host offers track info, the configuration follows the track's channel count,
  // otherwise stereo; if nothing matches, configuration 0 stays selected.
  mSelectedConfig = 0;
  bool matched = false;
  clap_track_info_t track{};
  if (HostProxy().CanUseTrackInfo() && HostProxy().TrackInfoGet(&track)) {
    SelectConfigForChannels(track.audio_channel_count, matched);
    // For example, a 6-channel track with no 6-channel configuration falls back to stereo.
    if (!matched && track.audio_channel_count != 2) SelectConfigForChannels(2, matched);
  } else {
    SelectConfigForChannels(2, matched);
  }
  // A host looks up the plug-in's extensions only after init returns, so registering a timer now would reach a
  // host that cannot know where to deliver it. The idle driver starts at the first main-thread callback, at
  // activation or when the editor is created, whichever comes first.
  HostProxy().RequestCallback();
  return true;
}

// A configuration matches when its first output bus has nChannels and its first input bus has the
// same count; for plug-in kind 1, a first input bus that is absent or has no channels also
// matches.
void IPluginCLAP::SelectConfigForChannels(int nChannels, bool& matched) {
  matched = false;
  for (int i = 0; i < NIOConfigs(); ++i) {
    const ChannelIOConfig& config = *GetIOConfig(i);
    if (config.NBuses(RouteDirection::Output) < 1 || config.NChannelsOnBus(RouteDirection::Output, 0) != nChannels)
      continue;
    const bool inputMatches = config.NBuses(RouteDirection::Input) > 0 &&
                              config.NChannelsOnBus(RouteDirection::Input, 0) == nChannels;
    const bool instrumentWithoutInput =
        GetPluginKind() == 1 &&
        (config.NBuses(RouteDirection::Input) == 0 || config.NChannelsOnBus(RouteDirection::Input, 0) == 0);
    if (inputMatches || instrumentWithoutInput) {
      // Several matches cannot happen with this plug-in's configurations; the first one wins.
      mSelectedConfig = i;
      matched = true;
      return;
    }
  }
}

// Zero or above-INT_MAX maxFrames and unsupported rates are refused before anything changes. The
// block size is capped at kMaxBlockSize; larger host blocks are cut into slices in PluginProcess.
bool IPluginCLAP::PluginActivate(double sampleRate, uint32_t /*minFrames*/, uint32_t maxFrames) {
  if (maxFrames == 0 || maxFrames > static_cast<uint32_t>(INT_MAX) || !IsSupportedSampleRate(sampleRate))
    return false;
  try {
    // The failure to allocate the conversion buffers becomes a refused activation instead of an
    // exception crossing the C interface.
    SetBlockSize(static_cast<int>(std::min(maxFrames, kMaxBlockSize)));
  } catch (const std::bad_alloc&) {
    return false;
  }
  SetSampleRate(sampleRate);
  StartIdleDriver();
  // Parameters and the processor are reset only after the rate and block size are in place.
  OnActivate(true);
  OnParamsReset(ParamChangeSource::Reset);
  OnReset();
  // A tail-aware host gets CLAP_PROCESS_TAIL from every process call and decides when to stop by
  // itself, so the plug-in counts no silent frames then.
  mHostTailAware = HostProxy().CanUseTail();
  mQuietSamples = 0;
  // A latency queued by SetLatency, including one that asked the host for a restart, takes effect
  // here and clears both pending flags.
  ApplyPendingLatency();
  return true;
}

void IPluginCLAP::PluginDeactivate() { OnActivate(false); }

// The exchange takes and clears all flagged tasks in one step, so a flag the audio thread sets
// meanwhile waits for the next callback. Without a host timer, this callback (driven by the
// requester thread) is what pumps the main-thread timers.
void IPluginCLAP::PluginOnMainThread() {
  if (IsInitialized() && !IsBeingDestroyed()) StartIdleDriver();
  const uint32_t tasks = mMainThreadTasks.exchange(0);
  if ((tasks & static_cast<uint32_t>(MainThreadTask::RequestRestart)) && !IsBeingDestroyed())
    HostProxy().RequestRestart();
  if (mHostTimerId == CLAP_INVALID_ID) Timer::PumpMainThreadTimers();
}

// ---- Idle driver ------------------------------------------------------------------------------------------------

void IPluginCLAP::StartIdleDriver() {
  // Returns if a host timer or a requester thread already exists. It prefers a host timer of
  // kIdleTimerPeriodMs; only if registration fails does it start a thread that asks the host for a
  // main-thread callback every period.
  if (mHostTimerId != CLAP_INVALID_ID || mCallbackRequester.joinable()) return;
  clap_id id = CLAP_INVALID_ID;
  if (HostProxy().CanUseTimerSupport() && HostProxy().TimerSupportRegister(kIdleTimerPeriodMs, &id) &&
      id != CLAP_INVALID_ID) {
    mHostTimerId = id;
    return;
  }
  mRequesterStop = false;
  mCallbackRequester = std::thread([this] {
    std::unique_lock<std::mutex> lock(mRequesterLock);
    // The period is reloaded on every wait, so StartDisplayDriver can shorten it to the display
    // tick without restarting the thread; the loop ends once the predicate sees mRequesterStop.
    while (!mRequesterWake.wait_for(lock, std::chrono::milliseconds(mRequesterPeriodMs.load()),
                                    [this] { return mRequesterStop; })) {
      // The lock is released around the host call so that StopIdleDriver can set the stop flag
      // without waiting for the host.
      lock.unlock();
      HostProxy().RequestCallback();
      lock.lock();
    }
  });
}

void IPluginCLAP::StopIdleDriver() {
  if (mHostTimerId != CLAP_INVALID_ID) {
    HostProxy().TimerSupportUnregister(mHostTimerId);
    mHostTimerId = CLAP_INVALID_ID;
  }
  if (mCallbackRequester.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mRequesterLock);
      // Set under the lock before the notify, so the thread sees it whether it is waiting or about
      // to wait; join then waits for it to leave.
      mRequesterStop = true;
    }
    mRequesterWake.notify_all();
    mCallbackRequester.join();
  }
}

void IPluginCLAP::TimerSupportOnTimer(clap_id timerId) {
  // Ids other than the idle or display timer are ignored; both timers pump the same main-thread
  // timers.
  if (timerId != CLAP_INVALID_ID && (timerId == mHostTimerId || timerId == mDisplayTimerId))
    Timer::PumpMainThreadTimers();
}

// ---- Display driver ---------------------------------------------------------------------------------------------

void IPluginCLAP::StartDisplayDriver() {
  // Clears any earlier display timer and descriptor watch first, so reopening never registers
  // twice. Without a window, nothing is registered.
  StopDisplayDriver();
  graphics::IGContext* ui = GetUI();
  if (!ui || !ui->GetWindow()) return;
  // The display tick is one of the main-thread timers; this makes the host pump them at its rate.
  const int period = graphics::IGContext::DisplayTickPeriodMs(ui->FPS());
  clap_id id = CLAP_INVALID_ID;
  // If the host gives no timer at the display period, the requester thread runs at that period
  // instead; this has an effect only when the idle driver is that thread.
  if (HostProxy().CanUseTimerSupport() && HostProxy().TimerSupportRegister(static_cast<uint32_t>(period), &id) &&
      id != CLAP_INVALID_ID)
    mDisplayTimerId = id;
  else
    mRequesterPeriodMs = static_cast<uint32_t>(period);
  // Window events are then handled as they arrive instead of at the next tick.
  const int fd = ui->GetPlatformEventFd();
  if (fd >= 0 && HostProxy().CanUsePosixFdSupport() &&
      HostProxy().PosixFdSupportRegister(fd, CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR))
    mWatchedFd = fd;
}

void IPluginCLAP::StopDisplayDriver() {
  // Before the view closes: its descriptor must not be watched once it is closed (and its number reused).
  if (mWatchedFd >= 0) {
    HostProxy().PosixFdSupportUnregister(mWatchedFd);
    mWatchedFd = -1;
  }
  if (mDisplayTimerId != CLAP_INVALID_ID) {
    HostProxy().TimerSupportUnregister(mDisplayTimerId);
    mDisplayTimerId = CLAP_INVALID_ID;
  }
  // Once no display is shown, the requester thread goes back to the idle rate.
  mRequesterPeriodMs = kIdleTimerPeriodMs;
}

void IPluginCLAP::PosixFdSupportOnFd(int fd, clap_posix_fd_flags_t /*flags*/) {
  // Only the watched descriptor is serviced; its window events are handled at once.
  if (fd < 0 || fd != mWatchedFd) return;
  graphics::IGContext* ui = GetUI();
  if (ui) ui->ProcessPlatformEvents();
  // A broken connection would stay readable for ever; the host stops watching it. (The host may also have closed
  // the view meanwhile, which stopped the watch already.)
  ui = GetUI();
  if (mWatchedFd >= 0 && (!ui || ui->GetPlatformEventFd() != mWatchedFd)) {
    HostProxy().PosixFdSupportUnregister(mWatchedFd);
    mWatchedFd = -1;
  }
}

// ---- Processing -------------------------------------------------------------------------------------------------

bool IPluginCLAP::IsFiniteValue(double value) { return std::isfinite(value); }

const char* IPluginCLAP::PortType(int nChannels) {
  // Only mono and stereo have a CLAP port type; other counts get nullptr, which CLAP reads as an
  // unspecified type.
  return nChannels == 1 ? CLAP_PORT_MONO : nChannels == 2 ? CLAP_PORT_STEREO : nullptr;
}

clap_process_status IPluginCLAP::PluginProcess(const clap_process_t* process) {
  // Malformed calls are refused before anything else is read: no process, or a buffer list that is
  // announced but absent.
  if (!process) return CLAP_PROCESS_ERROR;
  if (process->audio_inputs_count > 0 && !process->audio_inputs) return CLAP_PROCESS_ERROR;
  if (process->audio_outputs_count > 0 && !process->audio_outputs) return CLAP_PROCESS_ERROR;
  const uint32_t frames = process->frames_count;
  const int blockSize = GetBlockSize();
  // Without an activation there are no conversion buffers to work in.
  if (frames > 0 && blockSize <= 0) return CLAP_PROCESS_ERROR;

  const clap_audio_buffer_t* inputs = process->audio_inputs;
  const clap_audio_buffer_t* outputs = process->audio_outputs;
  const uint32_t nInBuffers = process->audio_inputs_count, nOutBuffers = process->audio_outputs_count;

  // One sample width holds for the whole call. The first input buffer decides it if any input
  // buffer carries channels, otherwise the first output buffer, and with neither it is 32-bit;
  // buffersUsable then refuses any buffer that lacks that width.
  bool wide = false;
  bool inputWithChannels = false;
  for (uint32_t b = 0; b < nInBuffers; ++b) inputWithChannels = inputWithChannels || inputs[b].channel_count > 0;
  if (inputWithChannels)
    wide = inputs[0].data64 != nullptr;
  else if (nOutBuffers > 0)
    wide = outputs[0].data64 != nullptr;

  // A buffer that announces channels must carry them in the block's sample format.
  auto buffersUsable = [wide](const clap_audio_buffer_t* list, uint32_t count) {
    for (uint32_t b = 0; b < count; ++b) {
      const clap_audio_buffer_t& buffer = list[b];
      // A buffer without channels needs no data pointers in either width.
      if (buffer.channel_count == 0) continue;
      if (wide ? !buffer.data64 : !buffer.data32) return false;
      for (uint32_t c = 0; c < buffer.channel_count; ++c)
        if (wide ? !buffer.data64[c] : !buffer.data32[c]) return false;
    }
    return true;
  };
  if (!buffersUsable(inputs, nInBuffers) || !buffersUsable(outputs, nOutBuffers)) return CLAP_PROCESS_ERROR;

  // Only fields whose flag is set are copied; the rest keep TransportInfo's defaults. Positions
  // are fixed-point: for example, song_pos_seconds of 2 × factor at 48 kHz gives samplePos 96000.
  if (const clap_event_transport_t* t = process->transport) {
    TransportInfo info;
    const double factor = static_cast<double>(CLAP_BEATTIME_FACTOR);
    if (t->flags & CLAP_TRANSPORT_HAS_TEMPO) info.tempo = t->tempo;
    if (t->flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE)
      info.samplePos = static_cast<double>(t->song_pos_seconds) * GetSampleRate() / factor;
    if (t->flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) {
      info.ppqPos = static_cast<double>(t->song_pos_beats) / factor;
      info.lastBarPos = static_cast<double>(t->bar_start) / factor;
      info.loopStart = static_cast<double>(t->loop_start_beats) / factor;
      info.loopEnd = static_cast<double>(t->loop_end_beats) / factor;
    }
    if (t->flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) {
      info.numerator = t->tsig_num;
      info.denominator = t->tsig_denom;
    }
    info.running = (t->flags & CLAP_TRANSPORT_IS_PLAYING) != 0;
    info.loopEnabled = (t->flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) != 0;
    SetTransportInfo(info);
  }

  // Parameter values take effect at their frames, while the block is processed; everything else first.
  HandleInputEvents(process->in_events, false);

  // Editor MIDI reaches the processor after the host's MIDI of this block; editor SysEx is queued
  // for the host, not processed.
  MidiMsg midi;
  while (mMidiFromEditor.Pop(midi)) ProcessMidiMsg(midi);
  SysExBlock sysEx;
  while (mSysExFromEditor.Pop(sysEx)) SendSysEx(sysEx.AsMsg());

  // Summed in 64 bits and clamped to INT_MAX, so many large buffer counts cannot overflow the int
  // the processor takes.
  uint64_t suppliedIn = 0, suppliedOut = 0;
  for (uint32_t b = 0; b < nInBuffers; ++b) suppliedIn += inputs[b].channel_count;
  for (uint32_t b = 0; b < nOutBuffers; ++b) suppliedOut += outputs[b].channel_count;
  const int nIn = static_cast<int>(std::min<uint64_t>(suppliedIn, INT_MAX));
  const int nOut = static_cast<int>(std::min<uint64_t>(suppliedOut, INT_MAX));

  // Every channel is first marked disconnected and then the supplied ones reconnected, so channels
  // the host stopped supplying since the last call read as disconnected.
  SetChannelsConnected(RouteDirection::Input, 0, NChannels(RouteDirection::Input), false);
  SetChannelsConnected(RouteDirection::Input, 0, nIn, true);
  SetChannelsConnected(RouteDirection::Output, 0, NChannels(RouteDirection::Output), false);
  SetChannelsConnected(RouteDirection::Output, 0, nOut, true);

  // Collects the channel pointers of a buffer list into a pointer array; channels beyond the processor's slots
  // are not taken.
  auto gather = [wide](const clap_audio_buffer_t* list, uint32_t count, std::vector<double*>& pointers64,
                       std::vector<float*>& pointers32) {
    const int arraySize = static_cast<int>(pointers64.size());
    // k counts channels across buffers: two stereo buffers fill slots 0 to 3, but with three slots
    // the fourth channel is dropped and 3 is returned. Only the array of the call's width is
    // written.
    int k = 0;
    for (uint32_t b = 0; b < count && k < arraySize; ++b)
      for (uint32_t c = 0; c < list[b].channel_count && k < arraySize; ++c, ++k) {
        if (wide)
          pointers64[static_cast<size_t>(k)] = list[b].data64[c];
        else
          pointers32[static_cast<size_t>(k)] = list[b].data32[c];
      }
    return k;
  };
  HostChannelBuffers buffers;
  buffers.wide = wide;
  buffers.nInputs = gather(inputs, nInBuffers, mInputPtrs64, mInputPtrs32);
  buffers.nOutputs = gather(outputs, nOutBuffers, mOutputPtrs64, mOutputPtrs32);
  buffers.inputs64 = mInputPtrs64.data();
  buffers.outputs64 = mOutputPtrs64.data();
  buffers.inputs32 = mInputPtrs32.data();
  buffers.outputs32 = mOutputPtrs32.data();

  // Read before processing, which may overwrite the input when the host processes in place.
  const int tail = GetTailSize();
  // Silence is counted only when the plug-in itself decides when to sleep: a tail-aware host uses
  // CLAP_PROCESS_TAIL, a zero tail uses CONTINUE_IF_NOT_QUIET, and an infinite tail never sleeps.
  const bool checkSilence = !mHostTailAware && tail != 0 && tail != kInfiniteTail;
  bool inputsSilent = true;
  // The scan stops at the first non-zero sample in any channel.
  for (int k = 0; checkSilence && inputsSilent && k < buffers.nInputs; ++k)
    for (uint32_t i = 0; i < frames; ++i) {
      const bool zero = wide ? mInputPtrs64[static_cast<size_t>(k)][i] == 0.0
                             : mInputPtrs32[static_cast<size_t>(k)][i] == 0.0f;
      if (!zero) {
        inputsSilent = false;
        break;
      }
    }

  // Parameter values take effect at their frames (the processor's block splitting), and a host may send more
  // frames than it announced at activation: they are processed in slices of at most the block size, so the
  // conversion buffers are never overrun. (No buffer holds more than INT_MAX frames; a call announcing more is
  // processed up to there.)
  struct HostValueSink final : ParamChangeSink {
    explicit HostValueSink(IPluginCLAP& plugin) : plugin(plugin) {}
    void Apply(const TimedParamChange& change) override {
      // Each change is converted from its CLAP value at its frame, as in ApplyHostParamValue.
      plugin.ApplyHostParamValue(static_cast<uint32_t>(change.paramIdx), change.value, change.offset);
    }
    IPluginCLAP& plugin;
  } sink(*this);
  // Stream and sink live on the stack and the event list is read in place, so the audio thread
  // allocates nothing for them.
  ClapParamEventStream changes(process->in_events, static_cast<uint32_t>(NParams()));
  ProcessHostBlock(buffers, static_cast<int>(std::min<uint32_t>(frames, INT_MAX)), changes, sink);

  // Written after processing so that events the processor produced during this block are included:
  // parameter events first, then MIDI and SysEx in time order.
  WriteParamEventsToHost(process->out_events);
  WriteMessagesToHost(process->out_events, frames);
  // Clearing the flag in the same step as reading it reports each tail change once.
  if (mTailChanged.exchange(false)) HostProxy().TailChanged();

  if (mHostTailAware) return CLAP_PROCESS_TAIL;
  if (tail == 0) return CLAP_PROCESS_CONTINUE_IF_NOT_QUIET;
  if (tail == kInfiniteTail) return CLAP_PROCESS_CONTINUE;
  // Quiet frames accumulate up to the tail: with a tail of 1000 and silent blocks of 512, the
  // count goes 512 and then 1000, and that second call returns SLEEP. Any block with a non-zero
  // input sample resets the count to 0. The sum is taken in 64 bits to avoid overflow.
  mQuietSamples = inputsSilent ? static_cast<int>(std::min<int64_t>(tail, int64_t(mQuietSamples) + frames)) : 0;
  return mQuietSamples < tail ? CLAP_PROCESS_CONTINUE : CLAP_PROCESS_SLEEP;
}

// Parameter values are applied here only when withParamValues is set (the flush path), because
// during process they come through the stream at their frames. Each record is checked against its
// type's size before it is read.
void IPluginCLAP::HandleInputEvents(const clap_input_events_t* in, bool withParamValues) {
  if (!in || !in->size || !in->get) return;
  const uint32_t count = in->size(in);
  for (uint32_t i = 0; i < count; ++i) {
    const clap_event_header_t* header = in->get(in, i);
    if (!header || header->size < sizeof(clap_event_header_t) || header->space_id != CLAP_CORE_EVENT_SPACE_ID)
      continue;
    // Host times above INT32_MAX count as INT32_MAX.
    const int32_t time = static_cast<int32_t>(std::min<uint32_t>(header->time, INT32_MAX));
    switch (header->type) {
      case CLAP_EVENT_NOTE_ON:
      case CLAP_EVENT_NOTE_OFF: {
        if (header->size < sizeof(clap_event_note_t)) break;
        const auto& note = *reinterpret_cast<const clap_event_note_t*>(header);
        MidiMsg msg;
        msg.offset = time;
        msg.data1 = static_cast<uint8_t>(note.key);
        if (header->type == CLAP_EVENT_NOTE_ON) {
          // Only the channel's low four bits go into the status byte; for example, channel 3 gives
          // 0x93.
          msg.status = static_cast<uint8_t>(0x90 | (note.channel & 0x0F));
          // A velocity outside 0..1 (or NaN) would not fit a MIDI data byte.
          const double velocity = std::isfinite(note.velocity) ? std::clamp(note.velocity, 0.0, 1.0) : 0.0;
          // For example, velocity 1.0 becomes 127, and 0.5 gives 63.5, which rounds to 64.
          msg.data2 = static_cast<uint8_t>(std::lround(velocity * 127.0));
        } else {
          msg.status = static_cast<uint8_t>(0x80 | (note.channel & 0x0F));
          msg.data2 = 0;
        }
        ProcessMidiMsg(msg);
        QueueMidiForEditor(msg);
        break;
      }
      case CLAP_EVENT_MIDI: {
        if (header->size < sizeof(clap_event_midi_t)) break;
        const auto& event = *reinterpret_cast<const clap_event_midi_t*>(header);
        MidiMsg msg;
        msg.offset = time;
        msg.status = event.data[0];
        msg.data1 = event.data[1];
        msg.data2 = event.data[2];
        ProcessMidiMsg(msg);
        QueueMidiForEditor(msg);
        break;
      }
      case CLAP_EVENT_PARAM_VALUE: {
        if (!withParamValues || header->size < sizeof(clap_event_param_value_t)) break;
        const auto& event = *reinterpret_cast<const clap_event_param_value_t*>(header);
        ApplyHostParamValue(event.param_id, event.value, time);
        break;
      }
      case CLAP_EVENT_MIDI_SYSEX: {
        if (header->size < sizeof(clap_event_midi_sysex_t)) break;
        const auto& event = *reinterpret_cast<const clap_event_midi_sysex_t*>(header);
        // A null buffer is accepted only for an empty message; sizes above INT32_MAX are dropped,
        // because SysExMsg holds a 32-bit signed size.
        if ((!event.buffer && event.size > 0) || event.size > static_cast<uint32_t>(INT32_MAX)) break;
        const SysExMsg msg{time, static_cast<int32_t>(event.size), event.buffer};
        ProcessSysEx(msg);
        QueueSysExForEditor(msg);
        break;
      }
      default:
        break;
    }
  }
}

void IPluginCLAP::ApplyHostParamValue(uint32_t paramId, double value, int sampleOffset) {
  // Out-of-range ids and non-finite values are ignored. Double parameters travel in CLAP as 0..1
  // and are mapped to their real range; other kinds carry their real value, so 3 on an integer
  // parameter stays 3.
  if (paramId >= static_cast<uint32_t>(NParams()) || !IsFiniteValue(value)) return;
  const int index = static_cast<int>(paramId);
  const IParam& param = *GetParam(index);
  const double real = param.GetKind() == ParamKind::Double ? param.FromNormalised(value) : value;
  SetParamValueFromHost(index, real, sampleOffset);
}

void IPluginCLAP::WriteParamEventsToHost(const clap_output_events_t* out) {
  // Without try_push, nothing is popped and the entries wait for the next call.
  if (!out || !out->try_push) return;
  ParamEventToHost entry;
  while (mParamEventsToHost.Pop(entry)) {
    if (entry.kind == ParamEventToHost::Value) {
      clap_event_param_value_t event{};
      // Note, port, channel and key are -1 wildcards, so the value applies to the whole parameter;
      // a refused try_push loses the event.
      event.header = {sizeof(clap_event_param_value_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
      event.param_id = static_cast<clap_id>(entry.paramIdx);
      event.cookie = nullptr;
      event.note_id = -1;
      event.port_index = -1;
      event.channel = -1;
      event.key = -1;
      event.value = entry.value;
      out->try_push(out, &event.header);
    } else {
      clap_event_param_gesture_t event{};
      const uint16_t type =
          entry.kind == ParamEventToHost::EditBegin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
      event.header = {sizeof(clap_event_param_gesture_t), 0, CLAP_CORE_EVENT_SPACE_ID, type, 0};
      event.param_id = static_cast<clap_id>(entry.paramIdx);
      out->try_push(out, &event.header);
    }
  }
}

void IPluginCLAP::DiscardSentSysEx() {
  // The events pushed in the previous call pointed at these blocks' data, which is why the blocks
  // were kept until now.
  mSysExToHost.erase(mSysExToHost.begin(), mSysExToHost.begin() + static_cast<std::ptrdiff_t>(mSysExSent));
  mSysExSent = 0;
}

void IPluginCLAP::WriteMessagesToHost(const clap_output_events_t* out, uint32_t nFrames) {
  const bool canPush = out && out->try_push;
  const int64_t frames = nFrames;
  DiscardSentSysEx();  // the host is done with the previous call's events
  // Merges the two offset-sorted queues into one time-ordered output, taking SysEx first on equal
  // offsets, and sends only events due within this block.
  size_t m = 0, s = 0;
  for (;;) {
    const bool haveMidi = m < mMidiToHost.size() && mMidiToHost[m].offset < frames;
    const bool haveSysEx = s < mSysExToHost.size() && mSysExToHost[s].offset < frames;
    if (!haveMidi && !haveSysEx) break;
    if (haveSysEx && (!haveMidi || mSysExToHost[s].offset <= mMidiToHost[m].offset)) {
      const SysExBlock& block = mSysExToHost[s++];
      clap_event_midi_sysex_t event{};
      // A negative offset is sent at frame 0.
      event.header = {sizeof(clap_event_midi_sysex_t), static_cast<uint32_t>(std::max(block.offset, 0)),
                      CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI_SYSEX, 0};
      event.port_index = 0;
      event.buffer = block.data;
      event.size = static_cast<uint32_t>(block.size);
      // Without a host list the events are still consumed, so they are not sent later.
      if (canPush) out->try_push(out, &event.header);
    } else {
      const MidiMsg& msg = mMidiToHost[m++];
      const uint32_t time = static_cast<uint32_t>(std::max(msg.offset, 0));
      const int kind = msg.status >> 4;
      if (kind == 0x9 || kind == 0x8) {
        clap_event_note_t event{};
        event.header = {sizeof(clap_event_note_t), time, CLAP_CORE_EVENT_SPACE_ID,
                        static_cast<uint16_t>(kind == 0x9 ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF), 0};
        event.note_id = -1;
        event.port_index = 0;
        event.channel = static_cast<int16_t>(msg.status & 0x0F);
        event.key = msg.data1;
        event.velocity = msg.data2 / 127.0;
        if (canPush) out->try_push(out, &event.header);
      } else {
        clap_event_midi_t event{};
        event.header = {sizeof(clap_event_midi_t), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
        event.port_index = 0;
        event.data[0] = msg.status;
        event.data[1] = msg.data1;
        event.data[2] = msg.data2;
        if (canPush) out->try_push(out, &event.header);
      }
    }
  }
  // Sent MIDI is erased at once because the host got copies; sent SysEx stays, counted by
  // mSysExSent, because the host was handed pointers into it. Unsent offsets move into the next
  // block: with frames 512, an event at 600 becomes 88.
  mMidiToHost.erase(mMidiToHost.begin(), mMidiToHost.begin() + static_cast<std::ptrdiff_t>(m));
  mSysExSent = s;
  for (auto& msg : mMidiToHost) msg.offset = static_cast<int32_t>(msg.offset - frames);
  for (size_t i = mSysExSent; i < mSysExToHost.size(); ++i)
    mSysExToHost[i].offset = static_cast<int32_t>(mSysExToHost[i].offset - frames);
}

bool IPluginCLAP::SendMidiMsg(const MidiMsg& msg) {
  // The list never grows beyond its reserved capacity: the audio thread must not allocate. A full list drops.
  if (mMidiToHost.size() < mMidiToHost.capacity()) {
    const auto at = std::upper_bound(mMidiToHost.begin(), mMidiToHost.end(), msg.offset,
                                     [](int32_t offset, const MidiMsg& queued) { return offset < queued.offset; });
    mMidiToHost.insert(at, msg);
  }
  return true;
}

bool IPluginCLAP::SendSysEx(const SysExMsg& msg) {
  SysExBlock block;
  // SysEx longer than a block's 512 bytes is refused rather than cut: a truncated SysEx is a different message.
  if (!block.Assign(msg)) return false;
  // When the queue is full, the blocks sent in the last call are discarded to make room; the
  // search covers only the unsent part, so sent blocks keep their place at the front.
  if (mSysExToHost.size() == mSysExToHost.capacity()) DiscardSentSysEx();
  if (mSysExToHost.size() < mSysExToHost.capacity()) {
    const auto sent = mSysExToHost.begin() + static_cast<std::ptrdiff_t>(mSysExSent);
    const auto at = std::upper_bound(sent, mSysExToHost.end(), block.offset,
                                     [](int32_t offset, const SysExBlock& queued) { return offset < queued.offset; });
    mSysExToHost.insert(at, block);
  }
  return true;
}

void IPluginCLAP::SetTailSize(int samples) {
  IPluginProcessor::SetTailSize(samples);
  // Reported to the host from the next process call, through mTailChanged.
  if (HostProxy().CanUseTail()) mTailChanged = true;
}

// ---- Latency ---------------------------------------------------------------------------------------------------

void IPluginCLAP::SetLatency(int samples) {
  // Compared with the latency that will be in effect, pending or current, so a repeated request
  // does nothing. While inactive, the value waits for the next activation; while active, only one
  // restart is requested until ApplyPendingLatency clears mRestartRequested.
  const int effective = mLatencyPending.load() ? mPendingLatency.load() : GetLatency();
  if (samples == effective) return;
  mPendingLatency = samples;
  mLatencyPending = true;
  if (IsActive() && !mRestartRequested.load()) {
    mRestartRequested = true;
    // This may run on the audio thread (reset): no lock and no allocation, just a flag and a callback request.
    if (HostProxy().CanUseThreadCheck() && HostProxy().IsMainThread()) {
      HostProxy().RequestRestart();
    } else {
      // The flag is run by PluginOnMainThread, which asks for the restart there.
      mMainThreadTasks.fetch_or(static_cast<uint32_t>(MainThreadTask::RequestRestart));
      HostProxy().RequestCallback();
    }
  }
}

void IPluginCLAP::ApplyPendingLatency() {
  if (!mLatencyPending.load()) return;
  const int pending = mPendingLatency.load();
  // A pending value equal to the current latency clears the flags without telling the host.
  if (pending == GetLatency()) {
    mLatencyPending = false;
    mRestartRequested = false;
    return;
  }
  IPluginProcessor::SetLatency(pending);
  mLatencyPending = false;
  mRestartRequested = false;
  HostProxy().LatencyChanged();
}

// A negative latency is reported as 0.
uint32_t IPluginCLAP::LatencyGet() { return static_cast<uint32_t>(std::max(GetLatency(), 0)); }

uint32_t IPluginCLAP::TailGet() {
  const int tail = GetTailSize();
  // UINT32_MAX is CLAP's infinite tail; a negative tail is reported as 0.
  if (tail == kInfiniteTail) return UINT32_MAX;
  return static_cast<uint32_t>(std::max(tail, 0));
}

bool IPluginCLAP::RenderSetMode(clap_plugin_render_mode mode) {
  SetRenderingOffline(mode == CLAP_RENDER_OFFLINE);
  return true;
}

// ---- Audio ports -------------------------------------------------------------------------------------------------

bool IPluginCLAP::ImplementsAudioPorts() const {
  return MaxBusCount(RouteDirection::Input) > 0 || MaxBusCount(RouteDirection::Output) > 0;
}

uint32_t IPluginCLAP::AudioPortsCount(bool isInput) {
  // Ports follow the selected configuration; with no configuration there are none.
  const ChannelIOConfig* config = GetIOConfig(mSelectedConfig);
  if (!config) return 0;
  return static_cast<uint32_t>(config->NBuses(isInput ? RouteDirection::Input : RouteDirection::Output));
}

bool IPluginCLAP::AudioPortsInfo(uint32_t index, bool isInput, clap_audio_port_info_t* info) {
  const ChannelIOConfig* config = GetIOConfig(mSelectedConfig);
  if (!info || !config || index >= AudioPortsCount(isInput)) return false;
  const RouteDirection direction = isInput ? RouteDirection::Input : RouteDirection::Output;
  const int bus = static_cast<int>(index);
  const int nChannels = std::max(config->NChannelsOnBus(direction, bus), 0);
  *info = clap_audio_port_info_t{};
  info->id = index;
  CopyText(info->name, MakeBusName(direction, bus, config->NBuses(direction)));
  // Every port offers and prefers 64 bits with a common sample size, and only port 0 is main; no
  // port is paired for in-place processing. A negative channel count is reported as 0.
  info->flags = CLAP_AUDIO_PORT_SUPPORTS_64BITS | CLAP_AUDIO_PORT_PREFERS_64BITS |
                CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE | (index == 0 ? CLAP_AUDIO_PORT_IS_MAIN : 0u);
  info->channel_count = static_cast<uint32_t>(nChannels);
  info->port_type = PortType(nChannels);
  info->in_place_pair = CLAP_INVALID_ID;
  return true;
}

uint32_t IPluginCLAP::AudioPortsConfigCount() { return static_cast<uint32_t>(NIOConfigs()); }

bool IPluginCLAP::AudioPortsConfigInfo(uint32_t index, clap_audio_ports_config_t* out) {
  if (!out || index >= AudioPortsConfigCount()) return false;
  const ChannelIOConfig& config = *GetIOConfig(static_cast<int>(index));
  *out = clap_audio_ports_config_t{};
  out->id = index;
  // The name joins the two sides, for example "2-2"; the main port fields come from bus 0 of each
  // side.
  CopyText(out->name, SideName(config, RouteDirection::Input) + "-" + SideName(config, RouteDirection::Output));
  const int inBuses = config.NBuses(RouteDirection::Input), outBuses = config.NBuses(RouteDirection::Output);
  out->input_port_count = static_cast<uint32_t>(inBuses);
  out->output_port_count = static_cast<uint32_t>(outBuses);
  const int inChannels = inBuses > 0 ? std::max(config.NChannelsOnBus(RouteDirection::Input, 0), 0) : 0;
  const int outChannels = outBuses > 0 ? std::max(config.NChannelsOnBus(RouteDirection::Output, 0), 0) : 0;
  out->has_main_input = inBuses > 0;
  out->main_input_channel_count = static_cast<uint32_t>(inChannels);
  out->main_input_port_type = inBuses > 0 ? PortType(inChannels) : nullptr;
  out->has_main_output = outBuses > 0;
  out->main_output_channel_count = static_cast<uint32_t>(outChannels);
  out->main_output_port_type = outBuses > 0 ? PortType(outChannels) : nullptr;
  return true;
}

bool IPluginCLAP::AudioPortsConfigSelect(clap_id configId) {
  if (configId >= AudioPortsConfigCount()) return false;
  // Only the index is stored; AudioPortsCount and AudioPortsInfo read it from then on.
  mSelectedConfig = static_cast<int>(configId);
  return true;
}

// ---- Parameters --------------------------------------------------------------------------------------------------

uint32_t IPluginCLAP::ParamsCount() { return static_cast<uint32_t>(NParams()); }

bool IPluginCLAP::ParamsInfo(uint32_t index, clap_param_info_t* info) {
  if (!info || index >= ParamsCount()) return false;
  // The id is the index. Double parameters appear as 0..1, and the other kinds appear stepped with
  // their real minimum and maximum.
  const IParam& param = *GetParam(static_cast<int>(index));
  const bool isDouble = param.GetKind() == ParamKind::Double;
  *info = clap_param_info_t{};
  info->id = index;
  info->flags = CLAP_PARAM_REQUIRES_PROCESS;
  if (!isDouble) info->flags |= CLAP_PARAM_IS_STEPPED;
  if (!param.HasFlag(IParam::FlagNoAutomation)) info->flags |= CLAP_PARAM_IS_AUTOMATABLE;
  info->cookie = nullptr;
  CopyText(info->name, param.GetName());
  CopyText(info->module, param.GetGroup());
  info->min_value = isDouble ? 0.0 : param.GetMin();
  info->max_value = isDouble ? 1.0 : param.GetMax();
  info->default_value = param.DefaultValue(isDouble);
  return true;
}

bool IPluginCLAP::ParamsValue(clap_id id, double* value) {
  if (!value || id >= ParamsCount()) return false;
  const IParam& param = *GetParam(static_cast<int>(id));
  *value = param.GetKind() == ParamKind::Double ? param.ToNormalised(param.Value()) : param.Value();
  return true;
}

bool IPluginCLAP::ParamsValueToText(clap_id id, double value, char* out, uint32_t capacity) {
  if (!out || capacity == 0 || id >= ParamsCount() || !IsFiniteValue(value)) return false;
  const IParam& param = *GetParam(static_cast<int>(id));
  std::string text;
  // A Double value is mapped to its real value and back before formatting; other kinds are clamped
  // to their range.
  if (param.GetKind() == ParamKind::Double)
    param.FormatValue(param.ToNormalised(param.FromNormalised(value)), true, text, true);
  else
    param.FormatValue(param.ClampValue(value), false, text, true);
  const char* label = param.DisplayLabel();
  if (label && label[0]) {
    text += ' ';
    text += label;
  }
  // Text that does not fit with its terminator is refused, not cut: a capacity of 8 takes "12.0
  // dB" (7 characters), but nothing longer.
  if (text.size() >= capacity) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

bool IPluginCLAP::ParamsTextToValue(clap_id id, const char* text, double* value) {
  if (!text || !value || id >= ParamsCount()) return false;
  const IParam& param = *GetParam(static_cast<int>(id));
  // A text that is no value of the parameter is refused: taking it as 0 would reset the parameter on a typo.
  double v = 0.0;
  if (!ReadTypedValue(param, text, v)) return false;
  // Double parameters go back to the host normalised, as ParamsInfo declares.
  if (param.GetKind() == ParamKind::Double) v = param.ToNormalised(v);
  if (!IsFiniteValue(v)) return false;
  *value = v;
  return true;
}

void IPluginCLAP::ParamsFlush(const clap_input_events_t* in, const clap_output_events_t* out) {
  // Called outside processing: the list's parameter values apply at once, then the queued outgoing
  // parameter events go out.
  HandleInputEvents(in, true);
  WriteParamEventsToHost(out);
}

void IPluginCLAP::ScheduleFlushRequest() {
  // During processing, PluginProcess empties the queue itself, so no flush is asked for; otherwise
  // the host is asked from the main thread.
  if (IsProcessing()) return;
  RunOnMainThread([this] { HostProxy().ParamsRequestFlush(); });
}

void IPluginCLAP::BeginParamEdit(int paramIdx) {
  mParamEventsToHost.Push(ParamEventToHost{ParamEventToHost::EditBegin, paramIdx, 0.0});
  ScheduleFlushRequest();
}

void IPluginCLAP::InformHostOfParamValue(int paramIdx, double normalised) {
  const IParam* param = GetParam(paramIdx);
  if (!param) return;
  // Sent normalised for Double parameters and as a real value otherwise, matching the ranges in
  // ParamsInfo.
  const double value = param->GetKind() == ParamKind::Double ? normalised : param->FromNormalised(normalised);
  mParamEventsToHost.Push(ParamEventToHost{ParamEventToHost::Value, paramIdx, value});
  ScheduleFlushRequest();
}

void IPluginCLAP::EndParamEdit(int paramIdx) {
  mParamEventsToHost.Push(ParamEventToHost{ParamEventToHost::EditEnd, paramIdx, 0.0});
  ScheduleFlushRequest();
}

// ---- State -------------------------------------------------------------------------------------------------------

bool IPluginCLAP::StateSave(const clap_ostream_t* stream) {
  if (!stream || !stream->write) return false;
  ByteChunk chunk;
  if (!SerializeState(chunk)) return false;
  const int64_t size = chunk.Size();
  int64_t pos = 0;
  // Writes until every byte is taken; a write that returns zero, an error or more than was asked
  // fails the save.
  while (pos < size) {
    const int64_t n = stream->write(stream, chunk.Data() + pos, static_cast<uint64_t>(size - pos));
    if (n < 1 || n > size - pos) return false;
    pos += n;
  }
  return true;
}

bool IPluginCLAP::StateLoad(const clap_istream_t* stream) {
  if (!stream || !stream->read) return false;
  // Only a state of exactly the expected size can be accepted, which also bounds how much of a runaway stream is
  // read.
  const int expectedSize = StateSize();
  ByteChunk chunk;
  uint8_t buffer[kStateReadStep];
  int64_t got = 0;
  // Reads until the stream returns 0 (end) or less (error); a read claiming more than was asked is
  // refused.
  for (;;) {
    got = stream->read(stream, buffer, sizeof buffer);
    if (got <= 0) break;
    if (got > static_cast<int64_t>(sizeof buffer)) return false;
    chunk.AppendBytes(buffer, static_cast<int>(got));
    if (chunk.Size() > expectedSize) return false;
  }
  if (got < 0 || !RestoreState(chunk)) return false;
  // After a restore, the host re-reads every parameter value.
  HostProxy().ParamsRescan(CLAP_PARAM_RESCAN_VALUES);
  return true;
}

// ---- Editor ------------------------------------------------------------------------------------------------------

// The window system the editor embeds in: Win32 windows on Windows, X11 windows elsewhere.
#if defined(_WIN32)
static constexpr const char* kEditorWindowApi = CLAP_WINDOW_API_WIN32;
#else
static constexpr const char* kEditorWindowApi = CLAP_WINDOW_API_X11;
#endif

bool IPluginCLAP::GuiIsApiSupported(const char* api, bool isFloating) {
  // Only embedded windows of that window system are offered; floating windows are refused.
  return api && std::strcmp(api, kEditorWindowApi) == 0 && !isFloating;
}

bool IPluginCLAP::GuiCreate(const char* api, bool isFloating) {
  if (!HasEditor() || !GuiIsApiSupported(api, isFloating)) return false;
  // Main-thread timers run from the moment the editor exists, even before any main-thread
  // callback.
  StartIdleDriver();
  return true;
}

void IPluginCLAP::GuiDestroy() {
  // The display driver stops before the window closes, so its descriptor is no longer watched once
  // closed.
  StopDisplayDriver();
  CloseWindow();
  mEditorOpen = false;
  mParentWindow = nullptr;
  SetHostScreenScale(0.f);
}

bool IPluginCLAP::GuiSetScale(double scale) {
  if (!HasEditor() || !std::isfinite(scale) || scale <= 0.0) return false;
  // Remembered, so a view that opens later (set_parent usually follows set_scale) uses it too.
  SetHostScreenScale(static_cast<float>(scale));
  return true;
}

bool IPluginCLAP::GuiGetSize(uint32_t* width, uint32_t* height) {
  if (!HasEditor() || !width || !height) return false;
  *width = static_cast<uint32_t>(std::max(GetEditorWidth(), 0));
  *height = static_cast<uint32_t>(std::max(GetEditorHeight(), 0));
  return true;
}

bool IPluginCLAP::GuiAdjustSize(uint32_t* width, uint32_t* height) {
  if (!HasEditor() || !width || !height) return false;
  // Host sizes above INT_MAX are clamped before ConstrainEditorSize adjusts them in place.
  int w = static_cast<int>(std::min<uint32_t>(*width, INT_MAX));
  int h = static_cast<int>(std::min<uint32_t>(*height, INT_MAX));
  ConstrainEditorSize(w, h);
  *width = static_cast<uint32_t>(w);
  *height = static_cast<uint32_t>(h);
  return true;
}

bool IPluginCLAP::GuiSetSize(uint32_t width, uint32_t height) {
  if (!HasEditor()) return false;
  OnParentWindowResized(static_cast<int>(std::min<uint32_t>(width, INT_MAX)),
                        static_cast<int>(std::min<uint32_t>(height, INT_MAX)));
  return true;
}

bool IPluginCLAP::GuiSetParent(const clap_window_t* window) {
  if (!window || !GuiIsApiSupported(window->api, false)) return false;
#if defined(_WIN32)
  return AttachEditorToWindow(window->win32);
#else
  // An X11 window is an integer id; it passes through uintptr_t to become the void* handle.
  return AttachEditorToWindow(reinterpret_cast<void*>(static_cast<uintptr_t>(window->x11)));
#endif
}

bool IPluginCLAP::AttachEditorToWindow(void* window) {
  if (!HasEditor() || !window) return false;
  // The parent is remembered before opening and cleared on failure, so GuiShow never reopens into
  // a window where opening failed.
  mParentWindow = window;
  mEditorOpen = OpenEditorView(window);
  if (!mEditorOpen) mParentWindow = nullptr;
  return mEditorOpen;
}

bool IPluginCLAP::OpenEditorView(void* window) {
  StopDisplayDriver();
  if (OpenWindow(window) == nullptr) return false;
  // Restarted only once the window exists, because StartDisplayDriver reads the view's window,
  // frame rate and event descriptor.
  StartDisplayDriver();
  return true;
}

bool IPluginCLAP::GuiShow() {
  // Reopens the view in the remembered parent after a hide; if it is already open, nothing
  // happens.
  if (!HasEditor() || !mParentWindow) return false;
  if (mEditorOpen) return true;
  mEditorOpen = OpenEditorView(mParentWindow);
  return mEditorOpen;
}

bool IPluginCLAP::GuiHide() {
  if (!HasEditor()) return false;
  // The view closes but mParentWindow stays, so GuiShow can reopen it.
  StopDisplayDriver();
  CloseWindow();
  mEditorOpen = false;
  return true;
}

bool IPluginCLAP::RequestEditorResize(int width, int height) {
  if (HasEditor()) {
    // The host is asked only when the size differs; the size is recorded either way, and the call
    // always returns true.
    if (width != GetEditorWidth() || height != GetEditorHeight())
      HostProxy().GuiRequestResize(static_cast<uint32_t>(std::max(width, 0)),
                                   static_cast<uint32_t>(std::max(height, 0)));
    SetEditorSize(width, height);
  }
  return true;
}

}  // namespace ondrell
