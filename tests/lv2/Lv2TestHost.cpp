/*
 * Builds a lilv world whose LV2_PATH is a fresh temporary folder holding only a symlink to the
 * build's bundle, so discovery finds just that bundle. The world is a function-local static that
 * frees its cached URI nodes and removes the folder at program exit. Lv2HostFeatures gives each
 * instance its own URID map and, optionally, an options array carrying the maximum block length,
 * and keeps a null-terminated feature pointer list. Lv2Instance looks up the plug-in and
 * instantiates it with that list. It connects each control port once to a buffer seeded with the
 * port's default, and records the audio port indices that Run connects to the caller's buffers.
 */
#include "tests/lv2/Lv2TestHost.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>

namespace quorl_test {

namespace fs = std::filesystem;

Lv2World& Lv2World::Get() {
  // Constructed on the first call, so LV2_PATH is set before lilv_world_load_all reads it, and
  // destroyed at program exit.
  static Lv2World world;
  return world;
}

Lv2World::Lv2World() {
  // mkdtemp rewrites the trailing XXXXXX in place, which is why it is handed the string's own
  // buffer.
  std::string folder = (fs::temp_directory_path() / "quorl-lv2-path-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("no temporary folder");
  mFolder = folder;
  fs::create_directory_symlink(QUORL_LV2_BUNDLE, fs::path(mFolder) / "QuorlEQ.lv2");
  // Overwrites any inherited LV2_PATH, so only the linked bundle is scanned; it must come before
  // lilv_world_new and load_all.
  setenv("LV2_PATH", mFolder.c_str(), 1);
  mWorld = lilv_world_new();
  lilv_world_load_all(mWorld);
}

Lv2World::~Lv2World() {
  // Cached nodes are freed before the world that created them.
  for (auto& [uri, node] : mNodes) lilv_node_free(node);
  lilv_world_free(mWorld);
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  fs::remove_all(mFolder, ec);
}

const LilvNode* Lv2World::Uri(const std::string& uri) {
  auto it = mNodes.find(uri);
  // Creates at most one node per URI string, so repeated calls return the same pointer, valid
  // until the world is destroyed.
  if (it == mNodes.end()) it = mNodes.emplace(uri, lilv_new_uri(mWorld, uri.c_str())).first;
  return it->second;
}

const LilvPlugin* Lv2World::Plugin(const char* uri) const {
  // Unlike Uri, this node is temporary and is freed right after the lookup.
  LilvNode* node = lilv_new_uri(mWorld, uri);
  const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(mWorld), node);
  lilv_node_free(node);
  return plugin;
}

Lv2HostFeatures::Lv2HostFeatures(int maxBlockLength, bool offerOptions) : mMaxBlock(maxBlockLength) {
  mMap.handle = this;
  // A captureless lambda converts to the C function pointer; the handle routes each call back to
  // this object's Map.
  mMap.map = [](LV2_URID_Map_Handle handle, const char* uri) { return static_cast<Lv2HostFeatures*>(handle)->Map(uri); };
  mFeatures.reserve(16);
  mFeatures.push_back(LV2_Feature{LV2_URID__map, &mMap});
  if (offerOptions) {
    // The value points at mMaxBlock, typed as atom:Int. On a fresh map, maxBlockLength is mapped
    // first and gets URID 1, and atom:Int gets 2.
    mOptions.push_back(LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, Map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                                          Map(LV2_ATOM__Int), &mMaxBlock});
    // An all-zero entry terminates the options array.
    mOptions.push_back(LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
    mFeatures.push_back(LV2_Feature{LV2_OPTIONS__options, mOptions.data()});
  }
  for (const LV2_Feature& f : mFeatures) mList.push_back(&f);
  mList.push_back(nullptr);
}

LV2_URID Lv2HostFeatures::Map(const char* uri) {
  auto it = mUrids.find(uri);
  // A new URI gets size()+1, so IDs start at 1 and rise in first-seen order. For example, after
  // the two option URIs the next new URI gets 3, and a repeated URI returns its existing ID.
  if (it == mUrids.end()) it = mUrids.emplace(uri, static_cast<LV2_URID>(mUrids.size() + 1)).first;
  return it->second;
}

void Lv2HostFeatures::Add(const char* uri, void* data) {
  mFeatures.push_back(LV2_Feature{uri, data});
  // Rebuilt from scratch because push_back may move mFeatures' elements, and the null terminator
  // must stay last.
  mList.clear();
  for (const LV2_Feature& f : mFeatures) mList.push_back(&f);
  mList.push_back(nullptr);
}

Lv2Instance::Lv2Instance(const char* uri, double rate, int maxBlockLength, bool offerOptions)
    : mFeatures(maxBlockLength, offerOptions) {
  Lv2World& world = Lv2World::Get();
  mPlugin = world.Plugin(uri);
  // A missing plug-in or a failed instantiation leaves mInstance null; callers check Valid().
  if (mPlugin == nullptr) return;
  mInstance = lilv_plugin_instantiate(mPlugin, rate, mFeatures.List());
  if (mInstance == nullptr) return;
  const LilvNode* audio = world.Uri(LILV_URI_AUDIO_PORT);
  const LilvNode* control = world.Uri(LILV_URI_CONTROL_PORT);
  const LilvNode* input = world.Uri(LILV_URI_INPUT_PORT);
  const uint32_t n = lilv_plugin_get_num_ports(mPlugin);
  std::vector<float> defaults(n, 0.f);
  // Null min and max arrays skip those values; lilv writes NaN for ports without a default, which
  // the loop turns into 0.
  lilv_plugin_get_port_ranges_float(mPlugin, nullptr, nullptr, defaults.data());
  for (uint32_t i = 0; i < n; ++i) {
    const LilvPort* port = lilv_plugin_get_port_by_index(mPlugin, i);
    if (lilv_port_is_a(mPlugin, port, control)) {
      // operator[] creates the entry, and std::map nodes don't move on later inserts, so the
      // address given to connect_port stays valid.
      float& buffer = mControls[i];
      buffer = std::isnan(defaults[i]) ? 0.f : defaults[i];
      lilv_instance_connect_port(mInstance, i, &buffer);
    } else if (lilv_port_is_a(mPlugin, port, audio)) {
      (lilv_port_is_a(mPlugin, port, input) ? mAudioIn : mAudioOut).push_back(i);
    }
  }
  // Channels counts audio outputs only; the number of inputs may differ.
  mChannels = static_cast<int>(mAudioOut.size());
}

Lv2Instance::~Lv2Instance() {
  if (mInstance == nullptr) return;
  // Deactivate does nothing when the instance is not active, so a test that already deactivated is
  // not deactivated twice.
  Deactivate();
  lilv_instance_free(mInstance);
}

uint32_t Lv2Instance::Index(const char* symbol) const {
  LilvNode* node = lilv_new_string(Lv2World::Get().W(), symbol);
  const LilvPort* port = lilv_plugin_get_port_by_symbol(mPlugin, node);
  lilv_node_free(node);
  if (port == nullptr) throw std::runtime_error(std::string("no port ") + symbol);
  return lilv_port_get_index(mPlugin, port);
}

void Lv2Instance::Activate() {
  lilv_instance_activate(mInstance);
  mActive = true;
}

void Lv2Instance::Deactivate() {
  if (!mActive) return;
  lilv_instance_deactivate(mInstance);
  mActive = false;
}

void Lv2Instance::Run(const float* const* in, float* const* out, uint32_t frames) {
  // Ports are reconnected on every call because the caller's buffers may differ each time. in
  // needs one pointer per audio input and out one per output, each holding frames samples.
  // const_cast is used because connect_port takes a non-const pointer.
  for (size_t c = 0; c < mAudioIn.size(); ++c)
    lilv_instance_connect_port(mInstance, mAudioIn[c], const_cast<float*>(in[c]));
  for (size_t c = 0; c < mAudioOut.size(); ++c) lilv_instance_connect_port(mInstance, mAudioOut[c], out[c]);
  lilv_instance_run(mInstance, frames);
}

}  // namespace quorl_test
