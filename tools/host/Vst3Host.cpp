/*
 * Loads a VST 3 module, either a bundle folder or its binary, calls its entry function and keeps
 * its factory. It presents the module as a PluginLibrary: Plugins lists the audio-effect classes
 * and Create builds a Vst3HostedPlugin. Each instance gets a component, its audio processor and an
 * edit controller (the component itself or a separate class), syncs the controller to the
 * component's state, and sets a mono or stereo layout for the track. Parameter values wait in a
 * locked list that Process drains without blocking into preallocated queues. The host object runs
 * plug-in timers and descriptor handlers from PumpMainThread and counts what the plug-in asks for.
 */
#include "tools/host/Vst3Host.h"

#include "tools/host/DynamicLibrary.h"
#include "tools/host/MainLoopWaiter.h"
#include "vst3/Vst3Abi.h"
#include "vst3/Vst3QueryInterface.h"
#include "vst3/Vst3Text.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

namespace ondrell::host {
namespace {

using namespace ondrell::vst3;
using Clock = std::chrono::steady_clock;

// Points per parameter queue in one block: values queued between two blocks beyond these wait for the next one.
constexpr size_t kQueuePoints = 64;

// The binary of a bundle folder (Contents/<architecture>/<name>.so or .vst3); any other path is the binary.
std::string BinaryOf(const std::string& path) {
  // A file path comes back unchanged. For a folder Gain.vst3 the result is
  // Gain.vst3/Contents/x86_64-linux/Gain.so on Linux, where stem drops the extension. On Windows
  // it is Gain.vst3/Contents/x86_64-win/Gain.vst3, where filename keeps it.
  const std::filesystem::path p(path);
  if (!std::filesystem::is_directory(p)) return path;
#if defined(_WIN32)
  return (p / "Contents" / "x86_64-win" / p.filename()).string();
#else
  return (p / "Contents" / "x86_64-linux" / p.stem()).string() + ".so";
#endif
}

// A loaded module, shared by every instance made from it: its entry called, its factory held.
class Vst3Module {
 public:
  // The factory is released while the module is still entered. The exit function runs only when
  // Open got past the entry call, so a module whose entry failed or was never called is not
  // exited.
  ~Vst3Module() {
    if (mFactory) mFactory->release();
    if (!mEntered) return;
#if defined(_WIN32)
    if (auto exitDll = reinterpret_cast<bool (*)()>(mLibrary.Symbol("ExitDll"))) exitDll();
#else
    if (auto exit = reinterpret_cast<bool (*)()>(mLibrary.Symbol("ModuleExit"))) exit();
#endif
  }

  // Each failure writes a message to error and returns false, and the destructor undoes what was
  // done. mEntered is set right after the entry succeeds, so a module that then gives no factory
  // still has its exit function run.
  bool Open(const std::string& path, std::string& error) {
    const std::string binary = BinaryOf(path);
    std::string why;
    if (!mLibrary.Open(binary, why)) {
      error = "cannot load " + binary + ": " + why;
      return false;
    }
#if defined(_WIN32)
    // InitDll is optional here: a module without it counts as entered, and only one that returns
    // false fails.
    if (auto init = reinterpret_cast<bool (*)()>(mLibrary.Symbol("InitDll")); init && !init()) {
      error = binary + ": InitDll failed";
      return false;
    }
#else
    // Outside Windows both functions must be exported, and the entry receives the library handle.
    auto entry = reinterpret_cast<bool (*)(void*)>(mLibrary.Symbol("ModuleEntry"));
    if (!entry || !mLibrary.Symbol("ModuleExit")) {
      error = binary + " does not export ModuleEntry and ModuleExit";
      return false;
    }
    if (!entry(mLibrary.Handle())) {
      error = binary + ": ModuleEntry failed";
      return false;
    }
#endif
    mEntered = true;
    auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(mLibrary.Symbol("GetPluginFactory"));
    mFactory = getFactory ? getFactory() : nullptr;
    if (!mFactory) {
      error = binary + " gives no plug-in factory";
      return false;
    }
    return true;
  }

  IPluginFactory* Factory() const { return mFactory; }

  // The factory's class info 2, when it has that interface.
  bool ClassInfo2(int32_t index, PClassInfo2& info) const {
    // The factory2 interface is queried on each call and released right after, so no reference is
    // kept. The result is false when the factory lacks the interface or has no class info 2 at
    // this index.
    void* f2 = nullptr;
    if (mFactory->queryInterface(IPluginFactory2::iid.Bytes().data(), &f2) != kResultOk || !f2) return false;
    auto* factory2 = static_cast<IPluginFactory2*>(f2);
    const bool ok = factory2->getClassInfo2(index, &info) == kResultOk;
    factory2->release();
    return ok;
  }

