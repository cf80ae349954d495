// The editor of the VST 3 bundle in a host's window on a real X server (Xvfb started by the tests), through
// IPlugView with the frame's run loop: timers and the X connection registered there (no thread of the plug-in's
// own), the host's content scale, the resize corner asking the frame, host resizes keeping the aspect ratio, knob
// gestures reaching the component handler, and the editor opened and closed while audio runs. What the window
// shows is compared with the same editor drawn in-process on the windowless context.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/IParam.h"
#include "editor/DisplayScalePreference.h"
#include "editor/QuorlEQEditor.h"
#include "engine/QuorlEQ.h"
#include "graphics/IControl.h"
#include "graphics/IGContextHeadless.h"
#include "tests/vst3/Vst3TestHost.h"
// Xlib's macros last.
#include "tests/graphics_x11/XServerTest.h"

namespace quorl_test {
namespace {

using ondrell::graphics::IControl;
using ondrell::graphics::IGContextHeadless;
using ondrell::graphics::IRect;
using ondrell::test::ComponentHandler;
using ondrell::test::InstanceOptions;
using ondrell::test::OurModule;
using ondrell::test::ParameterChanges;
using ondrell::test::PlugFrame;
using ondrell::test::RunLoop;
using ondrell::test::Vst3Instance;
namespace v3 = ondrell::vst3;

constexpr int kParams = 10;
constexpr v3::ParamID kHpf = 0, kMfLevel1 = 4, kGain = 8;

// The editor drawn in-process on the windowless context for these normalised values, scale and density, as
// 0xRRGGBB.
std::vector<uint32_t> ReferenceFrame(const std::vector<double>& normalised, float drawScale, float density)
{
  ondrell::QuorlEQ eq(ondrell::CreationArgs{});
  for (int i = 0; i < kParams; ++i)
    eq.GetParam(i)->SetNormalised(normalised[static_cast<size_t>(i)]);
  // The context is always created at scale 1 so the preference file cannot affect it; scale comes
  // only from drawScale below.
  eq.SetMakeGraphicsFunc([&eq, density] {
    auto g = std::make_unique<IGContextHeadless>(eq, ondrell::editor::kEditorWidth, ondrell::editor::kEditorHeight,
                                                 ondrell::editor::kEditorFPS, 1.f);
    g->SetDisplayDensity(density);
    return g;
  });
  eq.OpenWindow(nullptr);
  auto& ui = dynamic_cast<IGContextHeadless&>(*eq.GetUI());
  if (drawScale != 1.f)
  {
    // As at the end of a resize drag, which reloads the pictures for the scale.
    ui.SetResizingInProcess(true);
    ui.SetFreeResize(false);
    ui.Resize(ui.Width(), ui.Height(), drawScale, true);
    ui.EndDragResize();
  }
  ui.Tick();
  const uint8_t* p = ui.GetPixels();
  std::vector<uint32_t> out(static_cast<size_t>(ui.GetPixelWidth()) * static_cast<size_t>(ui.GetPixelHeight()));
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<uint32_t>(p[4 * i]) | static_cast<uint32_t>(p[4 * i + 1]) << 8 |
             static_cast<uint32_t>(p[4 * i + 2]) << 16;
  eq.CloseWindow();
  return out;
}

IRect ControlRect(int paramIdx)
{
  ondrell::QuorlEQ eq(ondrell::CreationArgs{});
  eq.SetMakeGraphicsFunc([&eq] { return std::make_unique<IGContextHeadless>(eq, 664, 215, 60, 1.f); });
  eq.OpenWindow(nullptr);
  IRect rect;
  eq.GetUI()->ForAllControls([&](IControl& c) {
    if (c.NVals() > 0 && c.GetParamIdx(0) == paramIdx)
      rect = c.GetRECT();
  });
  eq.CloseWindow();
  return rect;
}

// Vectors of different sizes count every pixel of the larger as differing, so a wrongly sized
// window never matches.
size_t CountDifferences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
  if (a.size() != b.size())
    return std::max(a.size(), b.size());
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i)
    n += a[i] != b[i];
  return n;
}

