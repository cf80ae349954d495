// Loading and unloading the Windows plug-in files again and again, as a host that scans its plug-ins or rebuilds
// its plug-in list does, leaves no more memory behind per round than loading and unloading a C++ DLL of the same
// toolchain that does nothing (quorl-plain-module.dll). A round makes an instance, activates it and processes a
// block; with the editor it also opens the editor in a host window until it has drawn, so that everything the
// plug-in keeps for the whole process (picture and font caches, the installed font, the window class, the drawing
// libraries' own state) is made in every round and must go with the DLL.
//
// Two measures per round, after warm-up rounds: the bytes in use in the process's heaps, where the C runtime's
// allocations (and so the plug-in's and its libraries') live, over all rounds; and the process's private bytes,
// which also move with the system's own allocators, which grow in steps of hundreds of kilobytes now and then: they
// are compared by the median round. Under Wine the private bytes of a round with the editor also hold what the
// system keeps of the font the editor installs (Wine never frees a font installed from memory), measured here on
// its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "clap/ClapAbi.h"
#include "vst2/VstAbi.h"
// Windows headers last.
#include "tests/graphics_win/WinTestSupport.h"

#include <psapi.h>

namespace quorl_test {
namespace {

namespace vst = ondrell::vst;

// The first rounds fill what the process keeps once, whoever loads a DLL (the loader's and the system DLLs' own
// tables, the heaps' first blocks); the rounds after them are measured.
constexpr int kWarmUpRounds = 10;
constexpr int kRounds = 100;
constexpr uint32_t kBlock = 256;
constexpr double kSampleRate = 48000.0;
// What a plug-in round may leave beyond the plain DLL's. The heap bytes are exact: what remains there (about
// 1.3 KB without the editor, 2.4 KB with it) is what static linking leaves of the thread library in a DLL: the
// lock and condition of libstdc++'s thread-safe statics, winpthread's records of the main thread, and the main
// thread's copies of thread-local variables. Private bytes move by whole pages.
constexpr double kHeapMargin = 4096.0;
constexpr double kPrivateMargin = 8192.0;
// With the editor, Wine's own font and drawing allocations grow the private bytes in jumps of tens of KB in some
// rounds (seen: a median round of 56 KB above the font's on a loaded machine, with the heap as exact as ever);
// the heap bytes stay the strict measure of what the plug-in leaves.
constexpr double kPrivateMarginWithEditor = 128.0 * 1024.0;

// The process's private bytes, its commit charge. Windows keeps PagefileUsage equal to PrivateUsage; Wine fills in
// only PagefileUsage (the process's resident anonymous memory).
double PrivateBytes()
{
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
    return 0.0;
  return static_cast<double>(counters.PagefileUsage);
}

// The bytes of every busy block of the process's heaps.
double HeapBytesInUse()
{
  std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
  const DWORD count = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
  double total = 0.0;
  for (DWORD i = 0; i < count && i < heaps.size(); ++i)
  {
    if (!HeapLock(heaps[i]))
      continue;
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heaps[i], &entry))
    {
      if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0)
        total += static_cast<double>(entry.cbData);
    }
    HeapUnlock(heaps[i]);
  }
  return total;
}

// What the process keeps per round: private bytes over all rounds and in the median round, heap bytes over all.
struct Growth
{
  double privateBytes = 0.0;
  double privateMedian = 0.0;
  double heapBytes = 0.0;
};

Growth GrowthPerRound(const std::function<void()>& round)
{
  for (int i = 0; i < kWarmUpRounds; ++i)
  {
    round();
    if (::testing::Test::HasFatalFailure())
      return {};
  }
  std::vector<double> steps;
  steps.reserve(kRounds);
  const double heapBefore = HeapBytesInUse();
  const double privateBefore = PrivateBytes();
  double last = privateBefore;
  for (int i = 0; i < kRounds; ++i)
  {
    round();
    if (::testing::Test::HasFatalFailure())
      return {};
    const double now = PrivateBytes();
    steps.push_back(now - last);
    last = now;
  }
  Growth growth;
  growth.privateBytes = (last - privateBefore) / kRounds;
  growth.heapBytes = (HeapBytesInUse() - heapBefore) / kRounds;
  std::nth_element(steps.begin(), steps.begin() + kRounds / 2, steps.end());
  growth.privateMedian = steps[kRounds / 2];
  return growth;
}