 private:
  DynamicLibrary mLibrary;
  bool mEntered = false;
  IPluginFactory* mFactory = nullptr;
};

// A stream over bytes in memory.
class MemoryStream final : public IBStream {
 public:
  // The stream works on the caller's vector and does not own it. addRef and release do nothing, so
  // the vector must outlive every use the plug-in makes of the stream.
  explicit MemoryStream(std::vector<uint8_t>& bytes) : mBytes(bytes) {}
  tresult queryInterface(const TUID iid, void** obj) override { return QueryOwnInterface<IBStream>(this, iid, obj); }
  uint32_t addRef() override { return 1; }
  uint32_t release() override { return 1; }
  tresult read(void* buffer, int32_t numBytes, int32_t* numBytesRead) override {
    if (numBytes < 0 || (!buffer && numBytes > 0)) return kInvalidArgument;
    // A position at or past the end reads 0 bytes and still returns ok. Example: 10 bytes with
    // mPos 12 give min(n, 10 - 10) = 0.
    const size_t n = std::min(static_cast<size_t>(numBytes), mBytes.size() - std::min(mPos, mBytes.size()));
    if (n > 0) std::memcpy(buffer, mBytes.data() + mPos, n);
    mPos += n;
    if (numBytesRead) *numBytesRead = static_cast<int32_t>(n);
    return kResultOk;
  }
  tresult write(void* buffer, int32_t numBytes, int32_t* numBytesWritten) override {
    if (numBytes < 0 || (!buffer && numBytes > 0)) return kInvalidArgument;
    const size_t n = static_cast<size_t>(numBytes);
    // Writing past the end grows the vector, and any gap left by a seek is filled with zeros.
    // Writing inside the vector overwrites in place.
    if (mPos + n > mBytes.size()) mBytes.resize(mPos + n);
    if (n > 0) std::memcpy(mBytes.data() + mPos, buffer, n);
    mPos += n;
    if (numBytesWritten) *numBytesWritten = numBytes;
    return kResultOk;
  }
  tresult seek(int64_t pos, int32_t mode, int64_t* result) override {
    // Positions count from the current position, from the end, or otherwise from the start.
    // Seeking past the end is allowed; only a negative result is refused.
    const int64_t base = mode == kIBSeekCur ? static_cast<int64_t>(mPos)
                         : mode == kIBSeekEnd ? static_cast<int64_t>(mBytes.size())
                                              : 0;
    if (base + pos < 0) return kInvalidArgument;
    mPos = static_cast<size_t>(base + pos);
    if (result) *result = static_cast<int64_t>(mPos);
    return kResultOk;
  }
  tresult tell(int64_t* pos) override {
    if (!pos) return kInvalidArgument;
    *pos = static_cast<int64_t>(mPos);
    return kResultOk;
  }

 private:
  std::vector<uint8_t>& mBytes;
  size_t mPos = 0;
};

// One parameter's points of a block, with room fixed in advance.
class ParamQueue final : public IParamValueQueue {
 public:
  ParamQueue() { mPoints.reserve(kQueuePoints); }
  tresult queryInterface(const TUID iid, void** obj) override { return QueryOwnInterface<IParamValueQueue>(this, iid, obj); }
  uint32_t addRef() override { return 1; }
  uint32_t release() override { return 1; }
  ParamID getParameterId() override { return mId; }
  int32_t getPointCount() override { return static_cast<int32_t>(mPoints.size()); }
  tresult getPoint(int32_t index, int32_t* offset, ParamValue* value) override {
    if (index < 0 || index >= getPointCount() || !offset || !value) return kInvalidArgument;
    *offset = mPoints[static_cast<size_t>(index)].first;
    *value = mPoints[static_cast<size_t>(index)].second;
    return kResultOk;
  }
  tresult addPoint(int32_t offset, ParamValue value, int32_t* index) override {
    // The room reserved in the constructor is the queue's whole capacity. Once it is full, points
    // are refused instead of reallocating, so no allocation happens on the audio thread.
    if (mPoints.size() == mPoints.capacity()) return kResultFalse;
    mPoints.emplace_back(offset, value);
    if (index) *index = getPointCount() - 1;
    return kResultOk;
  }
  // Reuses the queue for another parameter. clear keeps the reserved capacity, so the room
  // survives.
  void Reset(ParamID id) {
    mId = id;
    mPoints.clear();
  }

