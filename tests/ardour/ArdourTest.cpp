// Quorl EQ in Ardour 7 itself: its VST2 scanner indexes the plug-in, then ardour7-lua (the "None (Dummy)" backend)
// makes a session with a track, inserts the plug-in, reads the names Ardour gives its parameters, sets every entry
// of the four frequency selectors through the controls and through automation, and loads the saved session again
// in a second process. The same for the LV2 plug-ins of build/QuorlEQ.lv2, found through LV2_PATH. Skipped where
// Debian's ardour package is not installed.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/ardour/ArdourSession.h"

namespace {

namespace fs = std::filesystem;
using namespace quorl_ardour;

constexpr const char* kScanner = "/usr/lib/ardour7/ardour-vst-scanner";

const char* const kNames[] = {"HPF",       "LoShelf Freq", "LoShelf Level", "MF 1 Freq", "MF Level 1",
                              "MF 2 Freq", "MF Level 2",   "HiShelf Level", "Gain",      "Oversampling"};

class ArdourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kLua) || !fs::exists(kScanner)) GTEST_SKIP() << "Ardour 7 is not installed (Debian package ardour)";
#ifdef QUORL_SANITIZED_BUILD
    GTEST_SKIP() << "an uninstrumented host cannot load a sanitizer build of the plug-in";
#endif
    root = MakeIsolatedRoot("quorl-ardour");

    const char* unpacked = std::getenv("QUORL_ARDOUR_VST_DIR");
    if (unpacked != nullptr && unpacked[0] != '\0') {
      vstDir = unpacked;
    } else {
      vstDir = root / "vst";
      fs::create_directories(vstDir);
      fs::copy_file(QUORL_VST2_PLUGIN_PATH, vstDir / "QuorlEQ.so");
    }
    plugin = fs::absolute(vstDir / "QuorlEQ.so");
    ASSERT_TRUE(fs::exists(plugin)) << plugin;
    // Ardour loads only plug-ins its scan saw unchanged since: the file must be older than the scan.
    const utimbuf old{1577836800, 1577836800};  // 2020-01-01
    ASSERT_EQ(utime(plugin.c_str(), &old), 0);
    setenv("LXVST_PATH", vstDir.c_str(), 1);
  }
  void TearDown() override {
    if (!root.empty()) fs::remove_all(root);
  }

  CommandResult Lua(const std::string& mode) {
    return RunLua(120, QUORL_ARDOUR_SCRIPT, mode, root);
  }

  fs::path root, vstDir, plugin;
};

TEST_F(ArdourTest, ShowsEveryParameterByNameAndReachesEveryEntryOfTheSelectors) {
  const CommandResult scan = RunCommand(std::string("LD_LIBRARY_PATH=") + kArdourLibs + " " + kScanner + " -f " +
                              Quoted(plugin));
  ASSERT_EQ(scan.status, 0) << scan.output;

  const CommandResult create = Lua("create");
  ASSERT_EQ(create.status, 0) << create.output;
  ASSERT_NE(create.output.find("\nDONE"), std::string::npos) << create.output;
  ASSERT_NE(create.output.find("PARAMETERS 10\n"), std::string::npos) << create.output;

  // Every parameter under its own name.
  const auto names = Facts(create.output, "NAME");
  ASSERT_EQ(names.size(), 10u) << create.output;
  for (const auto& fact : names) {
    const int index = std::stoi(fact.at(0));
    std::string name;
    for (size_t w = 1; w < fact.size(); ++w) name += (w > 1 ? " " : "") + fact[w];
    EXPECT_EQ(name, kNames[index]) << "parameter " << index;
  }

  // The selectors are stepped controls over their entries; the rest keep Ardour's 0..1 range.
  for (const auto& fact : Facts(create.output, "RANGE")) {
    const int index = std::stoi(fact.at(0));
    const auto selector = kSelectors.find(index);
    const double upper = selector != kSelectors.end() ? selector->second - 1 : 1.0;
    EXPECT_DOUBLE_EQ(std::stod(fact.at(1)), 0.0) << index;
    EXPECT_DOUBLE_EQ(std::stod(fact.at(2)), upper) << index;
    EXPECT_EQ(fact.at(3), selector != kSelectors.end() ? "1" : "0") << index;
  }

  // Every entry, set through the control and played from an automation lane, is the entry the plug-in holds.
  for (const char* tag : {"CONTROL", "AUTOMATION"}) {
    std::map<int, std::set<int>> reached;
    for (const auto& fact : Facts(create.output, tag)) {
      const int index = std::stoi(fact.at(0));
      const int entry = std::stoi(fact.at(1));
      EXPECT_DOUBLE_EQ(std::stod(fact.at(2)), entry) << tag << " parameter " << index << " entry " << entry;
      reached[index].insert(entry);
    }
    for (const auto& [index, entries] : kSelectors)
      EXPECT_EQ(reached[index].size(), static_cast<size_t>(entries)) << tag << " parameter " << index;
  }

  // The saved session, loaded again in a new process, gives the plug-in back what was set.
  const CommandResult recall = Lua("recall");
  ASSERT_EQ(recall.status, 0) << recall.output;
  const auto recalled = Facts(recall.output, "RECALLED");
  ASSERT_EQ(recalled.size(), kSelectors.size()) << recall.output;
  for (const auto& fact : recalled) {
    const int index = std::stoi(fact.at(0));
    EXPECT_DOUBLE_EQ(std::stod(fact.at(1)), kSelectors.at(index) - 2) << "parameter " << index;
  }
}

