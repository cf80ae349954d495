// The exported LV2 entry of the bundle's plug-in library (QuorlEQ.lv2/QuorlEQ.so): one descriptor per plug-in of
// the bundle (lv2/Lv2Identity.h), each making a QuorlEQ for its channel count.

#include <lv2/core/lv2.h>

#include <array>
#include <memory>
#include <mutex>

#include "engine/QuorlEQ.h"
#include "lv2/Lv2Identity.h"

namespace {

using ondrell::QuorlEQ;
using ondrell::lv2::kVariants;

// Held for the whole construction of a plug-in object; created on first use.
std::mutex& CreationLock() {
  static std::mutex lock;
  return lock;
}

QuorlEQ& PluginOf(LV2_Handle handle) { return *static_cast<QuorlEQ*>(handle); }

LV2_Handle Instantiate(const LV2_Descriptor* descriptor, double sampleRate, const char* /*bundlePath*/,
                       const LV2_Feature* const* features) {
  const ondrell::lv2::Lv2Variant* variant = ondrell::lv2::FindVariant(descriptor ? descriptor->URI : nullptr);
  if (variant == nullptr || !ondrell::IPluginProcessor::IsSupportedSampleRate(sampleRate)) return nullptr;
  try {
    std::lock_guard<std::mutex> lock(CreationLock());
    // The host owns the object from here and ends it with cleanup.
    return std::make_unique<QuorlEQ>(ondrell::CreationArgs{sampleRate, variant->channels, features}).release();
  } catch (...) {
    return nullptr;
  }
}

void ConnectPort(LV2_Handle handle, uint32_t port, void* data) { PluginOf(handle).ConnectPort(port, data); }

void Activate(LV2_Handle handle) { PluginOf(handle).Activate(); }

void Run(LV2_Handle handle, uint32_t frames) {
  QuorlEQ& plugin = PluginOf(handle);
  plugin.ReadControlPorts();
  // The enable port switches the plug-in class's bypass, which keeps the latency and crossfades from this run on.
  plugin.SetBypassed(plugin.HostRequestsBypass());
  plugin.ProcessRun(frames);
}

void Deactivate(LV2_Handle handle) { PluginOf(handle).Deactivate(); }

void Cleanup(LV2_Handle handle) { std::unique_ptr<QuorlEQ> owned(static_cast<QuorlEQ*>(handle)); }

const void* ExtensionData(const char* /*uri*/) { return nullptr; }

constexpr LV2_Descriptor MakeDescriptor(const char* uri) {
  return LV2_Descriptor{uri, &Instantiate, &ConnectPort, &Activate, &Run, &Deactivate, &Cleanup, &ExtensionData};
}

constexpr std::array<LV2_Descriptor, kVariants.size()> kDescriptors{MakeDescriptor(kVariants[0].uri),
                                                                    MakeDescriptor(kVariants[1].uri)};

}  // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index < kDescriptors.size() ? &kDescriptors[index] : nullptr;
}