 private:
  ParamID mId = 0;
  std::vector<std::pair<int32_t, double>> mPoints;
};

// The changes of one block, in queues made in advance (one per parameter of the plug-in).
class ParameterChanges final : public IParameterChanges {
 public:
  // All queues are built up front, and mUsed counts those in use this block. Clear only resets
  // that count; old points go away when Reset hands a queue out again.
  explicit ParameterChanges(size_t queues) : mQueues(queues) {}
  tresult queryInterface(const TUID iid, void** obj) override { return QueryOwnInterface<IParameterChanges>(this, iid, obj); }
  uint32_t addRef() override { return 1; }
  uint32_t release() override { return 1; }
  int32_t getParameterCount() override { return static_cast<int32_t>(mUsed); }
  IParamValueQueue* getParameterData(int32_t index) override {
    return index >= 0 && static_cast<size_t>(index) < mUsed ? &mQueues[static_cast<size_t>(index)] : nullptr;
  }
  // An id already in use gets its existing queue back, so several values for one parameter become
  // points of one queue. A new id takes the next free queue, or gets null once all are taken. The
  // search is linear in the used count.
  IParamValueQueue* addParameterData(const ParamID* id, int32_t* index) override {
    if (!id) return nullptr;
    for (size_t i = 0; i < mUsed; ++i)
      if (mQueues[i].getParameterId() == *id) {
        if (index) *index = static_cast<int32_t>(i);
        return &mQueues[i];
      }
    if (mUsed == mQueues.size()) return nullptr;
    mQueues[mUsed].Reset(*id);
    if (index) *index = static_cast<int32_t>(mUsed);
    return &mQueues[mUsed++];
  }
  void Clear() { mUsed = 0; }

 private:
  std::vector<ParamQueue> mQueues;
  size_t mUsed = 0;
};

// Serves as both event lists of every block: input has no events, and output refuses any.
class NoEvents final : public IEventList {
 public:
  tresult queryInterface(const TUID iid, void** obj) override { return QueryOwnInterface<IEventList>(this, iid, obj); }
  uint32_t addRef() override { return 1; }
  uint32_t release() override { return 1; }
  int32_t getEventCount() override { return 0; }
  tresult getEvent(int32_t, Event*) override { return kResultFalse; }
  tresult addEvent(Event*) override { return kResultFalse; }
};

// A plug-in instance and the host it sees. Main thread: everything except StartProcessing, Process and
// StopProcessing (the audio thread); the plug-in may tell the host things from other threads, so what those calls
// touch is atomic or locked.
class Vst3HostedPlugin final : public HostedPlugin {
 public:
  // mApp and mHandler hold a reference back to this object and are members, so they never outlive
  // it.
  Vst3HostedPlugin(std::shared_ptr<Vst3Module> module, uint32_t trackChannels)
      : mModule(std::move(module)), mTrackChannels(trackChannels), mApp(*this), mHandler(*this) {}

  // Teardown reverses Create. It deactivates, then detaches the handler so the controller stops
  // calling back. A separately made controller is terminated; a component acting as its own
  // controller is terminated once, as the component. The processor interface is released before
  // the component is terminated and released.
  ~Vst3HostedPlugin() override {
    if (mActive) Deactivate();
    if (mController) {
      mController->setComponentHandler(nullptr);
      if (mSeparateController) mController->terminate();
      mController->release();
    }
    if (mProcessor) mProcessor->release();
    if (mComponent) {
      mComponent->terminate();
      mComponent->release();
    }
  }