class Vst3Editor : public XServerTest
{
protected:
  void SetUp() override
  {
    XServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    // A fresh preference folder: every editor starts at draw scale 1.
    std::string folder = (std::filesystem::temp_directory_path() / "quorl-vst3-editor-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    mConfigHome = folder;
    setenv("XDG_CONFIG_HOME", mConfigHome.c_str(), 1);
    ASSERT_TRUE(OurModule().Loaded()) << OurModule().Error();
  }

  void TearDown() override
  {
    // With no host, neither the base TearDown nor the removal of the preference folder runs.
    if (!host)
      return;
    XServerTest::TearDown();
    host.reset();
    std::error_code ec;
    std::filesystem::remove_all(mConfigHome, ec);
  }

  static std::vector<double> Values(Vst3Instance& plugin)
  {
    std::vector<double> v(kParams);
    for (int i = 0; i < kParams; ++i)
      v[static_cast<size_t>(i)] = plugin.Value(static_cast<v3::ParamID>(i));
    return v;
  }

  // The host's loop: the run loop's timers and the descriptors with something to read.
  static std::function<void()> Step(RunLoop& loop)
  {
    // Captures loop by reference, so the returned step must not outlive the RunLoop; descriptors
    // are served before timers on each pass.
    return [&loop] {
      loop.FireFds();
      loop.FireTimers();
    };
  }

  ::testing::AssertionResult Shows(Window child, const std::vector<uint32_t>& frame, const std::function<void()>& step)
  {
    std::vector<uint32_t> screen;
    int w = 0, h = 0;
    // Each try first runs step, so the plug-in only redraws when this host's loop hands it its
    // descriptor and timer callbacks.
    if (WaitUntil(
          [&] {
            screen = host->Grab(child, w, h);
            return CountDifferences(screen, frame) == 0;
          },
          step))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << CountDifferences(screen, frame) << " pixels differ (window " << w << " x "
                                         << h << ")";
  }

  static v3::IPlugView* CreateView(Vst3Instance& plugin)
  {
    return plugin.Controller()->createView(v3::kEditorViewType);
  }

  std::string mConfigHome;
};

TEST_F(Vst3Editor, OpensInTheHostWindowWithTheFramesRunLoopAndShowsTheHostsValues)
{
  RunLoop loop;
  PlugFrame frame(&loop);
  {
    Vst3Instance plugin;
    ASSERT_TRUE(plugin.Valid());
    // Only the editor view type is created; an unknown type or a null one gives no view.
    EXPECT_EQ(plugin.Controller()->createView("other"), nullptr);
    EXPECT_EQ(plugin.Controller()->createView(nullptr), nullptr);
    v3::IPlugView* view = CreateView(plugin);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), v3::kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported("HWND"), v3::kResultFalse);
    EXPECT_EQ(view->isPlatformTypeSupported(nullptr), v3::kResultFalse);
    EXPECT_EQ(view->canResize(), v3::kResultTrue);
    ASSERT_EQ(view->setFrame(&frame), v3::kResultOk);
    v3::ViewRect size{};
    ASSERT_EQ(view->getSize(&size), v3::kResultTrue);
    EXPECT_EQ(size.right - size.left, 664);
    EXPECT_EQ(size.bottom - size.top, 215);

    const Window parent = host->MakeWindow(1400, 500);
    // A Win32 type is refused on X, and a failed attach leaves the view free for the X11 attach
    // that follows.
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(parent)), "HWND"), v3::kResultFalse);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(parent)), "X11EmbedWindowID"),
              v3::kResultOk);
    // Sync makes sure the server has processed the child's creation and mapping before its tree is
    // queried.
    host->Sync();
    const Window child = host->OnlyChild(parent);
    ASSERT_NE(child, 0u);
    EXPECT_TRUE(host->Viewable(child));
    int w = 0, h = 0;
    ASSERT_TRUE(host->Size(child, w, h));
    EXPECT_EQ(w, 664);
    EXPECT_EQ(h, 215);
    // One timer at the display tick's period and the X connection, both through the frame's run loop.
    ASSERT_EQ(loop.Timers(), 1u);
    EXPECT_EQ(loop.timers[0].ms, 15u);
    ASSERT_EQ(loop.Fds(), 1u);
    EXPECT_GE(loop.fds[0].fd, 0);

    // The first reference uses the controller's initial values; the second, after Process, must
    // show the changed ones.
    EXPECT_TRUE(Shows(child, ReferenceFrame(Values(plugin), 1.f, 1.f), Step(loop)));

    // Values the host processes reach the window through the idle and display ticks.
    ASSERT_TRUE(plugin.Activate(48000, 256));
    ParameterChanges changes;
    changes.Add(kMfLevel1, 0, 0.8);
    changes.Add(kHpf, 0, 0.6);
    changes.Add(kGain, 0, 0.25);
    std::vector<float> x(256, 0.0f);
    float* ch[] = {x.data(), x.data()};
    ASSERT_EQ(plugin.Process(ch, ch, 2, 256, &changes), v3::kResultOk);
    const std::vector<double> values = Values(plugin);
    EXPECT_DOUBLE_EQ(values[kHpf], 0.6);
    EXPECT_TRUE(Shows(child, ReferenceFrame(values, 1.f, 1.f), Step(loop)));

    // A second view cannot open the editor while this one has it.
    v3::IPlugView* second = CreateView(plugin);
    ASSERT_NE(second, nullptr);
    second->setFrame(&frame);
    // The editor is held by the first view, so this attach fails even with a valid parent and
    // frame.
    EXPECT_EQ(second->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(parent)), "X11EmbedWindowID"),
              v3::kResultFalse);
    second->setFrame(nullptr);
    EXPECT_EQ(second->release(), 0u);

    ASSERT_EQ(view->removed(), v3::kResultOk);
    host->Sync();
    EXPECT_TRUE(host->Children(parent).empty());
    // Closing must unregister the timer and the descriptor from the loop, and a second removed is
    // refused.
    EXPECT_EQ(loop.Timers(), 0u);
    EXPECT_EQ(loop.Fds(), 0u);
    EXPECT_EQ(view->removed(), v3::kResultFalse);
    view->setFrame(nullptr);
    EXPECT_EQ(view->release(), 0u);
  }
  // misuse collects wrong calls made on the run loop; it stays empty and every reference taken on
  // the loop and the frame is returned.
  EXPECT_TRUE(loop.misuse.empty());
  EXPECT_EQ(loop.refs.Held(), 0);
  EXPECT_EQ(frame.refs.Held(), 0);
}

