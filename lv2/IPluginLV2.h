#pragma once
// The LV2 adapter: one instance of an LV2 plug-in of the bundle (stereo or mono, lv2/Lv2Identity.h) over the
// plug-in core. Parameters are control input ports in their own units, read at the start of every run; the
// latency goes out through the latency port; the free-wheeling port is the offline flag; the enable port is
// read for the bypass. There is no editor here: the UI is a separate library that talks to the plug-in through
// the host's port writes only (lv2/ui/).
// Threads: the host's instantiation class (construction, activate, deactivate, destruction) and its audio class
// (connect_port, run), never at the same time; run never allocates, locks or waits. Owns the port pointers.

#include <cstdint>
#include <vector>

#include <lv2/core/lv2.h>

#include "core/Config.h"
#include "core/IPluginAPIBase.h"
#include "core/IPluginProcessor.h"
#include "lv2/Lv2Ports.h"

namespace ondrell {

// What the LV2 entry point passes to the plug-in constructor. The rate has been checked already.
struct CreationArgs {
  double sampleRate = 48000.0;
  int channels = 2;                             // audio inputs, and as many outputs
  const LV2_Feature* const* features = nullptr;  // may be null
};

class IPluginLV2 : public IPluginAPIBase, public IPluginProcessor {
 public:
  // The longest slice the processor's buffers are sized for; longer runs are processed in slices, so the
  // buffers never grow with what the host announces.
  static constexpr int kMaxBlockSize = 8192;
  // The slice length when the host announces no maximum block length.
  static constexpr int kDefaultBlockSize = 4096;

  IPluginLV2(const Config& config, const CreationArgs& args);
  ~IPluginLV2() override;

  const lv2::Lv2PortLayout& Ports() const { return mPorts; }

  // The LV2 entry points.
  void ConnectPort(uint32_t port, void* data);
  void Activate();
  void Deactivate();
  // The start of a run: takes the control ports (the first run after activate takes them over at once, later
  // ones glide to them as host changes do) and the free-wheeling flag.
  void ReadControlPorts();
  // Whether the enable port asks for the bypass (off, or a value below one half). True means bypassed.
  bool HostRequestsBypass() const { return mBypassRequested; }
  // The audio of a run, in slices of at most the block size, then the latency port.
  void ProcessRun(uint32_t frames);

  // Core override: the plug-in sends no MIDI.
  bool SendMidiMsg(const MidiMsg&) override { return false; }

 private:
  void ReadOptions(const LV2_Feature* const* features);
  // A finite value from a connected control port, or false.
  static bool ReadPort(const float* port, float& value);

  const lv2::Lv2PortLayout mPorts;
  std::vector<const float*> mParamPorts;  // sized once at construction
  std::vector<const float*> mAudioIn;
  std::vector<float*> mAudioOut;
  std::vector<float*> mSliceIn;   // the pointer arrays of one slice
  std::vector<float*> mSliceOut;
  float* mLatencyPort = nullptr;
  const float* mEnabledPort = nullptr;
  const float* mFreeWheelPort = nullptr;
  bool mTakeOverPorts = true;
  bool mBypassRequested = false;
};

}  // namespace ondrell
