// The session fuzzers' script and players without libFuzzer: every committed seed (tests/fuzz/corpus/<fuzzer>/)
// replayed on the plug-in files themselves, loaded as a host loads them; the seeds being what
// make_session_seeds writes; the script encoding; and the players' checks catching a plug-in that breaks them.

#include "clap/ClapAbi.h"
#include "tests/engine/CountingAllocator.h"
#include "tests/fuzz/session/ClapSessionPlayer.h"
#include "tests/fuzz/session/SessionSeeds.h"
#include "tests/fuzz/session/Vst2SessionPlayer.h"
#include "tests/support/TestSystem.h"
#include "tools/host/DynamicLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

using namespace ondrell::fuzz;

namespace {

// Root of the committed seeds: each fuzzer's files sit in a subdirectory named after that fuzzer,
// which both CorpusFiles and the generator check join onto this path.
const std::filesystem::path kCorpus = QUORL_SESSION_CORPUS;

// The plug-in files stay loaded for the whole test program, as a host keeps them; the CLAP entry is initialised
// once.
const clap_plugin_factory_t& ClapFactory() {
  // A function-local static, so the lambda runs once for the whole program; if opening, finding
  // clap_entry or init fails, factory stays null and every later call throws rather than trying
  // the load again.
  static const clap_plugin_factory_t* factory = [] {
    // Static so the library stays open after the lambda returns: the factory pointer points into
    // it.
    static ondrell::host::DynamicLibrary library;
    std::string error;
    if (!library.Open(QUORL_CLAP_PATH, error)) return static_cast<const clap_plugin_factory_t*>(nullptr);
    const auto* entry = static_cast<const clap_plugin_entry_t*>(library.Symbol("clap_entry"));
    // init has to succeed before get_factory is asked; a false init is treated like a missing
    // symbol.
    if (!entry || !entry->init(QUORL_CLAP_PATH)) return static_cast<const clap_plugin_factory_t*>(nullptr);
    return static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
  }();
  if (!factory) throw std::runtime_error("cannot load " QUORL_CLAP_PATH);
  return *factory;
}

ondrell::vst::VstEntryProc VstEntry() {
  // Loaded once in the same way as the CLAP factory; a missing file or a missing VSTPluginMain
  // symbol leaves entry null, and each call then throws.
  static const ondrell::vst::VstEntryProc entry = [] {
    static ondrell::host::DynamicLibrary library;
    std::string error;
    if (!library.Open(QUORL_VST2_PATH, error)) return static_cast<ondrell::vst::VstEntryProc>(nullptr);
    return reinterpret_cast<ondrell::vst::VstEntryProc>(library.Symbol("VSTPluginMain"));
  }();
  if (!entry) throw std::runtime_error("cannot load " QUORL_VST2_PATH);
  return entry;
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector, not an error,
// so a missing seed shows up as a byte mismatch.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Without a display the editor is created, sized and destroyed but never shown, as in the fuzzers.
class WithoutDisplay : public ::testing::Environment {
 public:
  // Held from global set-up to tear-down, so every test in the program runs inside this
  // ScopedEnvironment for DISPLAY.
  void SetUp() override { mDisplay = std::make_unique<quorl_test::ScopedEnvironment>("DISPLAY", nullptr); }
  void TearDown() override { mDisplay.reset(); }

 private:
  std::unique_ptr<quorl_test::ScopedEnvironment> mDisplay;
};
// Registered during static initialisation so gtest runs SetUp before any test; gtest owns the
// environment, and the pointer is kept only so the call can sit at namespace scope.
[[maybe_unused]] const auto* const kWithoutDisplay = ::testing::AddGlobalTestEnvironment(new WithoutDisplay);

// fault is the player's report, empty when every check passed; frames is the count the player kept
// while playing.
struct Played {
  std::string fault;
  uint64_t frames = 0;
};

// Any name other than fuzz_clap_session goes to the VST2 player. Each call builds a fresh player
// on the library that is already loaded.
Played PlayOn(const std::string& fuzzer, const std::vector<uint8_t>& script) {
  if (fuzzer == "fuzz_clap_session") {
    ClapSessionPlayer player(ClapFactory());
    // A braced list evaluates left to right, so FramesPlayed is read after PlaySession has run the
    // whole script.
    return {PlaySession(script, player), player.FramesPlayed()};
  }
  Vst2SessionPlayer player(VstEntry());
  return {PlaySession(script, player), player.FramesPlayed()};
}

// ---- The committed corpus -----------------------------------------------------------------------------------------

struct CorpusFile {
  std::string fuzzer;
  std::filesystem::path path;
};

// A fuzzer whose directory is missing sets error instead of throwing and adds no cases. Sorting by
// fuzzer, then path, keeps the test order and names independent of the order the directory is
// listed in.
std::vector<CorpusFile> CorpusFiles() {
  std::vector<CorpusFile> files;
  for (const std::string& fuzzer : SessionFuzzers()) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(kCorpus / fuzzer, error))
      if (entry.is_regular_file()) files.push_back({fuzzer, entry.path()});
  }
  std::sort(files.begin(), files.end(), [](const CorpusFile& a, const CorpusFile& b) {
    return a.fuzzer != b.fuzzer ? a.fuzzer < b.fuzzer : a.path < b.path;
  });
  return files;
}

