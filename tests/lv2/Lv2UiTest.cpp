// The bundle's UI (QuorlEQ.lv2/QuorlEQ_ui.so) in a host window on a real X server (Xvfb started by the tests), driven
// as an LV2 host drives it: instantiated with ui:parent, idled through ui:idleInterface, fed port events, and told
// nothing of the plug-in instance. What it shows is compared with the editor drawn in-process; what it writes and
// touches is recorded.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <stdlib.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/IParam.h"
#include "editor/DisplayScalePreference.h"
#include "editor/QuorlEQEditor.h"
#include "engine/QuorlEQ.h"
#include "graphics/IControl.h"
#include "graphics/IGContextHeadless.h"
#include "lv2/Lv2Identity.h"
#include "tests/lv2/Lv2TestHost.h"
// Xlib's macros last.
#include "tests/graphics_x11/XServerTest.h"

namespace quorl_test {
namespace {

using ondrell::graphics::IControl;
using ondrell::graphics::IGContextHeadless;
using ondrell::graphics::IRect;

// Parameter indices used as port numbers: 10 parameters, with mid-frequency level 1 at 4 and gain
// at 8.
constexpr int kParams = 10;
constexpr int kMfLevel1 = 4;
constexpr int kGain = 8;
using Values = std::array<double, kParams>;  // own units

// One shared model, built on first use and only read for defaults.
const ondrell::QuorlEQ& Model() {
  static const auto model = std::make_unique<ondrell::QuorlEQ>(ondrell::CreationArgs{});
  return *model;
}

Values Defaults() {
  Values v{};
  // Each default is read from the model's parameter, in the same units as Values.
  for (int i = 0; i < kParams; ++i) v[static_cast<size_t>(i)] = Model().GetParam(i)->DefaultValue(false);
  return v;
}

// The editor drawn in-process on the windowless context for these values: what the UI's window must show.
std::vector<uint32_t> ReferenceFrame(const Values& values, float density) {
  // A fresh plug-in on each call, so state from an earlier frame cannot carry over.
  ondrell::QuorlEQ eq(ondrell::CreationArgs{});
  for (int i = 0; i < kParams; ++i) eq.GetParam(i)->SetValue(values[static_cast<size_t>(i)]);
  eq.SetMakeGraphicsFunc([&eq, density] {
    // Uses the editor's size and frame rate and the stored display scale, which SetUp points at an
    // empty config folder.
    auto g = std::make_unique<IGContextHeadless>(eq, ondrell::editor::kEditorWidth, ondrell::editor::kEditorHeight,
                                                 ondrell::editor::kEditorFPS, ondrell::editor::ReadDisplayScale());
    g->SetDisplayDensity(density);
    return g;
  });
  eq.OpenWindow(nullptr);
  auto& ui = dynamic_cast<IGContextHeadless&>(*eq.GetUI());
  // One tick draws the frame before the pixels are read.
  ui.Tick();
  const uint8_t* p = ui.GetPixels();
  std::vector<uint32_t> out(static_cast<size_t>(ui.GetPixelWidth()) * static_cast<size_t>(ui.GetPixelHeight()));
  // Packs bytes 0, 1 and 2 of each 4-byte pixel into the low 24 bits and drops the fourth byte;
  // for example, 0x10,0x20,0x30,0xFF gives 0x302010.
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<uint32_t>(p[4 * i]) | static_cast<uint32_t>(p[4 * i + 1]) << 8 |
             static_cast<uint32_t>(p[4 * i + 2]) << 16;
  eq.CloseWindow();
  return out;
}

IRect ControlRect(int paramIdx) {
  ondrell::QuorlEQ eq(ondrell::CreationArgs{});
  // A fixed 664 x 215 layout at density 1, the size the UI reports at scale 1, so the rect can be
  // used as child-window coordinates.
  eq.SetMakeGraphicsFunc([&eq] { return std::make_unique<IGContextHeadless>(eq, 664, 215, 60, 1.f); });
  eq.OpenWindow(nullptr);
  IRect rect;
  eq.GetUI()->ForAllControls([&](IControl& c) {
    // If several controls are bound to the parameter, the last one wins; with none, rect stays
    // default-constructed and the drag test's width check fails.
    if (c.NVals() > 0 && c.GetParamIdx(0) == paramIdx) rect = c.GetRECT();
  });
  eq.CloseWindow();
  return rect;
}

size_t CountDifferences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  // Frames of unequal size count as the larger size in differences, so a wrongly sized window
  // never matches.
  if (a.size() != b.size()) return std::max(a.size(), b.size());
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

const LV2UI_Descriptor* UiDescriptor() {
  // The library is loaded once and never closed, so the descriptor stays valid for every test. A
  // failed dlopen or a missing symbol yields null, which SetUp asserts against.
  static const LV2UI_Descriptor* descriptor = [] {
    const std::string path = std::string(QUORL_LV2_BUNDLE) + "/" + ondrell::lv2::kUiBinary;
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return static_cast<const LV2UI_Descriptor*>(nullptr);
    auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library, "lv2ui_descriptor"));
    // Index 0 is the bundle's first UI descriptor.
    return entry ? entry(0) : nullptr;
  }();
  return descriptor;
}