void Report(const std::string& what, const Growth& growth)
{
  std::printf("[ unload   ] %s: %.0f private bytes (median round %.0f) and %.0f heap bytes per round\n", what.c_str(),
              growth.privateBytes, growth.privateMedian, growth.heapBytes);
  std::fflush(stdout);
  std::string key = what;
  std::replace_if(key.begin(), key.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  ::testing::Test::RecordProperty(key + "_private_bytes_per_round", std::to_string(growth.privateBytes));
  ::testing::Test::RecordProperty(key + "_heap_bytes_per_round", std::to_string(growth.heapBytes));
}

// A DLL loaded for one round; the round unloads it with Unload, which checks that it really went.
class LoadedModule
{
public:
  LoadedModule(const char* path, const wchar_t* fileName)
    : mHandle(LoadLibraryW(WindowsPath(path).c_str())), mFileName(fileName)
  {
  }
  ~LoadedModule()
  {
    if (mHandle)
      FreeLibrary(mHandle);
  }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  bool Loaded() const { return mHandle != nullptr; }
  template <typename T>
  T Symbol(const char* name) const
  {
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(mHandle, name)));
  }
  // Unloaded: no reference of the DLL's own (a thread of its own, say) keeps it in the process.
  bool Unload()
  {
    if (!FreeLibrary(std::exchange(mHandle, nullptr)))
      return false;
    return GetModuleHandleW(mFileName) == nullptr;
  }

private:
  HMODULE mHandle;
  const wchar_t* mFileName;
};

void PlainRound()
{
  LoadedModule module(QUORL_PLAIN_MODULE_PATH, L"quorl-plain-module.dll");
  ASSERT_TRUE(module.Loaded());
  const auto length = module.Symbol<int (*)(const char*)>("PlainModuleTextLength");
  ASSERT_NE(length, nullptr);
  ASSERT_EQ(length("Quorl"), 5);
  ASSERT_TRUE(module.Unload());
}

// Measured once for the whole program.
const Growth& PlainGrowth()
{
  static const Growth growth = [] {
    const Growth g = GrowthPerRound(&PlainRound);
    Report("plain C++ DLL", g);
    return g;
  }();
  return growth;
}

// What the system keeps of each installation of the editor's font, as the editor installs it (the embedded Roboto,
// from memory) and removes it again. Measured once.
const Growth& InstalledFontGrowth()
{
  static const Growth growth = [] {
    std::ifstream file(QUORL_ROBOTO_REGULAR_TTF, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_GT(bytes.size(), 100000u);
    const Growth g = GrowthPerRound([&bytes] {
      DWORD faces = 0;
      HANDLE font = AddFontMemResourceEx(bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &faces);
      ASSERT_NE(font, nullptr);
      ASSERT_TRUE(RemoveFontMemResourceEx(font));
    });
    Report("the system, per installed font", g);
    return g;
  }();
  return growth;
}

// A stereo block of a 1 kHz sine and the plug-in's output for it.
struct StereoBlock
{
  std::vector<float> inL, inR, outL, outR;
  float* in[2];
  float* out[2];

  StereoBlock()
    : inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock), in{inL.data(), inR.data()}, out{outL.data(), outR.data()}
  {
    for (uint32_t i = 0; i < kBlock; ++i)
      inL[i] = inR[i] = static_cast<float>(0.5 * std::sin(2.0 * 3.141592653589793 * 1000.0 * i / kSampleRate));
  }
  // The output is finite and carries the signal.
  bool Carried() const
  {
    double energy = 0.0;
    for (uint32_t i = 0; i < kBlock; ++i)
    {
      if (!std::isfinite(outL[i]) || !std::isfinite(outR[i]))
        return false;
      energy += static_cast<double>(outL[i]) * outL[i] + static_cast<double>(outR[i]) * outR[i];
    }
    return energy > 1.0;
  }
};

