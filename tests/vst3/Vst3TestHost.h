#pragma once
// A VST 3 host of our own for the tests: loads a module (the bundle's binary, or any other VST 3 file) with
// dlopen or LoadLibrary and its entry points, walks the factory, and offers the host-side objects a plug-in talks
// to: the host application (with a run loop on request), the component handler, the editor frame and its run
// loop, memory streams that may start anywhere, parameter-change queues and event lists. Every host object counts
// the references the plug-in takes, so a test can check that it gives each back.
// Threads: the test's thread plays the host's main thread; Process calls may come from another thread the test
// runs as the audio thread. Records are guarded where the plug-in may write them from another thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/host/DynamicLibrary.h"
#include "vst3/Vst3Abi.h"

namespace ondrell::test {

namespace v3 = ondrell::vst3;

// The path of the built bundle's binary.
std::string Vst3BinaryPath();
// The bundle folder.
std::string Vst3BundlePath();

// A counted host object that is never deleted by its count: it belongs to the test.
class HostRefCount {
 public:
  uint32_t Add() { return ++mRefs; }
  uint32_t Remove() { return --mRefs; }
  // References taken and not given back (the object starts with none).
  int32_t Held() const { return static_cast<int32_t>(mRefs.load()); }

 private:
  std::atomic<int32_t> mRefs{0};
};

// A loaded module: its entry called, its factory taken; ModuleExit/ExitDll and the factory's release at the end.
class Vst3Module {
 public:
  explicit Vst3Module(const std::string& path);
  ~Vst3Module();
  Vst3Module(const Vst3Module&) = delete;
  Vst3Module& operator=(const Vst3Module&) = delete;

  bool Loaded() const { return mFactory != nullptr; }
  const std::string& Error() const { return mError; }
  v3::IPluginFactory* Factory() const { return mFactory; }
  // The factory's newer interfaces, or null (queried, then released: the module keeps it).
  v3::IPluginFactory2* Factory2() const { return mFactory2; }
  v3::IPluginFactory3* Factory3() const { return mFactory3; }
  void* Symbol(const char* name) const { return mLibrary.Symbol(name); }
  // The first class of the category "Audio Module Class".
  bool AudioModuleClass(v3::TUID cid, std::string& name) const;

 private:
  host::DynamicLibrary mLibrary;
  std::string mError;
  v3::IPluginFactory* mFactory = nullptr;
  v3::IPluginFactory2* mFactory2 = nullptr;
  v3::IPluginFactory3* mFactory3 = nullptr;
};

// Our plug-in's module, loaded once for the whole test process.
Vst3Module& OurModule();

// IRunLoop: records the timers and descriptors a plug-in registers and fires them when the test says so.
class RunLoop final : public v3::IRunLoop {
 public:
  v3::tresult queryInterface(const v3::TUID iid, void** obj) override;
  uint32_t addRef() override { return refs.Add(); }
  uint32_t release() override { return refs.Remove(); }
  v3::tresult registerEventHandler(v3::IEventHandler* handler, int fd) override;
  v3::tresult unregisterEventHandler(v3::IEventHandler* handler) override;
  v3::tresult registerTimer(v3::ITimerHandler* handler, uint64_t milliseconds) override;
  v3::tresult unregisterTimer(v3::ITimerHandler* handler) override;

  // Calls every registered timer once (those registered meanwhile wait for the next call).
  void FireTimers();
  // Calls the handler of every registered descriptor.
  void FireFds();
  size_t Timers() const { return timers.size(); }
  size_t Fds() const { return fds.size(); }

  struct TimerEntry {
    v3::ITimerHandler* handler;
    uint64_t ms;
  };
  struct FdEntry {
    v3::IEventHandler* handler;
    int fd;
  };
  std::vector<TimerEntry> timers;
  std::vector<FdEntry> fds;
  std::vector<std::string> misuse;  // what a host refuses (0 ms timers, unknown handlers)
  HostRefCount refs;
};

// IHostApplication, answering IRunLoop as well when the test gives it one.
class HostApplication final : public v3::IHostApplication {
 public:
  explicit HostApplication(std::string name = "Quorl VST3 Test Host", RunLoop* runLoop = nullptr)
      : mName(std::move(name)), mRunLoop(runLoop) {}
  v3::tresult queryInterface(const v3::TUID iid, void** obj) override;
  uint32_t addRef() override { return refs.Add(); }
  uint32_t release() override { return refs.Remove(); }
  v3::tresult getName(v3::String128 name) override;
  v3::tresult createInstance(v3::TUID cid, v3::TUID iid, void** obj) override;
  HostRefCount refs;