// The host's side of one UI: its features, and what the UI asked of it.
struct UiHost {
  std::vector<std::pair<uint32_t, float>> writes;
  std::vector<std::pair<uint32_t, bool>> touches;
  std::vector<std::pair<int, int>> resizes;
  // Records each grab and release in order; the drag test expects exactly one grab, then one
  // release.
  LV2UI_Touch touch{this, [](LV2UI_Feature_Handle h, uint32_t port, bool grabbed) {
                      static_cast<UiHost*>(h)->touches.emplace_back(port, grabbed);
                    }};
  LV2UI_Resize resize{this, [](LV2UI_Feature_Handle h, int w, int hgt) {
                        static_cast<UiHost*>(h)->resizes.emplace_back(w, hgt);
                        // Returns 0, the resize callback's success value.
                        return 0;
                      }};
  Lv2HostFeatures features{4096, false};  // the UI's options are its own (Open)
  // The scale-factor option that Open adds points here, so this field must live as long as the UI.
  float scaleFactor = 0.f;
  std::vector<LV2_Options_Option> options;

  static void Write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    // Only format 0 with a float-sized buffer, a plain control value, is recorded; other writes
    // are dropped.
    if (format == 0 && size == sizeof(float))
      static_cast<UiHost*>(controller)->writes.emplace_back(port, *static_cast<const float*>(buffer));
  }
};

