/*
 * Adapts the host's view calls to the plug-in. The view holds a reference on the plug-in for its
 * whole life and one on the frame the host sets; attached asks the plug-in to open its editor in
 * the parent window, on Linux after taking the frame's run loop, and DriveEditor then registers
 * the display tick and the window descriptor on that loop. removed undoes both before the plug-in
 * closes the editor. Sizing and scale calls pass through to the plug-in; keys and wheel are
 * declined.
 */
#include "vst3/Vst3PlugView.h"

#include <cmath>
#include <cstring>

#include "core/Timer.h"
#include "graphics/IGContext.h"
#include "vst3/IPluginVST3.h"

namespace ondrell {

using namespace vst3;

namespace {

// The window system the editor embeds in.
#if defined(_WIN32)
constexpr const char* kPlatformType = kPlatformTypeHWND;
#else
constexpr const char* kPlatformType = kPlatformTypeX11EmbedWindowID;
#endif

}  // namespace

// Paired with the release at the end of the destructor.
Vst3PlugView::Vst3PlugView(IPluginVST3& plugin) : mPlugin(plugin) { mPlugin.addRef(); }

Vst3PlugView::~Vst3PlugView() {
  // Order matters: the editor is closed while the plug-in reference and the frame are still held,
  // then the frame goes, and the plug-in's reference is dropped last because DetachView uses it.
  if (mAttached) removed();
  setFrame(nullptr);
  mPlugin.release();
}

tresult Vst3PlugView::queryInterface(const TUID iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  void* found = nullptr;
  // Each interface gets a pointer to its own base part, so the two answers are different addresses
  // of the same object.
  if (FUnknown::iid.Is(iid) || IPlugView::iid.Is(iid))
    found = static_cast<IPlugView*>(this);
  else if (IPlugViewContentScaleSupport::iid.Is(iid))
    found = static_cast<IPlugViewContentScaleSupport*>(this);
  *obj = found;
  if (found == nullptr) return kNoInterface;
  addRef();
  return kResultOk;
}

uint32_t Vst3PlugView::addRef() { return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t Vst3PlugView::release() {
  // fetch_sub returns the old value: from 1 it leaves 0 and the view deletes itself.
  const uint32_t left = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

tresult Vst3PlugView::isPlatformTypeSupported(FIDString type) {
  return type != nullptr && std::strcmp(type, kPlatformType) == 0 ? kResultTrue : kResultFalse;
}

tresult Vst3PlugView::attached(void* parent, FIDString type) {
  // Refuses a null parent, a second attach while the editor is open, and any platform but the
  // exact one named above.
  if (parent == nullptr || mAttached || isPlatformTypeSupported(type) != kResultTrue) return kResultFalse;
#if defined(_WIN32)
  // No run loop is taken here, so the plug-in is told there is none.
  const bool runLoop = false;
#else
  // Uses the frame set by setFrame before this call; false when there is no frame or it offers no
  // IRunLoop.
  const bool runLoop = mRunLoop.AttachFrom(mFrame);
#endif
  if (!mPlugin.AttachView(*this, parent, runLoop)) {
    // An editor that did not open leaves no run-loop reference or registration behind.
    mRunLoop.Detach();
    return kResultFalse;
  }
  mAttached = true;
  return kResultOk;
}

bool Vst3PlugView::DriveEditor(int tickPeriodMs, int eventFd) {
  if (!mRunLoop.HasLoop()) return false;
  // A period of 0 or less becomes 1 ms, since StartTimer refuses 0: 0 gives 1, 16 stays 16.
  mRunLoop.StartTimer(static_cast<uint64_t>(tickPeriodMs > 0 ? tickPeriodMs : 1),
                      [] { Timer::PumpMainThreadTimers(); });
  // Window events are handled as they arrive instead of at the next tick.
  mRunLoop.WatchFd(eventFd, [this](int fd) {
    graphics::IGContext* ui = mPlugin.GetUI();
    if (ui != nullptr) ui->ProcessPlatformEvents();
    // A broken connection would stay readable for ever: it is no longer watched once the editor let go of it.
    ui = mPlugin.GetUI();
    if (ui == nullptr || ui->GetPlatformEventFd() != fd) mRunLoop.StopWatching();
  });
  return true;
}

tresult Vst3PlugView::removed() {
  if (!mAttached) return kResultFalse;
  // Before the editor closes: its descriptor must not stay watched once it is closed (and its number reused).
  mRunLoop.Detach();
  // The plug-in closes its editor only after the loop has stopped calling into it.
  mPlugin.DetachView(*this);
  mAttached = false;
  return kResultOk;
}

// The editor's own window receives the wheel and the keys while it has the focus.
tresult Vst3PlugView::onWheel(float /*distance*/) { return kResultFalse; }

tresult Vst3PlugView::onKeyDown(char16 /*key*/, int16_t /*keyCode*/, int16_t /*modifiers*/) { return kResultFalse; }

tresult Vst3PlugView::onKeyUp(char16 /*key*/, int16_t /*keyCode*/, int16_t /*modifiers*/) { return kResultFalse; }

tresult Vst3PlugView::getSize(ViewRect* size) {
  if (size == nullptr) return kInvalidArgument;
  int width = 0, height = 0;
  // The host always sees the plug-in's current size with its origin at 0, 0.
  mPlugin.ViewSize(width, height);
  *size = ViewRect{0, 0, width, height};
  return kResultTrue;
}

tresult Vst3PlugView::onSize(ViewRect* newSize) {
  if (newSize == nullptr) return kInvalidArgument;
  // The rectangle becomes a width and height: {10, 20, 810, 620} gives 800 x 600. While not
  // attached the size is ignored but success is still reported.
  if (mAttached) mPlugin.ResizeViewFromHost(newSize->right - newSize->left, newSize->bottom - newSize->top);
  return kResultTrue;
}

tresult Vst3PlugView::onFocus(TBool /*state*/) { return kResultOk; }

tresult Vst3PlugView::setFrame(IPlugFrame* frame) {
  // The new frame is taken before the old one is released, so setting the same frame again cannot
  // drop its last reference; null only releases.
  if (frame != nullptr) frame->addRef();
  if (mFrame != nullptr) mFrame->release();
  mFrame = frame;
  return kResultOk;
}

tresult Vst3PlugView::canResize() { return kResultTrue; }

tresult Vst3PlugView::checkSizeConstraint(ViewRect* rect) {
  if (rect == nullptr) return kInvalidArgument;
  int width = rect->right - rect->left, height = rect->bottom - rect->top;
  // The plug-in may change both numbers; the corner is then rebuilt from the unchanged left and
  // top, e.g. {10, 10, 810, 510} with 800 x 500 cut to 800 x 400 becomes {10, 10, 810, 410}.
  mPlugin.ConstrainEditorAspect(width, height);
  rect->right = rect->left + width;
  rect->bottom = rect->top + height;
  return kResultTrue;
}

tresult Vst3PlugView::setContentScaleFactor(float factor) {
  // NaN, infinity, zero and negative factors are rejected without reaching the plug-in.
  if (!std::isfinite(factor) || factor <= 0.f) return kResultFalse;
  mPlugin.SetViewScale(factor);
  return kResultTrue;
}

bool Vst3PlugView::RequestResize(int width, int height) {
  if (mFrame == nullptr) return false;
  ViewRect rect{0, 0, width, height};
  // Anything other than kResultOk from the frame counts as refused.
  return mFrame->resizeView(this, &rect) == kResultOk;
}

}  // namespace ondrell
