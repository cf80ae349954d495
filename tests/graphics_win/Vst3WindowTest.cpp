// The editor of the Windows VST 3 bundle in a Win32 host window, under Wine on an X server of the tests' own,
// through IPlugView with an "HWND": what the window shows against the same editor drawn in-process on the windowless
// context, values the host processes reaching the window through the main thread's timer messages, the host's
// content scale, the resize corner asking the frame, a knob gesture reaching the component handler, and rounds of
// opening and closing leaving no window behind.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/IParam.h"
#include "editor/DisplayScalePreference.h"
#include "editor/QuorlEQEditor.h"
#include "engine/QuorlEQ.h"
#include "graphics/IControl.h"
#include "graphics/IGContextHeadless.h"
#include "tests/vst3/Vst3TestHost.h"
// Windows headers last.
#include "tests/graphics_win/WinTestSupport.h"

namespace quorl_test {
namespace {

using ondrell::graphics::IControl;
using ondrell::graphics::IGContextHeadless;
using ondrell::graphics::IRect;
using ondrell::test::ComponentHandler;
using ondrell::test::ParameterChanges;
using ondrell::test::PlugFrame;
using ondrell::test::Vst3Instance;
namespace v3 = ondrell::vst3;

constexpr int kParams = 10;
constexpr v3::ParamID kHpf = 0, kMfLevel1 = 4, kGain = 8;

// Builds a private engine, sets each of the kParams parameters from the normalised values, opens
// its editor on the windowless context at the display scale the preference file now holds and at
// the given density, draws one tick and returns its pixels through ToRgb for comparison with the
// window.
std::vector<uint32_t> ReferenceFrame(const std::vector<double>& normalised, float density)
{
  ondrell::QuorlEQ eq(ondrell::CreationArgs{});
  for (int i = 0; i < kParams; ++i)
    eq.GetParam(i)->SetNormalised(normalised[static_cast<size_t>(i)]);
  // The factory captures eq by reference, so it is only valid while this function's eq lives;
  // OpenWindow calls it.
  eq.SetMakeGraphicsFunc([&eq, density] {
    auto g = std::make_unique<IGContextHeadless>(eq, ondrell::editor::kEditorWidth, ondrell::editor::kEditorHeight,
                                                 ondrell::editor::kEditorFPS, ondrell::editor::ReadDisplayScale());
    g->SetDisplayDensity(density);
    return g;
  });
  eq.OpenWindow(nullptr);
  auto& ui = dynamic_cast<IGContextHeadless&>(*eq.GetUI());
  ui.Tick();
  std::vector<uint32_t> out = ToRgb(ui.GetPixels(), ui.GetPixelWidth(), ui.GetPixelHeight());
  eq.CloseWindow();
  return out;
}

// Opens an unscaled 664 x 215 windowless editor only to read where the control bound to paramIdx
// sits, in the same coordinates the host window receives mouse messages in.
IRect ControlRect(int paramIdx)
{
  ondrell::QuorlEQ eq(ondrell::CreationArgs{});
  eq.SetMakeGraphicsFunc([&eq] { return std::make_unique<IGContextHeadless>(eq, 664, 215, 60, 1.f); });
  eq.OpenWindow(nullptr);
  IRect rect;
  // Only a control's first value is checked; if several controls match, the last one visited wins,
  // and if none does the rect stays default-constructed.
  eq.GetUI()->ForAllControls([&](IControl& c) {
    if (c.NVals() > 0 && c.GetParamIdx(0) == paramIdx)
      rect = c.GetRECT();
  });
  eq.CloseWindow();
  return rect;
}

// Deletes the stored display scale so every test starts at scale 1; the error_code overload keeps
// a missing file from throwing.
void ForgetDisplayScale()
{
  std::error_code ec;
  std::filesystem::remove(
    std::filesystem::u8path(ondrell::editor::PreferencesFile(ondrell::editor::kDisplayScalePrefName)), ec);
}

::testing::AssertionResult Shows(HWND child, const std::vector<uint32_t>& frame)
{
  std::vector<uint32_t> screen;
  int w = 0, h = 0;
  // Grabs the window again on each try, since timer messages may not yet have redrawn it; on
  // failure the message reports the last grab.
  const bool same = WaitUntil([&] {
    screen = Grab(child, w, h);
    return CountDifferences(screen, frame) == 0;
  });
  if (same)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << CountDifferences(screen, frame) << " pixels differ (window " << w << " x "
                                       << h << ")";
}

// Truncates to whole pixels and packs x into the low word and y into the high word, the layout
// mouse messages carry.
LPARAM At(float x, float y)
{
  return MAKELPARAM(static_cast<int>(x), static_cast<int>(y));
}

// host is built before SetUp runs, and its 1400 x 500 parent leaves room for the editor doubled to
// 1328 x 430.
class Vst3Window : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ForgetDisplayScale();
    ASSERT_TRUE(ondrell::test::OurModule().Loaded()) << ondrell::test::OurModule().Error();
  }

