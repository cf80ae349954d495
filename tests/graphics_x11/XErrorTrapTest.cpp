// The editor's X error traps inside a host that swaps Xlib's process-wide handlers around them from another
// thread, as Ardour does on its plug-in window thread: each error of the host's own display reaches the host's
// handlers that are meant for it, each exactly once, errors of the trapped display stay with the trap, and the host
// gets back the handler it expects.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "graphics/linux/XErrorTrap.h"
// Xlib's macros last.
#include "tests/graphics_x11/XServerTest.h"

namespace quorl_test {
namespace {

using ondrell::graphics::XErrorTrap;

// Xlib's two process-wide handlers: protocol errors and broken connections.
enum class Slot
{
  Error,
  IO
};

// The stand-in host's handlers for either slot: its main one, a temporary one it puts in place around a request
// that may fail and then takes out again, and one that goes in for good and passes everything on to the handler
// it replaced.
enum Host
{
  kMain,
  kTemporary,
  kChaining,
  kHostHandlers
};
constexpr unsigned kM = 1u << kMain, kT = 1u << kTemporary, kC = 1u << kChaining;

// What the host's handlers were handed, per slot.
struct HostSeen
{
  std::atomic<int> calls[kHostHandlers]{};
  std::atomic<int> reentered{0};
};
HostSeen gSeen[2];
thread_local bool tInside[2][kHostHandlers]{};

std::atomic<XErrorHandler> gChainedError{nullptr};
std::atomic<XIOErrorHandler> gChainedIOError{nullptr};

// Counts the call. A handler entered again while it runs passes nothing on, so that a loop through the host's
// handlers ends, and shows as a second call.
template <typename PassOn>
int Record(Slot slot, Host who, PassOn passOn)
{
  const int s = static_cast<int>(slot);
  gSeen[s].calls[who].fetch_add(1);
  bool& inside = tInside[s][who];
  if (inside)
  {
    gSeen[s].reentered.fetch_add(1);
    return 0;
  }
  inside = true;
  const int result = passOn();
  inside = false;
  return result;
}

template <Host H>
int HostError(Display* display, XErrorEvent* event)
{
  return Record(Slot::Error, H, [&] {
    const XErrorHandler next = H == kChaining ? gChainedError.load() : nullptr;
    return next ? next(display, event) : 0;
  });
}

template <Host H>
int HostIOError(Display* display)
{
  return Record(Slot::IO, H, [&] {
    const XIOErrorHandler next = H == kChaining ? gChainedIOError.load() : nullptr;
    return next ? next(display) : 0;
  });
}

constexpr XErrorHandler kErrorHandlers[kHostHandlers] = {&HostError<kMain>, &HostError<kTemporary>,
                                                         &HostError<kChaining>};
constexpr XIOErrorHandler kIOErrorHandlers[kHostHandlers] = {&HostIOError<kMain>, &HostIOError<kTemporary>,
                                                             &HostIOError<kChaining>};

// A handler taken out of Xlib's place, to be put back later.
struct Saved
{
  XErrorHandler error = nullptr;
  XIOErrorHandler io = nullptr;
};

Saved Put(Slot slot, Host who)
{
  if (slot == Slot::Error)
    return {XSetErrorHandler(kErrorHandlers[who]), nullptr};
  return {nullptr, XSetIOErrorHandler(kIOErrorHandlers[who])};
}

void PutBack(Slot slot, const Saved& saved)
{
  if (slot == Slot::Error)
    XSetErrorHandler(saved.error);
  else
    XSetIOErrorHandler(saved.io);
}

// Which of the host's handlers is in Xlib's place for the slot (kHostHandlers when none is); it stays there.
Host InPlace(Slot slot)
{
  const Saved saved = slot == Slot::Error ? Saved{XSetErrorHandler(nullptr), nullptr}
                                          : Saved{nullptr, XSetIOErrorHandler(nullptr)};
  PutBack(slot, saved);
  for (int h = 0; h < kHostHandlers; ++h)
  {
    if (slot == Slot::Error ? saved.error == kErrorHandlers[h] : saved.io == kIOErrorHandlers[h])
      return static_cast<Host>(h);
  }
  return kHostHandlers;
}

// A protocol error on display: the attributes of a window that no longer exists.
void ProvokeError(Display* display)
{
  const Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XDestroyWindow(display, gone);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, gone, &attributes);
  XSync(display, False);
}

// A broken connection: its socket is shut, so the next round trip finds it closed. The connection's exit handler
// returns, so that the process goes on (and a write to the closed socket raises no signal).
void BreakConnection(Display* display)
{
  signal(SIGPIPE, SIG_IGN);
  XSetIOErrorExitHandler(display, [](Display*, void*) {}, nullptr);
  shutdown(ConnectionNumber(display), SHUT_RDWR);
  XSync(display, False);
}

// What the host's handlers were handed for one error, and how the process that had it ended.
struct Outcome
{
  bool reported = false;
  int signal = 0;
  int calls[kHostHandlers]{};
  int reentered = 0;
};

// Provokes an error of the slot on a new connection of the host's, in a child process: handlers that call each
// other without end then only take the child down, by the overflowing stack or, where the calls are jumps that
// need no stack, by the alarm (an error is handled in well under a millisecond).
Outcome HostErrorInChild(Slot slot, const std::string& displayName)
{
  Outcome outcome;
  int fds[2];
  if (pipe(fds) != 0)
    return outcome;
  const pid_t pid = fork();
  if (pid == 0)
  {
    alarm(20);
    close(fds[0]);
    const HostSeen& seen = gSeen[static_cast<int>(slot)];
    Outcome child;
    for (int h = 0; h < kHostHandlers; ++h)
      child.calls[h] = -seen.calls[h].load();
    child.reentered = -seen.reentered.load();
    Display* display = XOpenDisplay(displayName.c_str());
    if (display)
    {
      if (slot == Slot::Error)
        ProvokeError(display);
      else
        BreakConnection(display);
      child.reported = true;
    }
    for (int h = 0; h < kHostHandlers; ++h)
      child.calls[h] += seen.calls[h].load();
    child.reentered += seen.reentered.load();
    const ssize_t written = write(fds[1], &child, sizeof child);
    _exit(written == static_cast<ssize_t>(sizeof child) ? 0 : 1);
  }
  close(fds[1]);
  if (pid > 0)
  {
    Outcome child;
    if (read(fds[0], &child, sizeof child) == static_cast<ssize_t>(sizeof child))
      outcome = child;
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status))
      outcome.signal = WTERMSIG(status);
  }
  close(fds[0]);
  return outcome;
}