TEST_F(Vst3Editor, WithoutARunLoopNoEditorOpens)
{
  // With no run loop to register timers and the X connection on, attaching fails and creates no
  // child window.
  PlugFrame frame;  // answers no IRunLoop, and neither does the host application
  Vst3Instance plugin;
  v3::IPlugView* view = CreateView(plugin);
  ASSERT_NE(view, nullptr);
  view->setFrame(&frame);
  const Window parent = host->MakeWindow(800, 300);
  EXPECT_EQ(view->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(parent)), "X11EmbedWindowID"),
            v3::kResultFalse);
  host->Sync();
  EXPECT_TRUE(host->Children(parent).empty());
  view->setFrame(nullptr);
  view->release();
}

TEST_F(Vst3Editor, TheHostsContentScaleSizesTheViewBeforeAndAfterItOpens)
{
  RunLoop loop;
  PlugFrame frame(&loop);
  Vst3Instance plugin;
  v3::IPlugView* view = CreateView(plugin);
  ASSERT_NE(view, nullptr);
  void* obj = nullptr;
  ASSERT_EQ(view->queryInterface(v3::IPlugViewContentScaleSupport::iid.Bytes().data(), &obj), v3::kResultOk);
  auto* scaling = static_cast<v3::IPlugViewContentScaleSupport*>(obj);
  view->setFrame(&frame);
  // NaN and zero are refused; 2 is accepted before attaching and already doubles the reported size
  // to 1328 x 430.
  EXPECT_EQ(scaling->setContentScaleFactor(std::nanf("")), v3::kResultFalse);
  EXPECT_EQ(scaling->setContentScaleFactor(0.f), v3::kResultFalse);
  ASSERT_EQ(scaling->setContentScaleFactor(2.f), v3::kResultTrue);
  v3::ViewRect size{};
  view->getSize(&size);
  EXPECT_EQ(size.right, 1328);
  EXPECT_EQ(size.bottom, 430);

  const Window parent = host->MakeWindow(1400, 500);
  ASSERT_EQ(view->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(parent)), "X11EmbedWindowID"),
            v3::kResultOk);
  host->Sync();
  const Window child = host->OnlyChild(parent);
  ASSERT_NE(child, 0u);
  int w = 0, h = 0;
  ASSERT_TRUE(host->Size(child, w, h));
  EXPECT_EQ(w, 1328);
  EXPECT_EQ(h, 430);
  // The window opens at 1328 x 430, drawn at scale 1 and pixel density 2.
  EXPECT_TRUE(Shows(child, ReferenceFrame(Values(plugin), 1.f, 2.f), Step(loop)));

  // Back to 1 while open: the frame is asked for the smaller size.
  ASSERT_EQ(scaling->setContentScaleFactor(1.f), v3::kResultTrue);
  host->Sync();
  ASSERT_FALSE(frame.resizes.empty());
  EXPECT_EQ(frame.resizes.back().right, 664);
  EXPECT_EQ(frame.resizes.back().bottom, 215);
  ASSERT_TRUE(host->Size(child, w, h));
  EXPECT_EQ(w, 664);
  view->getSize(&size);
  EXPECT_EQ(size.right, 664);
  scaling->release();
  view->removed();
  view->setFrame(nullptr);
  view->release();
}

