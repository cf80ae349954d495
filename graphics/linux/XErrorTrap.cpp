#include "graphics/linux/XErrorTrap.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>

namespace ondrell::graphics {
namespace {

constexpr int kDisplaySlots = 32;
// Our interchangeable handlers per place: one in place during traps, one that gives the place back, and one more
// for each handler of ours that a host keeps to put back later.
constexpr int kVariants = 8;

// One of Xlib's two process-wide handler places (protocol errors, broken connections) and our handlers for it.
//
// Setting a handler hands the setter the one it replaces, so a host that puts its own in place while a trap is open
// keeps ours and may put it back at any later time, trap or not. Each of our handlers therefore keeps its own
// target: the foreign handler that was in place when it went in. A handler of ours put back by a host thus passes
// on to what the host saw behind it, and finding one of ours back in place tells us which foreign handler the host
// means to have there. No handler of ours ever targets one of ours.
//
// Take and GiveBack run with the trap mutex held; Forward runs on whatever thread Xlib reports on and reads atomics.
template <typename Handler>
class HandlerPlace
{
public:
  using Setter = Handler (*)(Handler);

  HandlerPlace(Setter set, const std::array<Handler, kVariants>& ours) : mSet(set), mOurs(ours)
  {
    for (auto& ready : mReady)
      ready.store(true);
  }

  void Take()
  {
    Handler found = nullptr;
    mInPlace = PutOursInPlace(-1, found);
  }

  void GiveBack()
  {
    // A fresh one of ours takes the place first: what it hands back tells whether anybody put their handler over
    // ours or put an older one of ours back, and whatever arrives meanwhile goes where it belongs.
    Handler found = nullptr;
    const int probe = PutOursInPlace(mInPlace, found);
    if (IndexOf(found) < 0)
      Hold(mInPlace, found);
    Handler target = mTarget[probe].load();
    // Each further round means a foreign handler went in between our last two swaps; it stays.
    Handler expected = mOurs[probe];
    for (Handler was = mSet(target); was != expected; was = mSet(target))
    {
      if (IndexOf(expected) >= 0 && IndexOf(was) < 0)
        Hold(IndexOf(expected), was);
      expected = target;
      target = TargetFor(was);
    }
    mInPlace = -1;
  }

  // Our handler `variant` passes on an error that is not the editor's.
  template <typename... Args>
  int Forward(int variant, Args... args)
  {
    // Ours never target ours, nor the handler seen keeping them; should a foreign handler that keeps one of ours
    // unseen still pass an error back round to it, the error has been everywhere it can go.
    const unsigned bit = 1u << variant;
    if (tForwarding & bit)
      return 0;
    // Between our handler going in and its target being known, which takes a few instructions.
    while (!mReady[variant].load())
      std::this_thread::yield();
    const Handler target = mTarget[variant].load();
    if (!target)
      return 0;
    tForwarding |= bit;
    const int result = target(args...);
    tForwarding &= ~bit;
    return result;
  }

private:
  int IndexOf(Handler handler) const
  {
    for (int i = 0; i < kVariants; ++i)
    {
      if (mOurs[i] == handler)
        return i;
    }
    return -1;
  }

  // Puts one of ours other than `avoid` in place, targeting the foreign handler meant to be there; returns which,
  // and in `found` what it replaced.
  int PutOursInPlace(int avoid, Handler& found)
  {
    int variant = Choose(avoid, -1, nullptr);
    found = Swap(variant);
    Handler target = TargetFor(found);
    // A foreign handler that keeps this one of ours must not become its target, or the two could pass errors to
    // each other: this one keeps its target, another goes in.
    while (target && mKeptBy[variant] == target)
    {
      const int other = Choose(avoid, variant, target);
      if (other < 0)
        break;
      mReady[variant].store(true);
      const Handler was = Swap(other);
      if (was != mOurs[variant])
      {
        if (IndexOf(was) < 0)
          Hold(variant, was);
        found = was;
        target = TargetFor(was);
      }
      variant = other;
    }
    Publish(variant, target);
    return variant;
  }

  // A variant nobody keeps, else the one kept longest (the least likely to be put back still); none of those kept
  // by `keeper`.
  int Choose(int avoid, int avoidToo, Handler keeper) const
  {
    int oldest = -1;
    for (int i = 0; i < kVariants; ++i)
    {
      if (i == avoid || i == avoidToo || (keeper && mKeptBy[i] == keeper))
        continue;
      if (!mKeptBy[i])
        return i;
      if (oldest < 0 || mKeptSince[i] < mKeptSince[oldest])
        oldest = i;
    }
    return oldest;
  }

  Handler Swap(int variant)
  {
    mReady[variant].store(false);
    return mSet(mOurs[variant]);
  }

  void Publish(int variant, Handler target)
  {
    mTarget[variant].store(target);
    mReady[variant].store(true);
  }