  // Returns false with error set at the first failing step. Interfaces obtained before that point
  // are released by the destructor.
  bool Create(const std::string& id, std::string& error) {
    IPluginFactory* factory = mModule->Factory();
    Uid wanted;
    if (!Uid::FromText(id.c_str(), wanted)) {
      error = "not a VST 3 class ID: " + id;
      return false;
    }
    PClassInfo info{};
    bool found = false;
    // A class must match the ID and be in the audio-effect category. The loop stops at the first
    // match, leaving that class's fields in info.
    for (int32_t i = 0; i < factory->countClasses() && !found; ++i)
      found = factory->getClassInfo(i, &info) == kResultOk && wanted.Is(info.cid) &&
              std::strcmp(info.category, kVstAudioEffectClass) == 0;
    if (!found) {
      error = "the module has no audio effect class " + id;
      return false;
    }
    // The name array need not be terminated, so its length is capped by the array size.
    mName.assign(info.name, strnlen(info.name, sizeof info.name));
    mId = id;
    void* obj = nullptr;
    if (factory->createInstance(info.cid, IComponent::iid.Bytes().data(), &obj) != kResultOk || !obj) {
      error = "the factory made no component";
      return false;
    }
    mComponent = static_cast<IComponent*>(obj);
    if (mComponent->initialize(mApp.Unknown()) != kResultOk) {
      mComponent->release();
      mComponent = nullptr;
      error = "the component refused to initialize";
      return false;
    }
    obj = nullptr;
    if (mComponent->queryInterface(IAudioProcessor::iid.Bytes().data(), &obj) != kResultOk || !obj) {
      error = "the component is no audio processor";
      return false;
    }
    mProcessor = static_cast<IAudioProcessor*>(obj);
    // A single component is its own controller; otherwise the controller class it names.
    obj = nullptr;
    if (mComponent->queryInterface(IEditController::iid.Bytes().data(), &obj) == kResultOk && obj) {
      mController = static_cast<IEditController*>(obj);
    } else {
      TUID controllerId{};
      // A separate controller is initialized with the same host object. If that fails it is
      // released, and Create fails just below.
      if (mComponent->getControllerClassId(controllerId) == kResultTrue &&
          factory->createInstance(controllerId, IEditController::iid.Bytes().data(), &obj) == kResultOk && obj) {
        mController = static_cast<IEditController*>(obj);
        mSeparateController = true;
        if (mController->initialize(mApp.Unknown()) != kResultOk) {
          mController->release();
          mController = nullptr;
        }
      }
    }
    if (!mController) {
      error = "the plug-in has no edit controller";
      return false;
    }
    mController->setComponentHandler(&mHandler);
    // The controller starts from the component's state.
    std::vector<uint8_t> state;
    // The state is written into one vector, then read back by a second stream. Each stream keeps
    // its own position, so the reader starts at byte 0.
    MemoryStream out(state);
    if (mComponent->getState(&out) == kResultOk) {
      MemoryStream in(state);
      mController->setComponentState(&in);
    }
    // Only one- and two-channel tracks get a layout. The plug-in's answer is not checked; Ports
    // reads back whatever bus layout results.
    if (mTrackChannels == 1 || mTrackChannels == 2) {
      SpeakerArrangement in = mTrackChannels == 1 ? kSpeakerArrMono : kSpeakerArrStereo, out2 = in;
      mProcessor->setBusArrangements(&in, 1, &out2, 1);
    }
    // One queue per parameter the controller reports, so every parameter can change in the same
    // block. A negative count gives no queues.
    mBlockChanges = std::make_unique<ParameterChanges>(static_cast<size_t>(std::max(mController->getParameterCount(), 0)));
    return true;
  }

  std::string Name() const override { return mName; }
  std::string Id() const override { return mId; }

  // Values here are normalized: the default is the normalized default, and min and max keep their
  // 0 and 1. A parameter the controller fails to describe is skipped.
  std::vector<ParamInfo> Params() override {
    std::vector<ParamInfo> list;
    const int32_t n = mController->getParameterCount();
    for (int32_t i = 0; i < n; ++i) {
      ParameterInfo info{};
      if (mController->getParameterInfo(i, &info) != kResultOk) continue;
      ParamInfo p;
      p.id = info.id;
      p.name = Utf8FromUtf16(info.title, 128);
      p.defaultValue = info.defaultNormalizedValue;
      p.stepped = info.stepCount > 0;
      p.automatable = (info.flags & kCanAutomate) != 0;
      p.hidden = (info.flags & kIsHidden) != 0;
      p.readOnly = (info.flags & kIsReadOnly) != 0;
      // stepCount steps give stepCount + 1 evenly spaced entries; stepCount 4 gives 0, 0.25, 0.5,
      // 0.75, 1.
      if (p.stepped && info.stepCount <= kMaxListedEntries)
        for (int32_t k = 0; k <= info.stepCount; ++k) p.entryValues.push_back(static_cast<double>(k) / info.stepCount);
      list.push_back(std::move(p));
    }
    return list;
  }

  // The controller has no failure code for this call, so it always reports success.
  bool GetValue(uint32_t id, double& value) override {
    value = mController->getParamNormalized(id);
    return true;
  }

  bool ValueToText(uint32_t id, double value, std::string& text) override {
    String128 out{};
    if (mController->getParamStringByValue(id, value, out) != kResultOk) return false;
    text = Utf8FromUtf16(out, 128);
    return true;
  }

  bool TextToValue(uint32_t id, const std::string& text, double& value) override {
    // Sized one unit past the UTF-8 byte length. Each UTF-8 byte yields at most one UTF-16 unit,
    // so the text plus a terminator fits.
    std::vector<char16> wide(text.size() + 1);
    CopyUtf16(wide.data(), wide.size(), text);
    return mController->getParamValueByString(id, wide.data(), &value) == kResultOk;
  }

  // Callable from any thread, including the component handler. Only Process empties the list.
  void QueueParamValue(uint32_t id, double value) override {
    std::lock_guard<std::mutex> lock(mPendingLock);
    mPending.emplace_back(id, value);
  }

  // The controller learns the values now; the processor with the first block, as the interface has it.
  void FlushParams() override {
    // Values are copied under the lock and sent after releasing it. mPending is kept, so the
    // processor still receives them in the next block.
    std::vector<std::pair<ParamID, double>> values;
    {
      std::lock_guard<std::mutex> lock(mPendingLock);
      values = mPending;
    }
    for (const auto& [id, value] : values) mController->setParamNormalized(id, value);
  }

