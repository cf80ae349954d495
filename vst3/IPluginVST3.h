#pragma once
// The VST 3 adapter: one object that is the plug-in's component, audio processor and edit controller, mapping the
// host's VST 3 calls onto the plug-in core.
//
// Parameters are the plug-in's own, with their index as parameter ID, plus a bypass parameter the adapter keeps
// (ID kBypassParamId, kIsBypass) that is not part of the state. Host values are normalised; a stepped parameter's
// normalised value v means entry min(stepCount, floor(v * (stepCount + 1))), as the interface defines it.
// While the host processes, the processor's values come from the queues of each block (setParamNormalized then
// only shows the value in the editor: hosts also echo their own automation there, later than the audio thread
// has it); while it does not, setParamNormalized stores the value.
//
// Idle ticks (queued values for the editor, latency reports): on Windows the core's idle timer is a thread timer
// of the host's main thread. On Linux they come through a host run loop when there is one: the host context's
// (from initialize), or the editor frame's while a view is open. Without either, the adapter's idle thread ticks
// while no view is open, as the VST2 adapter's does, skipping a tick rather than waiting when the host is inside
// a call that the tick must not overlap (the main-thread gate), and telling the host of a latency change after
// the tick from that thread.
// Threads: host main thread for lifecycle, buses, set-up, state, parameters and the editor; audio thread for
// process (and setProcessing, which only records the flag); getLatencySamples and the value conversions on any
// thread. Owns its references on the host context and the component handler, the bus arrangements, the channel
// pointer arrays and the idle drivers.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/Config.h"
#include "core/IParam.h"
#include "core/IPluginAPIBase.h"
#include "core/IPluginProcessor.h"
#include "core/ParamQueueMerger.h"
#include "core/Timer.h"
#include "vst3/Vst3Abi.h"
#include "vst3/Vst3ComponentBase.h"
#include "vst3/Vst3RunLoopClient.h"

namespace ondrell {

class IdleThreadTimer;
class Vst3PlugView;

// What the factory passes to the plug-in constructor: a VST 3 object learns its host only at initialize.
struct CreationArgs {};

class IPluginVST3 : public IPluginAPIBase, public IPluginProcessor, public Vst3ComponentBase {
 public:
  // The bypass parameter's ID ("Byps"); hosts store it in their projects, so it never changes.
  static constexpr vst3::ParamID kBypassParamId = 0x42797073;
  // The longest slice the processor's buffers are sized for; longer host blocks are processed in slices.
  static constexpr int kMaxBlockSize = 8192;

  IPluginVST3(const Config& config, const CreationArgs& args);
  ~IPluginVST3() override;

  // Core overrides.
  bool SendMidiMsg(const MidiMsg& msg) override;
  void SetLatency(int samples) override;
  void BeginParamEdit(int paramIdx) override;
  void InformHostOfParamValue(int paramIdx, double normalised) override;
  void EndParamEdit(int paramIdx) override;
  bool RequestEditorResize(int width, int height) override;
  void OnIdleTickEnd() override;

  // IComponent (its state methods are SetComponentState/GetComponentState below).
  vst3::tresult getControllerClassId(vst3::TUID classId) override;
  vst3::tresult setIoMode(vst3::IoMode mode) override;
  int32_t getBusCount(vst3::MediaType type, vst3::BusDirection dir) override;
  vst3::tresult getBusInfo(vst3::MediaType type, vst3::BusDirection dir, int32_t index, vst3::BusInfo* bus) override;
  vst3::tresult getRoutingInfo(vst3::RoutingInfo* inInfo, vst3::RoutingInfo* outInfo) override;
  vst3::tresult activateBus(vst3::MediaType type, vst3::BusDirection dir, int32_t index, vst3::TBool state) override;
  vst3::tresult setActive(vst3::TBool state) override;

  // IAudioProcessor.
  vst3::tresult setBusArrangements(vst3::SpeakerArrangement* inputs, int32_t numIns,
                                   vst3::SpeakerArrangement* outputs, int32_t numOuts) override;
  vst3::tresult getBusArrangement(vst3::BusDirection dir, int32_t index, vst3::SpeakerArrangement* arr) override;
  vst3::tresult canProcessSampleSize(int32_t symbolicSampleSize) override;
  uint32_t getLatencySamples() override;
  vst3::tresult setupProcessing(vst3::ProcessSetup* setup) override;
  vst3::tresult setProcessing(vst3::TBool state) override;
  vst3::tresult process(vst3::ProcessData* data) override;
  uint32_t getTailSamples() override;

  // IProcessContextRequirements: nothing of the host's context is needed.
  uint32_t getProcessContextRequirements() override { return 0; }

  // IEditController (its state methods are SetControllerState/GetControllerState below).
  vst3::tresult setComponentState(vst3::IBStream* state) override;
  int32_t getParameterCount() override;
  vst3::tresult getParameterInfo(int32_t paramIndex, vst3::ParameterInfo* info) override;
  vst3::tresult getParamStringByValue(vst3::ParamID id, vst3::ParamValue valueNormalized,
                                      vst3::String128 string) override;
  vst3::tresult getParamValueByString(vst3::ParamID id, vst3::char16* string,
                                      vst3::ParamValue* valueNormalized) override;
  vst3::ParamValue normalizedParamToPlain(vst3::ParamID id, vst3::ParamValue valueNormalized) override;
  vst3::ParamValue plainParamToNormalized(vst3::ParamID id, vst3::ParamValue plainValue) override;
  vst3::ParamValue getParamNormalized(vst3::ParamID id) override;
  vst3::tresult setParamNormalized(vst3::ParamID id, vst3::ParamValue value) override;
  vst3::tresult setComponentHandler(vst3::IComponentHandler* handler) override;
  vst3::IPlugView* createView(vst3::FIDString name) override;

