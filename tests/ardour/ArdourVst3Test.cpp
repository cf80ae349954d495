// The VST 3 bundle in Ardour 7 itself: ardour-vst3-scanner lists it, then ardour7-lua (the "None (Dummy)" backend)
// makes a session with a track, inserts the plug-in as a VST 3 plug-in, reads the names and ranges Ardour gives its
// parameters, sets every entry of the four frequency selectors through the controls and through automation, turns
// the insert off and on (the plug-in's bypass parameter), and loads the saved session again in a second process.
// Skipped where Debian's ardour package is not installed.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/ardour/ArdourSession.h"

namespace {

namespace fs = std::filesystem;
using namespace quorl_ardour;

constexpr const char* kScanner = "/usr/lib/ardour7/ardour-vst3-scanner";

const char* const kNames[] = {"HPF",        "LoShelf Freq",  "LoShelf Level", "MF 1 Freq",    "MF Level 1", "MF 2 Freq",
                              "MF Level 2", "HiShelf Level", "Gain",          "Oversampling", "Bypass"};
// Plain ranges: the selectors' entry numbers, the levels and gain in dB, the two switches.
struct Range {
  double lower, upper;
  bool integerStep, toggled;
};
const Range kRanges[] = {{0, 5, true, false},   {0, 3, true, false},    {-20, 20, false, false}, {0, 5, true, false},
                         {-20, 20, false, false}, {0, 6, true, false},    {-20, 20, false, false}, {-20, 20, false, false},
                         {-20, 10, false, false}, {0, 1, false, true},    {0, 1, false, true}};

class ArdourVst3Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kLua) || !fs::exists(kScanner)) GTEST_SKIP() << "Ardour 7 is not installed (Debian package ardour)";
#ifdef QUORL_SANITIZED_BUILD
    GTEST_SKIP() << "an uninstrumented host cannot load a sanitizer build of the plug-in";
#endif
    root = MakeIsolatedRoot("quorl-ardour-vst3");

    // The folder to load it from: an unpacked package's, or a copy of the built bundle.
    const char* unpacked = std::getenv("QUORL_ARDOUR_VST3_DIR");
    if (unpacked != nullptr && unpacked[0] != '\0') {
      vst3Dir = unpacked;
    } else {
      vst3Dir = root / "vst3";
      fs::create_directories(vst3Dir);
      fs::copy(QUORL_VST3_BUNDLE_PATH, vst3Dir / "QuorlEQ.vst3", fs::copy_options::recursive);
    }
    bundle = fs::absolute(vst3Dir / "QuorlEQ.vst3");
    ASSERT_TRUE(fs::exists(bundle / "Contents" / "x86_64-linux" / "QuorlEQ.so")) << bundle;
    // Ardour loads only plug-ins its scan saw unchanged since: every file of the bundle must be older than the
    // scan.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    if (unpacked == nullptr || unpacked[0] == '\0') {
      for (const auto& entry : fs::recursive_directory_iterator(bundle)) fs::last_write_time(entry.path(), old);
      fs::last_write_time(bundle, old);
    }
    setenv("VST3_PATH", vst3Dir.c_str(), 1);
  }
  void TearDown() override {
    if (!root.empty()) fs::remove_all(root);
  }

  CommandResult Lua(const std::string& mode) {
    return RunLua(180, QUORL_ARDOUR_VST3_SCRIPT, mode, root);
  }

  fs::path root, vst3Dir, bundle;
};

TEST_F(ArdourVst3Test, ScansInsertsAndRecallsTheVst3PlugInWithItsParametersAndBypass) {
  const CommandResult scan = RunCommand(std::string("LD_LIBRARY_PATH=") + kArdourLibs + " " + kScanner + " -v -f " +
                                        Quoted(bundle));
  ASSERT_EQ(scan.status, 0) << scan.output;
  EXPECT_NE(scan.output.find("Found Plugin: Quorl EQ"), std::string::npos) << scan.output;
  EXPECT_NE(scan.output.find("uid=\"105F6B275C894CC38F825C46410515E9\""), std::string::npos) << scan.output;
  EXPECT_NE(scan.output.find("category=\"Fx|EQ\""), std::string::npos) << scan.output;
  EXPECT_NE(scan.output.find("vendor=\"Ondrell Audio\""), std::string::npos) << scan.output;

  const CommandResult create = Lua("create");
  ASSERT_EQ(create.status, 0) << create.output;
  ASSERT_NE(create.output.find("\nDONE"), std::string::npos) << create.output;
  ASSERT_NE(create.output.find("PARAMETERS 11\n"), std::string::npos) << create.output;

  // Every parameter under its own name, Oversampling too (Ardour keeps it for its own controls although it is not
  // automatable), with the plain range and steps the plug-in gives.
  const auto names = Facts(create.output, "NAME");
  ASSERT_EQ(names.size(), 11u) << create.output;
  for (const auto& fact : names) {
    const int index = std::stoi(fact.at(0));
    std::string name;
    for (size_t w = 1; w < fact.size(); ++w) name += (w > 1 ? " " : "") + fact[w];
    EXPECT_EQ(name, kNames[index]) << "parameter " << index;
  }
  const auto ranges = Facts(create.output, "RANGE");
  ASSERT_EQ(ranges.size(), 11u);
  for (const auto& fact : ranges) {
    const int index = std::stoi(fact.at(0));
    const Range& r = kRanges[index];
    EXPECT_DOUBLE_EQ(std::stod(fact.at(1)), r.lower) << index;
    EXPECT_DOUBLE_EQ(std::stod(fact.at(2)), r.upper) << index;
    EXPECT_EQ(fact.at(3), r.integerStep ? "1" : "0") << index;
    EXPECT_EQ(fact.at(4), r.toggled ? "1" : "0") << index;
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

  // The insert's enable button is the plug-in's bypass: off sets it, and the insert stays active (the plug-in keeps
  // running, so delay compensation stays as it was); on clears it.
  const auto bypass = Facts(create.output, "BYPASS");
  ASSERT_EQ(bypass.size(), 2u) << create.output;
  EXPECT_EQ(bypass[0], (std::vector<std::string>{"0", "1", "1"}));
  EXPECT_EQ(bypass[1], (std::vector<std::string>{"1", "1", "0"}));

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

}  // namespace
