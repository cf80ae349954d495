#pragma once
// A small lilv-based LV2 host for the tests: a world that sees exactly the build's bundle (LV2_PATH is a folder of
// the test's own holding a link to build/QuorlEQ.lv2), the URID map and options a host hands over, and an
// instance with a buffer for every control port.
// Threads: the test's thread plays both the host's instantiation and audio threads.

#include <lilv/lilv.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quorl_test {

// The world, made once per test program; plug-ins are looked up by URI.
class Lv2World {
 public:
  static Lv2World& Get();
  LilvWorld* W() const { return mWorld; }
  // Null when the bundle has no such plug-in.
  const LilvPlugin* Plugin(const char* uri) const;
  // A URI node owned by the world wrapper (freed with it).
  const LilvNode* Uri(const std::string& uri);
  const std::string& Folder() const { return mFolder; }

 private:
  Lv2World();
  ~Lv2World();
  LilvWorld* mWorld = nullptr;
  std::string mFolder;
  std::map<std::string, LilvNode*> mNodes;
};

// What a host offers at instantiation: a URID map and, optionally, the block-length options.
class Lv2HostFeatures {
 public:
  explicit Lv2HostFeatures(int maxBlockLength = 4096, bool offerOptions = true);
  Lv2HostFeatures(const Lv2HostFeatures&) = delete;
  Lv2HostFeatures& operator=(const Lv2HostFeatures&) = delete;
  const LV2_Feature* const* List() const { return mList.data(); }
  LV2_URID Map(const char* uri);
  LV2_URID_Map* MapFeature() { return &mMap; }

  // Extra features (the UI tests add theirs).
  void Add(const char* uri, void* data);

 private:
  std::map<std::string, LV2_URID> mUrids;
  LV2_URID_Map mMap{};
  int32_t mMaxBlock = 0;
  std::vector<LV2_Options_Option> mOptions;
  std::vector<LV2_Feature> mFeatures;  // reserved: the list points into it
  std::vector<const LV2_Feature*> mList;
};

class Lv2Instance {
 public:
  Lv2Instance(const char* uri, double rate, int maxBlockLength = 4096, bool offerOptions = true);
  ~Lv2Instance();
  Lv2Instance(const Lv2Instance&) = delete;
  Lv2Instance& operator=(const Lv2Instance&) = delete;

  bool Valid() const { return mInstance != nullptr; }
  int Channels() const { return mChannels; }
  uint32_t Index(const char* symbol) const;
  // The buffer of a control port (inputs are what the host writes, outputs what the plug-in wrote).
  float& Control(uint32_t index) { return mControls.at(index); }
  float& Control(const char* symbol) { return Control(Index(symbol)); }

  void Activate();
  void Deactivate();
  // Connects the audio ports to these channels and runs.
  void Run(const float* const* in, float* const* out, uint32_t frames);

 private:
  Lv2HostFeatures mFeatures;
  const LilvPlugin* mPlugin = nullptr;
  LilvInstance* mInstance = nullptr;
  int mChannels = 0;
  std::vector<uint32_t> mAudioIn, mAudioOut;
  std::map<uint32_t, float> mControls;  // stable addresses: connected once
  bool mActive = false;
};

}  // namespace quorl_test
