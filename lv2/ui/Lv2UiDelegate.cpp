/*
 * Editor edits go through the base delegate into the mirror parameters and then out as a float
 * port write, which mWritten records. Host port events are checked against that record before they
 * set a parameter and refresh the editor. mWritten starts as NaN, which compares equal to no
 * float, so the first event on each port is always applied.
 */
#include "lv2/ui/Lv2UiDelegate.h"

#include <cmath>
#include <limits>

#include "editor/QuorlEQEditor.h"
#include "graphics/IGContext.h"

namespace ondrell::lv2 {

Lv2UiDelegate::Lv2UiDelegate(const Lv2PluginMirror& mirror, const HostLink& host)
  : IGEditorDelegate(mirror.nParams)
  , mHost(host)
  , mWritten(static_cast<size_t>(mirror.nParams), std::numeric_limits<float>::quiet_NaN())
{
  ApplyMirror(mirror, *this);
  SetMakeGraphicsFunc([this] { return editor::MakeEditorGraphics(*this); });
  SetLayoutFunc([](graphics::IGContext* ui) {
    if (ui)
      editor::LayoutEditor(*ui);
  });
}

Lv2UiDelegate::~Lv2UiDelegate()
{
  CloseWindow();
}

void Lv2UiDelegate::OnPortEvent(uint32_t port, float value)
{
  if (port >= static_cast<uint32_t>(NParams()) || !std::isfinite(value))
    return;
  const int index = static_cast<int>(port);
  // A host echo equal to the value last written is dropped, and the record is kept.
  if (value == mWritten[port])
    return;
  // Any other value clears the record, so a later return to the earlier written value is applied
  // again.
  mWritten[port] = std::numeric_limits<float>::quiet_NaN();
  IParam& param = *GetParam(index);
  if (!param.SetValue(static_cast<double>(value)))
    return;
  SendParamValueToEditor(index, param.Value(), false);
}

void Lv2UiDelegate::SetHostScale(float scale)
{
  if (!std::isfinite(scale) || scale <= 0.f)
    return;
  mHostScale = scale;
  SetScreenScale(scale);
}

void Lv2UiDelegate::BeginParamEditFromEditor(int paramIdx)
{
  if (mHost.touch && mHost.touch->touch && GetParam(paramIdx))
    mHost.touch->touch(mHost.touch->handle, static_cast<uint32_t>(paramIdx), true);
}

void Lv2UiDelegate::SetParamValueFromEditor(int paramIdx, double normalised)
{
  if (GetParam(paramIdx) == nullptr || !std::isfinite(normalised))
    return;
  IGEditorDelegate::SetParamValueFromEditor(paramIdx, normalised);
  // The value is read back after the base delegate set it, so the port receives it in plain units
  // as the mirror holds it. mWritten keeps that same float for the echo check in OnPortEvent.
  const float value = static_cast<float>(GetParam(paramIdx)->Value());
  mWritten[static_cast<size_t>(paramIdx)] = value;
  if (mHost.write)
    mHost.write(mHost.controller, static_cast<uint32_t>(paramIdx), sizeof value, 0, &value);
}

void Lv2UiDelegate::EndParamEditFromEditor(int paramIdx)
{
  if (mHost.touch && mHost.touch->touch && GetParam(paramIdx))
    mHost.touch->touch(mHost.touch->handle, static_cast<uint32_t>(paramIdx), false);
}

bool Lv2UiDelegate::ResizeEditorFromEditor(int width, int height, bool needsHostResize)
{
  if (!needsHostResize)
    return true;
  // This succeeds only when the host offers ui:resize and its call returns 0; without the feature
  // it returns false.
  return mHost.resize && mHost.resize->ui_resize && mHost.resize->ui_resize(mHost.resize->handle, width, height) == 0;
}

void Lv2UiDelegate::OnEditorOpened()
{
  IGEditorDelegate::OnEditorOpened();
  graphics::IGContext* ui = GetUI();
  if (ui == nullptr)
    return;
  // mHostScale stays 0 until SetHostScale accepts a positive finite scale; until then the editor's
  // screen scale is left as it is.
  if (mHostScale > 0.f)
    SetScreenScale(mHostScale);
  editor::ApplyStoredDisplayScale(*ui);
}

void Lv2UiDelegate::OnEditorClosed()
{
  IGEditorDelegate::OnEditorClosed();
  if (const graphics::IGContext* ui = GetUI())
    editor::StoreDisplayScale(*ui);
}

} // namespace ondrell::lv2