class Lv2Ui : public XServerTest {
 protected:
  void SetUp() override {
    XServerTest::SetUp();
    // Stops when XServerTest skipped or failed, for example when there is no X server.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NE(UiDescriptor(), nullptr);
    EXPECT_STREQ(UiDescriptor()->URI, ondrell::lv2::kUiUri);
    // A fresh preference folder: every editor starts at draw scale 1.
    std::string folder = (std::filesystem::temp_directory_path() / "quorl-lv2-ui-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    mConfigHome = folder;
    // Set before any editor opens, so both the UI and ReferenceFrame read the same empty
    // preference folder.
    setenv("XDG_CONFIG_HOME", mConfigHome.c_str(), 1);
  }
  void TearDown() override {
    // The UI is cleaned up before XServerTest::TearDown runs.
    if (mHandle) UiDescriptor()->cleanup(mHandle);
    mHandle = nullptr;
    // A null host means SetUp stopped before creating the folder, so there is nothing more to tear
    // down.
    if (!host) return;
    XServerTest::TearDown();
    std::error_code ec;
    std::filesystem::remove_all(mConfigHome, ec);
  }

  // Instantiates the UI for the stereo plug-in in a new host window (large enough for the editor at the scale
  // factor); child is the UI's own window.
  void Open(UiHost& ui, Window& child, float scaleFactor = 0.f) {
    parent = host->MakeWindow(1400, 500);
    // The parent's X window ID travels as the feature's data pointer.
    ui.features.Add(LV2_UI__parent, reinterpret_cast<void*>(static_cast<uintptr_t>(parent)));
    // The data is null; the feature's presence tells the UI that the host will call idle.
    ui.features.Add(LV2_UI__idleInterface, nullptr);
    ui.features.Add(LV2_UI__touch, &ui.touch);
    ui.features.Add(LV2_UI__resize, &ui.resize);
    if (scaleFactor > 0.f) {
      ui.scaleFactor = scaleFactor;
      // Keys are mapped through the same URID map that the UI receives, so they match what the UI
      // looks up.
      ui.options.push_back(LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, ui.features.Map(LV2_UI__scaleFactor),
                                              sizeof(float), ui.features.Map(LV2_ATOM__Float), &ui.scaleFactor});
      ui.options.push_back(LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
      // The options vector must not grow after this point, because the feature points at its data.
      ui.features.Add(LV2_OPTIONS__options, ui.options.data());
    }
    LV2UI_Widget widget = nullptr;
    // Instantiated with the first variant's plug-in URI; no instance-access feature is given.
    mHandle = UiDescriptor()->instantiate(UiDescriptor(), ondrell::lv2::kVariants[0].uri, QUORL_LV2_BUNDLE,
                                          &UiHost::Write, &ui, &widget, ui.features.List());
    ASSERT_NE(mHandle, nullptr);
    // Sync lets the server process the UI's window creation before the child is looked up.
    host->Sync();
    child = host->OnlyChild(parent);
    ASSERT_NE(child, 0u);
    // The returned widget is the child X window's ID.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(widget), static_cast<uintptr_t>(child));
    const auto* idle = static_cast<const LV2UI_Idle_Interface*>(UiDescriptor()->extension_data(LV2_UI__idleInterface));
    ASSERT_NE(idle, nullptr);
    // Kept so that Idle can drive the UI's event handling; a nonzero return from idle means the UI
    // has closed.
    mIdle = idle->idle;
  }

  void Idle() { EXPECT_EQ(mIdle(mHandle), 0); }
  void PortEvent(int port, float value) {
    // Format 0 with a float-sized buffer: a plain control value.
    UiDescriptor()->port_event(mHandle, static_cast<uint32_t>(port), sizeof value, 0, &value);
  }

  ::testing::AssertionResult Shows(Window child, const std::vector<uint32_t>& frame) {
    std::vector<uint32_t> screen;
    int w = 0, h = 0;
    // Grabs and compares repeatedly, idling the UI between tries, until the window matches or
    // WaitUntil gives up; the last grab feeds the failure message.
    if (WaitUntil(
            [&] {
              screen = host->Grab(child, w, h);
              return CountDifferences(screen, frame) == 0;
            },
            [&] { Idle(); }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << CountDifferences(screen, frame) << " pixels differ (window " << w << " x "
                                         << h << ")";
  }

  Window parent = 0;
  LV2UI_Handle mHandle = nullptr;
  int (*mIdle)(LV2UI_Handle) = nullptr;
  std::string mConfigHome;
};

TEST_F(Lv2Ui, ShowsTheValuesOfThePortEventsAsTheEditorInProcessDoes) {
  UiHost ui;
  Window child = 0;
  ASSERT_NO_FATAL_FAILURE(Open(ui, child));
  // The host learnt the editor's size through ui:resize.
  ASSERT_FALSE(ui.resizes.empty());
  EXPECT_EQ(ui.resizes.back(), std::make_pair(664, 215));
  EXPECT_TRUE(Shows(child, ReferenceFrame(Defaults(), 1.f)));

  // One value per parameter, in that parameter's own units.
  const Values values = {3, 2, 6.5, 4, -4.5, 5, 8, -6, -2, 1};
  for (int i = 0; i < kParams; ++i) PortEvent(i, static_cast<float>(values[static_cast<size_t>(i)]));
  EXPECT_TRUE(Shows(child, ReferenceFrame(values, 1.f)));
  // Showing values is not changing them: nothing goes back to the host.
  EXPECT_TRUE(ui.writes.empty());
  EXPECT_TRUE(ui.touches.empty());
}

TEST_F(Lv2Ui, APortEventMovesTheKnobAndBadValuesAreClampedOrIgnored) {
  UiHost ui;
  Window child = 0;
  ASSERT_NO_FATAL_FAILURE(Open(ui, child));
  Values values = Defaults();
  struct Case {
    float sent;
    double shown;
  };
  // Gain cases: -12 is shown as sent, 50 is clamped to 10, NaN leaves the previous 10 shown, and
  // -3.5 is shown as sent.
  const Case cases[] = {{-12.f, -12.0}, {50.f, 10.0}, {std::numeric_limits<float>::quiet_NaN(), 10.0}, {-3.5f, -3.5}};
  for (const Case& c : cases) {
    PortEvent(kGain, c.sent);
    values[kGain] = c.shown;
    EXPECT_TRUE(Shows(child, ReferenceFrame(values, 1.f))) << "sent " << c.sent;
  }
  // A port that is no parameter (the latency output) moves nothing.
  PortEvent(10, 6.f);
  EXPECT_TRUE(Shows(child, ReferenceFrame(values, 1.f)));
}

TEST_F(Lv2Ui, AKnobDragWritesThePortBetweenTouches) {
  UiHost ui;
  Window child = 0;
  ASSERT_NO_FATAL_FAILURE(Open(ui, child));
  const IRect knob = ControlRect(kMfLevel1);
  ASSERT_GT(knob.W(), 0.f);
  // The knob's centre in child-window coordinates, valid because ControlRect's layout matches the
  // UI at scale 1.
  const int x = static_cast<int>(knob.MW());
  const int y = static_cast<int>(knob.MH());
  // Press, two upward moves and a release, with increasing timestamps.
  host->Button(child, true, Button1, x, y, 0, 1000);
  host->Motion(child, x, y - 20, Button1Mask, 1010);
  host->Motion(child, x, y - 30, Button1Mask, 1020);
  host->Button(child, false, Button1, x, y - 30, Button1Mask, 1030);
  // The UI handles events only while it is idled, so idling continues until both touch callbacks
  // have arrived.
  ASSERT_TRUE(WaitUntil([&] { return ui.touches.size() >= 2; }, [&] { Idle(); }));

  ASSERT_EQ(ui.touches.size(), 2u);
  EXPECT_EQ(ui.touches.front(), std::make_pair(static_cast<uint32_t>(kMfLevel1), true));
  EXPECT_EQ(ui.touches.back(), std::make_pair(static_cast<uint32_t>(kMfLevel1), false));
  ASSERT_FALSE(ui.writes.empty());
  for (const auto& [port, value] : ui.writes) {
    EXPECT_EQ(port, static_cast<uint32_t>(kMfLevel1));
    // Every write stays within the port's range of -20 to 20.
    EXPECT_GE(value, -20.f);
    EXPECT_LE(value, 20.f);
  }
  // Dragged up: a boost, in dB as the port takes it, and the knob shows it.
  const float written = ui.writes.back().second;
  EXPECT_GT(written, 0.f);
  Values values = Defaults();
  // The knob must show the last value written.
  values[kMfLevel1] = written;
  EXPECT_TRUE(Shows(child, ReferenceFrame(values, 1.f)));

  // The host's echo of the written value changes nothing.
  PortEvent(kMfLevel1, written);
  EXPECT_TRUE(Shows(child, ReferenceFrame(values, 1.f)));
}

TEST_F(Lv2Ui, TheHostsScaleFactorSizesTheEditor) {
  UiHost ui;
  Window child = 0;
  ASSERT_NO_FATAL_FAILURE(Open(ui, child, 2.f));
  ASSERT_FALSE(ui.resizes.empty());
  // Scale 2 doubles the 664 x 215 editor to 1328 x 430, which fits inside the 1400 x 500 parent
  // window.
  EXPECT_EQ(ui.resizes.back(), std::make_pair(1328, 430));
  EXPECT_TRUE(Shows(child, ReferenceFrame(Defaults(), 2.f)));
}

}  // namespace
}  // namespace quorl_test
