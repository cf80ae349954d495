#pragma once
// The plug-in factory a VST 3 module hands out (IPluginFactory3, answering for its two predecessors too): the
// vendor's data and one class, "Audio Module Class", whose objects are made by the description's function.
// Threads: any; it holds only constant data and its reference count. The module keeps one for the whole process.

#include <atomic>
#include <cstdint>

#include "vst3/Vst3Abi.h"

namespace ondrell {

struct Vst3ClassDescription {
  vst3::Uid classId;
  const char* name = "";
  const char* vendor = "";
  const char* url = "";
  const char* email = "";
  const char* version = "";
  const char* subCategories = "";  // "|"-separated
  // A new object with one reference (the caller's), or null.
  vst3::FUnknown* (*create)() = nullptr;
};

class Vst3Factory final : public vst3::IPluginFactory3 {
 public:
  static constexpr const char* kSdkVersion = "VST 3.8.0";

  explicit Vst3Factory(const Vst3ClassDescription& description) : mDescription(description) {}
  Vst3Factory(const Vst3Factory&) = delete;
  Vst3Factory& operator=(const Vst3Factory&) = delete;

  vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
  // Counted, but never deleted: the factory lives as long as the module.
  uint32_t addRef() override;
  uint32_t release() override;

  vst3::tresult getFactoryInfo(vst3::PFactoryInfo* info) override;
  int32_t countClasses() override { return 1; }
  vst3::tresult getClassInfo(int32_t index, vst3::PClassInfo* info) override;
  vst3::tresult createInstance(vst3::FIDString cid, vst3::FIDString iid, void** obj) override;
  vst3::tresult getClassInfo2(int32_t index, vst3::PClassInfo2* info) override;
  vst3::tresult getClassInfoUnicode(int32_t index, vst3::PClassInfoW* info) override;
  // The plug-in takes the host's context at initialize and its editor's run loop from the frame; this one is not
  // kept.
  vst3::tresult setHostContext(vst3::FUnknown* context) override;

 private:
  const Vst3ClassDescription mDescription;
  std::atomic<uint32_t> mRefCount{0};
};

}  // namespace ondrell
