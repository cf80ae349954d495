/*
 * Loads a VST 3 module through its platform entry points and keeps its factory, supplies the
 * host-side objects a plug-in calls back into, and drives one plug-in object through creation,
 * activation, processing, state transfer and teardown. Vst3Instance finds its class with
 * Vst3Module::AudioModuleClass, creates it as IComponent and queries the processor and controller
 * from that same object. The run loop, host application, handler, frame, streams and queues only
 * count references in HostRefCount and record what the plug-in does, so the test owns them and
 * checks them afterwards. Activate must come before Process, and the instance's destructor
 * deactivates an active object before terminating it. RunMainLoop stands in for the host's main
 * thread and fires the run loop's timers from the calling thread.
 */
#include "tests/vst3/Vst3TestHost.h"

#include "vst3/Vst3QueryInterface.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace ondrell::test {

using namespace vst3;

std::string Vst3BundlePath() { return QUORL_VST3_BUNDLE_PATH; }

std::string Vst3BinaryPath() { return QUORL_VST3_BINARY_PATH; }

// Encodes each UTF-16 unit separately as one to three UTF-8 bytes. For example, 0xE9 becomes
// 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) = 0xA9.
std::string Narrow(const char16* text, size_t maxUnits) {
  std::string out;
  // Stops at the first NUL or after maxUnits, so a String128 with no terminator is still read
  // within bounds.
  for (size_t i = 0; i < maxUnits && text[i] != u'\0'; ++i) {
    const char16_t c = text[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string Widen(const std::string& text) {
  std::u16string out;
  // Each byte becomes one UTF-16 unit, so only single-byte text comes through unchanged; a
  // multi-byte UTF-8 sequence becomes several separate units.
  for (char c : text) out += static_cast<char16_t>(static_cast<unsigned char>(c));
  return out;
}

// The do-while makes at least one pass even when ms <= 0. Each pass sleeps 4 ms, drains the
// thread's Windows messages and fires every timer once, whatever interval it asked for. For ms =
// 20 that is about five passes.
void RunMainLoop(RunLoop* loop, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
#if defined(_WIN32)
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
#endif
    if (loop != nullptr) loop->FireTimers();
  } while (std::chrono::steady_clock::now() < end);
}

// ---- Module ---------------------------------------------------------------------------------------------------

Vst3Module::Vst3Module(const std::string& path) {
  // On failure Open leaves its message in mError and mFactory stays null, so Loaded() reports
  // false.
  if (!mLibrary.Open(path, mError)) return;
#if defined(_WIN32)
  // InitDll is optional: a module without it goes on, and only one that has it and returns false
  // fails.
  if (auto init = reinterpret_cast<bool (*)()>(mLibrary.Symbol("InitDll")); init && !init()) {
    mError = "InitDll failed";
    return;
  }
#else
  // Outside Windows, ModuleEntry and ModuleExit must both exist, and the entry receives the
  // library's handle.
  auto entry = reinterpret_cast<bool (*)(void*)>(mLibrary.Symbol("ModuleEntry"));
  if (!entry || !mLibrary.Symbol("ModuleExit")) {
    mError = "ModuleEntry or ModuleExit missing";
    return;
  }
  if (!entry(mLibrary.Handle())) {
    mError = "ModuleEntry failed";
    return;
  }
#endif
  auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(mLibrary.Symbol("GetPluginFactory"));
  if (!getFactory) {
    mError = "GetPluginFactory missing";
    return;
  }
  mFactory = getFactory();
  if (!mFactory) {
    mError = "GetPluginFactory returned null";
    return;
  }
  void* f2 = nullptr;
  // A successful queryInterface adds a reference, which is given back at once. The pointer is then
  // borrowed for as long as mFactory's own reference is held.
  if (mFactory->queryInterface(IPluginFactory2::iid.Bytes().data(), &f2) == kResultOk && f2) {
    mFactory2 = static_cast<IPluginFactory2*>(f2);
    mFactory2->release();
  }
  void* f3 = nullptr;
  if (mFactory->queryInterface(IPluginFactory3::iid.Bytes().data(), &f3) == kResultOk && f3) {
    mFactory3 = static_cast<IPluginFactory3*>(f3);
    mFactory3->release();
  }
}

Vst3Module::~Vst3Module() {
  // The factory is released before the module's exit function runs.
  if (mFactory) mFactory->release();
#if defined(_WIN32)
  if (auto exitDll = reinterpret_cast<bool (*)()>(mLibrary.Symbol("ExitDll"))) exitDll();
#else
  if (auto exit = reinterpret_cast<bool (*)()>(mLibrary.Symbol("ModuleExit"))) exit();
#endif
}

// Returns the first class whose category string equals kVstAudioEffectClass, skipping indices
// whose getClassInfo fails, and copies its 16-byte cid out.
bool Vst3Module::AudioModuleClass(TUID cid, std::string& name) const {
  if (!mFactory) return false;
  for (int32_t i = 0; i < mFactory->countClasses(); ++i) {
    PClassInfo info{};
    if (mFactory->getClassInfo(i, &info) != kResultOk) continue;
    if (std::strcmp(info.category, kVstAudioEffectClass) != 0) continue;
    std::memcpy(cid, info.cid, sizeof(TUID));
    name = info.name;
    return true;
  }
  return false;
}

Vst3Module& OurModule() {
  // A function-local static: the module loads on the first call, and its destructor runs at
  // process exit.
  static Vst3Module module(Vst3BinaryPath());
  return module;
}

// ---- Run loop, host application, handler, frame ----------------------------------------------------------------

tresult RunLoop::queryInterface(const TUID iid, void** obj) { return QueryOwnInterface<IRunLoop>(this, iid, obj); }

// Each accepted registration takes one reference. A bad one is logged in misuse and refused
// instead of aborting the test.
tresult RunLoop::registerEventHandler(IEventHandler* handler, int fd) {
  if (!handler || fd < 0) {
    misuse.push_back("bad descriptor registration");
    return kInvalidArgument;
  }
  handler->addRef();
  fds.push_back({handler, fd});
  return kResultTrue;
}

tresult RunLoop::unregisterEventHandler(IEventHandler* handler) {
  // Only the first entry for the handler is removed, so a handler registered twice needs two
  // unregister calls.
  const auto it = std::find_if(fds.begin(), fds.end(), [handler](const FdEntry& e) { return e.handler == handler; });
  if (it == fds.end()) {
    misuse.push_back("unknown descriptor handler");
    return kInvalidArgument;
  }
  it->handler->release();
  fds.erase(it);
  return kResultTrue;
}

tresult RunLoop::registerTimer(ITimerHandler* handler, uint64_t milliseconds) {
  // A zero interval is refused. The stored interval is never consulted when firing.
  if (!handler || milliseconds == 0) {
    misuse.push_back("bad timer registration");
    return kInvalidArgument;
  }
  handler->addRef();
  timers.push_back({handler, milliseconds});
  return kResultTrue;
}

tresult RunLoop::unregisterTimer(ITimerHandler* handler) {
  const auto it =
      std::find_if(timers.begin(), timers.end(), [handler](const TimerEntry& e) { return e.handler == handler; });
  if (it == timers.end()) {
    misuse.push_back("unknown timer handler");
    return kInvalidArgument;
  }
  it->handler->release();
  timers.erase(it);
  return kResultTrue;
}

void RunLoop::FireTimers() {
  // Fires from a copy so onTimer may unregister itself or others. An entry whose handler has left
  // the live list by then is skipped, and timers added during the pass wait for the next call.
  const std::vector<TimerEntry> now = timers;
  for (const TimerEntry& e : now)
    if (std::any_of(timers.begin(), timers.end(), [&e](const TimerEntry& t) { return t.handler == e.handler; }))
      e.handler->onTimer();
}

void RunLoop::FireFds() {
  // Same copy-and-recheck pattern as FireTimers. onFDIsSet is called for every registered
  // descriptor without checking it is ready.
  const std::vector<FdEntry> now = fds;
  for (const FdEntry& e : now)
    if (std::any_of(fds.begin(), fds.end(), [&e](const FdEntry& f) { return f.handler == e.handler; }))
      e.handler->onFDIsSet(e.fd);
}

tresult HostApplication::queryInterface(const TUID iid, void** obj) {
  // IRunLoop requests are forwarded so the run loop, not the host application, counts that
  // reference.
  if (obj != nullptr && mRunLoop != nullptr && IRunLoop::iid.Is(iid)) return mRunLoop->queryInterface(iid, obj);
  return QueryOwnInterface<IHostApplication>(this, iid, obj);
}

tresult HostApplication::getName(String128 name) {
  const std::u16string wide = Widen(mName);
  // String128 holds 128 units, so at most 127 are copied and followed by a NUL. A 200-character
  // name is cut to its first 127.
  const size_t n = std::min<size_t>(wide.size(), 127);
  std::copy_n(wide.begin(), n, name);
  name[n] = u'\0';
  return kResultOk;
}

tresult HostApplication::createInstance(TUID, TUID, void** obj) {
  // The host makes no objects for the plug-in. It clears the out pointer and declines.
  if (obj) *obj = nullptr;
  return kResultFalse;
}

tresult ComponentHandler::queryInterface(const TUID iid, void** obj) {
  return QueryOwnInterface<IComponentHandler>(this, iid, obj);
}

tresult ComponentHandler::beginEdit(ParamID id) {
  // Records are appended under mLock because the plug-in may report edits from any thread. Begin
  // and End carry value 0.
  std::lock_guard lock(mLock);
  mEdits.push_back({Edit::Begin, id, 0.0});
  return kResultOk;
}

tresult ComponentHandler::performEdit(ParamID id, ParamValue valueNormalized) {
  std::lock_guard lock(mLock);
  mEdits.push_back({Edit::Perform, id, valueNormalized});
  return kResultOk;
}

tresult ComponentHandler::endEdit(ParamID id) {
  std::lock_guard lock(mLock);
  mEdits.push_back({Edit::End, id, 0.0});
  return kResultOk;
}

tresult ComponentHandler::restartComponent(int32_t flags) {
  std::lock_guard lock(mLock);
  mRestarts.push_back(flags);
  // mainThread is the thread that constructed the handler; a restart from any other thread is also
  // counted here.
  if (std::this_thread::get_id() != mainThread) ++mOffMainThread;
  return kResultOk;
}

std::vector<ComponentHandler::Edit> ComponentHandler::Edits() const {
  std::lock_guard lock(mLock);
  // Returns a copy so the test can inspect it without holding the lock.
  return mEdits;
}

std::vector<int32_t> ComponentHandler::Restarts() const {
  std::lock_guard lock(mLock);
  return mRestarts;
}

int ComponentHandler::RestartsWith(int32_t flag) const {
  std::lock_guard lock(mLock);
  // Counts restarts sharing any bit with flag. With flag 0x1, restarts of 0x3 and 0x1 both count,
  // but 0x2 does not.
  return static_cast<int>(std::count_if(mRestarts.begin(), mRestarts.end(), [flag](int32_t f) { return f & flag; }));
}

int ComponentHandler::RestartsOffMainThread() const {
  std::lock_guard lock(mLock);
  return mOffMainThread;
}

void ComponentHandler::Clear() {
  std::lock_guard lock(mLock);
  mEdits.clear();
  mRestarts.clear();
  mOffMainThread = 0;
}

tresult PlugFrame::queryInterface(const TUID iid, void** obj) {
  if (obj != nullptr && mRunLoop != nullptr && IRunLoop::iid.Is(iid)) return mRunLoop->queryInterface(iid, obj);
  return QueryOwnInterface<IPlugFrame>(this, iid, obj);
}

tresult PlugFrame::resizeView(IPlugView* view, ViewRect* newSize) {
  if (!view || !newSize) return kInvalidArgument;
  // Every request is recorded, even one the test makes the frame refuse through answer.
  resizes.push_back(*newSize);
  if (answer != kResultTrue) return answer;
  // When accepting, the frame sizes the view at once with the same rectangle and passes onSize's
  // result back.
  return view->onSize(newSize);
}

// ---- Streams, queues, events -------------------------------------------------------------------------------------

tresult MemoryStream::queryInterface(const TUID iid, void** obj) { return QueryOwnInterface<IBStream>(this, iid, obj); }

tresult MemoryStream::read(void* buffer, int32_t numBytes, int32_t* numBytesRead) {
  // A negative count, or a null buffer with a nonzero count, is rejected.
  if (numBytes < 0 || (!buffer && numBytes > 0)) return kInvalidArgument;
  // Remaining bytes are zero when pos lies past the end, which seek allows. With 10 bytes and pos
  // 8, a 4-byte read returns 2; at the end a read succeeds with 0 bytes.
  size_t n = std::min(static_cast<size_t>(numBytes), data.size() - std::min(pos, data.size()));
  // A positive readStep caps every read, so a reader must loop until it has what it needs.
  if (readStep > 0) n = std::min(n, static_cast<size_t>(readStep));
  if (n > 0) std::memcpy(buffer, data.data() + pos, n);
  pos += n;
  if (numBytesRead) *numBytesRead = static_cast<int32_t>(n);
  return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32_t numBytes, int32_t* numBytesWritten) {
  if (numBytes < 0 || (!buffer && numBytes > 0)) return kInvalidArgument;
  size_t n = static_cast<size_t>(numBytes);
  if (writeStep > 0) n = std::min(n, static_cast<size_t>(writeStep));
  // Grows the buffer to pos + n. A gap left by seeking past the end is filled with zero bytes by
  // resize.
  if (pos + n > data.size()) data.resize(pos + n);
  if (n > 0) std::memcpy(data.data() + pos, buffer, n);
  pos += n;
  if (numBytesWritten) *numBytesWritten = static_cast<int32_t>(n);
  return kResultOk;
}

tresult MemoryStream::seek(int64_t position, int32_t mode, int64_t* result) {
  int64_t base = 0;
  if (mode == kIBSeekCur)
    base = static_cast<int64_t>(pos);
  else if (mode == kIBSeekEnd)
    base = static_cast<int64_t>(data.size());
  else if (mode != kIBSeekSet)
    return kInvalidArgument;
  // Any target at or beyond the end is allowed; only a negative one is refused. With 10 bytes,
  // seek(-3, kIBSeekEnd) gives 7.
  if (base + position < 0) return kInvalidArgument;
  pos = static_cast<size_t>(base + position);
  if (result) *result = static_cast<int64_t>(pos);
  return kResultOk;
}

tresult MemoryStream::tell(int64_t* position) {
  if (!position) return kInvalidArgument;
  *position = static_cast<int64_t>(pos);
  return kResultOk;
}

tresult ParamQueue::queryInterface(const TUID iid, void** obj) {
  return QueryOwnInterface<IParamValueQueue>(this, iid, obj);
}

tresult ParamQueue::getPoint(int32_t index, int32_t* sampleOffset, ParamValue* value) {
  // Rejects an index outside 0..count-1 and null out pointers.
  if (index < 0 || index >= getPointCount() || !sampleOffset || !value) return kInvalidArgument;
  *sampleOffset = points[static_cast<size_t>(index)].offset;
  *value = points[static_cast<size_t>(index)].value;
  return kResultOk;
}

tresult ParamQueue::addPoint(int32_t sampleOffset, ParamValue value, int32_t* index) {
  // Refuses once the reserved room is full, so push_back never reallocates. Points keep their
  // order of arrival and are not sorted by offset.
  if (points.size() == points.capacity()) return kResultFalse;
  points.push_back({sampleOffset, value});
  if (index) *index = getPointCount() - 1;
  return kResultOk;
}

tresult ParameterChanges::queryInterface(const TUID iid, void** obj) {
  return QueryOwnInterface<IParameterChanges>(this, iid, obj);
}

IParamValueQueue* ParameterChanges::getParameterData(int32_t index) {
  if (index < 0 || index >= getParameterCount()) return nullptr;
  return queues[static_cast<size_t>(index)].get();
}

// An existing queue for the same id is returned with its index. Otherwise a new one is appended,
// unless the reserved room (64 by default) is full, in which case null is returned.
IParamValueQueue* ParameterChanges::addParameterData(const ParamID* id, int32_t* index) {
  if (!id) return nullptr;
  for (size_t i = 0; i < queues.size(); ++i)
    if (queues[i]->id == *id) {
      if (index) *index = static_cast<int32_t>(i);
      return queues[i].get();
    }
  if (queues.size() == queues.capacity()) return nullptr;
  // Queues are held by unique_ptr, so a pointer handed out stays valid while more are added.
  queues.push_back(std::make_unique<ParamQueue>(*id));
  if (index) *index = getParameterCount() - 1;
  return queues.back().get();
}

void ParameterChanges::Add(ParamID id, int32_t offset, double value) {
  int32_t index = 0;
  // index serves both calls. A point is dropped without notice when either the list or the queue
  // is full.
  if (IParamValueQueue* queue = addParameterData(&id, &index)) queue->addPoint(offset, value, &index);
}

tresult EventList::queryInterface(const TUID iid, void** obj) { return QueryOwnInterface<IEventList>(this, iid, obj); }

// ---- Instance ---------------------------------------------------------------------------------------------------

Vst3Instance::Vst3Instance(Vst3Module& module, InstanceOptions options)
    : mHost(options.hostName, options.contextRunLoop), mOptions(std::move(options)) {
  TUID cid{};
  std::string name;
  // Any early return leaves the pointers null, and Valid() reports false.
  if (!module.Loaded() || !module.AudioModuleClass(cid, name)) return;
  void* component = nullptr;
  if (module.Factory()->createInstance(cid, IComponent::iid.Bytes().data(), &component) != kResultOk || !component)
    return;
  mComponent = static_cast<IComponent*>(component);
  // setIoMode is called before initialize.
  mComponent->setIoMode(kSimple);
  if (mComponent->initialize(&mHost) != kResultOk) {
    mComponent->release();
    mComponent = nullptr;
    return;
  }
  void* processor = nullptr;
  // The processor and controller are queried from the component itself, so a plug-in that splits
  // them into separate objects leaves mController null.
  if (mComponent->queryInterface(IAudioProcessor::iid.Bytes().data(), &processor) == kResultOk)
    mProcessor = static_cast<IAudioProcessor*>(processor);
  void* controller = nullptr;
  if (mComponent->queryInterface(IEditController::iid.Bytes().data(), &controller) == kResultOk) {
    mController = static_cast<IEditController*>(controller);
    // Initializing the controller again reaches the same object a second time; the destructor's
    // extra terminate pairs with it.
    if (mOptions.initializeTwice) mController->initialize(&mHost);
    if (mOptions.setHandler) mController->setComponentHandler(&mHandler);
  }
}

Vst3Instance::~Vst3Instance() {
  // Teardown order: deactivate, clear the handler, terminate the controller if it was initialized
  // twice, release the queried interfaces, and finally terminate and release the component.
  if (mActive) Deactivate();
  if (mController) {
    if (mOptions.setHandler) mController->setComponentHandler(nullptr);
    if (mOptions.initializeTwice) mController->terminate();
    mController->release();
  }
  if (mProcessor) mProcessor->release();
  if (mComponent) {
    mComponent->terminate();
    mComponent->release();
  }
}

// Requires a valid instance, since the processor and component are used without a null check.
bool Vst3Instance::Activate(double sampleRate, int32_t maxBlock, int32_t channels, bool offline, bool wide) {
  ProcessSetup setup{offline ? kOffline : kRealtime, wide ? kSample64 : kSample32, maxBlock, sampleRate};
  if (mProcessor->setupProcessing(&setup) != kResultOk) return false;
  // Any channel count other than 1 asks for stereo, so channels = 6 still requests two channels.
  SpeakerArrangement arrangement = channels == 1 ? kSpeakerArrMono : kSpeakerArrStereo;
  SpeakerArrangement in = arrangement, out = arrangement;
  // Only kResultTrue counts as acceptance here.
  if (mProcessor->setBusArrangements(&in, 1, &out, 1) != kResultTrue) return false;
  mComponent->activateBus(kAudio, kInput, 0, 1);
  mComponent->activateBus(kAudio, kOutput, 0, 1);
  if (mComponent->setActive(1) != kResultOk) return false;
  // Called for its effect on the plug-in; the latency is not kept.
  mProcessor->getLatencySamples();
  mProcessor->setProcessing(1);
  mActive = true;
  // Each activation starts the transport over: playing at 120 BPM, with project time back at 0.
  mContext = ProcessContext{};
  mContext.sampleRate = sampleRate;
  mContext.state = kTempoValid | kPlaying;
  mContext.tempo = 120.0;
  return true;
}

void Vst3Instance::Deactivate() {
  mProcessor->setProcessing(0);
  mComponent->setActive(0);
  mActive = false;
}

template <typename T>
tresult Vst3Instance::ProcessBlock(T* const* in, T* const* out, int32_t channels, int32_t frames,
                                   ParameterChanges* changes, bool wide) {
  AudioBusBuffers inBus{};
  AudioBusBuffers outBus{};
  inBus.numChannels = channels;
  outBus.numChannels = channels;
  // sizeof(T) selects which buffer pair the plug-in reads. The const_cast is needed because
  // AudioBusBuffers takes non-const pointer arrays.
  if constexpr (sizeof(T) == sizeof(double)) {
    inBus.channelBuffers64 = const_cast<double**>(in);
    outBus.channelBuffers64 = const_cast<double**>(out);
  } else {
    inBus.channelBuffers32 = const_cast<float**>(in);
    outBus.channelBuffers32 = const_cast<float**>(out);
  }
  ProcessData data{};
  data.processMode = kRealtime;
  data.symbolicSampleSize = wide ? kSample64 : kSample32;
  data.numSamples = frames;
  data.numInputs = 1;
  data.numOutputs = 1;
  data.inputs = &inBus;
  data.outputs = &outBus;
  // A null changes pointer is replaced by the empty mNoChanges. One empty event list serves as
  // both input and output.
  data.inputParameterChanges = changes ? changes : &mNoChanges;
  data.outputParameterChanges = &mOutChanges;
  data.inputEvents = &mEvents;
  data.outputEvents = &mEvents;
  data.processContext = &mContext;
  const tresult result = mProcessor->process(&data);
  // Advances even when process fails, so two 512-frame blocks put the next block at sample 1024.
  mContext.projectTimeSamples += frames;
  return result;
}

tresult Vst3Instance::Process(float* const* in, float* const* out, int32_t channels, int32_t frames,
                              ParameterChanges* changes) {
  return ProcessBlock(in, out, channels, frames, changes, false);
}

tresult Vst3Instance::Process64(double* const* in, double* const* out, int32_t channels, int32_t frames,
                                ParameterChanges* changes) {
  return ProcessBlock(in, out, channels, frames, changes, true);
}

bool Vst3Instance::SaveState(std::vector<uint8_t>& bytes, size_t prefix) {
  // The stream starts with prefix bytes of 0xAB and is positioned after them. For prefix 4 and 10
  // plug-in bytes, data ends up 14 bytes long and bytes receives the last 10.
  MemoryStream stream(std::vector<uint8_t>(prefix, 0xAB), prefix);
  if (mComponent->getState(&stream) != kResultOk) return false;
  bytes.assign(stream.data.begin() + static_cast<std::ptrdiff_t>(prefix), stream.data.end());
  // True only if the header bytes are still 0xAB, which catches a plug-in that seeks to 0 and
  // overwrites them.
  return std::all_of(stream.data.begin(), stream.data.begin() + static_cast<std::ptrdiff_t>(prefix),
                     [](uint8_t b) { return b == 0xAB; });
}

tresult Vst3Instance::LoadState(const std::vector<uint8_t>& bytes, size_t prefix, int32_t readStep) {
  // Prefix bytes of 0xCD stand ahead of the plug-in's bytes, and each stream starts positioned
  // after them.
  std::vector<uint8_t> data(prefix, 0xCD);
  data.insert(data.end(), bytes.begin(), bytes.end());
  MemoryStream stream(data, prefix);
  // readStep applies only to the component's stream.
  stream.readStep = readStep;
  const tresult result = mComponent->setState(&stream);
  if (result != kResultOk) return result;
  // A fresh stream lets the controller read the same bytes from the start of the plug-in's data,
  // with no read limit. It runs only if setState succeeded.
  MemoryStream again(data, prefix);
  return mController->setComponentState(&again);
}

std::string Vst3Instance::Text(ParamID id, double normalised) const {
  String128 text{};
  // A failed conversion returns the marker text "<refused>" instead of an empty string.
  if (mController->getParamStringByValue(id, normalised, text) != kResultOk) return "<refused>";
  return Narrow(text);
}

}  // namespace ondrell::test