  static std::vector<double> Values(Vst3Instance& plugin)
  {
    std::vector<double> v(kParams);
    for (int i = 0; i < kParams; ++i)
      v[static_cast<size_t>(i)] = plugin.Value(static_cast<v3::ParamID>(i));
    return v;
  }

  // Creates the view, gives it the frame and attaches it to the host's window; child is the editor's own window.
  v3::IPlugView* Attach(Vst3Instance& plugin, PlugFrame& frame, HWND& child)
  {
    v3::IPlugView* view = plugin.Controller()->createView(v3::kEditorViewType);
    // EXPECT rather than ASSERT because ASSERT only returns from void functions; callers check
    // child for null themselves.
    EXPECT_NE(view, nullptr);
    if (!view)
      return nullptr;
    view->setFrame(&frame);
    EXPECT_EQ(view->attached(host.ParentHandle(), v3::kPlatformTypeHWND), v3::kResultOk);
    child = OnlyChild(host.Parent());
    EXPECT_NE(child, nullptr);
    return view;
  }

  // removed, then dropping the frame, then release; a count of 0 means nothing else still holds
  // the view.
  static void Close(v3::IPlugView* view)
  {
    view->removed();
    view->setFrame(nullptr);
    EXPECT_EQ(view->release(), 0u);
  }

  HostWindow host{1400, 500};
};

TEST_F(Vst3Window, OpensInTheHostWindowAndShowsTheHostsValues)
{
  PlugFrame frame;
  Vst3Instance plugin;
  v3::IPlugView* view = plugin.Controller()->createView(v3::kEditorViewType);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->isPlatformTypeSupported("HWND"), v3::kResultTrue);
  // Only the Win32 window type is accepted, so attaching with the X11 type fails before any frame
  // is set.
  EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), v3::kResultFalse);
  EXPECT_EQ(view->attached(host.ParentHandle(), "X11EmbedWindowID"), v3::kResultFalse);
  view->setFrame(&frame);
  ASSERT_EQ(view->attached(host.ParentHandle(), "HWND"), v3::kResultOk);
  const HWND child = OnlyChild(host.Parent());
  ASSERT_NE(child, nullptr);
  wchar_t name[64] = {};
  GetClassNameW(child, name, 64);
  EXPECT_STREQ(name, L"OndrellWndClass");
  int w = 0, h = 0;
  ASSERT_TRUE(ClientSize(child, w, h));
  EXPECT_EQ(w, 664);
  EXPECT_EQ(h, 215);
  EXPECT_TRUE(Shows(child, ReferenceFrame(Values(plugin), 1.f)));

  // Values the host processes reach the window through the main thread's timer messages.
  ASSERT_TRUE(plugin.Activate(48000, 256));
  ParameterChanges changes;
  // Each change lands at sample offset 0 of the one 256-frame block, so the values hold after a
  // single Process.
  changes.Add(kMfLevel1, 0, 0.8);
  changes.Add(kHpf, 0, 0.6);
  changes.Add(kGain, 0, 0.25);
  std::vector<float> x(256, 0.0f);
  float* ch[] = {x.data(), x.data()};
  ASSERT_EQ(plugin.Process(ch, ch, 2, 256, &changes), v3::kResultOk);
  EXPECT_TRUE(Shows(child, ReferenceFrame(Values(plugin), 1.f)));

  // The host's content scale: the window doubles and the frame is asked for the room.
  void* obj = nullptr;
  // The query adds a reference, which release gives back once the scale is set.
  ASSERT_EQ(view->queryInterface(v3::IPlugViewContentScaleSupport::iid.Bytes().data(), &obj), v3::kResultOk);
  auto* scaling = static_cast<v3::IPlugViewContentScaleSupport*>(obj);
  ASSERT_EQ(scaling->setContentScaleFactor(2.f), v3::kResultTrue);
  scaling->release();
  ASSERT_TRUE(ClientSize(child, w, h));
  // 664 x 215 doubled: 1328 x 430, both for the window and for the size requested from the frame.
  EXPECT_EQ(w, 1328);
  EXPECT_EQ(h, 430);
  ASSERT_FALSE(frame.resizes.empty());
  EXPECT_EQ(frame.resizes.back().right, 1328);
  EXPECT_EQ(frame.resizes.back().bottom, 430);
  v3::ViewRect size{};
  view->getSize(&size);
  EXPECT_EQ(size.right, 1328);
  EXPECT_TRUE(Shows(child, ReferenceFrame(Values(plugin), 2.f)));
  Close(view);
  // After Close no child window remains and the frame's reference count is back to 0, so the view
  // released every reference it took on it.
  EXPECT_TRUE(Children(host.Parent()).empty());
  EXPECT_EQ(frame.refs.Held(), 0);
}