// Found by argument-dependent lookup, so gtest prints a case as its path instead of as raw bytes.
void PrintTo(const CorpusFile& file, std::ostream* out) { *out << file.path; }

class CorpusReplay : public ::testing::TestWithParam<CorpusFile> {};

TEST_P(CorpusReplay, RunsClean) {
  const CorpusFile& file = GetParam();
  // A committed seed passes only when its replay reports nothing at all.
  EXPECT_EQ(PlayOn(file.fuzzer, ReadFile(file.path)).fault, "") << file.path;
}

// Names are the fuzzer prefix plus the file name, with every non-alphanumeric character turned
// into an underscore, since gtest accepts only those; for example a CLAP seed a-b.bin becomes
// clap_a_b_bin.
INSTANTIATE_TEST_SUITE_P(Seeds, CorpusReplay, ::testing::ValuesIn(CorpusFiles()),
                         [](const ::testing::TestParamInfo<CorpusFile>& info) {
                           std::string name = (info.param.fuzzer == "fuzz_clap_session" ? "clap_" : "vst2_") +
                                              info.param.path.filename().string();
                           std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return name;
                         });

// A seed that ran out of frames would end its last run early without saying so.
TEST(SessionSeeds, FitTheFrameBudget) {
  for (const NamedScript& seed : SessionSeeds()) {
    const Played played = PlayOn("fuzz_vst2_session", seed.bytes);
    // Frames equal to kFrameBudget count as running out; a seed that reports a fault passes
    // whatever its frame count.
    EXPECT_TRUE(!played.fault.empty() || played.frames < SessionPlayer::kFrameBudget) << seed.name;
  }
}

// Each generated seed must exist byte for byte under every fuzzer's directory; a missing file
// reads as empty and so fails.
TEST(SessionSeeds, CommittedCorpusIsWhatTheGeneratorWrites) {
  for (const std::string& fuzzer : SessionFuzzers())
    for (const NamedScript& seed : SessionSeeds())
      EXPECT_EQ(ReadFile(kCorpus / fuzzer / seed.name), seed.bytes)
          << fuzzer << "/" << seed.name << " differs: run make_session_seeds tests/fuzz/corpus";
}

// ---- The script -----------------------------------------------------------------------------------------------------

std::vector<SessionStep> ReadAll(const std::vector<uint8_t>& bytes) {
  // Steps are read until Next returns false; the one step object is reused and copied into the
  // vector each time.
  SessionReader reader(bytes);
  std::vector<SessionStep> steps;
  SessionStep step;
  while (reader.Next(step)) steps.push_back(step);
  return steps;
}

