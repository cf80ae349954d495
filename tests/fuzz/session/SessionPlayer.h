#pragma once
// What every format's session player shares: the steps it must play (one virtual operation per step of the
// script), the first fault it found, the frame budget of a session and the check that a call on the audio
// thread neither allocates nor locks. PlaySession runs a script through a player.
// A player keeps the format's legal order itself: a step that needs another state first gets the transitions a
// host would make (processing needs an active plug-in, a new rate needs a deactivation first), a step that makes
// no sense in the current state (stopping what does not run) is left out.
// Another format joins with a player derived from this class, a fuzzer entry like fuzz_clap_session.cpp, its
// fuzzer's name in SessionFuzzers() (the seeds are the same scripts) and its case in test_fuzz_sessions.
// Threads: one thread plays host main and audio thread in turn; the player says which one it plays.

#include "tests/engine/CountingAllocator.h"
#include "tests/fuzz/session/SessionScript.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>

namespace ondrell::fuzz {

class SessionPlayer {
 public:
  // No stable setting of the equaliser takes any signal this far above its loudest input (all bands at +20 dB on
  // one frequency and the output gain at +10 dB amplify about 3,000 times); beyond it a filter runs away.
  static constexpr double kLoudestGain = 1e6;
  // Frames one session may process in all (0.7 s of audio at 48 kHz: an unstable filter overflows within a few
  // hundred frames, a glide or a crossfade settles within a few thousand), so that every script runs in bounded
  // time; under the sanitizers and the fuzzer's instrumentation the plug-in takes microseconds per frame.
  static constexpr uint64_t kFrameBudget = uint64_t(1) << 15;
  // The longest block a player hands over (twice the plug-in's own slice); longer announced maxima are legal but
  // never used in full.
  static constexpr uint32_t kLongestBlock = 16384;

  virtual ~SessionPlayer() = default;
  SessionPlayer(const SessionPlayer&) = delete;
  SessionPlayer& operator=(const SessionPlayer&) = delete;

  // Creates and initialises the instance the script starts with.
  virtual void Open() = 0;
  virtual void Play(const Activation& step) = 0;
  virtual void Play(const Deactivation& step) = 0;
  virtual void Play(const StartProcessing& step) = 0;
  virtual void Play(const StopProcessing& step) = 0;
  virtual void Play(const ResetProcessing& step) = 0;
  virtual void Play(const ProcessRun& step) = 0;
  virtual void Play(const ParamChange& step) = 0;
  virtual void Play(const ParamText& step) = 0;
  virtual void Play(const SaveState& step) = 0;
  virtual void Play(const LoadSavedState& step) = 0;
  virtual void Play(const LoadValues& step) = 0;
  virtual void Play(const LoadBytes& step) = 0;
  virtual void Play(const EditorVisit& step) = 0;
  virtual void Play(const RenderMode& step) = 0;
  virtual void Play(const ChannelLayout& step) = 0;
  virtual void Play(const Idle& step) = 0;
  virtual void Play(const Reload& step) = 0;
  // Checks what holds after every step (every parameter value sane).
  virtual void CheckInvariants() = 0;
  // Ends the session the legal way: stop, deactivate, close the editor, destroy.
  virtual void Close() = 0;

  // The first fault, with the step it happened in; empty while there is none.
  const std::string& Fault() const { return mFault; }
  bool Failed() const { return !mFault.empty(); }
  // Frames processed so far, out of kFrameBudget.
  uint64_t FramesPlayed() const { return kFrameBudget - mFramesLeft; }
  // Names the step being played, for the fault report.
  void BeginStep(size_t number, const char* name);

 protected:
  SessionPlayer() = default;

  // Records a fault (only the first one counts).
  void Fail(const std::string& what);
  // Takes frames from the session's budget; false (and nothing taken) when they do not fit any more.
  bool TakeFrames(uint32_t frames);

  // Remembers the loudest finite input sample handed to the plug-in.
  template <typename T>
  void NoteInput(const T* samples, uint32_t frames) {
    for (uint32_t i = 0; i < frames; ++i)
      if (std::isfinite(samples[i])) mLoudestInput = std::max(mLoudestInput, std::fabs(static_cast<double>(samples[i])));
  }
  // The first output sample that is not finite, or beyond kLoudestGain times the loudest input so far (at least
  // 1); -1 when there is none.
  template <typename T>
  int64_t FirstBadOutput(const T* samples, uint32_t frames) const {
    const double limit = kLoudestGain * std::max(mLoudestInput, 1.0);
    for (uint32_t i = 0; i < frames; ++i)
      if (!std::isfinite(samples[i]) || std::fabs(static_cast<double>(samples[i])) > limit) return i;
    return -1;
  }
  // What is wrong with an output sample FirstBadOutput found.
  std::string BadOutput(double value) const;

  // Counts what the calling thread allocates and locks while it lives; at its end a count above zero is a
  // fault of the named call. The player's own work inside must neither allocate nor lock.
  class AudioThreadCall {
   public:
    AudioThreadCall(SessionPlayer& player, const char* call);
    ~AudioThreadCall();
    AudioThreadCall(const AudioThreadCall&) = delete;
    AudioThreadCall& operator=(const AudioThreadCall&) = delete;

   private:
    SessionPlayer& mPlayer;
    const char* mCall;
    quorl_test::CountingScope mScope;
  };

 private:
  std::string mFault;
  size_t mStepNumber = 0;
  const char* mStepName = "open";
  uint64_t mFramesLeft = kFrameBudget;
  double mLoudestInput = 0.0;
};

// Plays the script on the player: opens, plays each step and checks the invariants until the script ends or a
// fault is found, then closes. Returns the fault, empty when the session ran clean.
std::string PlaySession(std::span<const uint8_t> script, SessionPlayer& player);

}  // namespace ondrell::fuzz