  // Only the first audio bus in each direction counts. A missing bus or a failed query leaves 0
  // channels, and a negative count becomes 0.
  PortLayout Ports() override {
    PortLayout layout;
    BusInfo bus{};
    if (mComponent->getBusCount(kAudio, kInput) > 0 && mComponent->getBusInfo(kAudio, kInput, 0, &bus) == kResultOk)
      layout.inputChannels = static_cast<uint32_t>(std::max(bus.channelCount, 0));
    if (mComponent->getBusCount(kAudio, kOutput) > 0 && mComponent->getBusInfo(kAudio, kOutput, 0, &bus) == kResultOk)
      layout.outputChannels = static_cast<uint32_t>(std::max(bus.channelCount, 0));
    layout.supports64 = mProcessor->canProcessSampleSize(kSample64) == kResultTrue;
    return layout;
  }

  bool SetOffline(bool offline) override {
    mOffline = offline;
    return true;
  }

  void SetSamplePrecision(bool use64) override { mWide = use64; }

  // Reads the modes from SetOffline and SetSamplePrecision, so those must be called first; while
  // already active, nothing changes. The pointer arrays are sized here so Process never allocates.
  // The context is reset, so the sample position restarts at 0 on each activation.
  bool Activate(double sampleRate, uint32_t maxFrames) override {
    if (mActive) return true;
    ProcessSetup setup{mOffline ? kOffline : kRealtime, mWide ? kSample64 : kSample32,
                       static_cast<int32_t>(maxFrames), sampleRate};
    if (mProcessor->setupProcessing(&setup) != kResultOk) return false;
    mComponent->activateBus(kAudio, kInput, 0, 1);
    mComponent->activateBus(kAudio, kOutput, 0, 1);
    const PortLayout ports = Ports();
    mInputs32.assign(ports.inputChannels, nullptr);
    mOutputs32.assign(ports.outputChannels, nullptr);
    mInputs64.assign(ports.inputChannels, nullptr);
    mOutputs64.assign(ports.outputChannels, nullptr);
    mMaxFrames = maxFrames;
    mActive = mComponent->setActive(1) == kResultOk;
    mContext = ProcessContext{};
    mContext.sampleRate = sampleRate;
    return mActive;
  }

  void Deactivate() override {
    if (!mActive) return;
    mComponent->setActive(0);
    mActive = false;
  }

  bool IsActive() const override { return mActive; }
  uint32_t Latency() override { return mProcessor->getLatencySamples(); }
  uint32_t Tail() override { return mProcessor->getTailSamples(); }

  // A plug-in that does not implement setProcessing still counts as processing.
  bool StartProcessing() override {
    const tresult result = mProcessor->setProcessing(1);
    mProcessing = result == kResultOk || result == kNotImplemented;
    return mProcessing;
  }

  void StopProcessing() override {
    if (mProcessing) mProcessor->setProcessing(0);
    mProcessing = false;
  }

  // Returns -1 when inactive, not processing, or given more frames than Activate allowed.
  // Otherwise it returns 1 for an ok result from the plug-in and 0 for any other.
  int Process(const AudioBlock& block) override {
    if (!mActive || !mProcessing || block.frames > mMaxFrames) return -1;
    const bool wide = block.in64 || block.out64;
    AudioBusBuffers in{}, out{};
    // Channel counts come from the sizes set at Activate, not from the block, so the block must
    // provide at least that many channel pointers. The 32- and 64-bit arrays share their sizes.
    in.numChannels = static_cast<int32_t>(mInputs32.size());
    out.numChannels = static_cast<int32_t>(mOutputs32.size());
    if (wide) {
      // A missing input array gives null channel buffers. The const is cast away because the bus
      // struct holds only mutable pointers.
      for (size_t c = 0; c < mInputs64.size(); ++c) mInputs64[c] = block.in64 ? const_cast<double*>(block.in64[c]) : nullptr;
      for (size_t c = 0; c < mOutputs64.size(); ++c) mOutputs64[c] = block.out64[c];
      in.channelBuffers64 = mInputs64.data();
      out.channelBuffers64 = mOutputs64.data();
    } else {
      for (size_t c = 0; c < mInputs32.size(); ++c) mInputs32[c] = block.in32 ? const_cast<float*>(block.in32[c]) : nullptr;
      for (size_t c = 0; c < mOutputs32.size(); ++c) mOutputs32[c] = block.out32[c];
      in.channelBuffers32 = mInputs32.data();
      out.channelBuffers32 = mOutputs32.data();
    }

    // Values queued from the main thread are taken without waiting: if the lock is busy they go next block.
    mBlockChanges->Clear();
    if (mPendingLock.try_lock()) {
      for (const auto& [id, value] : mPending) {
        int32_t index = 0;
        // Each value becomes a point at offset 0 of its parameter's queue, so repeats of one id in
        // a block arrive in the order they were queued.
        if (IParamValueQueue* queue = mBlockChanges->addParameterData(&id, &index)) queue->addPoint(0, value, &index);
      }
      mPending.clear();
      mPendingLock.unlock();
    }
    ProcessData data{};
    data.processMode = mOffline ? kOffline : kRealtime;
    data.symbolicSampleSize = wide ? kSample64 : kSample32;
    data.numSamples = static_cast<int32_t>(block.frames);
    // A side with no channels is left out of the call entirely rather than passed as an empty bus.
    data.numInputs = mInputs32.empty() ? 0 : 1;
    data.numOutputs = mOutputs32.empty() ? 0 : 1;
    data.inputs = mInputs32.empty() ? nullptr : &in;
    data.outputs = mOutputs32.empty() ? nullptr : &out;
    data.inputParameterChanges = mBlockChanges.get();
    // Output changes go into a fixed list of 64 queues, which is cleared after each block without
    // being read.
    data.outputParameterChanges = &mOutChanges;
    data.inputEvents = &mNoEvents;
    data.outputEvents = &mNoEvents;
    data.processContext = &mContext;
    const tresult result = mProcessor->process(&data);
    // The timeline advances by the block's frames whatever the result: after blocks of 512 and 256
    // frames, the next block starts at sample 768.
    mContext.projectTimeSamples += block.frames;
    mOutChanges.Clear();
    return result == kResultOk ? 1 : 0;
  }

