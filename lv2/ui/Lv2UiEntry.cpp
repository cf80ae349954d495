// The exported LV2 UI entry of the bundle's UI library (QuorlEQ.lv2/QuorlEQ_ui.so): the editor as an X11 UI
// embedded in the host's window (ui:parent), driven by the host's idle calls (ui:idleInterface), telling the host
// its size through ui:resize and gestures through ui:touch, at the host's ui:scaleFactor or the display's Xft.dpi.
// It needs no access to the plug-in instance: everything goes through port writes and port events.

#include <lv2/ui/ui.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/Timer.h"
#include "lv2/Lv2Features.h"
#include "lv2/Lv2Identity.h"
#include "lv2/Lv2PluginMirror.h"
#include "lv2/ui/Lv2UiDelegate.h"

namespace {

using ondrell::lv2::Lv2UiDelegate;

Lv2UiDelegate& UiOf(LV2UI_Handle handle) { return *static_cast<Lv2UiDelegate*>(handle); }

LV2UI_Handle Instantiate(const LV2UI_Descriptor* /*descriptor*/, const char* pluginUri, const char* /*bundlePath*/,
                         LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features) {
  using namespace ondrell::lv2;
  void* parent = const_cast<void*>(FindFeature(features, LV2_UI__parent));
  if (FindVariant(pluginUri) == nullptr || write == nullptr || widget == nullptr || parent == nullptr) return nullptr;
  Lv2UiDelegate::HostLink host;
  host.write = write;
  host.controller = controller;
  host.touch = static_cast<const LV2UI_Touch*>(FindFeature(features, LV2_UI__touch));
  host.resize = static_cast<const LV2UI_Resize*>(FindFeature(features, LV2_UI__resize));
  try {
    auto ui = std::make_unique<Lv2UiDelegate>(kPluginMirror, host);
    float scale = 0.f;
    if (ReadFloatOption(features, LV2_UI__scaleFactor, scale)) ui->SetHostScale(scale);
    void* window = ui->OpenWindow(parent);
    if (window == nullptr) return nullptr;
    *widget = window;
    // The host owns the UI from here and ends it with cleanup.
    return ui.release();
  } catch (...) {
    return nullptr;
  }
}

void Cleanup(LV2UI_Handle handle) { std::unique_ptr<Lv2UiDelegate> owned(&UiOf(handle)); }

void PortEvent(LV2UI_Handle handle, uint32_t port, uint32_t bufferSize, uint32_t format, const void* buffer) {
  // Format 0 is a control port's float value.
  if (format != 0 || bufferSize != sizeof(float) || buffer == nullptr) return;
  UiOf(handle).OnPortEvent(port, *static_cast<const float*>(buffer));
}

// One host idle call: the editor's display tick (waiting X events, repaints) and its other timers, when due.
int Idle(LV2UI_Handle /*handle*/) {
  ondrell::Timer::PumpMainThreadTimers();
  return 0;
}

const LV2UI_Idle_Interface kIdleInterface{&Idle};

const void* ExtensionData(const char* uri) {
  if (uri != nullptr && std::string_view(uri) == LV2_UI__idleInterface) return &kIdleInterface;
  return nullptr;
}

const LV2UI_Descriptor kDescriptor{ondrell::lv2::kUiUri, &Instantiate, &Cleanup, &PortEvent, &ExtensionData};

}  // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}
