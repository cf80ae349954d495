#pragma once

// The editor's delegate on the UI side of the LV2 plug-ins. It holds a mirror of the plug-in's parameters
// (defined from the generated mirror, lv2/Lv2PluginMirror.h) and no plug-in: editor gestures go to the host as
// port writes (values in the parameter's own units, as the control ports take them) and touch notifications, and
// the host's port events set the mirror and move the controls. So the UI works where the host runs it apart from
// the plug-in, even in another process. The editor itself (editor/QuorlEQEditor.h) is the one of the other formats.
// Threads: the host's UI thread only. Owns the mirror parameters and, while open, the editor.

#include <lv2/ui/ui.h>

#include <vector>

#include "graphics/IGEditorDelegate.h"
#include "lv2/Lv2PluginMirror.h"

namespace ondrell::lv2 {

class Lv2UiDelegate : public graphics::IGEditorDelegate
{
public:
  // What the host offers the UI; touch and resize may be null.
  struct HostLink
  {
    LV2UI_Write_Function write = nullptr;
    LV2UI_Controller controller = nullptr;
    const LV2UI_Touch* touch = nullptr;
    const LV2UI_Resize* resize = nullptr;
  };

  Lv2UiDelegate(const Lv2PluginMirror& mirror, const HostLink& host);
  ~Lv2UiDelegate() override;

  // A control port's value from the host. Ports that are no parameter and values that are not finite are ignored;
  // a value is clamped as the plug-in clamps it.
  void OnPortEvent(uint32_t port, float value);
  // The scale the host asks for (ui:scaleFactor); applied now and to an editor opened later.
  void SetHostScale(float scale);

  void BeginParamEditFromEditor(int paramIdx) override;
  // Sets the mirror, then writes the value to the parameter's port.
  void SetParamValueFromEditor(int paramIdx, double normalised) override;
  void EndParamEditFromEditor(int paramIdx) override;
  // Tells the host the new pixel size through ui:resize; without it the editor grows the host's window itself.
  bool ResizeEditorFromEditor(int width, int height, bool needsHostResize) override;
  // Sends every mirrored value to the new editor, applies the host's scale and the stored display scale.
  void OnEditorOpened() override;
  // Stores the editor's display scale for the next editor to open at.
  void OnEditorClosed() override;

private:
  HostLink mHost;
  float mHostScale = 0.f;
  // The value last written to each parameter's port: the host's echo of it is not applied again, so a control
  // being dragged does not jump back to the value's float rounding.
  std::vector<float> mWritten;
};

} // namespace ondrell::lv2