// A thread that runs the jobs it is handed one at a time; Run returns once the job is done, so two workers take
// strict turns.
class Worker
{
public:
  Worker() : mThread([this] { Loop(); }) {}
  ~Worker()
  {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mStop = true;
    }
    mChanged.notify_all();
    mThread.join();
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void Run(std::function<void()> job)
  {
    std::unique_lock<std::mutex> lock(mMutex);
    mJob = std::move(job);
    mChanged.notify_all();
    mChanged.wait(lock, [this] { return !mJob; });
  }

private:
  void Loop()
  {
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;)
    {
      mChanged.wait(lock, [this] { return mStop || mJob; });
      if (!mJob)
        return;
      const std::function<void()> job = mJob;
      lock.unlock();
      job();
      lock.lock();
      mJob = nullptr;
      mChanged.notify_all();
    }
  }

  std::mutex mMutex;
  std::condition_variable mChanged;
  std::function<void()> mJob;
  bool mStop = false;
  std::thread mThread;
};

// The fixture: the host's main handlers in place for both slots, and the editor's own connection.
class XErrorTrapInAHost : public XServerTest
{
protected:
  void SetUp() override
  {
    XServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    mBefore = {XSetErrorHandler(kErrorHandlers[kMain]), XSetIOErrorHandler(kIOErrorHandlers[kMain])};
    editor = XOpenDisplay(sServer->Name().c_str());
    ASSERT_NE(editor, nullptr);
  }

  void TearDown() override
  {
    if (editor)
      XCloseDisplay(editor);
    if (mBefore.error)
      XSetErrorHandler(mBefore.error);
    if (mBefore.io)
      XSetIOErrorHandler(mBefore.io);
    XServerTest::TearDown();
  }

  Display* editor = nullptr;

private:
  Saved mBefore;
};

// ---- Scripted turns of the editor's thread and the host's --------------------------------------------------

enum Action
{
  kBegin,     // editor: makes a trap (nested in the open ones)
  kEnd,       // editor: ends the innermost trap
  kTrapError, // editor: an error of its own display inside the innermost trap, which the trap must swallow
  kSwap,      // host: puts its temporary handler in place, keeping what was there
  kRestore,   // host: puts back what its latest swap kept
  kChain,     // host: puts its chaining handler in place for good
  kHostError  // an error of the host's own display (on a new connection, in a child process)
};

struct Step
{
  Action action;
  unsigned handlers = 0; // kHostError: the host's handlers that must each get the error exactly once
};

struct Script
{
  const char* name;
  Slot slot;
  std::vector<Step> steps;
  Host inPlaceAtTheEnd;
};

void PrintTo(const Script& script, std::ostream* out)
{
  *out << script.name;
}

class HostTurns : public XErrorTrapInAHost, public ::testing::WithParamInterface<Script>
{
};