 private:
  std::string mName;
  RunLoop* mRunLoop;
};

// IComponentHandler: records what the plug-in tells the host, and on which thread.
class ComponentHandler final : public v3::IComponentHandler {
 public:
  struct Edit {
    enum Kind { Begin, Perform, End } kind;
    v3::ParamID id;
    double value;
  };

  v3::tresult queryInterface(const v3::TUID iid, void** obj) override;
  uint32_t addRef() override { return refs.Add(); }
  uint32_t release() override { return refs.Remove(); }
  v3::tresult beginEdit(v3::ParamID id) override;
  v3::tresult performEdit(v3::ParamID id, v3::ParamValue valueNormalized) override;
  v3::tresult endEdit(v3::ParamID id) override;
  v3::tresult restartComponent(int32_t flags) override;

  std::vector<Edit> Edits() const;
  std::vector<int32_t> Restarts() const;
  // How many restarts carried the flag, and how many of those came from another thread than mainThread.
  int RestartsWith(int32_t flag) const;
  int RestartsOffMainThread() const;
  void Clear();

  std::thread::id mainThread = std::this_thread::get_id();
  HostRefCount refs;

 private:
  mutable std::mutex mLock;
  std::vector<Edit> mEdits;
  std::vector<int32_t> mRestarts;
  int mOffMainThread = 0;
};

// IPlugFrame: records resize requests and, as hosts do, sizes the view at once (onSize inside resizeView). It
// answers IRunLoop when it has one.
class PlugFrame final : public v3::IPlugFrame {
 public:
  explicit PlugFrame(RunLoop* runLoop = nullptr) : mRunLoop(runLoop) {}
  v3::tresult queryInterface(const v3::TUID iid, void** obj) override;
  uint32_t addRef() override { return refs.Add(); }
  uint32_t release() override { return refs.Remove(); }
  v3::tresult resizeView(v3::IPlugView* view, v3::ViewRect* newSize) override;

  std::vector<v3::ViewRect> resizes;
  v3::tresult answer = v3::kResultTrue;
  HostRefCount refs;

 private:
  RunLoop* mRunLoop;
};

// IBStream over memory. A stream made with a prefix starts (and is positioned) after it, like a host's project
// file that holds its own header first; readStep limits every read, like a host that hands data in pieces.
class MemoryStream final : public v3::IBStream {
 public:
  explicit MemoryStream(std::vector<uint8_t> bytes = {}, size_t position = 0) : data(std::move(bytes)), pos(position) {}
  v3::tresult queryInterface(const v3::TUID iid, void** obj) override;
  uint32_t addRef() override { return refs.Add(); }
  uint32_t release() override { return refs.Remove(); }
  v3::tresult read(void* buffer, int32_t numBytes, int32_t* numBytesRead) override;
  v3::tresult write(void* buffer, int32_t numBytes, int32_t* numBytesWritten) override;
  v3::tresult seek(int64_t position, int32_t mode, int64_t* result) override;
  v3::tresult tell(int64_t* position) override;

  std::vector<uint8_t> data;
  size_t pos = 0;
  int32_t readStep = 0;  // 0: no limit
  int32_t writeStep = 0;
  HostRefCount refs;
};

// One parameter's queue of points, with room fixed at construction.
class ParamQueue final : public v3::IParamValueQueue {
 public:
  explicit ParamQueue(v3::ParamID paramId = 0, size_t capacity = 16384) : id(paramId) { points.reserve(capacity); }
  v3::tresult queryInterface(const v3::TUID iid, void** obj) override;
  uint32_t addRef() override { return refs.Add(); }
  uint32_t release() override { return refs.Remove(); }
  v3::ParamID getParameterId() override { return id; }
  int32_t getPointCount() override { return static_cast<int32_t>(points.size()); }
  v3::tresult getPoint(int32_t index, int32_t* sampleOffset, v3::ParamValue* value) override;
  v3::tresult addPoint(int32_t sampleOffset, v3::ParamValue value, int32_t* index) override;

  struct Point {
    int32_t offset;
    double value;
  };
  v3::ParamID id;
  std::vector<Point> points;
  HostRefCount refs;
};

// The changes of one block: a queue per parameter.
class ParameterChanges final : public v3::IParameterChanges {
 public:
  explicit ParameterChanges(size_t capacity = 64) { queues.reserve(capacity); }
  v3::tresult queryInterface(const v3::TUID iid, void** obj) override;
  uint32_t addRef() override { return refs.Add(); }
  uint32_t release() override { return refs.Remove(); }
  int32_t getParameterCount() override { return static_cast<int32_t>(queues.size()); }
  v3::IParamValueQueue* getParameterData(int32_t index) override;
  v3::IParamValueQueue* addParameterData(const v3::ParamID* id, int32_t* index) override;

