#pragma once
// QuorlEQ's VST 3 object for the VST 3 fuzzers, made through the factory of the module linked into the fuzzer
// (vst3/Vst3Entry.cpp) and driven with the test host's objects (tests/vst3/Vst3TestHost): initialized with a host
// application, set up and activated for blocks of at most kMaxFrames, processing started.

#include <cstdlib>

#include "tests/vst3/Vst3TestHost.h"
#include "vst3/Vst3Abi.h"

extern "C" ondrell::vst3::IPluginFactory* GetPluginFactory();

namespace ondrell::fuzz {

struct Vst3FuzzPlugin {
  static constexpr int32_t kMaxFrames = 64;

  vst3::IComponent* component = nullptr;
  vst3::IAudioProcessor* processor = nullptr;
  vst3::IEditController* controller = nullptr;

  // The one instance of the fuzzer process; any failure to make it ends the process.
  static Vst3FuzzPlugin& Get() {
    static Vst3FuzzPlugin plugin;
    return plugin;
  }

 private:
  Vst3FuzzPlugin() {
    using namespace vst3;
    static test::HostApplication host;
    static test::ComponentHandler handler;
    IPluginFactory* factory = GetPluginFactory();
    PClassInfo info{};
    void* obj = nullptr;
    if (!factory || factory->getClassInfo(0, &info) != kResultOk ||
        factory->createInstance(info.cid, IComponent::iid.Bytes().data(), &obj) != kResultOk)
      std::abort();
    component = static_cast<IComponent*>(obj);
    void* p = nullptr;
    void* c = nullptr;
    if (component->initialize(&host) != kResultOk ||
        component->queryInterface(IAudioProcessor::iid.Bytes().data(), &p) != kResultOk ||
        component->queryInterface(IEditController::iid.Bytes().data(), &c) != kResultOk)
      std::abort();
    processor = static_cast<IAudioProcessor*>(p);
    controller = static_cast<IEditController*>(c);
    controller->setComponentHandler(&handler);
    ProcessSetup setup{kRealtime, kSample32, kMaxFrames, 48000.0};
    if (processor->setupProcessing(&setup) != kResultOk || component->setActive(1) != kResultOk ||
        processor->setProcessing(1) != kResultOk)
      std::abort();
  }
};

}  // namespace ondrell::fuzz