TEST_P(HostTurns, HostErrorsReachTheHostsHandlersOnceAndTrappedOnesStayTrapped)
{
  const Script& script = GetParam();
  Worker editorThread, hostThread;
  std::vector<std::unique_ptr<XErrorTrap>> traps;
  std::vector<Saved> swapped;
  gChainedError = nullptr;
  gChainedIOError = nullptr;

  for (size_t i = 0; i < script.steps.size(); ++i)
  {
    const Step& step = script.steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    switch (step.action)
    {
    case kBegin:
      editorThread.Run([&] { traps.push_back(std::make_unique<XErrorTrap>(editor)); });
      break;
    case kEnd:
      ASSERT_FALSE(traps.empty());
      editorThread.Run([&] { traps.pop_back(); });
      break;
    case kTrapError:
    {
      ASSERT_FALSE(traps.empty());
      const int hostCalls = gSeen[0].calls[kMain] + gSeen[0].calls[kTemporary] + gSeen[0].calls[kChaining];
      const unsigned trapped = XErrorTrap::ErrorCount();
      editorThread.Run([&] {
        ProvokeError(editor);
        EXPECT_TRUE(traps.back()->SyncFailed());
      });
      EXPECT_EQ(XErrorTrap::ErrorCount(), trapped + 1);
      EXPECT_EQ(gSeen[0].calls[kMain] + gSeen[0].calls[kTemporary] + gSeen[0].calls[kChaining], hostCalls);
      break;
    }
    case kSwap:
      hostThread.Run([&] { swapped.push_back(Put(script.slot, kTemporary)); });
      break;
    case kRestore:
      ASSERT_FALSE(swapped.empty());
      hostThread.Run([&] {
        PutBack(script.slot, swapped.back());
        swapped.pop_back();
      });
      break;
    case kChain:
      hostThread.Run([&] {
        const Saved replaced = Put(script.slot, kChaining);
        gChainedError = replaced.error;
        gChainedIOError = replaced.io;
      });
      break;
    case kHostError:
    {
      const Outcome outcome = HostErrorInChild(script.slot, sServer->Name());
      EXPECT_EQ(outcome.signal, 0) << "the handlers went round without end";
      EXPECT_TRUE(outcome.reported);
      for (int h = 0; h < kHostHandlers; ++h)
        EXPECT_EQ(outcome.calls[h], (step.handlers >> h) & 1u) << "host handler " << h;
      EXPECT_EQ(outcome.reentered, 0);
      break;
    }
    }
  }
  EXPECT_TRUE(traps.empty());
  EXPECT_TRUE(swapped.empty());
  EXPECT_EQ(InPlace(script.slot), script.inPlaceAtTheEnd);
}

// Every turn is taken by one of two threads; the host's errors are checked at the points marked.
const Script kScripts[] = {
  // What Ardour did: it kept our handler when it swapped during a trap and put it back after the trap had ended.
  {"OursPutBackAfterTheTrap",
   Slot::Error,
   {{kBegin}, {kSwap}, {kEnd}, {kHostError, kT}, {kRestore}, {kHostError, kM}, {kBegin}, {kTrapError},
    {kHostError, kM}, {kEnd}, {kHostError, kM}, {kBegin}, {kEnd}},
   kMain},
  {"OursPutBackInsideTheNextTrap",
   Slot::Error,
   {{kBegin}, {kSwap}, {kEnd}, {kBegin}, {kHostError, kT}, {kTrapError}, {kRestore}, {kHostError, kM},
    {kTrapError}, {kEnd}, {kHostError, kM}},
   kMain},
  {"OursPutBackAfterTheNextTrap",
   Slot::Error,
   {{kBegin}, {kSwap}, {kEnd}, {kBegin}, {kTrapError}, {kEnd}, {kHostError, kT}, {kRestore}, {kHostError, kM},
    {kBegin}, {kEnd}},
   kMain},
  {"SwapAroundATrap",
   Slot::Error,
   {{kSwap}, {kBegin}, {kHostError, kT}, {kTrapError}, {kEnd}, {kHostError, kT}, {kRestore}, {kHostError, kM}},
   kMain},
  {"SwapEndingInsideATrap",
   Slot::Error,
   {{kSwap}, {kBegin}, {kTrapError}, {kHostError, kT}, {kRestore}, {kHostError, kM}, {kEnd}, {kHostError, kM}},
   kMain},
  {"SwapsNestedAcrossTraps",
   Slot::Error,
   {{kBegin}, {kSwap}, {kEnd}, {kBegin}, {kSwap}, {kEnd}, {kHostError, kT}, {kRestore}, {kHostError, kT}, {kBegin},
    {kTrapError}, {kRestore}, {kHostError, kM}, {kEnd}, {kHostError, kM}},
   kMain},
  {"NestedTrapsAndAHandlerThatStays",
   Slot::Error,
   {{kBegin}, {kBegin}, {kChain}, {kEnd}, {kEnd}, {kHostError, kC | kM}, {kBegin}, {kTrapError},
    {kHostError, kC | kM}, {kEnd}, {kHostError, kC | kM}},
   kChaining},
  {"IOOursPutBackAfterTheTrap",
   Slot::IO,
   {{kBegin}, {kSwap}, {kEnd}, {kHostError, kT}, {kRestore}, {kHostError, kM}, {kBegin}, {kHostError, kM}, {kEnd},
    {kHostError, kM}, {kBegin}, {kEnd}},
   kMain},
  {"IOOursPutBackInsideTheNextTrap",
   Slot::IO,
   {{kBegin}, {kSwap}, {kEnd}, {kBegin}, {kHostError, kT}, {kRestore}, {kHostError, kM}, {kEnd}, {kHostError, kM}},
   kMain},
  {"IOAHandlerThatStays",
   Slot::IO,
   {{kBegin}, {kChain}, {kEnd}, {kHostError, kC | kM}, {kBegin}, {kHostError, kC | kM}, {kEnd},
    {kHostError, kC | kM}},
   kChaining},
};