  bool SaveState(std::vector<uint8_t>& bytes) override {
    // Cleared first, because the stream writes from position 0 over any old content.
    bytes.clear();
    MemoryStream stream(bytes);
    return mComponent->getState(&stream) == kResultOk;
  }

  bool LoadState(const std::vector<uint8_t>& bytes) override {
    // The copy exists because MemoryStream needs a mutable vector. It is read twice from the
    // start, by the component and then the controller, so both see the same state. A controller
    // failure does not fail the load.
    std::vector<uint8_t> copy = bytes;
    MemoryStream stream(copy);
    if (mComponent->setState(&stream) != kResultOk) return false;
    MemoryStream again(copy);
    mController->setComponentState(&again);
    return true;
  }

  void PumpMainThread(int timeoutMs) override {
    // A negative timeout counts as 0, and due timers still fire once in that case. Otherwise the
    // loop sleeps until the earlier of the deadline and the next timer, handling ready descriptors
    // while waiting. Example: timeout 100 with a timer due in 30 means wait 30, fire, then wait
    // until the next due time or the deadline.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    for (;;) {
      const auto now = Clock::now();
      mApp.FireDueTimers(now);
      if (now >= deadline) return;
      const auto wakeAt = std::min(deadline, mApp.NextDue());
      const int waitMs =
          static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - now).count());
      mApp.Wait(std::max(0, waitMs));
    }
  }

  // exchange reads and clears in one atomic step, so a request the handler sets on another thread
  // in between is not lost.
  bool TakeRestartRequest() override { return mRestartPending.exchange(false); }

  // Only the counters this host keeps are filled in; callback, flush and tail requests stay 0.
  HostRequests Requests() const override {
    HostRequests r;
    r.restartRequests = mCount.restartRequests.load();
    r.latencyChanged = mCount.latencyChanged.load();
    r.latencyChangedOutsideActivate = mCount.latencyChanged.load();
    r.rescans = mCount.rescans.load();
    r.timerTicks = mCount.timerTicks.load();
    r.paramValuesFromPlugin = mCount.paramValuesFromPlugin.load();
    r.gesturesFromPlugin = mCount.gesturesFromPlugin.load();
    return r;
  }

 private:
  struct Counters {
    // Atomic because the handler may be called on threads other than the main one.
    std::atomic<uint32_t> restartRequests{0}, latencyChanged{0}, rescans{0}, timerTicks{0}, paramValuesFromPlugin{0},
        gesturesFromPlugin{0};
  };

  // The host application, with a run loop on systems whose main-loop wait watches descriptors.
  class HostApp final : public IHostApplication, public IRunLoop {
   public:
    explicit HostApp(Vst3HostedPlugin& owner) : mOwner(owner) {}
    FUnknown* Unknown() { return static_cast<IHostApplication*>(this); }
    tresult queryInterface(const TUID iid, void** obj) override {
      // IRunLoop is offered only where the waiter can watch descriptors; elsewhere the plug-in
      // finds only a host application.
      if (obj != nullptr && MainLoopWaiter::kWatchesDescriptors && IRunLoop::iid.Is(iid)) {
        *obj = static_cast<IRunLoop*>(this);
        return kResultOk;
      }
      if (obj != nullptr && (FUnknown::iid.Is(iid) || IHostApplication::iid.Is(iid))) {
        *obj = static_cast<IHostApplication*>(this);
        return kResultOk;
      }
      if (obj) *obj = nullptr;
      return kNoInterface;
    }
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }
    tresult getName(String128 name) override {
      CopyUtf16(name, 128, "quorl-host");
      return kResultOk;
    }
    // The host creates no objects for the plug-in.
    tresult createInstance(TUID, TUID, void** obj) override {
      if (obj) *obj = nullptr;
      return kResultFalse;
    }
    tresult registerEventHandler(IEventHandler* handler, int fd) override {
      // One handler may register several descriptors, and unregistering it removes all of them.
      if (!handler || fd < 0) return kInvalidArgument;
      mFds.emplace_back(handler, fd);
      return kResultTrue;
    }
    tresult unregisterEventHandler(IEventHandler* handler) override {
      std::erase_if(mFds, [handler](const auto& f) { return f.first == handler; });
      return kResultTrue;
    }
    tresult registerTimer(ITimerHandler* handler, uint64_t ms) override {
      // A zero period is refused. The first tick comes one period after registration.
      if (!handler || ms == 0) return kInvalidArgument;
      mTimers.push_back({handler, std::chrono::milliseconds(ms), Clock::now() + std::chrono::milliseconds(ms)});
      return kResultTrue;
    }
    tresult unregisterTimer(ITimerHandler* handler) override {
      std::erase_if(mTimers, [handler](const Timer& t) { return t.handler == handler; });
      return kResultTrue;
    }

    Clock::time_point NextDue() const {
      // Gives time_point::max when no timers exist, so the wait is bounded by the deadline alone.
      Clock::time_point next = Clock::time_point::max();
      for (const Timer& t : mTimers) next = std::min(next, t.due);
      return next;
    }
    void FireDueTimers(Clock::time_point now) {
      // Iterates over a copy, because a handler may register or unregister timers inside onTimer.
      // Each timer is looked up again in the live list, so one removed by an earlier callback is
      // skipped. The next due time counts from now, not from the old due time, so missed ticks are
      // not caught up.
      const std::vector<Timer> timers = mTimers;
      for (const Timer& t : timers) {
        const auto it = std::find_if(mTimers.begin(), mTimers.end(), [&t](const Timer& x) { return x.handler == t.handler; });
        if (it == mTimers.end() || it->due > now) continue;
        it->due = now + it->period;
        ++mOwner.mCount.timerTicks;
        t.handler->onTimer();
      }
    }
    void Wake() { mWaiter.Wake(); }
    void Wait(int ms) {
      std::vector<MainLoopWaiter::Watch> watches;
      // Every descriptor is watched for reading only. A ready descriptor goes to the first handler
      // registered for it.
      for (const auto& [handler, fd] : mFds) watches.push_back({fd, true, false});
      for (const MainLoopWaiter::Ready& ready : mWaiter.Wait(ms, watches)) {
        const auto it = std::find_if(mFds.begin(), mFds.end(), [&ready](const auto& f) { return f.second == ready.fd; });
        if (it != mFds.end()) it->first->onFDIsSet(ready.fd);
      }
    }

   private:
    struct Timer {
      ITimerHandler* handler;
      std::chrono::milliseconds period;
      Clock::time_point due;
    };
    Vst3HostedPlugin& mOwner;
    std::vector<Timer> mTimers;
    std::vector<std::pair<IEventHandler*, int>> mFds;
    MainLoopWaiter mWaiter;
  };

  // The controller calls this, possibly from other threads. It only bumps atomic counters, sets
  // the atomic restart flag and queues values under the lock.
  class Handler final : public IComponentHandler {
   public:
    explicit Handler(Vst3HostedPlugin& owner) : mOwner(owner) {}
    tresult queryInterface(const TUID iid, void** obj) override { return QueryOwnInterface<IComponentHandler>(this, iid, obj); }
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }
    tresult beginEdit(ParamID) override {
      ++mOwner.mCount.gesturesFromPlugin;
      return kResultOk;
    }
    // The editor's values go on to the processor, as hosts forward them.
    tresult performEdit(ParamID id, ParamValue value) override {
      ++mOwner.mCount.paramValuesFromPlugin;
      mOwner.QueueParamValue(id, value);
      return kResultOk;
    }
    tresult endEdit(ParamID) override {
      ++mOwner.mCount.gesturesFromPlugin;
      return kResultOk;
    }
    // A restart is recorded only for latency, I/O or reload changes; a values change just counts a
    // rescan. The main loop is woken in every case, so a waiting PumpMainThread checks its work
    // again.
    tresult restartComponent(int32_t flags) override {
      if (flags & kLatencyChanged) ++mOwner.mCount.latencyChanged;
      if (flags & kParamValuesChanged) ++mOwner.mCount.rescans;
      if (flags & (kLatencyChanged | kIoChanged | kReloadComponent)) {
        ++mOwner.mCount.restartRequests;
        mOwner.mRestartPending = true;
      }
      mOwner.mApp.Wake();
      return kResultOk;
    }

   private:
    Vst3HostedPlugin& mOwner;
  };

  // Declared first so it is destroyed last, after the destructor has released every interface made
  // from the module's factory.
  std::shared_ptr<Vst3Module> mModule;
  const uint32_t mTrackChannels;
  std::string mName, mId;
  HostApp mApp;
  Handler mHandler;
  IComponent* mComponent = nullptr;
  IAudioProcessor* mProcessor = nullptr;
  IEditController* mController = nullptr;
  bool mSeparateController = false;
  bool mOffline = false;
  bool mWide = false;
  bool mActive = false;
  // Atomic because it is set on the audio thread.
  std::atomic<bool> mProcessing{false};
  uint32_t mMaxFrames = 0;
  std::vector<float*> mInputs32, mOutputs32;
  std::vector<double*> mInputs64, mOutputs64;
  std::unique_ptr<ParameterChanges> mBlockChanges;
  // Room for 64 parameters of output changes per block; addParameterData refuses any more.
  ParameterChanges mOutChanges{64};
  NoEvents mNoEvents;
  // Only the sample rate and the sample position are ever set.
  ProcessContext mContext{};
  // Guards mPending, which the main thread, the handler and Process all touch.
  std::mutex mPendingLock;
  std::vector<std::pair<ParamID, double>> mPending;
  std::atomic<bool> mRestartPending{false};
  Counters mCount;
};

