#pragma once
// What a plug-in object registers with a host's run loop (IRunLoop, on Linux): one repeating timer and one watched
// file descriptor, each calling back a function on the host's main thread. The two handler objects the host
// receives have no count of their own: their references are the owner's, so the owner lives while the host holds
// them.
// Threads: the host's main thread. Owns its reference on the run loop and the registrations; unregisters both
// when it is detached or destroyed.

#include <cstdint>
#include <functional>

#include "vst3/Vst3Abi.h"

namespace ondrell {

class Vst3RunLoopClient {
 public:
  explicit Vst3RunLoopClient(vst3::FUnknown& owner);
  ~Vst3RunLoopClient();
  Vst3RunLoopClient(const Vst3RunLoopClient&) = delete;
  Vst3RunLoopClient& operator=(const Vst3RunLoopClient&) = delete;

  // Takes the run loop an object (a frame or a host context) answers; false when it has none. Replaces (and
  // detaches from) any previous one.
  bool AttachFrom(vst3::FUnknown* provider);
  // Unregisters the timer and the descriptor and lets go of the run loop.
  void Detach();
  bool HasLoop() const { return mLoop != nullptr; }

  // A repeating timer; false without a run loop or when the host refuses. Replaces a running one.
  bool StartTimer(uint64_t periodMs, std::function<void()> onTimer);
  void StopTimer();
  bool TimerRunning() const { return mTimerRunning; }
  // Watches fd for input; false without a run loop or when the host refuses. Replaces a watched one.
  bool WatchFd(int fd, std::function<void(int)> onReadable);
  void StopWatching();
  int WatchedFd() const { return mWatchedFd; }

 private:
  class TimerHandler final : public vst3::ITimerHandler {
   public:
    explicit TimerHandler(Vst3RunLoopClient& client) : mClient(client) {}
    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    uint32_t addRef() override { return mClient.mOwner.addRef(); }
    uint32_t release() override { return mClient.mOwner.release(); }
    void onTimer() override;

   private:
    Vst3RunLoopClient& mClient;
  };

  class FdHandler final : public vst3::IEventHandler {
   public:
    explicit FdHandler(Vst3RunLoopClient& client) : mClient(client) {}
    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    uint32_t addRef() override { return mClient.mOwner.addRef(); }
    uint32_t release() override { return mClient.mOwner.release(); }
    void onFDIsSet(int fd) override;

   private:
    Vst3RunLoopClient& mClient;
  };

  vst3::FUnknown& mOwner;
  vst3::IRunLoop* mLoop = nullptr;
  TimerHandler mTimerHandler{*this};
  FdHandler mFdHandler{*this};
  std::function<void()> mOnTimer;
  std::function<void(int)> mOnReadable;
  bool mTimerRunning = false;
  int mWatchedFd = -1;
};

}  // namespace ondrell