TEST_F(Vst3Editor, ResizesKeepTheAspectRatioAndTheCornerAsksTheFrame)
{
  RunLoop loop;
  PlugFrame frame(&loop);
  Vst3Instance plugin;
  v3::IPlugView* view = CreateView(plugin);
  ASSERT_NE(view, nullptr);
  view->setFrame(&frame);

  // Whatever a host proposes, the view answers the editor's proportions, within its scale limits.
  struct Case
  {
    int w, h, expectedW, expectedH;
  };
  // Expected sizes keep 664:215. 1000 x 1000 is limited by width: 215 x 1000 / 664 is 323.8,
  // truncated to 323. 2000 x 322 is limited by height: 664 x 322 / 215 is 994.4, so 994. 10 x 10
  // and 100000 x 100000 clamp to 332 x 107 and 2656 x 860, half and four times the editor.
  for (const Case& c : {Case{664, 215, 664, 215}, Case{996, 322, 996, 322}, Case{1000, 1000, 1000, 323},
                        Case{2000, 322, 994, 322}, Case{10, 10, 332, 107}, Case{100000, 100000, 2656, 860}})
  {
    v3::ViewRect rect{5, 7, 5 + c.w, 7 + c.h};
    ASSERT_EQ(view->checkSizeConstraint(&rect), v3::kResultTrue);
    // Only the width and height are adjusted; the rect's origin at 5, 7 is left as proposed.
    EXPECT_EQ(rect.left, 5);
    EXPECT_EQ(rect.top, 7);
    EXPECT_EQ(rect.right - rect.left, c.expectedW) << c.w << " x " << c.h;
    EXPECT_EQ(rect.bottom - rect.top, c.expectedH) << c.w << " x " << c.h;
  }

  const Window parent = host->MakeWindow(1400, 600);
  ASSERT_EQ(view->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(parent)), "X11EmbedWindowID"),
            v3::kResultOk);
  host->Sync();
  const Window child = host->OnlyChild(parent);
  ASSERT_NE(child, 0u);
  ASSERT_TRUE(Shows(child, ReferenceFrame(Values(plugin), 1.f, 1.f), Step(loop)));

  // The host resizes its window: the editor scales to fill it, without asking back.
  v3::ViewRect hostSize{0, 0, 996, 322};
  ASSERT_EQ(view->onSize(&hostSize), v3::kResultTrue);
  host->Sync();
  int w = 0, h = 0;
  ASSERT_TRUE(host->Size(child, w, h));
  EXPECT_EQ(w, 996);
  EXPECT_EQ(h, 322);
  // A host-driven onSize resizes the window and changes the draw scale to 1.5 without requesting
  // anything from the frame.
  EXPECT_TRUE(frame.resizes.empty());
  v3::ViewRect size{};
  view->getSize(&size);
  EXPECT_EQ(size.right, 996);
  EXPECT_TRUE(Shows(child, ReferenceFrame(Values(plugin), 1.5f, 1.f), Step(loop)));
  hostSize = v3::ViewRect{0, 0, 664, 215};
  ASSERT_EQ(view->onSize(&hostSize), v3::kResultTrue);
  host->Sync();
  ASSERT_TRUE(host->Size(child, w, h));
  EXPECT_EQ(w, 664);

  // Dragging the corner to one and a half times the size asks the frame, which sizes the view at once.
  host->Button(child, true, Button1, 654, 205, 0, 1000);
  host->Motion(child, 981, 307, Button1Mask, 1010);
  host->Button(child, false, Button1, 981, 307, Button1Mask, 1020);
  ASSERT_TRUE(WaitUntil([&] { return !frame.resizes.empty() && frame.resizes.back().right == 996; }, Step(loop)));
  EXPECT_EQ(frame.resizes.back().bottom, 322);
  host->Sync();
  ASSERT_TRUE(WaitUntil([&] { return host->Size(child, w, h) && w == 996 && h == 322; }, Step(loop)));
  view->getSize(&size);
  EXPECT_EQ(size.right, 996);
  EXPECT_EQ(size.bottom, 322);

  view->removed();
  view->setFrame(nullptr);
  view->release();
}