TEST(SessionScript, EveryStepReadsBackAsWrittenRawValuesIncluded) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  ProcessRun run;
  run.blocks = 256;
  run.pattern = BlockPattern::kFixed;
  run.frames = 12345;  // no table entry: written raw
  run.signal = {SignalKind::kSteps, 3.25, kSpecialNaN | kSpecialHuge};
  run.wide = run.inPlace = run.notes = true;
  run.eventsPerBlock = 15;
  run.eventParam = 7;
  run.seed = 0xBEEF;
  LoadValues values;
  // Negative zero, NaN and the extremes check that values survive bit for bit rather than only
  // compare equal.
  values.values = {-0.0, 1e-300, 20, -20, kNaN, 0.2, 4.4, 7, 1e300, 3};
  values.framing = 0x85;
  // The positions in this list are the ones read[i] uses below: the run is 5, the parameter
  // changes 6 and 7, the texts 8 and 9, the loaded values 12, the bytes 13 and the editor visit
  // 14.
  const std::vector<SessionStep> written = {
      Activation{kNaN, 3000, 70000},
      Deactivation{}, StartProcessing{}, StopProcessing{}, ResetProcessing{}, run,
      ParamChange{11, -0.0}, ParamChange{3, 0.123456789}, ParamText{2, "-1e309"}, ParamText{10, "\x01raw text"},
      SaveState{}, LoadSavedState{}, values, LoadBytes{{0, 255, 7}, 200},
      EditorVisit{0xFF, 1.25, 65535, 1, 0xDEADBEEF}, RenderMode{true}, ChannelLayout{1}, Idle{4}, Reload{}};
  SessionWriter writer;
  for (const SessionStep& step : written) writer.Add(step);
  const std::vector<SessionStep> read = ReadAll(writer.Bytes());
  ASSERT_EQ(read.size(), written.size());
  // index() names the variant alternative, so each step must come back as the same kind in the
  // same place.
  for (size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i].index(), written[i].index()) << i;

  const auto& activation = std::get<Activation>(read[0]);
  // NaN never compares equal, and negative zero equals zero, so those are checked with isnan and
  // signbit instead of EXPECT_EQ.
  EXPECT_TRUE(std::isnan(activation.sampleRate));
  EXPECT_EQ(activation.minFrames, 3000u);
  EXPECT_EQ(activation.maxFrames, 70000u);
  const auto& r = std::get<ProcessRun>(read[5]);
  EXPECT_EQ(r.blocks, 256u);
  EXPECT_EQ(r.frames, 12345u);
  EXPECT_EQ(r.signal.kind, SignalKind::kSteps);
  EXPECT_EQ(r.signal.level, 3.25);
  EXPECT_EQ(r.signal.specials, kSpecialNaN | kSpecialHuge);
  // accumulate was never set on the run, so it must read back false.
  EXPECT_TRUE(r.wide && r.inPlace && r.notes && !r.accumulate);
  EXPECT_EQ(r.eventsPerBlock, 15);
  EXPECT_EQ(r.eventParam, 7u);
  EXPECT_EQ(r.seed, 0xBEEFu);
  EXPECT_EQ(std::get<ParamChange>(read[6]).index, 11u);
  EXPECT_TRUE(std::signbit(std::get<ParamChange>(read[6]).normalised));
  EXPECT_EQ(std::get<ParamChange>(read[7]).normalised, 0.123456789);
  EXPECT_EQ(std::get<ParamText>(read[8]).text, "-1e309");
  EXPECT_EQ(std::get<ParamText>(read[9]).text, "\x01raw text");
  const auto& v = std::get<LoadValues>(read[12]);
  EXPECT_EQ(v.framing, 0x85);
  EXPECT_TRUE(std::signbit(v.values[0]) && v.values[0] == 0.0);
  EXPECT_EQ(v.values[1], 1e-300);
  EXPECT_TRUE(std::isnan(v.values[4]));
  EXPECT_EQ(v.values[6], 4.4);
  EXPECT_EQ(std::get<LoadBytes>(read[13]).bytes, (std::vector<uint8_t>{0, 255, 7}));
  const auto& editor = std::get<EditorVisit>(read[14]);
  EXPECT_EQ(editor.steps, 0xFF);
  EXPECT_EQ(editor.scale, 1.25);
  EXPECT_EQ(editor.width, 65535u);
  EXPECT_EQ(editor.window, 0xDEADBEEFu);
  EXPECT_TRUE(std::get<RenderMode>(read[15]).offline);
  EXPECT_EQ(std::get<ChannelLayout>(read[16]).channels, 1u);
  EXPECT_EQ(std::get<Idle>(read[17]).rounds, 4u);

  // Written again, the steps give the same bytes: nothing was lost on the way.
  SessionWriter again;
  // Encoding the read steps again and comparing the bytes also covers the fields the checks above
  // do not look at.
  for (const SessionStep& step : read) again.Add(step);
  EXPECT_EQ(again.Bytes(), writer.Bytes());
}

