/*
 * Drives one CLAP plug-in instance through the steps of a session as a host would. Open makes the
 * instance from the factory's first descriptor, checks the required extensions and parameter
 * infos, and selects the channel layout. Each Play overload handles one kind of step, and member
 * flags (active, processing, editor created or parented, saved state) carry what earlier steps
 * left behind into later ones. The thread-check and timer callbacks read mOnAudioThread to tell
 * audio-thread calls from main-thread ones. Faults are recorded through Fail, and steps that loop
 * or chain calls stop once Failed reports one.
 */
#include "tests/fuzz/session/ClapSessionPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace ondrell::fuzz {
namespace {

// Output buffers are filled with this before each process call, so any sample the plug-in leaves
// unwritten is caught by the output check.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A state stream over bytes that hands out at most `step` bytes per read and, when asked to, fails at the end
// instead of reporting it.
struct ReadStream {
  // Not owned: the vector must outlive every read made through the stream.
  const std::vector<uint8_t>* bytes;
  // Index of the next byte to hand out.
  size_t pos;
  // Largest chunk per read; LoadBytesFrom sets it between 1 and 128.
  size_t step;
  // When set, a read at the end returns -1 instead of 0.
  bool failAtEnd;
};

// Returns the smallest of the requested size, the step and the bytes left. For example, with 10
// bytes, step 4 and pos 8, a request for 100 bytes gets 2, and the next read gets 0, or -1 when
// failAtEnd is set.
int64_t Read(const clap_istream_t* stream, void* buffer, uint64_t size) {
  auto& s = *static_cast<ReadStream*>(stream->ctx);
  if (s.pos >= s.bytes->size()) return s.failAtEnd ? -1 : 0;
  const size_t n = std::min<size_t>({static_cast<size_t>(size), s.step, s.bytes->size() - s.pos});
  std::memcpy(buffer, s.bytes->data() + s.pos, n);
  s.pos += n;
  return static_cast<int64_t>(n);
}

// Appends every byte to the vector in ctx and always reports the full size as written, so saves
// never see a short write.
int64_t Write(const clap_ostream_t* stream, const void* buffer, uint64_t size) {
  auto& bytes = *static_cast<std::vector<uint8_t>*>(stream->ctx);
  const auto* p = static_cast<const uint8_t*>(buffer);
  bytes.insert(bytes.end(), p, p + size);
  return static_cast<int64_t>(size);
}

// "%.17g" prints enough digits to tell any two doubles apart in fault messages.
std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

}  // namespace

// host_data points back at this player, so the static callbacks find it through Self. Restart and
// callback requests only set flags, which Idle acts on later.
ClapSessionPlayer::ClapSessionPlayer(const clap_plugin_factory_t& factory) : mFactory(factory) {
  mHost.clap_version = CLAP_VERSION;
  mHost.host_data = this;
  mHost.name = "Quorl Session Fuzz Host";
  mHost.vendor = "Ondrell Audio";
  mHost.url = "";
  mHost.version = "1.0.0";
  mHost.get_extension = &ClapSessionPlayer::HostExtension;
  mHost.request_restart = [](const clap_host_t* h) { Self(h).mRestartRequested = true; };
  mHost.request_process = [](const clap_host_t*) {};
  mHost.request_callback = [](const clap_host_t* h) { Self(h).mCallbackRequested = true; };
  mTimers.reserve(16);
}

// Tears down only an instance that Open actually created.
ClapSessionPlayer::~ClapSessionPlayer() {
  if (mPlugin) Close();
}

ClapSessionPlayer& ClapSessionPlayer::Self(const clap_host_t* host) {
  return *static_cast<ClapSessionPlayer*>(host->host_data);
}

// Every event is accepted and dropped unless it is null or its header claims less than a header's
// size. In that case a fault is recorded and false is returned.
bool ClapSessionPlayer::TakeOutputEvent(const clap_output_events_t* list, const clap_event_header_t* event) {
  if (event && event->size >= sizeof(clap_event_header_t)) return true;
  static_cast<ClapSessionPlayer*>(list->ctx)->Fail("the plug-in pushed a malformed output event");
  return false;
}

