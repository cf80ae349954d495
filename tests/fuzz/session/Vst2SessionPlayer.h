#pragma once
// Plays session scripts as a VST 2.4 host: an effect made by the plug-in's entry function (linked into a fuzzer,
// or VSTPluginMain of the plug-in file), driven in VST2's order - effOpen; sample rate and block size while
// suspended; effMainsChanged on; effStartProcess; processReplacing, processDoubleReplacing or the accumulating
// process with up to the announced block size; setParameter between (and, splitting the host's block, inside)
// blocks; effProcessEvents before a block; chunks, programs, texts and the editor's rectangle on the main thread;
// effStopProcess; effMainsChanged off; effClose. A reset is a suspend and resume, a precision change is announced
// while suspended, and the host's process level says offline or realtime.
// Checks: every output sample finite, no allocation or lock in an audio-thread call, program and bank chunks
// load back to the same values and bytes, refused chunks change nothing, parameter values sane.
// Threads: one thread plays main and audio thread; the host callback also answers the plug-in's idle thread,
// touching only atomics then.

#include "tests/fuzz/session/SessionPlayer.h"
#include "tests/fuzz/session/SessionSignals.h"
#include "vst2/VstAbi.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace ondrell::fuzz {

class Vst2SessionPlayer final : public SessionPlayer {
 public:
  explicit Vst2SessionPlayer(vst::VstEntryProc entry);
  ~Vst2SessionPlayer() override;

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
  static vst::VstIntPtr HostCallback(vst::VstEffect* effect, int32_t opcode, int32_t index, vst::VstIntPtr value,
                                     void* ptr, float opt);
  vst::VstIntPtr Dispatch(int32_t opcode, int32_t index = 0, vst::VstIntPtr value = 0, void* ptr = nullptr,
                          float opt = 0.0f);

  // Runs a call as the audio thread, checked for allocations and locks.
  template <typename F>
  void OnAudioThread(const char* call, F&& f) {
    mOnAudioThread = true;
    {
      AudioThreadCall check(*this, call);
      f();
    }
    mOnAudioThread = false;
  }

  // Grows the host's buffers to hold blocks of `frames` (before any audio-thread call).
  void SizeBuffers(uint32_t frames);
  void Resume();
  void Suspend();
  void EnsureProcessing(bool wide);
  void SetParameter(uint32_t index, double normalised);
  void ProcessSegment(const ProcessRun& run, uint32_t offset, uint32_t frames);
  std::vector<uint8_t> Chunk(bool program);
  vst::VstIntPtr SetChunk(bool program, std::vector<uint8_t> bytes);
  std::vector<double> Values();
  void LoadChecked(std::vector<uint8_t> bytes, uint8_t framing);
  void ApplyLayout();
  std::string Describe();

  const vst::VstEntryProc mEntry;
  vst::VstEffect* mEffect = nullptr;

  // What the host callback answers, also on the plug-in's idle thread.
  std::atomic<bool> mOnAudioThread{false};
  std::atomic<bool> mOffline{false};
  std::atomic<float> mSampleRate{44100.0f};
  std::atomic<int32_t> mBlockSize{512};

  Activation mActivation;
  bool mResumed = false, mProcessing = false;
  bool mWide = false;
  uint32_t mChannels = 2;

  bool mHaveSaved = false;
  std::vector<uint8_t> mSavedProgram;
  std::vector<double> mSavedValues;

  std::array<std::vector<double>, 2> mIn64, mOut64;
  std::array<std::vector<float>, 2> mIn32, mOut32;
};

}  // namespace ondrell::fuzz