TEST(SessionScript, EveryByteStringIsAScript) {
  EXPECT_TRUE(ReadAll({}).empty());
  // Arguments missing at the end read as zero: the first entry of each table.
  const std::vector<SessionStep> cut = ReadAll({0});
  ASSERT_EQ(cut.size(), 1u);
  const auto& activation = std::get<Activation>(cut[0]);
  EXPECT_EQ(activation.sampleRate, 44100.0);
  EXPECT_EQ(activation.minFrames, 1u);
  EXPECT_EQ(activation.maxFrames, 512u);
  // Frame bounds always make sense: at least one frame, and a maximum no lower than the minimum.
  const std::vector<SessionStep> bounds = ReadAll(SessionWriter().Add(Activation{48000, 3000, 2999}).Bytes());
  ASSERT_EQ(bounds.size(), 1u);
  EXPECT_EQ(std::get<Activation>(bounds[0]).maxFrames, 3000u);
  // A minimum of 0 frames reads back as 1.
  EXPECT_EQ(std::get<Activation>(ReadAll(SessionWriter().Add(Activation{48000, 0, 0}).Bytes())[0]).minFrames, 1u);
  // Every action byte is a step, whatever follows.
  for (int b = 0; b < 256; ++b) {
    const std::vector<SessionStep> steps = ReadAll({static_cast<uint8_t>(b)});
    ASSERT_EQ(steps.size(), 1u) << b;
    // A single byte b gives the kind b modulo the number of alternatives, so no byte value is left
    // without a step.
    EXPECT_EQ(steps[0].index(), static_cast<size_t>(b) % std::variant_size_v<SessionStep>) << b;
  }
}

// ---- The checks -----------------------------------------------------------------------------------------------------

// The real CLAP plug-in with one rule broken on purpose. The wrapper's record keeps the plug-in's plugin_data,
// through which the plug-in's own functions find their object, so every call not overridden here goes straight
// to the plug-in.
enum class Breach { kNone, kNaNOutput, kRunawayOutput, kAllocationInProcess, kLockInProcess, kStateDrift };

// record must stay the first member of a standard-layout struct so that the pointer the host holds
// can be cast back to the whole wrapper; real is the wrapped plug-in, state holds the replacement
// state table, lock is the mutex taken in process.
struct BrokenPlugin {
  clap_plugin_t record;  // first: the host sees only this
  const clap_plugin_t* real;
  Breach breach;
  clap_plugin_state_t state;
  std::mutex lock;
};
// Guards the pointer cast in Broken, which relies on record sitting at offset zero.
static_assert(std::is_standard_layout_v<BrokenPlugin>);

