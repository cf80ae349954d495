/*
 * Connects an editor delegate to its graphics context. The context is created through a stored
 * factory when a window opens and destroyed on close; in between, parameter values, control
 * messages, MIDI, key presses and host resizes are passed to it. The point size and draw scale
 * survive closes in mLastWidth, mLastHeight and mLastScale and in the serialised editor state, and
 * are restored on the next context. The aspect helpers turn a host's pixel size into a draw scale
 * at which the context's point size fits.
 */
#include "graphics/IGEditorDelegate.h"

#include "core/IParam.h"
#include "graphics/IControl.h"
#include "graphics/IGContext.h"

#include <algorithm>
#include <cmath>

namespace ondrell::graphics {

IGEditorDelegate::IGEditorDelegate(int nParams) : IEditorDelegate(nParams) {}

IGEditorDelegate::~IGEditorDelegate()
{
  // Releases the context in the destructor body, before the delegate's members and base are
  // destroyed.
  mGraphics.reset();
}

void IGEditorDelegate::CloseSequence()
{
  // mClosing stops a call made from within OnEditorClosed or the window closing from running the
  // sequence a second time.
  if (mClosing)
    return;
  mClosing = true;
  OnEditorClosed();
  if (mGraphics)
  {
    // The size and scale are saved before the context is destroyed, for OpenWindow and
    // SerializeEditorState to use later.
    mLastWidth = mGraphics->Width();
    mLastHeight = mGraphics->Height();
    mLastScale = mGraphics->GetDrawScale();
    mGraphics->CloseWindow();
    mGraphics.reset();
  }
  mClosing = false;
}

void* IGEditorDelegate::OpenWindow(void* parent)
{
  // Any open context is closed first; during a close already in progress the guard leaves
  // mGraphics as it is, which the next check allows for.
  CloseSequence();
  if (!mGraphics)
  {
    mGraphics = CreateGraphics();
    // A saved size is applied only when width, height and scale are all nonzero.
    if (mGraphics && mLastWidth != 0 && mLastHeight != 0 && mLastScale != 0.f)
      mGraphics->Resize(mLastWidth, mLastHeight, mLastScale, true);
  }
  if (!mGraphics)
    return nullptr;
  void* view = mGraphics->OpenWindow(parent);
  // A host scale is applied only once the window exists, and only if SetHostScreenScale stored a
  // positive one.
  if (view && mGraphics && mHostScreenScale > 0.f)
    mGraphics->SetScreenScale(mHostScreenScale);
  return view;
}

void IGEditorDelegate::CloseWindow()
{
  CloseSequence();
}

void IGEditorDelegate::OnParentWindowResized(int width, int height)
{
  if (!mGraphics)
    return;
  // Parent pixels are converted to points with the platform window scale, using 1 when that scale
  // is zero, negative or NaN. Example: 800 x 600 at scale 2 gives 400 x 300 points at draw scale
  // 1.
  float s = mGraphics->GetPlatformWindowScale();
  if (!(s > 0.f))
    s = 1.f;
  mGraphics->Resize(static_cast<int>(static_cast<float>(width) / s), static_cast<int>(static_cast<float>(height) / s),
                    1.f, false);
}

bool IGEditorDelegate::OnHostKeyDown(const IKeyPress& key)
{
  if (!mGraphics)
    return false;
  float x = 0.f, y = 0.f;
  mGraphics->GetMouseLocation(x, y);
  return mGraphics->OnKeyDown(x, y, key);
}

bool IGEditorDelegate::OnHostKeyUp(const IKeyPress& key)
{
  if (!mGraphics)
    return false;
  float x = 0.f, y = 0.f;
  mGraphics->GetMouseLocation(x, y);
  return mGraphics->OnKeyUp(x, y, key);
}

void IGEditorDelegate::SetControlValueByTag(int controlTag, double normalised)
{
  if (!mGraphics)
    return;
  if (IControl* control = mGraphics->GetControlWithTag(controlTag))
    control->SetValueFromDelegate(normalised, 0);
}

void IGEditorDelegate::SendControlMsgByTag(int controlTag, int messageTag, int dataSize, const void* data)
{
  if (!mGraphics)
    return;
  if (IControl* control = mGraphics->GetControlWithTag(controlTag))
    control->OnMsgFromDelegate(messageTag, dataSize, data);
}

void IGEditorDelegate::SendMidiMsgToEditor(const MidiMsg& msg)
{
  if (mGraphics)
  {
    mGraphics->ForAllControls([&msg](IControl& control) {
      if (control.GetWantsMidi())
        control.OnMidi(msg);
    });
  }
  IEditorDelegate::SendMidiMsgToEditor(msg);
}

void IGEditorDelegate::SendParamValueToEditor(int paramIdx, double value, bool normalised)
{
  if (mGraphics)
  {
    // Values in the parameter's own units are normalised first; with no such parameter the value
    // passes through unchanged.
    if (!normalised)
    {
      const IParam* param = GetParam(paramIdx);
      value = param ? param->ToNormalised(value) : value;
    }
    mGraphics->ForAllControls([paramIdx, value](IControl& control) {
      // A control may bind several values, and each index bound to this parameter gets the value.
      for (int i = 0; i < control.NVals(); ++i)
      {
        if (control.GetParamIdx(i) == paramIdx)
          control.SetValueFromDelegate(value, i);
      }
    });
  }
  // The change is reported to the editor even when no context exists.
  OnParamChangeForEditor(paramIdx, ParamChangeSource::EditorDelegate);
}

bool IGEditorDelegate::SerializeEditorState(ByteChunk& chunk) const
{
  const int32_t width = mGraphics ? mGraphics->Width() : mLastWidth;
  const int32_t height = mGraphics ? mGraphics->Height() : mLastHeight;
  const float scale = mGraphics ? mGraphics->GetDrawScale() : mLastScale;
  const int before = chunk.Size();
  chunk.Append(width);
  chunk.Append(height);
  chunk.Append(scale);
  // True only if all three fields were appended; with no context the saved values are written, and
  // they may be zero.
  return chunk.Size() - before == static_cast<int>(2 * sizeof(int32_t) + sizeof(float));
}

int IGEditorDelegate::UnserializeEditorState(const ByteChunk& chunk, int startPos)
{
  int32_t width = 0;
  int32_t height = 0;
  float scale = 0.f;
  int pos = chunk.Read(width, startPos);
  pos = chunk.Read(height, pos);
  pos = chunk.Read(scale, pos);
  // A negative position after the three reads counts as failure, and nothing is changed.
  if (pos < 0)
    return -1;
  // With a live context and nonzero values the context is resized at once; otherwise the values
  // are kept for the next open, where zeros mean nothing is restored.
  if (mGraphics && width != 0 && height != 0 && scale != 0.f)
  {
    mGraphics->Resize(width, height, scale, true);
  }
  else
  {
    mLastWidth = width;
    mLastHeight = height;
    mLastScale = scale;
  }
  return pos;
}

void IGEditorDelegate::SetScreenScale(float scale)
{
  if (mGraphics)
    mGraphics->SetScreenScale(scale);
}

void IGEditorDelegate::SetHostScreenScale(float scale)
{
  // Non-finite or non-positive scales store 0, which the rest of the class treats as having no
  // host scale.
  mHostScreenScale = std::isfinite(scale) && scale > 0.f ? scale : 0.f;
  if (mHostScreenScale > 0.f)
    SetScreenScale(mHostScreenScale);
}

namespace {

// Pixels of a length in points at the draw scale, as the context computes them (whole points, then the screen
// scale); the small allowance keeps a product such as 215 x (322 / 215) from falling just short of its integer.
int PixelsAt(int points, double scale, double screenScale)
{
  // Example: 100 points at scale 1.5 and screen scale 2 give 150 whole points, then 300 pixels.
  return static_cast<int>(screenScale * static_cast<double>(static_cast<int>(points * scale + 1e-4)));
}

// The largest draw scale at which a context of pointWidth x pointHeight points fits width x height pixels at the
// screen scale, within the context's scale limits: the one that fills the width or the one that fills the height.
float FittingScale(int width, int height, int pointWidth, int pointHeight, float screenScale)
{
  const double ss = screenScale > 0.f ? screenScale : 1.0;
  const int pw = std::max(pointWidth, 1), ph = std::max(pointHeight, 1);
  const double byWidth = width / (pw * ss), byHeight = height / (ph * ss);
  double scale = std::min(byWidth, byHeight);
  // The smaller scale fits both sides; a larger one is taken when the other side still fits once
  // truncated to pixels. Example: 800 x 500 pixels for 400 x 300 points at screen scale 1 give 2
  // by width and about 1.667 by height; 300 points at 2 are 600 pixels, over 500, so 1.667 stays.
  if (PixelsAt(ph, byWidth, ss) <= height)
    scale = std::max(scale, byWidth);
  if (PixelsAt(pw, byHeight, ss) <= width)
    scale = std::max(scale, byHeight);
  // A non-finite scale becomes kMinScale before the clamp.
  return std::clamp(std::isfinite(scale) ? static_cast<float>(scale) : kMinScale, kMinScale, kMaxScale);
}

} // namespace

void IGEditorDelegate::ConstrainEditorAspect(int& width, int& height) const
{
  // The point size comes from the live context, else from the last saved size, else from the
  // editor default. The width and height passed in are replaced by the pixel size at the fitted
  // scale.
  int pointWidth = GetEditorWidth();
  int pointHeight = GetEditorHeight();
  float screenScale = mHostScreenScale > 0.f ? mHostScreenScale : 1.f;
  if (mGraphics)
  {
    pointWidth = mGraphics->Width();
    pointHeight = mGraphics->Height();
    screenScale = mGraphics->GetScreenScale();
  }
  else if (mLastWidth > 0 && mLastHeight > 0)
  {
    pointWidth = mLastWidth;
    pointHeight = mLastHeight;
  }
  const float scale = FittingScale(width, height, pointWidth, pointHeight, screenScale);
  width = PixelsAt(pointWidth, scale, screenScale);
  height = PixelsAt(pointHeight, scale, screenScale);
}

void IGEditorDelegate::ScaleEditorToWindow(int width, int height)
{
  if (!mGraphics)
    return;
  // Keeps the point size and changes only the draw scale, so the contents scale to fit width x
  // height.
  const float scale =
    FittingScale(width, height, mGraphics->Width(), mGraphics->Height(), mGraphics->GetScreenScale());
  // As at the end of a resize drag, so that the pictures are reloaded for the new scale.
  mGraphics->SetResizingInProcess(true);
  mGraphics->SetFreeResize(false);
  mGraphics->Resize(mGraphics->Width(), mGraphics->Height(), scale, false);
  mGraphics->EndDragResize();
}

std::unique_ptr<IGContext> IGEditorDelegate::CreateGraphics()
{
  // Without a factory the result is null, and OpenWindow then returns null.
  return mMakeGraphicsFunc ? mMakeGraphicsFunc() : nullptr;
}

void IGEditorDelegate::LayoutUI(IGContext* ui)
{
  // Does nothing when no layout function is set.
  if (mLayoutFunc)
    mLayoutFunc(ui);
}

} // namespace ondrell::graphics