  // The foreign handler meant to be in place when `found` was: itself, or for one of ours put back by somebody
  // who kept it, that one's target (nobody keeps it any more).
  Handler TargetFor(Handler found)
  {
    const int ours = IndexOf(found);
    if (ours < 0)
      return found;
    mKeptBy[ours] = nullptr;
    return mTarget[ours].load();
  }

  void Hold(int variant, Handler keeper)
  {
    mKeptBy[variant] = keeper;
    mKeptSince[variant] = ++mHolds;
  }

  Setter mSet;
  std::array<Handler, kVariants> mOurs;
  std::array<std::atomic<Handler>, kVariants> mTarget{};
  std::array<std::atomic<bool>, kVariants> mReady{};
  // The foreign handler seen put in place over each of ours (so it may put that one back), and when.
  std::array<Handler, kVariants> mKeptBy{};
  std::array<uint64_t, kVariants> mKeptSince{};
  uint64_t mHolds = 0;
  int mInPlace = -1;
  // The variants passing an error on in this thread.
  static inline thread_local unsigned tForwarding = 0;
};

template <int V>
int OnError(Display* display, XErrorEvent* event);
template <int V>
int OnIOError(Display* display);

template <std::size_t... V>
constexpr std::array<XErrorHandler, kVariants> ErrorHandlers(std::index_sequence<V...>)
{
  return {&OnError<static_cast<int>(V)>...};
}

template <std::size_t... V>
constexpr std::array<XIOErrorHandler, kVariants> IOErrorHandlers(std::index_sequence<V...>)
{
  return {&OnIOError<static_cast<int>(V)>...};
}

// Process-wide, as Xlib's handlers are. Changed by the threads that make traps, one at a time; read by the handlers.
struct TrapRegistry
{
  std::mutex mutex;
  // The trapped displays, one slot per live trap (a display trapped by nested traps fills several slots).
  std::array<std::atomic<Display*>, kDisplaySlots> displays{};
  int depth = 0;
  HandlerPlace<XErrorHandler> error{&XSetErrorHandler, ErrorHandlers(std::make_index_sequence<kVariants>())};
  HandlerPlace<XIOErrorHandler> ioError{&XSetIOErrorHandler, IOErrorHandlers(std::make_index_sequence<kVariants>())};
  std::atomic<unsigned> errors{0};
};

TrapRegistry& Registry()
{
  static TrapRegistry registry;
  return registry;
}

bool IsTrapped(Display* display)
{
  if (!display)
    return false;
  for (const auto& slot : Registry().displays)
  {
    if (slot.load() == display)
      return true;
  }
  return false;
}

template <int V>
int OnError(Display* display, XErrorEvent* event)
{
  TrapRegistry& registry = Registry();
  if (IsTrapped(display))
  {
    registry.errors.fetch_add(1);
    return 0;
  }
  return registry.error.Forward(V, display, event);
}

template <int V>
int OnIOError(Display* display)
{
  // For a trapped display this returns to Xlib, which then calls the display's own exit handler (set by
  // SurviveConnectionLoss) instead of ending the process.
  if (IsTrapped(display))
    return 0;
  return Registry().ioError.Forward(V, display);
}

void MarkDead(Display*, void* dead)
{
  if (dead)
    *static_cast<bool*>(dead) = true;
}

} // namespace

XErrorTrap::XErrorTrap(Display* display) : mDisplay(display)
{
  if (!mDisplay)
    return;
  TrapRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  for (auto& slot : registry.displays)
  {
    if (!slot.load())
    {
      slot.store(mDisplay);
      mRegistered = true;
      break;
    }
  }
  if (!mRegistered)
    return; // more nesting than any caller does; the errors then reach the host's handlers
  if (registry.depth++ == 0)
  {
    registry.error.Take();
    registry.ioError.Take();
  }
  mErrorsAtStart = registry.errors.load();
}

XErrorTrap::~XErrorTrap()
{
  if (!mRegistered)
    return;
  // No wait for the server here: an error of a request sent inside this trap can only be delivered while the
  // connection is read, which happens inside a later trap of the window host.
  TrapRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (--registry.depth == 0)
  {
    registry.error.GiveBack();
    registry.ioError.GiveBack();
  }
  for (auto& slot : registry.displays)
  {
    if (slot.load() == mDisplay)
    {
      slot.store(nullptr);
      break;
    }
  }
}

bool XErrorTrap::SyncFailed()
{
  if (mDisplay)
    XSync(mDisplay, False);
  return Failed();
}

bool XErrorTrap::Failed() const
{
  return mRegistered && Registry().errors.load() != mErrorsAtStart;
}

void XErrorTrap::SurviveConnectionLoss(Display* display, bool* dead)
{
  if (display)
    XSetIOErrorExitHandler(display, &MarkDead, dead);
}

unsigned XErrorTrap::ErrorCount()
{
  return Registry().errors.load();
}

} // namespace ondrell::graphics
