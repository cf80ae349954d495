#pragma once
// The editor view a VST 3 host embeds: "X11EmbedWindowID" on Linux, "HWND" on Windows. It keeps the host's frame,
// asks the plug-in to open and close the editor inside the host's window, and on Linux drives the editor's
// display tick and window events through the frame's run loop (timers and the X connection's descriptor), so no
// thread of the plug-in's own draws. The plug-in stays alive while the view does.
// Threads: the host's main thread. Owns its reference on the plug-in, the frame and the run-loop registrations.

#include <atomic>
#include <cstdint>

#include "vst3/Vst3Abi.h"
#include "vst3/Vst3RunLoopClient.h"

namespace ondrell {

class IPluginVST3;

class Vst3PlugView final : public vst3::IPlugView, public vst3::IPlugViewContentScaleSupport {
 public:
  // Starts with one reference, the creator's.
  explicit Vst3PlugView(IPluginVST3& plugin);
  ~Vst3PlugView();
  Vst3PlugView(const Vst3PlugView&) = delete;
  Vst3PlugView& operator=(const Vst3PlugView&) = delete;

  vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
  uint32_t addRef() override;
  uint32_t release() override;

  vst3::tresult isPlatformTypeSupported(vst3::FIDString type) override;
  vst3::tresult attached(void* parent, vst3::FIDString type) override;
  vst3::tresult removed() override;
  vst3::tresult onWheel(float distance) override;
  vst3::tresult onKeyDown(vst3::char16 key, int16_t keyCode, int16_t modifiers) override;
  vst3::tresult onKeyUp(vst3::char16 key, int16_t keyCode, int16_t modifiers) override;
  vst3::tresult getSize(vst3::ViewRect* size) override;
  vst3::tresult onSize(vst3::ViewRect* newSize) override;
  vst3::tresult onFocus(vst3::TBool state) override;
  vst3::tresult setFrame(vst3::IPlugFrame* frame) override;
  vst3::tresult canResize() override;
  vst3::tresult checkSizeConstraint(vst3::ViewRect* rect) override;

  vst3::tresult setContentScaleFactor(float factor) override;

  // For the plug-in: the frame (null when the host gave none) and whether the editor is open here.
  vst3::IPlugFrame* Frame() const { return mFrame; }
  bool IsAttached() const { return mAttached; }
  // Asks the host to make the view width x height pixels; false when it has no frame or refuses.
  bool RequestResize(int width, int height);
  // Linux: the editor opened; its display tick and window events now come through the frame's run loop (the
  // ticks pump every main-thread timer, the plug-in's idle timer among them). False without that run loop.
  bool DriveEditor(int tickPeriodMs, int eventFd);

 private:
  vst3::FUnknown* Unknown() { return static_cast<vst3::IPlugView*>(this); }

  IPluginVST3& mPlugin;
  std::atomic<uint32_t> mRefCount{1};
  vst3::IPlugFrame* mFrame = nullptr;
  bool mAttached = false;
  Vst3RunLoopClient mRunLoop{*Unknown()};
};

}  // namespace ondrell