// The tables are static and shared by every player, and each callback reaches its own player
// through Self. is_main_thread and is_audio_thread are exact opposites, both decided by
// mOnAudioThread.
const void* ClapSessionPlayer::HostExtension(const clap_host_t*, const char* id) {
  static const clap_host_thread_check_t kThreadCheck = {
      [](const clap_host_t* h) { return !Self(h).mOnAudioThread; },
      [](const clap_host_t* h) { return Self(h).mOnAudioThread; }};
  static const clap_host_timer_support_t kTimerSupport = {
      [](const clap_host_t* h, uint32_t, clap_id* id) {
        // A registration from the audio thread is recorded as a fault and refused. Otherwise ids
        // come from mNextTimer, which is incremented on each registration.
        auto& self = Self(h);
        if (self.mOnAudioThread) self.Fail("register_timer called on the audio thread");
        if (!id || self.mOnAudioThread) return false;
        *id = self.mNextTimer++;
        self.mTimers.push_back(*id);
        return true;
      },
      [](const clap_host_t* h, clap_id id) {
        auto& timers = Self(h).mTimers;
        const auto at = std::find(timers.begin(), timers.end(), id);
        if (at == timers.end()) return false;
        timers.erase(at);
        return true;
      }};
  // Rescan, clear, flush requests and latency changes are accepted and ignored.
  static const clap_host_params_t kParams = {[](const clap_host_t*, clap_param_rescan_flags) {},
                                             [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
                                             [](const clap_host_t*) {}};
  static const clap_host_latency_t kLatency = {[](const clap_host_t*) {}};
  // The plug-in reports a host that breaks the interface's rules: that would be a fault of this player.
  static const clap_host_log_t kLog = {[](const clap_host_t* h, clap_log_severity severity, const char* msg) {
    if (severity == CLAP_LOG_HOST_MISBEHAVING || severity == CLAP_LOG_PLUGIN_MISBEHAVING)
      Self(h).Fail(std::string("the plug-in logged misbehaviour: ") + (msg ? msg : ""));
  }};
  // A null id offers no extension.
  if (!id) return nullptr;
  if (!std::strcmp(id, CLAP_EXT_THREAD_CHECK)) return &kThreadCheck;
  if (!std::strcmp(id, CLAP_EXT_TIMER_SUPPORT)) return &kTimerSupport;
  if (!std::strcmp(id, CLAP_EXT_PARAMS)) return &kParams;
  if (!std::strcmp(id, CLAP_EXT_LATENCY)) return &kLatency;
  if (!std::strcmp(id, CLAP_EXT_LOG)) return &kLog;
  return nullptr;
}

// ---- Lifecycle --------------------------------------------------------------------------------------------------

void ClapSessionPlayer::Open() {
  // Only the factory's first descriptor is ever instantiated.
  if (mFactory.get_plugin_count(&mFactory) < 1) return Fail("the factory offers no plug-in");
  const clap_plugin_descriptor_t* descriptor = mFactory.get_plugin_descriptor(&mFactory, 0);
  mPlugin = descriptor ? mFactory.create_plugin(&mFactory, &mHost, descriptor->id) : nullptr;
  if (!mPlugin) return Fail("create_plugin refused");
  if (!mPlugin->init(mPlugin)) return Fail("init refused");
  auto extension = [this](const char* id) { return mPlugin->get_extension(mPlugin, id); };
  // The gui, render, latency and timer-support pointers may stay null; the steps that use them
  // check them first.
  mParams = static_cast<const clap_plugin_params_t*>(extension(CLAP_EXT_PARAMS));
  mState = static_cast<const clap_plugin_state_t*>(extension(CLAP_EXT_STATE));
  mGui = static_cast<const clap_plugin_gui_t*>(extension(CLAP_EXT_GUI));
  mRender = static_cast<const clap_plugin_render_t*>(extension(CLAP_EXT_RENDER));
  mLatency = static_cast<const clap_plugin_latency_t*>(extension(CLAP_EXT_LATENCY));
  mPorts = static_cast<const clap_plugin_audio_ports_t*>(extension(CLAP_EXT_AUDIO_PORTS));
  mPortsConfig = static_cast<const clap_plugin_audio_ports_config_t*>(extension(CLAP_EXT_AUDIO_PORTS_CONFIG));
  mTimerSupport = static_cast<const clap_plugin_timer_support_t*>(extension(CLAP_EXT_TIMER_SUPPORT));
  if (!mParams || !mState || !mPorts || !mPortsConfig)
    return Fail("params, state, audio-ports or audio-ports-config missing");
  if (mParams->count(mPlugin) != kParamCount) return Fail("not the expected number of parameters");
  mInfos.assign(kParamCount, clap_param_info_t{});
  // Each info's id must equal its index, because the player sends the index as the parameter id in
  // events, flushes and value reads.
  for (uint32_t i = 0; i < kParamCount; ++i)
    if (!mParams->get_info(mPlugin, i, &mInfos[i]) || mInfos[i].id != i) return Fail("get_info refused");
  SelectLayout();
  // Re-applies an offline mode chosen before a Reload to the new instance.
  if (mOffline && mRender) mRender->set(mPlugin, CLAP_RENDER_OFFLINE);
}

// The editor is destroyed before deactivation, and the request flags are cleared, so a fresh
// instance from Open inherits neither. Timers still registered after destroy count as a fault.
void ClapSessionPlayer::Close() {
  if (!mPlugin) return;
  if (mGuiCreated && mGui) mGui->destroy(mPlugin);
  mGuiCreated = mGuiParented = false;
  Deactivate();
  mPlugin->destroy(mPlugin);
  mPlugin = nullptr;
  mCallbackRequested = mRestartRequested = false;
  if (!mTimers.empty()) Fail("a destroyed instance left " + std::to_string(mTimers.size()) + " timer(s) registered");
  mTimers.clear();
}

// If no configuration offers mChannels outputs, nothing is selected, and the port check below then
// reports the mismatch.
void ClapSessionPlayer::SelectLayout() {
  // The configuration whose main output has the wanted channels; a host changes it only while inactive.
  const uint32_t count = mPortsConfig->count(mPlugin);
  for (uint32_t i = 0; i < count; ++i) {
    clap_audio_ports_config_t config{};
    // For example, with mChannels 2 the first configuration whose main output has 2 channels is
    // selected.
    if (mPortsConfig->get(mPlugin, i, &config) && config.main_output_channel_count == mChannels) {
      if (!mPortsConfig->select(mPlugin, config.id)) return Fail("select refused an offered configuration");
      break;
    }
  }
  clap_audio_port_info_t in{}, out{};
  if (mPorts->count(mPlugin, true) != 1 || mPorts->count(mPlugin, false) != 1 || !mPorts->get(mPlugin, 0, true, &in) ||
      !mPorts->get(mPlugin, 0, false, &out))
    return Fail("the audio ports are not one input and one output");
  if (in.channel_count != mChannels || out.channel_count != mChannels)
    return Fail("the ports have " + std::to_string(out.channel_count) + " channels after selecting " +
                std::to_string(mChannels));
}

// mActive takes activate's result, so a refused activation leaves the instance inactive and
// processing steps then skip their work. Any pending restart counts as satisfied by this
// activation.
void ClapSessionPlayer::Activate() {
  if (!mPlugin || mActive) return;
  mActive = mPlugin->activate(mPlugin, mActivation.sampleRate, mActivation.minFrames, mActivation.maxFrames);
  mRestartRequested = false;
  if (mActive && mLatency) mLatency->get(mPlugin);
}

// Processing is stopped before deactivation, as a plug-in must not be deactivated while it is
// processing.
void ClapSessionPlayer::Deactivate() {
  if (mProcessing) {
    OnAudioThread("stop_processing", [this] { mPlugin->stop_processing(mPlugin); });
    mProcessing = false;
  }
  if (mActive) {
    mPlugin->deactivate(mPlugin);
    mActive = false;
  }
}

bool ClapSessionPlayer::EnsureActive() {
  Activate();
  return mActive;
}

// Activates if needed, then starts processing on the audio thread; false when either refuses.
bool ClapSessionPlayer::EnsureProcessing() {
  if (!EnsureActive()) return false;
  if (!mProcessing) mProcessing = OnAudioThread("start_processing", [this] { return mPlugin->start_processing(mPlugin); });
  return mProcessing;
}

// New activation settings take effect only through a fresh activation, so the instance is
// deactivated first.
void ClapSessionPlayer::Play(const Activation& step) {
  Deactivate();
  mActivation = step;
  Activate();
}

void ClapSessionPlayer::Play(const Deactivation&) { Deactivate(); }

// Starts processing only on an instance that is already active and never activates it.
void ClapSessionPlayer::Play(const StartProcessing&) {
  if (mActive) EnsureProcessing();
}

void ClapSessionPlayer::Play(const StopProcessing&) {
  if (!mProcessing) return;
  OnAudioThread("stop_processing", [this] { mPlugin->stop_processing(mPlugin); });
  mProcessing = false;
}

void ClapSessionPlayer::Play(const ResetProcessing&) {
  if (mActive) OnAudioThread("reset", [this] { mPlugin->reset(mPlugin); });
}

// ---- Processing -------------------------------------------------------------------------------------------------

void ClapSessionPlayer::SizeBuffers(uint32_t frames) {
  // The buffers only ever grow. All eight are resized together, so checking one is enough. Both
  // channels are sized even for mono.
  if (mIn64[0].size() >= frames) return;
  for (size_t c = 0; c < 2; ++c) {
    mIn64[c].resize(frames);
    mOut64[c].resize(frames);
    mIn32[c].resize(frames);
    mOut32[c].resize(frames);
  }
}

// Maps 0..1 onto the parameter's range: min -24, max 24 and 0.25 give -24 + 0.25 * 48 = -12. An
// index past the infos is passed through unchanged.
double ClapSessionPlayer::HostValue(uint32_t index, double normalised) const {
  // Double parameters are normalised in CLAP already (0..1); the others take their own units.
  if (index >= mInfos.size()) return normalised;
  const clap_param_info_t& info = mInfos[index];
  return info.min_value + normalised * (info.max_value - info.min_value);
}

// Fills the next slot of events.values and records its header in events.order, which is the order
// the plug-in reads. The -1 note, port, channel and key fields leave the change unbound to any
// note.
void ClapSessionPlayer::AddParamEvent(BlockEvents& events, uint32_t frame, uint32_t index, double value) {
  clap_event_param_value_t& e = events.values[events.count];
  e = clap_event_param_value_t{};
  e.header = {sizeof(clap_event_param_value_t), frame, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
  e.param_id = index;
  e.cookie = index < mInfos.size() ? mInfos[index].cookie : nullptr;
  e.note_id = -1;
  e.port_index = -1;
  e.channel = -1;
  e.key = -1;
  e.value = value;
  events.order[events.count++] = &e.header;
}

// Gives each channel its own reproducible signal: seed 3 gives the generators 7 and 8.
void ClapSessionPlayer::Play(const ProcessRun& run) {
  if (!EnsureProcessing()) return;
  BlockSizer sizes(run, mActivation.minFrames, mActivation.maxFrames, kLongestBlock);
  SizeBuffers(sizes.Longest());
  EventPlanner planner(run);
  SignalGenerator signals[2] = {{run.signal, run.seed * 2ull + 1}, {run.signal, run.seed * 2ull + 2}};
  for (uint32_t block = 0; block < run.blocks && !Failed(); ++block) {
    const uint32_t frames = sizes.Next();
    // The run ends early when TakeFrames refuses more frames.
    if (!TakeFrames(frames)) return;
    for (uint32_t c = 0; c < mChannels; ++c) {
      signals[c].Fill(mIn64[c].data(), frames);
      // Input is generated in double, and a float copy is kept, so either width can be handed to
      // the plug-in. NoteInput is told the width actually used.
      for (uint32_t i = 0; i < frames; ++i) mIn32[c][i] = ToFloat(mIn64[c][i]);
      if (run.wide)
        NoteInput(mIn64[c].data(), frames);
      else
        NoteInput(mIn32[c].data(), frames);
    }
    const auto planned = planner.Plan(frames);
    const int32_t noteFrame = run.notes ? static_cast<int32_t>(planner.NoteFrame(frames)) : -1;
    if (!ProcessBlock(run, block, frames, planned, noteFrame)) return;
  }
}

// Builds one block's events, points the buffers of the chosen width at the plug-in, and processes
// on the audio thread. It then checks every output sample and returns false after recording a
// fault.
bool ClapSessionPlayer::ProcessBlock(const ProcessRun& run, uint32_t block, uint32_t frames,
                                     std::span<const ParamEvent> planned, int32_t noteFrame) {
  BlockEvents& events = mEvents;
  events.count = 0;
  // The MIDI message goes in among the parameter changes at its frame: a host hands events over in time order.
  auto addNote = [&] {
    events.midi.header = {sizeof(clap_event_midi_t), static_cast<uint32_t>(noteFrame), CLAP_CORE_EVENT_SPACE_ID,
                          CLAP_EVENT_MIDI, 0};
    // Even blocks send a note-on (0x90) and odd blocks a note-off (0x80) for note 60 at velocity
    // 100.
    events.midi.data[0] = block % 2 ? 0x80 : 0x90;
    events.midi.data[1] = 60;
    events.midi.data[2] = 100;
    events.order[events.count++] = &events.midi.header;
    noteFrame = -1;
  };
  for (const ParamEvent& p : planned) {
    // The note goes in before the first change at a later frame. With changes at frames 4, 10 and
    // 20 and a note at 10, the order is 4, 10, note, 20.
    if (noteFrame >= 0 && static_cast<uint32_t>(noteFrame) < p.frame) addNote();
    AddParamEvent(events, p.frame, p.index, HostValue(p.index, p.normalised));
  }
  // A note later than every planned change, or a block with no changes, puts the note last.
  if (noteFrame >= 0) addNote();
  // Reads mEvents through ctx; get answers null for any index at or past the count.
  const clap_input_events_t in{&events, [](const clap_input_events_t* l) { return static_cast<BlockEvents*>(l->ctx)->count; },
                               [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
                                 const auto& e = *static_cast<BlockEvents*>(l->ctx);
                                 return i < e.count ? e.order[i] : nullptr;
                               }};
  const clap_output_events_t out{this, &TakeOutputEvent};

  float* in32[2] = {mIn32[0].data(), mIn32[1].data()};
  float* out32[2] = {mOut32[0].data(), mOut32[1].data()};
  double* in64[2] = {mIn64[0].data(), mIn64[1].data()};
  double* out64[2] = {mOut64[0].data(), mOut64[1].data()};
  // Outputs start as NaN: a sample the plug-in leaves unwritten counts as non-finite output.
  for (uint32_t c = 0; c < mChannels; ++c) {
    std::fill_n(mOut64[c].begin(), frames, kNaN);
    std::fill_n(mOut32[c].begin(), frames, std::numeric_limits<float>::quiet_NaN());
  }
  // Only the pointer array of the run's width is set; the other stays null. Latency and constant
  // mask are 0.
  const clap_audio_buffer_t inBuffer{run.wide ? nullptr : in32, run.wide ? in64 : nullptr, mChannels, 0, 0};
  clap_audio_buffer_t outBuffer{run.wide ? nullptr : out32, run.wide ? out64 : nullptr, mChannels, 0, 0};
  clap_process_t process{};
  process.steady_time = mSteadyTime;
  process.frames_count = frames;
  process.audio_inputs = &inBuffer;
  process.audio_outputs = &outBuffer;
  process.audio_inputs_count = 1;
  process.audio_outputs_count = 1;
  process.in_events = &in;
  process.out_events = &out;
  const clap_process_status status = OnAudioThread("process", [&] { return mPlugin->process(mPlugin, &process); });
  // Steady time advances by the block's length whatever the status, so the next block's time
  // follows on.
  mSteadyTime += frames;
  if (status == CLAP_PROCESS_ERROR) {
    Fail("process answered CLAP_PROCESS_ERROR for " + std::to_string(frames) + " frames; " + Describe());
    return false;
  }
  for (uint32_t c = 0; c < mChannels; ++c) {
    // A negative result means every sample is finite; otherwise the first bad frame is reported
    // with the session's settings.
    const int64_t at = run.wide ? FirstBadOutput(mOut64[c].data(), frames) : FirstBadOutput(mOut32[c].data(), frames);
    if (at < 0) continue;
    const double value = run.wide ? mOut64[c][static_cast<size_t>(at)] : mOut32[c][static_cast<size_t>(at)];
    Fail(BadOutput(value) + " at frame " + std::to_string(at) + " of block " +
         std::to_string(block) + " (" + std::to_string(frames) + " frames, channel " + std::to_string(c) + ", " +
         (run.wide ? "64" : "32") + "-bit); " + Describe());
    return false;
  }
  return true;
}

// Sends one change at frame 0 through params.flush, reusing the block event storage.
void ClapSessionPlayer::Flush(uint32_t index, double value) {
  BlockEvents& events = mEvents;
  events.count = 0;
  AddParamEvent(events, 0, index, value);
  const clap_input_events_t in{&events, [](const clap_input_events_t* l) { return static_cast<BlockEvents*>(l->ctx)->count; },
                               [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
                                 const auto& e = *static_cast<BlockEvents*>(l->ctx);
                                 return i < e.count ? e.order[i] : nullptr;
                               }};
  const clap_output_events_t out{this, &TakeOutputEvent};
  // While active the host flushes on the audio thread (never during process), otherwise on the main thread.
  if (mActive)
    OnAudioThread("flush", [&] { mParams->flush(mPlugin, &in, &out); });
  else
    mParams->flush(mPlugin, &in, &out);
}

void ClapSessionPlayer::Play(const ParamChange& step) { Flush(step.index, HostValue(step.index, step.normalised)); }

// A refused text is not a fault. An accepted text for a nonexistent index, or a value_to_text
// answer that is refused or not terminated within the buffer, is a fault. The parsed value is
// already in the plug-in's units, so it is flushed without HostValue.
void ClapSessionPlayer::Play(const ParamText& step) {
  double value = 0.0;
  if (!mParams->text_to_value(mPlugin, step.index, step.text.c_str(), &value)) return;
  if (step.index >= kParamCount) return Fail("text_to_value accepted an invalid parameter id");
  char text[64];
  if (!mParams->value_to_text(mPlugin, step.index, value, text, sizeof text) || !std::memchr(text, 0, sizeof text))
    return Fail("value_to_text refused the value text_to_value gave for \"" + step.text + "\"");
  Flush(step.index, value);
}

// ---- State ------------------------------------------------------------------------------------------------------

std::vector<double> ClapSessionPlayer::Values() {
  // Reads every parameter by index; each refusal records its own fault and leaves that entry 0.
  std::vector<double> values(kParamCount, 0.0);
  for (uint32_t i = 0; i < kParamCount; ++i)
    if (!mParams->get_value(mPlugin, i, &values[i])) Fail("get_value refused parameter " + std::to_string(i));
  return values;
}

std::vector<uint8_t> ClapSessionPlayer::SaveBytes(bool& ok) {
  std::vector<uint8_t> bytes;
  const clap_ostream_t stream{&bytes, &Write};
  ok = mState->save(mPlugin, &stream);
  return bytes;
}

// The low seven bits of framing give the step, and the top bit gives the end behaviour. 127 reads
// 128 bytes at a time and ends quietly; 0x85 reads 6 at a time and fails at the end.
bool ClapSessionPlayer::LoadBytesFrom(const std::vector<uint8_t>& bytes, uint8_t framing) {
  ReadStream source{&bytes, 0, 1u + (framing & 127u), (framing & 128) != 0};
  const clap_istream_t stream{&source, &Read};
  return mState->load(mPlugin, &stream);
}

// A round trip must hold: save, load back, identical values, then a second save byte for byte
// equal to the first. Only a state that passes is kept for LoadSavedState and Reload.
void ClapSessionPlayer::Play(const SaveState&) {
  const std::vector<double> values = Values();
  bool ok = false;
  const std::vector<uint8_t> bytes = SaveBytes(ok);
  if (!ok || bytes.empty()) return Fail("state save failed");
  if (!LoadBytesFrom(bytes, 127)) return Fail("the state just saved was refused");
  if (Values() != values) return Fail("loading the state just saved changed parameter values");
  const std::vector<uint8_t> again = SaveBytes(ok);
  if (!ok || again != bytes) return Fail("saving again after the load gave other bytes");
  mSavedBytes = bytes;
  mSavedValues = values;
  mHaveSaved = true;
}

void ClapSessionPlayer::Play(const LoadSavedState&) {
  if (!mHaveSaved) return;
  if (!LoadBytesFrom(mSavedBytes, 127)) return Fail("a state saved earlier was refused");
  if (Values() != mSavedValues) return Fail("a state saved earlier loaded other parameter values");
}

// Only a refused load is checked for leaving the values as they were; an accepted load of
// arbitrary bytes may change them.
void ClapSessionPlayer::LoadChecked(const std::vector<uint8_t>& bytes, uint8_t framing) {
  const std::vector<double> before = Values();
  if (!LoadBytesFrom(bytes, framing) && Values() != before) Fail("a refused state load changed parameter values");
}

// Loads the raw bytes of the values array as a state.
void ClapSessionPlayer::Play(const LoadValues& step) {
  std::vector<uint8_t> bytes(sizeof step.values);
  std::memcpy(bytes.data(), step.values.data(), bytes.size());
  LoadChecked(bytes, step.framing);
}

void ClapSessionPlayer::Play(const LoadBytes& step) { LoadChecked(step.bytes, step.framing); }

// A fresh instance must accept the last kept state and end up with the same values.
void ClapSessionPlayer::Play(const Reload&) {
  Close();
  if (Failed()) return;
  Open();
  if (Failed() || !mHaveSaved) return;
  if (!LoadBytesFrom(mSavedBytes, 127)) return Fail("a fresh instance refused the saved state");
  if (Values() != mSavedValues) return Fail("a fresh instance loaded other values from the saved state");
}

// ---- Main thread ------------------------------------------------------------------------------------------------

void ClapSessionPlayer::Play(const EditorVisit& step) {
  // The step's bits act in a fixed order: create, query, resize, attach, show, hide, destroy. X11
  // is used unless the other-API bit is set, and floating windows are possible only with the other
  // APIs.
  if (!mGui) return;
  const bool otherApi = step.steps & kEditorOtherApi;
  const char* api = otherApi ? (step.window & 1 ? CLAP_WINDOW_API_WAYLAND : CLAP_WINDOW_API_WIN32) : CLAP_WINDOW_API_X11;
  const bool floating = otherApi && (step.window & 2);
  if ((step.steps & kEditorCreate) && !mGuiCreated) {
    // The answer is ignored: create is attempted either way.
    mGui->is_api_supported(mPlugin, api, floating);
    mGuiCreated = mGui->create(mPlugin, api, floating);
    mGuiParented = false;
    mGuiFloating = floating;
  }
  if (!mGuiCreated) return;
  if (step.steps & kEditorQuery) {
    const char* preferred = nullptr;
    bool preferredFloating = false;
    clap_gui_resize_hints_t hints{};
    uint32_t w = 0, h = 0;
    mGui->get_preferred_api(mPlugin, &preferred, &preferredFloating);
    mGui->set_scale(mPlugin, step.scale);
    if (mGui->get_size(mPlugin, &w, &h) && (w == 0 || h == 0)) return Fail("the editor reports an empty size");
    mGui->can_resize(mPlugin);
    mGui->get_resize_hints(mPlugin, &hints);
  }
  if (step.steps & kEditorResize) {
    uint32_t w = step.width, h = step.height;
    if (mGui->adjust_size(mPlugin, &w, &h)) mGui->set_size(mPlugin, w, h);
  }
  // Only an embedded, non-floating editor takes a parent window; show and hide then need either a
  // parent or a floating window.
  if ((step.steps & kEditorAttach) && !mGuiParented && !mGuiFloating) {
    clap_window_t window{};
    window.api = api;
    window.x11 = step.window;
    mGuiParented = mGui->set_parent(mPlugin, &window);
  }
  if ((mGuiParented || mGuiFloating) && (step.steps & kEditorShow)) mGui->show(mPlugin);
  if ((mGuiParented || mGuiFloating) && (step.steps & kEditorHide)) mGui->hide(mPlugin);
  if (step.steps & kEditorDestroy) {
    mGui->destroy(mPlugin);
    mGuiCreated = mGuiParented = false;
  }
}

// mOffline is kept even without the render extension, so Open applies it to a later instance.
void ClapSessionPlayer::Play(const RenderMode& step) {
  mOffline = step.offline;
  if (mRender && !mRender->set(mPlugin, step.offline ? CLAP_RENDER_OFFLINE : CLAP_RENDER_REALTIME))
    Fail("render.set refused a valid mode");
}

// A layout may change only while inactive. The instance is deactivated, the layout selected, and
// the earlier activity state restored.
void ClapSessionPlayer::Play(const ChannelLayout& step) {
  if (step.channels == mChannels) return;
  const bool wasActive = mActive, wasProcessing = mProcessing;
  Deactivate();
  mChannels = step.channels;
  SelectLayout();
  if (wasProcessing)
    EnsureProcessing();
  else if (wasActive)
    EnsureActive();
}

void ClapSessionPlayer::Play(const Idle& step) {
  for (uint32_t round = 0; round < step.rounds && !Failed(); ++round) {
    if (mCallbackRequested) {
      mCallbackRequested = false;
      mPlugin->on_main_thread(mPlugin);
    }
    if (mTimerSupport) {
      // A copy is iterated because on_timer may register or unregister timers and change mTimers.
      const std::vector<clap_id> timers = mTimers;
      for (clap_id id : timers) mTimerSupport->on_timer(mPlugin, id);
    }
    // A host restarts a plug-in that asked for it (a new latency) when it is ready to.
    if (mRestartRequested && mActive) {
      const bool wasProcessing = mProcessing;
      Deactivate();
      Activate();
      if (wasProcessing) EnsureProcessing();
    }
  }
  // What a host asks to show its own controls.
  char text[256];
  // A refused get_value is skipped here; only a refused value_to_text for a value the plug-in
  // itself reported is a fault.
  for (uint32_t i = 0; i < kParamCount; ++i) {
    double value = 0.0;
    if (mParams->get_value(mPlugin, i, &value) && !mParams->value_to_text(mPlugin, i, value, text, sizeof text))
      return Fail("value_to_text refused the current value of parameter " + std::to_string(i));
  }
  if (mLatency) mLatency->get(mPlugin);
}

void ClapSessionPlayer::CheckInvariants() {
  if (!mPlugin) return;
  for (uint32_t i = 0; i < kParamCount; ++i) {
    double v = 0.0;
    if (!mParams->get_value(mPlugin, i, &v)) return Fail("get_value refused parameter " + std::to_string(i));
    const clap_param_info_t& info = mInfos[i];
    const bool stepped = info.flags & CLAP_PARAM_IS_STEPPED;
    if (!std::isfinite(v) || v < info.min_value || v > info.max_value || (stepped && v != std::round(v)))
      return Fail("parameter " + std::to_string(i) + " holds " + Number(v));
  }
}

// Context for fault messages: activation settings, layout, render mode, and each parameter's name
// and value as the plug-in's own text. Values it refuses to report or format are left out.
std::string ClapSessionPlayer::Describe() {
  std::string text = Number(mActivation.sampleRate) + " Hz, frames " + std::to_string(mActivation.minFrames) + ".." +
                     std::to_string(mActivation.maxFrames) + (mChannels == 1 ? ", mono" : ", stereo") +
                     (mOffline ? ", offline" : ", realtime") + "; values:";
  char value[64];
  for (uint32_t i = 0; i < kParamCount; ++i) {
    double v = 0.0;
    if (mParams->get_value(mPlugin, i, &v) && mParams->value_to_text(mPlugin, i, v, value, sizeof value))
      text += std::string(i ? ", " : " ") + mInfos[i].name + " " + value;
  }
  return text;
}

}  // namespace ondrell::fuzz