class Vst3Library final : public PluginLibrary {
 public:
  explicit Vst3Library(std::shared_ptr<Vst3Module> module) : mModule(std::move(module)) {}

  // Classes that are not audio effects are left out. The factory's vendor is the default; where
  // class info 2 exists, it replaces the vendor and adds the version and sub-categories.
  std::vector<PluginEntry> Plugins() const override {
    std::vector<PluginEntry> list;
    IPluginFactory* factory = mModule->Factory();
    PFactoryInfo factoryInfo{};
    factory->getFactoryInfo(&factoryInfo);
    for (int32_t i = 0; i < factory->countClasses(); ++i) {
      PClassInfo info{};
      if (factory->getClassInfo(i, &info) != kResultOk || std::strcmp(info.category, kVstAudioEffectClass) != 0)
        continue;
      PluginEntry e;
      e.id = Uid::FromBytes(info.cid).Text().data();
      e.name.assign(info.name, strnlen(info.name, sizeof info.name));
      e.vendor.assign(factoryInfo.vendor, strnlen(factoryInfo.vendor, sizeof factoryInfo.vendor));
      PClassInfo2 info2{};
      if (mModule->ClassInfo2(i, info2)) {
        e.vendor.assign(info2.vendor, strnlen(info2.vendor, sizeof info2.vendor));
        e.version.assign(info2.version, strnlen(info2.version, sizeof info2.version));
        const std::string categories(info2.subCategories, strnlen(info2.subCategories, sizeof info2.subCategories));
        e.description = categories;
        // Splits the sub-categories at each '|' and drops empty pieces: "Fx|Delay||Stereo" gives
        // Fx, Delay, Stereo. The loop runs up to size inclusive so the last piece is kept.
        for (size_t at = 0; at <= categories.size();) {
          const size_t bar = std::min(categories.find('|', at), categories.size());
          if (bar > at) e.features.push_back(categories.substr(at, bar - at));
          at = bar + 1;
        }
      }
      list.push_back(std::move(e));
    }
    return list;
  }

  std::unique_ptr<HostedPlugin> Create(const std::string& id, uint32_t trackChannels, std::string& error) override {
    // Each instance shares the module, so the module stays loaded while any instance remains, even
    // after the library object is gone.
    auto plugin = std::make_unique<Vst3HostedPlugin>(mModule, trackChannels);
    if (!plugin->Create(id, error)) return nullptr;
    return plugin;
  }

 private:
  std::shared_ptr<Vst3Module> mModule;
};

}  // namespace

// Open's error is passed on unchanged. On failure the module is destroyed, and its exit function
// runs only if the entry had succeeded.
std::unique_ptr<PluginLibrary> OpenVst3Library(const std::string& path, std::string& error) {
  auto module = std::make_shared<Vst3Module>();
  if (!module->Open(path, error)) return nullptr;
  return std::make_unique<Vst3Library>(std::move(module));
}

}  // namespace ondrell::host