BrokenPlugin& Broken(const clap_plugin_t* plugin) {
  // Valid only for plug-ins that CreateBroken made; any other record would be read past its end.
  return *reinterpret_cast<BrokenPlugin*>(const_cast<clap_plugin_t*>(plugin));
}

clap_process_status BrokenProcess(const clap_plugin_t* plugin, const clap_process_t* process) {
  BrokenPlugin& b = Broken(plugin);
  // The real process runs first, so the damage lands on output the plug-in has already written and
  // the player sees it.
  const clap_process_status status = b.real->process(plugin, process);
  // One sample in the middle of the block: frame 128 of 256, or frame 0 of a one-frame block.
  const uint32_t middle = process->frames_count / 2;
  const clap_audio_buffer_t& out = process->audio_outputs[0];
  // 1e9 matches the runaway output 1e+09 text the checks below expect.
  const double wrong = b.breach == Breach::kNaNOutput ? std::numeric_limits<double>::quiet_NaN() : 1e9;
  if (b.breach == Breach::kNaNOutput || b.breach == Breach::kRunawayOutput) {
    // Writes into whichever precision the host supplied: the 64-bit buffer when it is non-null,
    // otherwise the 32-bit one.
    if (out.data64)
      out.data64[0][middle] = wrong;
    else
      out.data32[0][middle] = static_cast<float>(wrong);
  } else if (b.breach == Breach::kAllocationInProcess) {
    ::operator delete(::operator new(64));
  } else if (b.breach == Breach::kLockInProcess) {
    // Takes and releases the mutex once, which a player that counts locks sees as one lock.
    std::lock_guard<std::mutex> guard(b.lock);
  }
  return status;
}