// Whether the editor's window shows a picture (more than the few colours of an empty or half-drawn window).
bool EditorDrawn(HWND parent)
{
  const HWND child = OnlyChild(parent);
  if (child == nullptr)
    return false;
  int w = 0;
  int h = 0;
  const std::vector<uint32_t> pixels = Grab(child, w, h);
  return std::set<uint32_t>(pixels.begin(), pixels.end()).size() > 16;
}

// ---- CLAP ------------------------------------------------------------------------------------------------------

uint32_t NoEvents(const clap_input_events_t*) { return 0; }
const clap_event_header_t* NoEvent(const clap_input_events_t*, uint32_t) { return nullptr; }
bool DropEvent(const clap_output_events_t*, const clap_event_header_t*) { return true; }

const clap_host_t& ClapHost()
{
  static const clap_host_t host = [] {
    clap_host_t h{};
    h.clap_version = CLAP_VERSION;
    h.name = "Unload Test";
    h.vendor = "Ondrell Audio tests";
    h.url = "";
    h.version = "1.0.0";
    h.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
    h.request_restart = [](const clap_host_t*) {};
    h.request_process = [](const clap_host_t*) {};
    h.request_callback = [](const clap_host_t*) {};
    return h;
  }();
  return host;
}

// One host session with QuorlEQ.clap; parent is the host window for the editor, or null for none.
void ClapRound(HWND parent)
{
  LoadedModule module(QUORL_CLAP_PATH, L"QuorlEQ.clap");
  ASSERT_TRUE(module.Loaded());
  const auto* entry = module.Symbol<const clap_plugin_entry_t*>("clap_entry");
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(entry->init(QUORL_CLAP_PATH));
  const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
  ASSERT_NE(factory, nullptr);
  const clap_plugin_t* plugin =
    factory->create_plugin(factory, &ClapHost(), factory->get_plugin_descriptor(factory, 0)->id);
  ASSERT_NE(plugin, nullptr);
  ASSERT_TRUE(plugin->init(plugin));

  ASSERT_TRUE(plugin->activate(plugin, kSampleRate, 1, kBlock));
  ASSERT_TRUE(plugin->start_processing(plugin));
  StereoBlock block;
  const clap_input_events_t inEvents{nullptr, &NoEvents, &NoEvent};
  const clap_output_events_t outEvents{nullptr, &DropEvent};
  const clap_audio_buffer_t input{block.in, nullptr, 2, 0, 0};
  clap_audio_buffer_t output{block.out, nullptr, 2, 0, 0};
  clap_process_t process{};
  process.frames_count = kBlock;
  process.audio_inputs = &input;
  process.audio_outputs = &output;
  process.audio_inputs_count = 1;
  process.audio_outputs_count = 1;
  process.in_events = &inEvents;
  process.out_events = &outEvents;
  EXPECT_NE(plugin->process(plugin, &process), CLAP_PROCESS_ERROR);
  EXPECT_TRUE(block.Carried());
  plugin->stop_processing(plugin);
  plugin->deactivate(plugin);

  if (parent)
  {
    const auto* gui = static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
    ASSERT_NE(gui, nullptr);
    ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_WIN32, false));
    clap_window_t window{};
    window.api = CLAP_WINDOW_API_WIN32;
    window.win32 = parent;
    EXPECT_TRUE(gui->set_parent(plugin, &window));
    EXPECT_TRUE(gui->show(plugin));
    EXPECT_TRUE(WaitUntil([parent] { return EditorDrawn(parent); }));
    EXPECT_TRUE(gui->hide(plugin));
    gui->destroy(plugin);
  }

  plugin->destroy(plugin);
  entry->deinit();
  ASSERT_TRUE(module.Unload());
}

// ---- VST2 ------------------------------------------------------------------------------------------------------

