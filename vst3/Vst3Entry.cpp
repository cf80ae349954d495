// The exported entry points of the VST 3 module QuorlEQ.vst3: GetPluginFactory, with ModuleEntry and ModuleExit
// on Linux and InitDll and ExitDll on Windows, and the factory's single class.
//
// The class ID is stored by hosts in their projects and caches: it never changes. It comes from
// vst3/CMakeLists.txt, which also writes it into the bundle's moduleinfo.json.

#include <memory>
#include <mutex>

#include "engine/QuorlEQ.h"
#include "vst3/IPluginVST3.h"
#include "vst3/Vst3Abi.h"
#include "vst3/Vst3Factory.h"

#if defined(_WIN32)
#define QUORL_VST3_EXPORT extern "C" __declspec(dllexport)
#else
#define QUORL_VST3_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

constexpr ondrell::vst3::Uid ClassIdFromBuild() {
  ondrell::vst3::Uid id;
  return ondrell::vst3::Uid::FromText(QUORL_VST3_CLASS_ID, id) ? id : ondrell::vst3::Uid{};
}

constexpr ondrell::vst3::Uid kClassId = ClassIdFromBuild();
static_assert(kClassId != ondrell::vst3::Uid{}, "QUORL_VST3_CLASS_ID is not 32 hex digits");

// Held for the whole construction of a plug-in object; created on first use.
std::mutex& CreationLock() {
  static std::mutex lock;
  return lock;
}

ondrell::vst3::FUnknown* CreatePlugin() {
  std::lock_guard<std::mutex> lock(CreationLock());
  try {
    // The object owns itself from here: its last release deletes it.
    return std::make_unique<ondrell::QuorlEQ>(ondrell::CreationArgs{}).release()->Unknown();
  } catch (...) {
    return nullptr;
  }
}

const ondrell::Vst3ClassDescription kDescription{
    kClassId, "Quorl EQ", "Ondrell Audio", "https://ondrell-audio.com", "", QUORL_VERSION_TEXT, "Fx|EQ",
    &CreatePlugin};

}  // namespace

QUORL_VST3_EXPORT ondrell::vst3::IPluginFactory* GetPluginFactory() {
  static ondrell::Vst3Factory factory(kDescription);
  factory.addRef();
  return &factory;
}

// The module keeps no state of its own to set up or tear down.
#if defined(_WIN32)
QUORL_VST3_EXPORT bool InitDll() { return true; }
QUORL_VST3_EXPORT bool ExitDll() { return true; }
#else
QUORL_VST3_EXPORT bool ModuleEntry(void* /*sharedLibraryHandle*/) { return true; }
QUORL_VST3_EXPORT bool ModuleExit() { return true; }
#endif
