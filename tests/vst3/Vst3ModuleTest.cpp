// The VST 3 bundle as a host scans it: the files of the bundle, the module's entry points, the factory and its
// class, and the object the factory makes, with its interfaces and references.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/vst3/Vst3TestHost.h"

namespace ondrell::test {
namespace {

using namespace vst3;

// The class ID as the plug-in defines it, in this system's byte order.
Uid OurClassId() {
  // EXPECT rather than ASSERT, because this function returns a value.
  Uid id;
  EXPECT_TRUE(Uid::FromText(QUORL_VST3_CLASS_ID, id));
  return id;
}

// Reads the whole file as bytes. If nothing can be read the string is empty, and the caller checks
// for that.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Vst3Module, TheBundleHoldsTheBinaryAndTheModuleInfo) {
  const std::filesystem::path bundle = Vst3BundlePath();
  // The bundle directory must carry the .vst3 name.
  EXPECT_EQ(bundle.filename(), "QuorlEQ.vst3");
#if defined(_WIN32)
  const std::filesystem::path binary = bundle / "Contents" / "x86_64-win" / "QuorlEQ.vst3";
#else
  const std::filesystem::path binary = bundle / "Contents" / "x86_64-linux" / "QuorlEQ.so";
#endif
  // Vst3BinaryPath must resolve to the platform's binary inside the bundle.
  EXPECT_EQ(std::filesystem::path(Vst3BinaryPath()), binary);
  EXPECT_TRUE(std::filesystem::is_regular_file(binary));