INSTANTIATE_TEST_SUITE_P(Scripts, HostTurns, ::testing::ValuesIn(kScripts),
                         [](const ::testing::TestParamInfo<Script>& info) { return std::string(info.param.name); });

// ---- Both threads at once ---------------------------------------------------------------------------------

TEST_F(XErrorTrapInAHost, HostSwappingFreelyFromItsOwnThreadKeepsEveryErrorWhereItBelongs)
{
  // The host's thread swaps both handlers in and out and has an error of its own display in and out of each
  // swap, while the editor's thread makes traps (some nested) as fast as it can; each round waits for a few of
  // them inside the swap and outside it.
  constexpr int kRounds = 300;
  Display* hostDisplay = XOpenDisplay(sServer->Name().c_str());
  ASSERT_NE(hostDisplay, nullptr);
  std::atomic<bool> hostDone{false};
  std::atomic<int> traps{0};
  int notOnce = 0, misrouted = 0;

  std::thread editorThread([&] {
    while (!hostDone.load())
    {
      XErrorTrap outer(editor);
      XNoOp(editor);
      if (traps++ % 3 == 0)
      {
        XErrorTrap inner(editor);
        XSync(editor, False);
      }
    }
  });
  std::thread hostThread([&] {
    const HostSeen& seen = gSeen[static_cast<int>(Slot::Error)];
    // Provokes an error and tells which of the two handlers got it; anything but one call in all counts apart.
    const auto provokeAndWait = [&](Host meant) {
      const int trapsBefore = traps;
      const int temp = seen.calls[kTemporary], main = seen.calls[kMain], chaining = seen.calls[kChaining];
      ProvokeError(hostDisplay);
      const int tempCalls = seen.calls[kTemporary] - temp, mainCalls = seen.calls[kMain] - main;
      if (tempCalls + mainCalls != 1 || seen.calls[kChaining] != chaining)
        ++notOnce;
      else if ((meant == kMain ? tempCalls : mainCalls) != 0)
        ++misrouted;
      while (traps < trapsBefore + 3)
        std::this_thread::yield();
    };
    for (int round = 0; round < kRounds; ++round)
    {
      const Saved error = Put(Slot::Error, kTemporary);
      const Saved io = Put(Slot::IO, kTemporary);
      provokeAndWait(kTemporary);
      PutBack(Slot::IO, io);
      PutBack(Slot::Error, error);
      provokeAndWait(kMain);
    }
    hostDone = true;
  });
  hostThread.join();
  editorThread.join();
  XCloseDisplay(hostDisplay);

  EXPECT_EQ(notOnce, 0) << "errors that did not reach exactly one of the host's handlers exactly once";
  EXPECT_EQ(gSeen[static_cast<int>(Slot::Error)].reentered, 0);
  // Xlib only swaps handlers: when the host swaps in the few instructions between two swaps of a trap (longer if
  // the editor's thread is preempted right there), the trap's second swap takes the host's handler out until the
  // next instruction puts it back, and an error arriving just then reaches the host's other handler. Rare, but not
  // impossible; a handler of the host lost or kept wrongly would miss half of all errors or more.
  EXPECT_LE(misrouted, kRounds / 30) << "errors that reached the host's handler not meant for them";
  // Once a last trap has come and gone, the host's main handlers are in place.
  {
    XErrorTrap last(editor);
  }
  EXPECT_EQ(InPlace(Slot::Error), kMain);
  EXPECT_EQ(InPlace(Slot::IO), kMain);
}

} // namespace
} // namespace quorl_test