#ifdef QUORL_LV2_BUNDLE

// The LV2 plug-ins: Ardour finds the bundle through LV2_PATH (a folder of the test's own with a link to it).
// QUORL_ARDOUR_LV2_BUNDLE, when set at run time, names the bundle of an unpacked package to load instead.
class ArdourLv2Test : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!fs::exists(kLua)) GTEST_SKIP() << "Ardour 7 is not installed (Debian package ardour)";
#ifdef QUORL_SANITIZED_BUILD
    GTEST_SKIP() << "an uninstrumented host cannot load a sanitizer build of the plug-in";
#endif
    root = MakeIsolatedRoot("quorl-ardour-lv2");
    fs::create_directories(root / "lv2");
    const char* unpacked = std::getenv("QUORL_ARDOUR_LV2_BUNDLE");
    const fs::path bundle = unpacked != nullptr && unpacked[0] != '\0' ? fs::path(unpacked) : fs::path(QUORL_LV2_BUNDLE);
    ASSERT_TRUE(fs::exists(bundle / "manifest.ttl")) << bundle;
    fs::create_directory_symlink(fs::absolute(bundle), root / "lv2" / "QuorlEQ.lv2");
    setenv("LV2_PATH", (root / "lv2").c_str(), 1);
  }
  void TearDown() override {
    if (!root.empty()) fs::remove_all(root);
  }

  CommandResult Lua(const std::string& mode) {
    return RunLua(120, QUORL_ARDOUR_LV2_SCRIPT, mode, root, GetParam());
  }

  fs::path root;
};

TEST_P(ArdourLv2Test, ShowsEveryParameterByNameReachesEveryEntryAndRecallsTheSession) {
  const CommandResult create = Lua("create");
  ASSERT_EQ(create.status, 0) << create.output;
  ASSERT_NE(create.output.find("\nDONE"), std::string::npos) << create.output;

  const auto names = Facts(create.output, "NAME");
  ASSERT_EQ(names.size(), 10u) << create.output;
  for (const auto& fact : names) {
    const int index = std::stoi(fact.at(0));
    std::string name;
    for (size_t w = 1; w < fact.size(); ++w) name += (w > 1 ? " " : "") + fact[w];
    EXPECT_EQ(name, kNames[index]) << "parameter " << index;
  }

  // In their own units: the selectors as enumerations over their entries, levels in dB, the switch a toggle.
  for (const auto& fact : Facts(create.output, "RANGE")) {
    const int index = std::stoi(fact.at(0));
    const auto selector = kSelectors.find(index);
    const double lower = selector != kSelectors.end() || index == 9 ? 0.0 : -20.0;
    const double upper = selector != kSelectors.end() ? selector->second - 1 : index == 9 ? 1.0 : index == 8 ? 10.0 : 20.0;
    EXPECT_DOUBLE_EQ(std::stod(fact.at(1)), lower) << index;
    EXPECT_DOUBLE_EQ(std::stod(fact.at(2)), upper) << index;
    EXPECT_EQ(fact.at(3), selector != kSelectors.end() ? "1" : "0") << index;
    EXPECT_EQ(fact.at(4), index == 9 ? "1" : "0") << index;
  }

  std::map<int, std::set<int>> reached;
  for (const auto& fact : Facts(create.output, "CONTROL")) {
    const int index = std::stoi(fact.at(0));
    const int entry = std::stoi(fact.at(1));
    EXPECT_DOUBLE_EQ(std::stod(fact.at(2)), entry) << "parameter " << index << " entry " << entry;
    reached[index].insert(entry);
  }
  for (const auto& [index, entries] : kSelectors)
    EXPECT_EQ(reached[index].size(), static_cast<size_t>(entries)) << "parameter " << index;

  // The saved session, loaded again in a new process, gives the plug-in's ports back what was set.
  const CommandResult recall = Lua("recall");
  ASSERT_EQ(recall.status, 0) << recall.output;
  const std::map<int, double> expected = {{0, 4}, {1, 2},    {2, 0}, {3, 4},   {4, -7.5},
                                          {5, 5}, {6, 0},    {7, 0}, {8, 4.5}, {9, 1}};
  const auto recalled = Facts(recall.output, "RECALLED");
  ASSERT_EQ(recalled.size(), expected.size()) << recall.output;
  for (const auto& fact : recalled) {
    const int index = std::stoi(fact.at(0));
    EXPECT_DOUBLE_EQ(std::stod(fact.at(1)), expected.at(index)) << "parameter " << index;
  }
}

INSTANTIATE_TEST_SUITE_P(BothPlugins, ArdourLv2Test,
                         ::testing::Values("https://ondrell-audio.com/plugins/quorleq",
                                           "https://ondrell-audio.com/plugins/quorleq/mono"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.index == 0 ? "Stereo" : "Mono");
                         });

#endif

}  // namespace