TEST_F(Vst3Editor, AKnobGestureReachesTheComponentHandler)
{
  RunLoop loop;
  PlugFrame frame(&loop);
  Vst3Instance plugin;
  v3::IPlugView* view = CreateView(plugin);
  ASSERT_NE(view, nullptr);
  view->setFrame(&frame);
  const Window parent = host->MakeWindow(800, 300);
  ASSERT_EQ(view->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(parent)), "X11EmbedWindowID"),
            v3::kResultOk);
  host->Sync();
  const Window child = host->OnlyChild(parent);
  ASSERT_NE(child, 0u);

  const IRect knob = ControlRect(kMfLevel1);
  // A zero-width rect would mean no control is bound to the parameter, and the clicks below would
  // miss every control.
  ASSERT_GT(knob.W(), 0.f);
  const int x = static_cast<int>(knob.MW());
  const int y = static_cast<int>(knob.MH());
  const double before = plugin.Value(kMfLevel1);
  host->Button(child, true, Button1, x, y, 0, 1000);
  host->Motion(child, x, y - 20, Button1Mask, 1010);
  host->Motion(child, x, y - 20, Button1Mask, 1020);
  host->Button(child, false, Button1, x, y - 20, Button1Mask, 1030);
  // Only the watched descriptor drives this: the events are handled as they arrive, without a tick.
  ASSERT_TRUE(WaitUntil(
    [&] {
      const auto edits = plugin.Handler().Edits();
      return !edits.empty() && edits.back().kind == ComponentHandler::Edit::End;
    },
    [&] { loop.FireFds(); }));
  const auto edits = plugin.Handler().Edits();
  ASSERT_GE(edits.size(), 3u);
  EXPECT_EQ(edits.front().kind, ComponentHandler::Edit::Begin);
  EXPECT_EQ(edits.front().id, kMfLevel1);
  EXPECT_EQ(edits.back().id, kMfLevel1);
  const ComponentHandler::Edit& last = edits[edits.size() - 2];
  EXPECT_EQ(last.kind, ComponentHandler::Edit::Perform);
  EXPECT_EQ(last.id, kMfLevel1);
  EXPECT_GT(plugin.Value(kMfLevel1), before);
  EXPECT_DOUBLE_EQ(last.value, plugin.Value(kMfLevel1));
  // Parameter changes from the gesture must not cause restart requests from any thread other than
  // the main one.
  EXPECT_EQ(plugin.Handler().RestartsOffMainThread(), 0);
  view->removed();
  view->setFrame(nullptr);
  view->release();
}

TEST_F(Vst3Editor, TheEditorOpensAndClosesWhileAudioRuns)
{
  RunLoop loop;
  PlugFrame frame(&loop);
  Vst3Instance plugin;
  ASSERT_TRUE(plugin.Activate(48000, 128));
  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    std::vector<float> x(128);
    float* ch[] = {x.data(), x.data()};
    ParameterChanges changes;
    for (int i = 0; !stop.load(); ++i, ++blocks)
    {
      for (size_t k = 0; k < x.size(); ++k)
        x[k] = static_cast<float>(0.5 * std::sin(0.01 * double(i * 128 + static_cast<int>(k))));
      changes.Clear();
      changes.Add(kGain, 0, (i % 20) / 20.0);
      plugin.Process(ch, ch, 2, 128, &changes);
      for (float v : x)
        ASSERT_TRUE(std::isfinite(v));
    }
  });
  const Window parent = host->MakeWindow(800, 300);
  for (int round = 0; round < 5; ++round)
  {
    v3::IPlugView* view = CreateView(plugin);
    ASSERT_NE(view, nullptr);
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(parent)), "X11EmbedWindowID"),
              v3::kResultOk);
    // About ten 5 ms passes of the loop per round, so each editor is drawn and fed events while
    // blocks are being processed.
    for (int tick = 0; tick < 10; ++tick)
    {
      loop.FireFds();
      loop.FireTimers();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    view->removed();
    view->setFrame(nullptr);
    EXPECT_EQ(view->release(), 0u);
  }
  // Waits for at least 50 blocks so the rounds of opening and closing overlapped processing before
  // the thread stops.
  while (blocks.load() < 50)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stop = true;
  audio.join();
  // After all five rounds the parent has no children and no timer is still registered on the loop.
  host->Sync();
  EXPECT_TRUE(host->Children(parent).empty());
  EXPECT_EQ(loop.Timers(), 0u);
}

} // namespace
} // namespace quorl_test