// Loads what the stream holds with the first value (the high-pass entry) moved to another entry.
bool DriftingLoad(const clap_plugin_t* plugin, const clap_istream_t* stream) {
  // Drains the stream in 256-byte chunks until read returns zero or a negative value.
  std::vector<uint8_t> bytes;
  uint8_t buffer[256];
  for (int64_t n; (n = stream->read(stream, buffer, sizeof buffer)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  // State shorter than one double is loaded unchanged. 0.0 becomes 1.0 and any other value, NaN or
  // negative zero included, becomes 0.0, so the loaded value always differs from the saved one.
  if (bytes.size() >= sizeof(double)) {
    double first;
    std::memcpy(&first, bytes.data(), sizeof first);
    first = first == 0.0 ? 1.0 : 0.0;
    std::memcpy(bytes.data(), &first, sizeof first);
  }
  // Serves the edited bytes from pos; once they run out the read returns 0, which ends the load.
  struct Source {
    const std::vector<uint8_t>& bytes;
    size_t pos = 0;
  } source{bytes};
  // A captureless lambda converts to the plain function pointer that clap_istream_t stores, and
  // reaches its data through ctx.
  const clap_istream_t replay{&source, [](const clap_istream_t* s, void* out, uint64_t size) -> int64_t {
                                auto& src = *static_cast<Source*>(s->ctx);
                                const size_t n = std::min<size_t>(size, src.bytes.size() - src.pos);
                                std::memcpy(out, src.bytes.data() + src.pos, n);
                                src.pos += n;
                                return static_cast<int64_t>(n);
                              }};
  // The real state table is fetched so its own load parses the edited bytes.
  const auto* real = static_cast<const clap_plugin_state_t*>(Broken(plugin).real->get_extension(plugin, CLAP_EXT_STATE));
  return real->load(plugin, &replay);
}

// As with BrokenPlugin, record comes first so CreateBroken can cast the factory pointer back and
// read breach.
struct BrokenFactory {
  clap_plugin_factory_t record;  // first: the host sees only this
  Breach breach;
};

const clap_plugin_t* CreateBroken(const clap_plugin_factory_t* factory, const clap_host_t* host, const char* id) {
  const clap_plugin_factory_t& real = ClapFactory();
  const clap_plugin_t* plugin = real.create_plugin(&real, host, id);
  if (!plugin) return nullptr;
  // Copies the real record, plugin_data included, then replaces three of its functions; state and
  // lock start value-initialised.
  auto* b = new BrokenPlugin{*plugin, plugin, reinterpret_cast<const BrokenFactory*>(factory)->breach, {}, {}};
  b->record.process = &BrokenProcess;
  // The real plug-in is destroyed through its own record before the wrapper is freed.
  b->record.destroy = [](const clap_plugin_t* p) {
    BrokenPlugin* broken = &Broken(p);
    broken->real->destroy(broken->real);
    delete broken;
  };
  b->record.get_extension = [](const clap_plugin_t* p, const char* id) -> const void* {
    BrokenPlugin& broken = Broken(p);
    // Only with kStateDrift and the state id: save stays the real one and load becomes
    // DriftingLoad. The table lives in the wrapper, so the pointer stays valid until destroy.
    if (broken.breach == Breach::kStateDrift && id && !std::strcmp(id, CLAP_EXT_STATE)) {
      const auto* real = static_cast<const clap_plugin_state_t*>(broken.real->get_extension(broken.real, id));
      broken.state = {real->save, &DriftingLoad};
      return &broken.state;
    }
    // Every other extension comes from the real plug-in unchanged.
    return broken.real->get_extension(broken.real, id);
  };
  return &b->record;
}

TEST(SessionChecks, CatchAPluginThatBreaksTheRules) {
  struct Case {
    Breach breach;
    const char* fault;  // part of the report; empty: none
    // Used by the allocation case: its report must name the allocation, so the text made 0 heap
    // must not appear.
    const char* notInFault = "\x7f";
  };
  const Case cases[] = {
      {Breach::kNone, ""},
      {Breach::kNaNOutput, "(process): non-finite output nan at frame"},
      {Breach::kRunawayOutput, "(process): runaway output 1e+09"},
      {Breach::kAllocationInProcess, "(process): process on the audio thread made", "made 0 heap"},
      {Breach::kLockInProcess, "(process): process on the audio thread made 0 heap allocation(s) and took 1 lock(s)"},
      {Breach::kStateDrift, "(save state): loading the state just saved changed parameter values"},
  };
  SessionWriter script;
  // Activation at 48000 Hz with 1 to 256 frames, then four maximum-size blocks and a state save,
  // which between them reach each breach.
  script.Add(Activation{48000, 1, 256});
  ProcessRun run;
  run.blocks = 4;
  run.pattern = BlockPattern::kMaximum;
  run.signal.level = 0.1;
  script.Add(run).Add(SaveState{});
  for (const Case& c : cases) {
    // Under a sanitizer only operator new is watched: locks are not counted there.
    if (c.breach == Breach::kLockInProcess && !quorl_test::WatchesCLibrary()) continue;
    // The initialisers follow the field order of clap_plugin_factory_t: a count of one, the real
    // descriptor, then CreateBroken.
    const BrokenFactory factory{{[](const clap_plugin_factory_t*) { return 1u; },
                                 [](const clap_plugin_factory_t*, uint32_t i) {
                                   return ClapFactory().get_plugin_descriptor(&ClapFactory(), i);
                                 },
                                 &CreateBroken},
                                c.breach};
    // The player reads only factory.record, and the factory outlives the player within each case.
    ClapSessionPlayer player(factory.record);
    const std::string fault = PlaySession(script.Bytes(), player);
    // An empty expectation needs an exactly empty report; otherwise the expected text only has to
    // appear somewhere in it.
    if (c.fault[0] == '\0')
      EXPECT_EQ(fault, "");
    else
      EXPECT_TRUE(fault.find(c.fault) != std::string::npos && fault.find(c.notInFault) == std::string::npos)
          << "wanted \"" << c.fault << "\", got \"" << fault << "\"";
  }
}

}  // namespace