  // Adds a point to the parameter's queue (made on first use).
  void Add(v3::ParamID id, int32_t offset, double value);
  void Clear() { queues.clear(); }

  std::vector<std::unique_ptr<ParamQueue>> queues;
  HostRefCount refs;
};

// An event list that holds nothing and accepts nothing.
class EventList final : public v3::IEventList {
 public:
  v3::tresult queryInterface(const v3::TUID iid, void** obj) override;
  uint32_t addRef() override { return refs.Add(); }
  uint32_t release() override { return refs.Remove(); }
  int32_t getEventCount() override { return 0; }
  v3::tresult getEvent(int32_t, v3::Event*) override { return v3::kResultFalse; }
  v3::tresult addEvent(v3::Event*) override { return v3::kResultFalse; }
  HostRefCount refs;
};

struct InstanceOptions {
  // Initialize the controller too, as Ardour does with a single-component plug-in (the same object twice).
  bool initializeTwice = true;
  bool setHandler = true;
  RunLoop* contextRunLoop = nullptr;  // the host application answers IRunLoop
  std::string hostName = "Quorl VST3 Test Host";
};

// One plug-in object through the interface's call sequence: created from the factory as IComponent, initialized with
// the host application, its processor and controller queried, the handler set. Destruction runs the end of the
// sequence (inactive, handler cleared, terminated, released).
class Vst3Instance {
 public:
  explicit Vst3Instance(Vst3Module& module = OurModule(), InstanceOptions options = {});
  ~Vst3Instance();
  Vst3Instance(const Vst3Instance&) = delete;
  Vst3Instance& operator=(const Vst3Instance&) = delete;

  bool Valid() const { return mComponent != nullptr && mProcessor != nullptr && mController != nullptr; }
  v3::IComponent* Component() const { return mComponent; }
  v3::IAudioProcessor* Processor() const { return mProcessor; }
  v3::IEditController* Controller() const { return mController; }
  HostApplication& Host() { return mHost; }
  ComponentHandler& Handler() { return mHandler; }

  // Set-up and activation: setupProcessing, the bus arrangement, setActive(true), setProcessing(true).
  bool Activate(double sampleRate, int32_t maxBlock, int32_t channels = 2, bool offline = false,
                bool wide = false);
  void Deactivate();
  bool Active() const { return mActive; }

  // One block, in place when in == out. changes may be null (an empty list is sent then).
  v3::tresult Process(float* const* in, float* const* out, int32_t channels, int32_t frames,
                      ParameterChanges* changes = nullptr);
  v3::tresult Process64(double* const* in, double* const* out, int32_t channels, int32_t frames,
                        ParameterChanges* changes = nullptr);

  // The component's state written after a host header of prefix bytes (only the plug-in's bytes are returned).
  bool SaveState(std::vector<uint8_t>& bytes, size_t prefix = 0);
  // The component's state read from a stream holding prefix bytes first, positioned after them; then the
  // controller's setComponentState on the same bytes, as hosts do.
  v3::tresult LoadState(const std::vector<uint8_t>& bytes, size_t prefix = 0, int32_t readStep = 0);

  // Normalised value and texts through the controller.
  double Value(v3::ParamID id) const { return mController->getParamNormalized(id); }
  std::string Text(v3::ParamID id, double normalised) const;

 private:
  template <typename T>
  v3::tresult ProcessBlock(T* const* in, T* const* out, int32_t channels, int32_t frames, ParameterChanges* changes,
                           bool wide);

  HostApplication mHost;
  ComponentHandler mHandler;
  InstanceOptions mOptions;
  v3::IComponent* mComponent = nullptr;
  v3::IAudioProcessor* mProcessor = nullptr;
  v3::IEditController* mController = nullptr;
  bool mActive = false;
  ParameterChanges mNoChanges;
  ParameterChanges mOutChanges;
  EventList mEvents;
  v3::ProcessContext mContext{};
};

// Lets the host's main thread run for about ms milliseconds: the run loop's timers fire every few milliseconds
// (when the test gives one), and on Windows the thread's messages are dispatched (the plug-in's thread timers).
void RunMainLoop(RunLoop* loop, int ms);

// UTF-16 to UTF-8 for tests (ASCII and Latin-1 are all they see).
std::string Narrow(const v3::char16* text, size_t maxUnits = 128);
// UTF-8 (ASCII) to a NUL-terminated UTF-16 string.
std::u16string Widen(const std::string& text);

}  // namespace ondrell::test