  // IEditControllerHostEditing: a host edits a parameter it cannot automate (Oversampling) with its own controls.
  vst3::tresult beginEditFromHost(vst3::ParamID id) override;
  vst3::tresult endEditFromHost(vst3::ParamID id) override;

  // The editor view's side (Vst3PlugView, host main thread).
  // Opens the editor in the host's window for the view; false when the editor is open in another view or cannot
  // open. On Linux the view has taken the frame's run loop first (runLoop), which then drives the idle ticks too.
  bool AttachView(Vst3PlugView& view, void* parent, bool runLoop);
  // Closes the editor of the view (nothing for another view).
  void DetachView(Vst3PlugView& view);
  // The editor's size in pixels: the open editor's, or the size it will open at.
  void ViewSize(int& width, int& height) const;
  // A host resized the view to width x height pixels (inside resizeView or on its own).
  void ResizeViewFromHost(int width, int height);
  // The host's content scale.
  void SetViewScale(float scale);

 protected:
  vst3::tresult OnInitialize(vst3::FUnknown* context) override;
  void OnTerminate() override;
  vst3::tresult SetComponentState(vst3::IBStream* state) override;
  vst3::tresult GetComponentState(vst3::IBStream* state) override;
  vst3::tresult SetControllerState(vst3::IBStream* state) override;
  vst3::tresult GetControllerState(vst3::IBStream* state) override;

 private:
  // The plug-in parameter of an ID, or null (the bypass parameter is not one of them).
  IParam* ParamOf(vst3::ParamID id);
  const IParam* ParamOf(vst3::ParamID id) const;
  // The plug-in parameter or the bypass parameter of an ID, or null.
  const IParam* AnyParamOf(vst3::ParamID id) const;
  // Entries - 1 of a stepped parameter, 0 for a continuous one.
  static int32_t StepCount(const IParam& param);
  // The parameter's value for a normalised host value (clamped to 0..1), by the interface's rule for steps.
  static double PlainFromNormalised(const IParam& param, double normalised);

  // Hands the block's queues of parameter changes to the merger, which streams their points by offset; queues of
  // IDs the plug-in does not have are left out.
  void MergeParameterChanges(vst3::IParameterChanges* changes);
  // Applies every change of the merged queues at once (a call without audio to process).
  void ApplyAllParameterChanges();
  void ApplyHostValue(vst3::ParamID id, double normalised, int sampleOffset);
  void TakeProcessContext(const vst3::ProcessContext& context);
  // How many channels of the first bus of a list the block can use (0 when the bus or a channel is missing),
  // with their pointers advanced by offset in the pointer array of the sample size.
  int GatherChannels(const vst3::AudioBusBuffers* buses, int32_t count, vst3::BusDirection dir, bool wide,
                     int32_t offset);
  vst3::tresult ReadState(vst3::IBStream* stream, ByteChunk& chunk) const;
  // Calls the host's component handler when there is one (a reference is held for the call).
  template <typename Call>
  void WithHandler(Call&& call);
  // Tells the host of a latency change it has not read yet.
  void DeliverLatencyChange();

  // Idle drivers (see the class comment).
  void StartIdleDriver();
  void StopIdleDriver();
  void StartIdleThread();
  void StopIdleThread();
  void IdleThreadTick(Timer& timer);

  // Buses and set-up, host main thread.
  vst3::SpeakerArrangement mArrangement[2]{vst3::kSpeakerArrStereo, vst3::kSpeakerArrStereo};
  bool mBusActive[2]{true, true};
  vst3::ProcessSetup mSetup{vst3::kRealtime, vst3::kSample32, 1024, 44100.0};
  bool mActive = false;
  bool mInActivation = false;
  std::atomic<bool> mProcessing{false};

  // The bypass parameter; its atomic value is the bypass state.
  IParam mBypass;

  // The block's channel pointers, sized once at construction.
  std::vector<float*> mChannels32[2];
  std::vector<double*> mChannels64[2];
  // The block's parameter changes, merged from the host's queues in place (audio thread).
  ParamQueueMerger mChanges;

  // Host references. The handler is read by the idle thread too, so it is swapped under its lock.
  vst3::FUnknown* mHostContext = nullptr;
  std::mutex mHandlerLock;
  vst3::IComponentHandler* mHandler = nullptr;

  // Latency hand-over: the last latency getLatencySamples answered, and a change the host has not been told of.
  std::atomic<int> mLatencyTold{0};
  std::atomic<bool> mLatencyChangePending{false};

  // The editor: the view it is open in (null while closed), and the pixel scale its remembered size was taken at.
  Vst3PlugView* mOpenView = nullptr;
  float mClosedSizeScale = 1.f;

  // Idle drivers. The gate serialises the idle thread's ticks with the main-thread calls they must not overlap.
  std::recursive_mutex mMainThreadGate;
  Vst3RunLoopClient mContextLoop{*Unknown()};
  bool mViewLoopDrives = false;
  std::unique_ptr<IdleThreadTimer> mIdleThread;
};

}  // namespace ondrell
