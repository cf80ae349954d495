/*
 * Wraps one host run loop for an owner object. AttachFrom queries a provider for the loop and
 * keeps the reference it returns; StartTimer and WatchFd store a callback and register one of the
 * two embedded handlers, whose host calls are forwarded to the stored callbacks. Registration
 * needs a loop, so AttachFrom has to come first, and Detach, also run by the destructor,
 * unregisters both before releasing the loop.
 */
#include "vst3/Vst3RunLoopClient.h"

#include "vst3/Vst3QueryInterface.h"

#include <utility>

namespace ondrell {

using namespace vst3;

Vst3RunLoopClient::Vst3RunLoopClient(FUnknown& owner) : mOwner(owner) {}

Vst3RunLoopClient::~Vst3RunLoopClient() { Detach(); }

bool Vst3RunLoopClient::AttachFrom(FUnknown* provider) {
  // Any earlier loop's registrations and reference go before the new query.
  Detach();
  if (provider == nullptr) return false;
  void* loop = nullptr;
  if (provider->queryInterface(IRunLoop::iid.Bytes().data(), &loop) != kResultOk || loop == nullptr) return false;
  // The reference queryInterface added is the one Detach releases.
  mLoop = static_cast<IRunLoop*>(loop);
  return true;
}

void Vst3RunLoopClient::Detach() {
  // Unregistering needs mLoop, so both happen before the loop is released.
  StopWatching();
  StopTimer();
  if (mLoop != nullptr) {
    mLoop->release();
    mLoop = nullptr;
  }
}

bool Vst3RunLoopClient::StartTimer(uint64_t periodMs, std::function<void()> onTimer) {
  StopTimer();
  // Hosts refuse timers of 0 ms.
  if (mLoop == nullptr || periodMs == 0) return false;
  // Stored before registering so a callback arriving at once finds it; cleared again when the host
  // refuses.
  mOnTimer = std::move(onTimer);
  mTimerRunning = mLoop->registerTimer(&mTimerHandler, periodMs) == kResultOk;
  if (!mTimerRunning) mOnTimer = nullptr;
  return mTimerRunning;
}

void Vst3RunLoopClient::StopTimer() {
  // The host is only called for a registered timer, but the state is cleared in every case.
  if (mTimerRunning && mLoop != nullptr) mLoop->unregisterTimer(&mTimerHandler);
  mTimerRunning = false;
  mOnTimer = nullptr;
}

bool Vst3RunLoopClient::WatchFd(int fd, std::function<void(int)> onReadable) {
  StopWatching();
  // A negative descriptor is refused as well as a missing loop.
  if (mLoop == nullptr || fd < 0) return false;
  mOnReadable = std::move(onReadable);
  if (mLoop->registerEventHandler(&mFdHandler, fd) == kResultOk) {
    mWatchedFd = fd;
    return true;
  }
  mOnReadable = nullptr;
  return false;
}

void Vst3RunLoopClient::StopWatching() {
  if (mWatchedFd >= 0 && mLoop != nullptr) mLoop->unregisterEventHandler(&mFdHandler);
  mWatchedFd = -1;
  mOnReadable = nullptr;
}

tresult Vst3RunLoopClient::TimerHandler::queryInterface(const TUID iid, void** obj) {
  return QueryOwnInterface<ITimerHandler>(this, iid, obj);
}

void Vst3RunLoopClient::TimerHandler::onTimer() {
  // A copy: the callback may stop this timer, which clears the stored one.
  if (mClient.mTimerRunning && mClient.mOnTimer) {
    const std::function<void()> callback = mClient.mOnTimer;
    callback();
  }
}

tresult Vst3RunLoopClient::FdHandler::queryInterface(const TUID iid, void** obj) {
  return QueryOwnInterface<IEventHandler>(this, iid, obj);
}

void Vst3RunLoopClient::FdHandler::onFDIsSet(int fd) {
  // Only the descriptor now watched is forwarded; the callback is copied for the same reason as
  // the timer's.
  if (fd >= 0 && fd == mClient.mWatchedFd && mClient.mOnReadable) {
    const std::function<void(int)> callback = mClient.mOnReadable;
    callback(fd);
  }
}

}  // namespace ondrell
