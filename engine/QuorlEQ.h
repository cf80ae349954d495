#pragma once

#include "engine/EqEngine.h"
#include "engine/LatencyMatchedBypass.h"
#include "engine/QuorlEQBase.h"

namespace ondrell {
// The class is built once per adapter; the inline namespace keeps the builds' symbols apart.
inline namespace QUORL_ADAPTER_NAMESPACE {

// The Quorl EQ plug-in class: its configuration record, its ten parameters, the hooks through which the
// format adapter drives the equaliser engine, and the editor it installs (editor/QuorlEQEditor.h).
// Threads: main thread builds, resets (CLAP may reset on audio) and idles; OnParamChange and SetBypassed any thread; ProcessBlock audio; owns engine and bypass.
class QuorlEQ final : public QuorlEQBase
{
public:
  // Hosts identify the plug-in by these two codes; they never change.
  static constexpr const char kUniqueId[5] = "QrlE";
  static constexpr const char kMakerId[5] = "Ondr";

  enum Param
  {
    kHighPassFreq = 0,
    kLowShelfFreq,
    kLowShelfLevel,
    kMid1Freq,
    kMid1Level,
    kMid2Freq,
    kMid2Level,
    kHighShelfLevel,
    kGain,
    kOversampling,
    kNumParams,
  };

  static Config MakeConfig();

  explicit QuorlEQ(const CreationArgs& args);
  ~QuorlEQ() override;

  using IEditorDelegate::OnParamChange;
  void OnParamChange(int paramIdx) override;
  void ProcessBlock(sample** inputs, sample** outputs, int nFrames) override;
  void OnReset() override;
  void OnIdle() override;
  // Sends every parameter to the new editor, then applies the stored display scale.
  void OnEditorOpened() override;
  // Stores the editor's display scale for the next editor to open at.
  void OnEditorClosed() override;

  // Bypass that keeps the latency (engine/LatencyMatchedBypass.h): from the start of the next block (so at the
  // frame of a sample-accurate change) the output crossfades over 256 samples to the input delayed by the
  // latency the processing has, and back when released. Not a parameter and not part of the state; the
  // adapter of a format with a bypass parameter calls it.
  void SetBypassed(bool bypassed) { mBypass.SetBypassed(bypassed); }
  void OnHostBypass(bool bypassed) override { SetBypassed(bypassed); }
  bool IsBypassed() const { return mBypass.BypassRequested(); }

  const EqEngine& Engine() const { return mEngine; }
  const LatencyMatchedBypass& Bypass() const { return mBypass; }

  // The longest latency the bypass's dry path can match; the oversampler's latencies are far below it.
  static constexpr int kMaxBypassLatency = 64;

private:
  void DefineParams();
  // The latency of the engine's current path (the one reported, or about to be at the next idle tick).
  int ProcessingLatency() const;

  EqEngine mEngine;
  LatencyMatchedBypass mBypass;
};

} // namespace QUORL_ADAPTER_NAMESPACE
} // namespace ondrell