TEST_F(Vst3Window, AKnobGestureReachesTheComponentHandlerAndTheCornerAsksTheFrame)
{
  PlugFrame frame;
  Vst3Instance plugin;
  HWND child = nullptr;
  v3::IPlugView* view = Attach(plugin, frame, child);
  ASSERT_NE(child, nullptr);

  const IRect knob = ControlRect(kMfLevel1);
  const double before = plugin.Value(kMfLevel1);
  // Posted messages are only queued; pumping between them delivers down, move and up as separate
  // steps, and dragging 20 pixels upward is expected to raise the value.
  PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, At(knob.MW(), knob.MH()));
  PumpMessages(10);
  PostMessageW(child, WM_MOUSEMOVE, MK_LBUTTON, At(knob.MW(), knob.MH() - 20));
  PumpMessages(10);
  PostMessageW(child, WM_LBUTTONUP, 0, At(knob.MW(), knob.MH() - 20));
  ASSERT_TRUE(WaitUntil([&] {
    const auto edits = plugin.Handler().Edits();
    return !edits.empty() && edits.back().kind == ComponentHandler::Edit::End;
  }));
  const auto edits = plugin.Handler().Edits();
  ASSERT_GE(edits.size(), 3u);
  EXPECT_EQ(edits.front().kind, ComponentHandler::Edit::Begin);
  EXPECT_EQ(edits.front().id, kMfLevel1);
  // The next-to-last edit is the final Perform before End, and its value must match what the
  // controller now reports.
  EXPECT_EQ(edits[edits.size() - 2].kind, ComponentHandler::Edit::Perform);
  EXPECT_GT(plugin.Value(kMfLevel1), before);
  EXPECT_DOUBLE_EQ(edits[edits.size() - 2].value, plugin.Value(kMfLevel1));

  // The corner dragged to one and a half times the size asks the frame, which sizes the view at once.
  PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, At(654, 205));
  PumpMessages(10);
  PostMessageW(child, WM_MOUSEMOVE, MK_LBUTTON, At(981, 307));
  PumpMessages(10);
  PostMessageW(child, WM_LBUTTONUP, 0, At(981, 307));
  ASSERT_TRUE(WaitUntil([&] { return !frame.resizes.empty() && frame.resizes.back().right == 996; }));
  EXPECT_EQ(frame.resizes.back().bottom, 322);
  int w = 0, h = 0;
  ASSERT_TRUE(WaitUntil([&] { return ClientSize(child, w, h) && w == 996 && h == 322; }));
  Close(view);
}

TEST_F(Vst3Window, RoundsOfOpeningAndClosingLeaveNoWindowBehind)
{
  PlugFrame frame;
  Vst3Instance plugin;
  // Baseline of the thread's windows, so any window a round leaves behind shows up as a higher
  // count at the end.
  const int windows = ThreadWindowCount();
  for (int round = 0; round < 6; ++round)
  {
    HWND child = nullptr;
    v3::IPlugView* view = Attach(plugin, frame, child);
    ASSERT_NE(child, nullptr);
    // Lets the new window handle its pending messages before it is torn down.
    PumpMessages(30);
    Close(view);
    EXPECT_TRUE(Children(host.Parent()).empty());
  }
  EXPECT_EQ(ThreadWindowCount(), windows);
}

} // namespace
} // namespace quorl_test