  const std::string info = ReadFile(bundle / "Contents" / "Resources" / "moduleinfo.json");
  ASSERT_FALSE(info.empty());
  // One class, under the plug-in's class ID, with the same data as the factory.
  const std::string cidField = "\"CID\": \"";
  // The position of the first "CID" key, with its exact spacing and opening quote.
  const size_t cid = info.find(cidField);
  ASSERT_NE(cid, std::string::npos);
  // 33 characters: the 32 of the ID text and the closing quote, so the ID must match in full and
  // end there.
  EXPECT_EQ(info.substr(cid + cidField.size(), 33), std::string(OurClassId().Text().data()) + "\"");
  // Searching again just past the first match finds nothing, so the file lists exactly one class.
  EXPECT_EQ(info.find(cidField, cid + 1), std::string::npos);
  // Each field is matched as exact text, so a change of spacing or of a value in the JSON fails
  // here.
  for (const char* field : {"\"Name\": \"Quorl EQ\"", "\"Version\": \"4.1.0\"", "\"Vendor\": \"Ondrell Audio\"",
                            "\"Category\": \"Audio Module Class\"", "\"SDKVersion\": \"VST 3.8.0\"",
                            "\"Cardinality\": 2147483647", "\"Unicode\": true"})
    EXPECT_NE(info.find(field), std::string::npos) << field;
  const size_t categories = info.find("\"Sub Categories\": [");
  ASSERT_NE(categories, std::string::npos);
  // The text from the "Sub Categories" key up to, but not including, the closing bracket.
  std::string list = info.substr(categories, info.find(']', categories) - categories);
  // Removing spaces and newlines makes the check independent of layout; it also removes the key's
  // own space, hence "SubCategories" below.
  list.erase(std::remove_if(list.begin(), list.end(), [](char c) { return c == ' ' || c == '\n'; }), list.end());
  EXPECT_EQ(list, "\"SubCategories\":[\"Fx\",\"EQ\"");
}

// Symbol returns null for a name the module does not export.
TEST(Vst3Module, TheModuleExportsItsEntryPointsAndNoOtherFormatsOnes) {
  Vst3Module& module = OurModule();
  ASSERT_TRUE(module.Loaded()) << module.Error();
  EXPECT_NE(module.Symbol("GetPluginFactory"), nullptr);
#if defined(_WIN32)
  EXPECT_NE(module.Symbol("InitDll"), nullptr);
  EXPECT_NE(module.Symbol("ExitDll"), nullptr);
#else
  EXPECT_NE(module.Symbol("ModuleEntry"), nullptr);
  EXPECT_NE(module.Symbol("ModuleExit"), nullptr);
#endif
  // The entry points of CLAP, of VST2 and of a program must all be absent.
  for (const char* other : {"clap_entry", "VSTPluginMain", "main"}) EXPECT_EQ(module.Symbol(other), nullptr) << other;
}

TEST(Vst3Module, FactoryInfoAndItsClass) {
  Vst3Module& module = OurModule();
  ASSERT_TRUE(module.Loaded()) << module.Error();
  IPluginFactory* factory = module.Factory();
  PFactoryInfo info{};
  ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
  EXPECT_STREQ(info.vendor, "Ondrell Audio");
  EXPECT_STREQ(info.url, "https://ondrell-audio.com");
  EXPECT_EQ(info.flags, kUnicode);
  // A null output pointer is refused instead of written through.
  EXPECT_EQ(factory->getFactoryInfo(nullptr), kInvalidArgument);

  ASSERT_EQ(factory->countClasses(), 1);
  PClassInfo c{};
  ASSERT_EQ(factory->getClassInfo(0, &c), kResultOk);
  EXPECT_TRUE(OurClassId().Is(c.cid));
  EXPECT_EQ(c.cardinality, kManyInstances);
  EXPECT_STREQ(c.category, "Audio Module Class");
  EXPECT_STREQ(c.name, "Quorl EQ");
  // With one class, -1, 1 and 1000 are all out of range.
  for (int32_t bad : {-1, 1, 1000}) EXPECT_EQ(factory->getClassInfo(bad, &c), kInvalidArgument) << bad;

  // The same factory must also answer as its second and third versions.
  ASSERT_NE(module.Factory2(), nullptr);
  PClassInfo2 c2{};
  ASSERT_EQ(module.Factory2()->getClassInfo2(0, &c2), kResultOk);
  EXPECT_TRUE(OurClassId().Is(c2.cid));
  EXPECT_STREQ(c2.category, "Audio Module Class");
  EXPECT_STREQ(c2.name, "Quorl EQ");
  EXPECT_EQ(c2.classFlags, 0u);
  EXPECT_STREQ(c2.subCategories, "Fx|EQ");
  EXPECT_STREQ(c2.vendor, "Ondrell Audio");
  EXPECT_STREQ(c2.version, "4.1.0");
  EXPECT_STREQ(c2.sdkVersion, "VST 3.8.0");
  // Index 1 is already past the only class.
  EXPECT_EQ(module.Factory2()->getClassInfo2(1, &c2), kInvalidArgument);

  ASSERT_NE(module.Factory3(), nullptr);
  PClassInfoW w{};
  ASSERT_EQ(module.Factory3()->getClassInfoUnicode(0, &w), kResultOk);
  EXPECT_TRUE(OurClassId().Is(w.cid));
  EXPECT_EQ(w.cardinality, kManyInstances);
  EXPECT_STREQ(w.category, "Audio Module Class");
  // Narrow reads the 64 wide characters of each field as narrow text.
  EXPECT_EQ(Narrow(w.name, 64), "Quorl EQ");
  EXPECT_STREQ(w.subCategories, "Fx|EQ");
  EXPECT_EQ(Narrow(w.vendor, 64), "Ondrell Audio");
  EXPECT_EQ(Narrow(w.version, 64), "4.1.0");
  EXPECT_EQ(Narrow(w.sdkVersion, 64), "VST 3.8.0");
  EXPECT_EQ(module.Factory3()->getClassInfoUnicode(-1, &w), kInvalidArgument);
  HostApplication host;
  // After setHostContext the host object counts no net reference held by the factory.
  EXPECT_EQ(module.Factory3()->setHostContext(&host), kResultOk);
  EXPECT_EQ(host.refs.Held(), 0);
}

TEST(Vst3Module, TheFactoryAnswersItsThreeInterfacesAsOneObject) {
  IPluginFactory* factory = OurModule().Factory();
  ASSERT_NE(factory, nullptr);
  struct Case {
    Uid iid;
    bool answered;
  };
  for (const Case& c : {Case{FUnknown::iid, true}, Case{IPluginFactory::iid, true}, Case{IPluginFactory2::iid, true},
                        Case{IPluginFactory3::iid, true}, Case{IComponent::iid, false}, Case{IPlugView::iid, false}}) {
    // The pointer starts non-null, so a refusal must write null into it rather than leave it
    // unchanged.
    void* obj = reinterpret_cast<void*>(1);
    const tresult result = factory->queryInterface(c.iid.Bytes().data(), &obj);
    EXPECT_EQ(result == kResultOk, c.answered) << c.iid.Text().data();
    if (c.answered) {
      // All four interfaces return the factory's own pointer.
      EXPECT_EQ(obj, static_cast<void*>(factory));
      // Gives back the reference each successful query added.
      factory->release();
    } else {
      EXPECT_EQ(obj, nullptr);
    }
  }
  // Every GetPluginFactory hands the caller a reference to the same factory.
  auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(OurModule().Symbol("GetPluginFactory"));
  // Calling GetPluginFactory again returns the same pointer with a new reference, which is
  // released below.
  IPluginFactory* again = getFactory();
  EXPECT_EQ(again, factory);
  again->release();
}

TEST(Vst3Module, CreateInstanceMakesOnlyItsClassAndAnsweredInterfaces) {
  IPluginFactory* factory = OurModule().Factory();
  ASSERT_NE(factory, nullptr);
  const auto cid = OurClassId().Bytes();
  Uid other = OurClassId();
  // Flipping the lowest bit of one word makes an ID of no class here.
  other.l4 ^= 1;
  void* obj = reinterpret_cast<void*>(1);
  // An unknown class gets kNoInterface, and the out pointer is set to null.
  EXPECT_EQ(factory->createInstance(other.Bytes().data(), IComponent::iid.Bytes().data(), &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
  obj = reinterpret_cast<void*>(1);
  // The right class asked for the factory's own interface is refused the same way.
  EXPECT_EQ(factory->createInstance(cid.data(), IPluginFactory::iid.Bytes().data(), &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
  // A null out pointer is refused rather than written through.
  EXPECT_EQ(factory->createInstance(cid.data(), IComponent::iid.Bytes().data(), nullptr), kInvalidArgument);

  // A single-component object: the controller and the processor come from the same class.
  for (const Uid& iid : {IComponent::iid, IAudioProcessor::iid, IEditController::iid, FUnknown::iid}) {
    // Reset, so the ASSERT_NE below sees what createInstance wrote.
    obj = nullptr;
    ASSERT_EQ(factory->createInstance(cid.data(), iid.Bytes().data(), &obj), kResultOk) << iid.Text().data();
    ASSERT_NE(obj, nullptr);
    // The caller holds the only reference.
    auto* unknown = static_cast<FUnknown*>(obj);
    // addRef returning 2 shows the count started at 1; the two releases take it back to 1 and then
    // to 0, which ends the object.
    EXPECT_EQ(unknown->addRef(), 2u);
    EXPECT_EQ(unknown->release(), 1u);
    EXPECT_EQ(unknown->release(), 0u);
  }
}

TEST(Vst3Module, OneObjectAnswersEveryInterfaceOfASingleComponent) {
  Vst3Instance plugin;
  ASSERT_TRUE(plugin.Valid());
  IComponent* component = plugin.Component();
  struct Case {
    Uid iid;
    bool answered;
  };
  const Uid connectionPoint{0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1};
  for (const Case& c : {Case{FUnknown::iid, true}, Case{IPluginBase::iid, true}, Case{IComponent::iid, true},
                        Case{IAudioProcessor::iid, true}, Case{IEditController::iid, true},
                        Case{IProcessContextRequirements::iid, true}, Case{IEditControllerHostEditing::iid, true},
                        Case{connectionPoint, false}, Case{IPlugView::iid, false}, Case{IPluginFactory::iid, false}}) {
    // Asked through each of the object's interfaces, the answer is the same.
    for (FUnknown* via : {static_cast<FUnknown*>(component), static_cast<FUnknown*>(plugin.Processor()),
                          static_cast<FUnknown*>(plugin.Controller())}) {
      void* obj = reinterpret_cast<void*>(1);
      const tresult result = via->queryInterface(c.iid.Bytes().data(), &obj);
      // ASSERT, so a wrong answer from one interface stops the test before its pointers are used.
      ASSERT_EQ(result == kResultOk, c.answered) << c.iid.Text().data();
      if (!c.answered) {
        // A refused interface answers exactly kNoInterface and nulls the out pointer.
        EXPECT_EQ(result, kNoInterface);
        EXPECT_EQ(obj, nullptr);
        continue;
      }
      void* again = nullptr;
      // The same interface asked through the component gives the same pointer, so all three entry
      // interfaces belong to one object.
      ASSERT_EQ(component->queryInterface(c.iid.Bytes().data(), &again), kResultOk);
      EXPECT_EQ(obj, again);
      // Each successful query added a reference, and both are given back.
      static_cast<FUnknown*>(obj)->release();
      static_cast<FUnknown*>(again)->release();
    }
  }
  // FUnknown and IPluginBase are the component's.
  void* unknown = nullptr;
  ASSERT_EQ(component->queryInterface(FUnknown::iid.Bytes().data(), &unknown), kResultOk);
  // The FUnknown pointer is the component pointer itself.
  EXPECT_EQ(unknown, static_cast<void*>(component));
  // Releases the reference the query above added.
  component->release();
  // A null out pointer is refused.
  EXPECT_EQ(component->queryInterface(FUnknown::iid.Bytes().data(), nullptr), kInvalidArgument);
}

// The interface's call sequence, as Ardour runs it with a single-component plug-in (initialize and terminate through
// both the component and the controller), then torn down: the plug-in gives back every host reference it took.
TEST(Vst3Module, TheFullCallSequenceLeavesNoHostReferenceBehind) {
  IPluginFactory* factory = OurModule().Factory();
  ASSERT_NE(factory, nullptr);
  HostApplication host;
  ComponentHandler handler;
  void* obj = nullptr;
  ASSERT_EQ(factory->createInstance(OurClassId().Bytes().data(), IComponent::iid.Bytes().data(), &obj), kResultOk);
  auto* component = static_cast<IComponent*>(obj);
  // The I/O mode is set before initialize.
  EXPECT_EQ(component->setIoMode(kSimple), kResultOk);
  ASSERT_EQ(component->initialize(&host), kResultOk);
  void* p = nullptr;
  void* e = nullptr;
  ASSERT_EQ(component->queryInterface(IAudioProcessor::iid.Bytes().data(), &p), kResultOk);
  ASSERT_EQ(component->queryInterface(IEditController::iid.Bytes().data(), &e), kResultOk);
  auto* processor = static_cast<IAudioProcessor*>(p);
  auto* controller = static_cast<IEditController*>(e);
  TUID controllerId{};
  // No separate controller class is named, because the controller is this same object.
  EXPECT_EQ(component->getControllerClassId(controllerId), kNotImplemented);
  // initialize is called a second time on the same object, this time through the controller, as a
  // host of separate objects would.
  ASSERT_EQ(controller->initialize(&host), kResultOk);
  ASSERT_EQ(controller->setComponentHandler(&handler), kResultOk);

  EXPECT_EQ(component->getBusCount(kAudio, kInput), 1);
  EXPECT_EQ(component->getBusCount(kAudio, kOutput), 1);
  SpeakerArrangement stereo = kSpeakerArrStereo, stereoOut = kSpeakerArrStereo;
  // The bus calls answer kResultTrue, not kResultOk.
  EXPECT_EQ(processor->setBusArrangements(&stereo, 1, &stereoOut, 1), kResultTrue);
  EXPECT_EQ(processor->canProcessSampleSize(kSample32), kResultTrue);

  MemoryStream state;
  ASSERT_EQ(component->getState(&state), kResultOk);
  // Rewound so the controller reads the state from its first byte.
  state.pos = 0;
  EXPECT_EQ(controller->setComponentState(&state), kResultOk);

  ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
  EXPECT_EQ(processor->setupProcessing(&setup), kResultOk);
  // Activating the buses answers kResultTrue.
  EXPECT_EQ(component->activateBus(kAudio, kInput, 0, 1), kResultTrue);
  EXPECT_EQ(component->activateBus(kAudio, kOutput, 0, 1), kResultTrue);
  EXPECT_EQ(component->setActive(1), kResultOk);
  // At the defaults the plug-in reports no latency.
  EXPECT_EQ(processor->getLatencySamples(), 0u);
  EXPECT_EQ(processor->setProcessing(1), kResultOk);
  std::vector<float> l(512, 0.25f), r(512, -0.25f);
  float* channels[] = {l.data(), r.data()};
  AudioBusBuffers in{}, out{};
  in.numChannels = out.numChannels = 2;
  in.channelBuffers32 = channels;
  // Input and output share the same channel buffers, so the block is processed in place.
  out.channelBuffers32 = channels;
  ParameterChanges changes;
  EventList events;
  ProcessData data{};
  data.symbolicSampleSize = kSample32;
  data.numSamples = 512;
  data.numInputs = data.numOutputs = 1;
  data.inputs = &in;
  data.outputs = &out;
  data.inputParameterChanges = &changes;
  data.inputEvents = &events;
  EXPECT_EQ(processor->process(&data), kResultOk);
  // At the defaults 0.25 becomes about 0.25 + 0.01 sin(0.25) ≈ 0.2525, so the buffer was written.
  EXPECT_NE(l[100], 0.25f);
  EXPECT_EQ(processor->setProcessing(0), kResultOk);
  EXPECT_EQ(component->setActive(0), kResultOk);

  // The handler is cleared before terminate, so the plug-in gives back its reference to it.
  EXPECT_EQ(controller->setComponentHandler(nullptr), kResultOk);
  EXPECT_EQ(controller->terminate(), kResultOk);
  // The component terminates after the controller.
  EXPECT_EQ(component->terminate(), kResultOk);
  // A third terminate has nothing left to end.
  EXPECT_EQ(component->terminate(), kResultFalse);
  // createInstance gave one reference and the two queries added two more, so the three releases
  // count 2, 1 and 0.
  EXPECT_EQ(controller->release(), 2u);
  EXPECT_EQ(processor->release(), 1u);
  EXPECT_EQ(component->release(), 0u);
  // Each host object handed to the plug-in, the stream, the changes and the events included,
  // counts no reference still held.
  for (const HostRefCount* refs : {&host.refs, &handler.refs, &state.refs, &changes.refs, &events.refs})
    EXPECT_EQ(refs->Held(), 0);
}

}  // namespace
}  // namespace ondrell::test
