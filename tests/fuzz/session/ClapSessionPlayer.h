#pragma once
// Plays session scripts as a CLAP host: a plug-in made by a CLAP plug-in factory (of the entry linked into a
// fuzzer, or of the plug-in file a test loads), driven in CLAP's order - init; activate at a rate with frame bounds;
// start_processing, process, stop_processing and reset on the audio thread; parameter flush on the audio thread
// while active and on the main thread otherwise; state, render mode, port configuration and editor on the main
// thread; deactivate; destroy. Parameter events reach process at their frame inside the block. The host offers
// thread-check, timer support, params, latency and log; it answers a restart request at its next idle time.
// Checks: every output sample finite, no allocation or lock in an audio-thread call, saved states load back to
// the same values, refused loads change nothing, parameter values sane, no misbehaviour logged, no timer left
// registered by a destroyed instance.
// Threads: one thread plays both; the thread-check answers say which one it plays at the moment.

#include "clap/ClapAbi.h"
#include "tests/fuzz/session/SessionPlayer.h"
#include "tests/fuzz/session/SessionSignals.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ondrell::fuzz {

class ClapSessionPlayer final : public SessionPlayer {
 public:
  // The factory of an initialised entry, which stays so while the player lives.
  explicit ClapSessionPlayer(const clap_plugin_factory_t& factory);
  ~ClapSessionPlayer() override;

  void Open() override;
  void Play(const Activation& step) override;
  void Play(const Deactivation& step) override;
  void Play(const StartProcessing& step) override;
  void Play(const StopProcessing& step) override;
  void Play(const ResetProcessing& step) override;
  void Play(const ProcessRun& step) override;
  void Play(const ParamChange& step) override;
  void Play(const ParamText& step) override;
  void Play(const SaveState& step) override;
  void Play(const LoadSavedState& step) override;
  void Play(const LoadValues& step) override;
  void Play(const LoadBytes& step) override;
  void Play(const EditorVisit& step) override;
  void Play(const RenderMode& step) override;
  void Play(const ChannelLayout& step) override;
  void Play(const Idle& step) override;
  void Play(const Reload& step) override;
  void CheckInvariants() override;
  void Close() override;

 private:
  // Up to this many events go into one block: the planned parameter changes and a MIDI message.
  static constexpr size_t kMaxBlockEvents = EventPlanner::kMaxEvents + 1;

  // An event list of fixed capacity: filling and reading it never allocates.
  struct BlockEvents {
    std::array<clap_event_param_value_t, kMaxBlockEvents> values{};
    clap_event_midi_t midi{};
    std::array<const clap_event_header_t*, kMaxBlockEvents> order{};
    uint32_t count = 0;
  };

  static ClapSessionPlayer& Self(const clap_host_t* host);
  // The output event list of process and flush: it takes every well-formed event (and reports any other).
  static bool TakeOutputEvent(const clap_output_events_t* list, const clap_event_header_t* event);
  static const void* HostExtension(const clap_host_t* host, const char* id);

  // Runs a call as the audio thread, checked for allocations and locks.
  template <typename F>
  auto OnAudioThread(const char* call, F&& f) {
    mOnAudioThread = true;
    struct Leave {
      bool& flag;
      ~Leave() { flag = false; }
    } leave{mOnAudioThread};
    AudioThreadCall check(*this, call);
    return f();
  }

  // Grows the host's buffers to hold blocks of `frames` (before any audio-thread call).
  void SizeBuffers(uint32_t frames);
  bool EnsureActive();
  bool EnsureProcessing();
  void Activate();
  void Deactivate();
  void SelectLayout();
  void Flush(uint32_t index, double value);
  double HostValue(uint32_t index, double normalised) const;
  void AddParamEvent(BlockEvents& events, uint32_t frame, uint32_t index, double value);
  bool ProcessBlock(const ProcessRun& run, uint32_t block, uint32_t frames, std::span<const ParamEvent> planned,
                    int32_t noteFrame);
  std::vector<uint8_t> SaveBytes(bool& ok);
  bool LoadBytesFrom(const std::vector<uint8_t>& bytes, uint8_t framing);
  std::vector<double> Values();
  void LoadChecked(const std::vector<uint8_t>& bytes, uint8_t framing);
  std::string Describe();

  const clap_plugin_factory_t& mFactory;
  clap_host_t mHost{};

  // What the plug-in asked of the host.
  bool mOnAudioThread = false;
  bool mCallbackRequested = false;
  bool mRestartRequested = false;
  std::vector<clap_id> mTimers;
  clap_id mNextTimer = 1;

  const clap_plugin_t* mPlugin = nullptr;
  const clap_plugin_params_t* mParams = nullptr;
  const clap_plugin_state_t* mState = nullptr;
  const clap_plugin_gui_t* mGui = nullptr;
  const clap_plugin_render_t* mRender = nullptr;
  const clap_plugin_latency_t* mLatency = nullptr;
  const clap_plugin_audio_ports_t* mPorts = nullptr;
  const clap_plugin_audio_ports_config_t* mPortsConfig = nullptr;
  const clap_plugin_timer_support_t* mTimerSupport = nullptr;
  std::vector<clap_param_info_t> mInfos;

  Activation mActivation;
  bool mActive = false, mProcessing = false;
  bool mGuiCreated = false, mGuiParented = false, mGuiFloating = false;
  bool mOffline = false;
  uint32_t mChannels = 2;
  int64_t mSteadyTime = 0;

  bool mHaveSaved = false;
  std::vector<uint8_t> mSavedBytes;
  std::vector<double> mSavedValues;

  std::array<std::vector<double>, 2> mIn64, mOut64;
  std::array<std::vector<float>, 2> mIn32, mOut32;
  BlockEvents mEvents;
};

}  // namespace ondrell::fuzz