vst::VstIntPtr VstHost(vst::VstEffect*, int32_t opcode, int32_t, vst::VstIntPtr, void*, float)
{
  switch (opcode)
  {
  case vst::audioMasterVersion:
    return 2400;
  case vst::audioMasterGetSampleRate:
    return static_cast<vst::VstIntPtr>(kSampleRate);
  case vst::audioMasterGetBlockSize:
    return kBlock;
  default:
    return 0;
  }
}

// One host session with QuorlEQ.dll; parent is the host window for the editor, or null for none.
void Vst2Round(HWND parent)
{
  LoadedModule module(QUORL_VST2_PLUGIN_PATH, L"QuorlEQ.dll");
  ASSERT_TRUE(module.Loaded());
  const auto main = module.Symbol<vst::VstEntryProc>("VSTPluginMain");
  ASSERT_NE(main, nullptr);
  vst::VstEffect* effect = main(&VstHost);
  ASSERT_NE(effect, nullptr);
  ASSERT_EQ(effect->magic, vst::kEffectMagic);
  const auto dispatch = [effect](int32_t opcode, vst::VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.f) {
    return effect->dispatcher(effect, opcode, 0, value, ptr, opt);
  };
  dispatch(vst::effOpen);
  dispatch(vst::effSetSampleRate, 0, nullptr, static_cast<float>(kSampleRate));
  dispatch(vst::effSetBlockSize, kBlock);
  dispatch(vst::effMainsChanged, 1);
  dispatch(vst::effStartProcess);
  StereoBlock block;
  effect->processReplacing(effect, block.in, block.out, static_cast<int32_t>(kBlock));
  EXPECT_TRUE(block.Carried());
  dispatch(vst::effStopProcess);
  dispatch(vst::effMainsChanged, 0);

  if (parent)
  {
    EXPECT_EQ(dispatch(vst::effEditOpen, 0, parent), 1);
    EXPECT_TRUE(WaitUntil([&] {
      dispatch(vst::effEditIdle);
      return EditorDrawn(parent);
    }));
    dispatch(vst::effEditClose);
  }
  dispatch(vst::effClose);
  ASSERT_TRUE(module.Unload());
}

// ---- The measurements ------------------------------------------------------------------------------------------

struct Plugin
{
  const char* name;
  void (*round)(HWND parent);
};
const Plugin kPlugins[] = {{"QuorlEQ.clap", &ClapRound}, {"QuorlEQ.dll", &Vst2Round}};

class PluginUnload : public ::testing::TestWithParam<Plugin>
{
};

TEST_P(PluginUnload, WithoutTheEditorLeavesNoMoreBehindThanAPlainDll)
{
  const Growth plain = PlainGrowth();
  const Plugin plugin = GetParam();
  const Growth growth = GrowthPerRound([&plugin] { plugin.round(nullptr); });
  ASSERT_FALSE(HasFatalFailure());
  Report(std::string(plugin.name) + " without the editor", growth);
  EXPECT_LE(growth.heapBytes, plain.heapBytes + kHeapMargin);
  EXPECT_LE(growth.privateMedian, plain.privateMedian + kPrivateMargin);
}

TEST_P(PluginUnload, WithTheEditorLeavesNoMoreBehindThanAPlainDllAndTheSystemsFont)
{
  const Growth plain = PlainGrowth();
  const Growth font = InstalledFontGrowth();
  const Plugin plugin = GetParam();
  HostWindow host;
  const Growth growth = GrowthPerRound([&] { plugin.round(host.Parent()); });
  ASSERT_FALSE(HasFatalFailure());
  Report(std::string(plugin.name) + " with the editor", growth);
  EXPECT_LE(growth.heapBytes, plain.heapBytes + kHeapMargin);
  EXPECT_LE(growth.privateMedian, plain.privateMedian + font.privateMedian + kPrivateMarginWithEditor);
}

INSTANTIATE_TEST_SUITE_P(Plugins, PluginUnload, ::testing::ValuesIn(kPlugins),
                         [](const ::testing::TestParamInfo<Plugin>& info) {
                           return std::string(info.param.name) == "QuorlEQ.clap" ? "Clap" : "Vst2";
                         });

} // namespace
} // namespace quorl_test
