/*
 * Loads one LV2 bundle through lilv and offers its plug-ins as a PluginLibrary whose entries
 * become HostedPlugin instances. OpenLv2Library loads the bundle before the rest of the LV2
 * folders, records the bundle URI as lilv spells it, and unloads other bundles that name binaries
 * for the same plug-ins. Lv2Library filters the world's plug-ins by that URI, and each Lv2Plugin
 * sorts its ports in its constructor, instantiates lazily in Activate and runs in Process.
 * Parameter changes are queued under a mutex and copied into the control array only by
 * ApplyPending, which runs from Activate, Process, SaveState and FlushParams. The world is held by
 * shared_ptr, so it outlives the library and every plug-in created from it.
 */
#include "tools/host/Lv2Host.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/port-props/port-props.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

namespace ondrell::host {
namespace {

// Byte size of each atom port buffer, held as 65536 / 8 = 8192 uint64_t words so the sequence
// header lands on an 8-byte boundary.
constexpr uint32_t kAtomCapacity = 65536;

// A URID map and unmap of the host's own; every plug-in of the library shares it.
class UridMap {
 public:
  // The handles point at this object, so it must stay where it is once the features are handed
  // out; it lives inside the shared Lv2World for that reason.
  UridMap() {
    mMap.handle = this;
    mMap.map = [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*>(h)->Map(uri); };
    mUnmap.handle = this;
    mUnmap.unmap = [](LV2_URID_Unmap_Handle h, LV2_URID urid) { return static_cast<UridMap*>(h)->Unmap(urid); };
  }
  // IDs are handed out in order of first request starting at 1, so 0 is never returned; the first
  // URI gets 1, the second 2, and repeating a URI returns its existing ID.
  LV2_URID Map(const char* uri) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mIds.find(uri);
    if (it == mIds.end()) {
      it = mIds.emplace(uri, static_cast<LV2_URID>(mUris.size() + 1)).first;
      // The URI for ID n is stored at index n - 1, which Unmap relies on.
      mUris.push_back(it->first);
    }
    return it->second;
  }
  const char* Unmap(LV2_URID urid) {
    std::lock_guard<std::mutex> lock(mLock);
    // ID 0 and IDs never handed out give nullptr.
    return urid >= 1 && urid <= mUris.size() ? mUris[urid - 1].c_str() : nullptr;
  }
  LV2_URID_Map* MapFeature() { return &mMap; }
  LV2_URID_Unmap* UnmapFeature() { return &mUnmap; }

 private:
  std::mutex mLock;
  std::map<std::string, LV2_URID> mIds;
  std::vector<std::string> mUris;
  LV2_URID_Map mMap{};
  LV2_URID_Unmap mUnmap{};
};

// The lilv world of one bundle, with the specifications it refers to.
struct Lv2World {
  // Owned here and freed by the destructor; lilv plug-in pointers taken from it are valid only
  // while it lives.
  LilvWorld* world = nullptr;
  UridMap urids;
  // The bundle's file URI exactly as lilv reports it; plug-ins are matched against it by string
  // comparison.
  std::string bundleUri;
  ~Lv2World() {
    if (world) lilv_world_free(world);
  }
  // Returns a new node that the caller must free with lilv_node_free.
  LilvNode* Uri(const char* uri) const { return lilv_new_uri(world, uri); }
};

enum class PortKind { AudioIn, AudioOut, ControlIn, ControlOut, AtomIn, AtomOut, Other };

class Lv2Plugin : public HostedPlugin {
 public:
  // Classifies every port by index, keeps audio port indices in port order, records the latency
  // and free-wheel ports, and builds a ParamInfo for each control input that is not a free-wheel
  // or enable designation.
  Lv2Plugin(std::shared_ptr<Lv2World> world, const LilvPlugin* plugin, uint32_t trackChannels)
      : mWorld(std::move(world)), mPlugin(plugin) {
    LilvWorld* w = mWorld->world;
    LilvNode* audio = lilv_new_uri(w, LV2_CORE__AudioPort);
    LilvNode* control = lilv_new_uri(w, LV2_CORE__ControlPort);
    LilvNode* input = lilv_new_uri(w, LV2_CORE__InputPort);
    LilvNode* atom = lilv_new_uri(w, LV2_ATOM__AtomPort);
    LilvNode* integer = lilv_new_uri(w, LV2_CORE__integer);
    LilvNode* enumeration = lilv_new_uri(w, LV2_CORE__enumeration);
    LilvNode* toggled = lilv_new_uri(w, LV2_CORE__toggled);
    LilvNode* notAutomatic = lilv_new_uri(w, LV2_PORT_PROPS__notAutomatic);
    LilvNode* freeWheeling = lilv_new_uri(w, LV2_CORE__freeWheeling);
    LilvNode* enabled = lilv_new_uri(w, LV2_CORE__enabled);
    LilvNode* designation = lilv_new_uri(w, LV2_CORE__designation);
    LilvNode* reportsLatency = lilv_new_uri(w, LV2_CORE__reportsLatency);

    const uint32_t n = lilv_plugin_get_num_ports(plugin);
    std::vector<float> mins(n), maxs(n), defs(n);
    // lilv leaves NaN where a port states no minimum, maximum or default, hence the isnan checks
    // below.
    lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defs.data());
    mKinds.assign(n, PortKind::Other);
    mControls.assign(n, 0.f);
    for (uint32_t i = 0; i < n; ++i) {
      const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
      const bool in = lilv_port_is_a(plugin, port, input);
      if (lilv_port_is_a(plugin, port, audio)) {
        mKinds[i] = in ? PortKind::AudioIn : PortKind::AudioOut;
        (in ? mAudioIn : mAudioOut).push_back(i);
      } else if (lilv_port_is_a(plugin, port, atom)) {
        mKinds[i] = in ? PortKind::AtomIn : PortKind::AtomOut;
      } else if (lilv_port_is_a(plugin, port, control)) {
        mKinds[i] = in ? PortKind::ControlIn : PortKind::ControlOut;
        mControls[i] = std::isnan(defs[i]) ? 0.f : defs[i];
        if (!in && lilv_port_has_property(plugin, port, reportsLatency)) mLatencyPort = static_cast<int>(i);
        LilvNodes* designations = lilv_port_get_value(plugin, port, designation);
        const bool isFreeWheel = lilv_nodes_contains(designations, freeWheeling);
        const bool isEnable = lilv_nodes_contains(designations, enabled);
        lilv_nodes_free(designations);
        if (isFreeWheel) mFreeWheelPort = static_cast<int>(i);
        // Control outputs, free-wheel and enable ports still get a slot in mControls but are not
        // offered as parameters.
        if (!in || isFreeWheel || isEnable) continue;
        ParamInfo info;
        info.id = i;
        LilvNode* name = lilv_port_get_name(plugin, port);
        info.name = name ? lilv_node_as_string(name) : "";
        lilv_node_free(name);
        info.symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
        // A missing range falls back to 0..1.
        info.minValue = std::isnan(mins[i]) ? 0.0 : mins[i];
        info.maxValue = std::isnan(maxs[i]) ? 1.0 : maxs[i];
        info.defaultValue = mControls[i];
        info.stepped = lilv_port_has_property(plugin, port, integer) ||
                       lilv_port_has_property(plugin, port, enumeration) ||
                       lilv_port_has_property(plugin, port, toggled);
        info.automatable = !lilv_port_has_property(plugin, port, notAutomatic);
        LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
        std::vector<std::pair<double, std::string>> labels;
        LILV_FOREACH(scale_points, it, points) {
          const LilvScalePoint* point = lilv_scale_points_get(points, it);
          labels.emplace_back(lilv_node_as_float(lilv_scale_point_get_value(point)),
                              lilv_node_as_string(lilv_scale_point_get_label(point)));
        }
        lilv_scale_points_free(points);
        // A toggle with no scale points still gets readable labels for 0 and 1.
        if (labels.empty() && lilv_port_has_property(plugin, port, toggled)) labels = {{0.0, "off"}, {1.0, "on"}};
        // Sorted by value, then label, so entry lists come out in ascending order.
        std::sort(labels.begin(), labels.end());
        // Enumerations list their scale point values; other stepped ports with a small range list
        // each integer, e.g. min -0.5 and max 3 give 0, 1, 2, 3; wide stepped ranges get no
        // entries.
        if (info.stepped && lilv_port_has_property(plugin, port, enumeration))
          for (const auto& [value, label] : labels) info.entryValues.push_back(value);
        else if (info.stepped && info.maxValue - info.minValue < kMaxListedEntries)
          for (double v = std::ceil(info.minValue); v <= info.maxValue; v += 1.0) info.entryValues.push_back(v);
        mLabels[i] = std::move(labels);
        mParams.push_back(info);
      }
    }
    for (LilvNode* node : {audio, control, input, atom, integer, enumeration, toggled, notAutomatic, freeWheeling,
                           enabled, designation, reportsLatency})
      lilv_node_free(node);
    mTrackChannels = trackChannels;
    // Atom buffers are allocated once here, so their addresses stay fixed for ConnectDefault.
    for (uint32_t i = 0; i < n; ++i)
      if (mKinds[i] == PortKind::AtomIn || mKinds[i] == PortKind::AtomOut)
        mAtoms[i].assign(kAtomCapacity / sizeof(uint64_t), 0);
  }

  // Deactivates before freeing, since an active instance is deactivated first.
  ~Lv2Plugin() override {
    Deactivate();
    if (mInstance) lilv_instance_free(mInstance);
  }

  std::string Name() const override {
    LilvNode* name = lilv_plugin_get_name(mPlugin);
    std::string text = name ? lilv_node_as_string(name) : "";
    lilv_node_free(name);
    return text;
  }
  std::string Id() const override { return lilv_node_as_uri(lilv_plugin_get_uri(mPlugin)); }

  std::vector<ParamInfo> Params() override { return mParams; }

  // A queued value not yet applied wins over the current control; of several queued for one id,
  // the last one wins because the loop keeps overwriting.
  bool GetValue(uint32_t id, double& value) override {
    if (!IsParam(id)) return false;
    std::lock_guard<std::mutex> lock(mPendingLock);
    value = mControls[id];
    for (const auto& [pid, v] : mPending)
      if (pid == id) value = v;
    return true;
  }

  // Compared as float because controls are stored as float, so a value read back through GetValue
  // still matches its label; unlabelled values print with %g.
  bool ValueToText(uint32_t id, double value, std::string& text) override {
    if (!IsParam(id)) return false;
    for (const auto& [v, label] : mLabels[id])
      if (static_cast<float>(v) == static_cast<float>(value)) {
        text = label;
        return true;
      }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    text = buffer;
    return true;
  }

  // Labels must match exactly; otherwise strtod accepts leading numeric text, so "3 dB" gives 3,
  // while text with no number or a non-finite result fails.
  bool TextToValue(uint32_t id, const std::string& text, double& value) override {
    if (!IsParam(id)) return false;
    for (const auto& [v, label] : mLabels[id])
      if (label == text) {
        value = v;
        return true;
      }
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end != text.c_str() && std::isfinite(value);
  }

  // Unknown ids are dropped; values are not clamped to the port range.
  void QueueParamValue(uint32_t id, double value) override {
    if (!IsParam(id)) return;
    std::lock_guard<std::mutex> lock(mPendingLock);
    mPending.emplace_back(id, value);
  }

  void FlushParams() override { ApplyPending(); }

  PortLayout Ports() override {
    return PortLayout{static_cast<uint32_t>(mAudioIn.size()), static_cast<uint32_t>(mAudioOut.size()), false};
  }

  // The flag only takes effect at the next Activate; going offline is refused only when the
  // plug-in has no free-wheel port.
  bool SetOffline(bool offline) override {
    mOffline = offline;
    return mFreeWheelPort >= 0 || !offline;
  }

  bool Activate(double sampleRate, uint32_t maxFrames) override {
    if (mActive) return true;
    // A new instance is made only on first use or when the rate or maximum block size changed;
    // otherwise the old instance is reactivated as is.
    if (!mInstance || sampleRate != mRate || maxFrames != mMaxFrames) {
      if (mInstance) lilv_instance_free(mInstance);
      mRate = sampleRate;
      mMaxFrames = maxFrames;
      // Must precede instantiation, because the options passed to the plug-in are read from fields
      // it sets.
      MakeFeatures();
      mInstance = lilv_plugin_instantiate(mPlugin, sampleRate, mFeatureList.data());
      if (!mInstance) return false;
      mSilence.assign(maxFrames, 0.f);
      // At least one scratch buffer exists even with no audio outputs, which keeps
      // ConnectDefault's clamped index in range.
      mScratch.assign(std::max<size_t>(mAudioOut.size(), 1), std::vector<float>(maxFrames, 0.f));
      // Every port gets a buffer before the first run, including ports Process later reconnects.
      for (uint32_t i = 0; i < mKinds.size(); ++i) ConnectDefault(i);
    }
    ApplyPending();
    // Set after ApplyPending so a queued value cannot override the offline state.
    if (mFreeWheelPort >= 0) mControls[static_cast<size_t>(mFreeWheelPort)] = mOffline ? 1.f : 0.f;
    lilv_instance_activate(mInstance);
    mActive = true;
    // A run of no frames has the plug-in take its control values and report its latency.
    PrepareAtoms();
    lilv_instance_run(mInstance, 0);
    return true;
  }

  void Deactivate() override {
    if (!mActive) return;
    lilv_instance_deactivate(mInstance);
    mActive = false;
  }
  bool IsActive() const override { return mActive; }

  uint32_t Latency() override {
    if (mLatencyPort < 0) return 0;
    // Read from the control output the plug-in wrote in its last run; e.g. 63.6 gives 64, while
    // zero, negative or NaN gives 0.
    const float latency = mControls[static_cast<size_t>(mLatencyPort)];
    return latency > 0.f && std::isfinite(latency) ? static_cast<uint32_t>(std::lround(latency)) : 0;
  }
  uint32_t Tail() override { return 0; }

  bool StartProcessing() override { return mActive; }
  void StopProcessing() override {}

  int Process(const AudioBlock& block) override {
    // Only 32-bit blocks no longer than the size given to Activate are accepted; anything else
    // returns -1 without running.
    if (!mActive || block.frames > mMaxFrames || block.in64 || block.out64) return -1;
    ApplyPending();
    for (size_t c = 0; c < mAudioIn.size(); ++c) {
      // Plug-in inputs beyond the track's channel count, or all of them when no input is given,
      // read the silence buffer.
      const float* in = block.in32 && c < mTrackChannels ? block.in32[c] : mSilence.data();
      lilv_instance_connect_port(mInstance, mAudioIn[c], const_cast<float*>(in));
    }
    for (size_t c = 0; c < mAudioOut.size(); ++c)
      lilv_instance_connect_port(mInstance, mAudioOut[c], block.out32 ? block.out32[c] : mScratch[c].data());
    // Reset before every run, since the plug-in may have written into the output sequences last
    // time.
    PrepareAtoms();
    lilv_instance_run(mInstance, block.frames);
    return 1;  // processed, as the other formats' hosts report it
  }

  // The control input values as text lines "symbol value".
  bool SaveState(std::vector<uint8_t>& bytes) override {
    ApplyPending();
    std::ostringstream out;
    // Nine significant digits are enough to read a float back unchanged.
    out.precision(9);
    for (const ParamInfo& p : mParams) out << p.symbol << ' ' << mControls[p.id] << '\n';
    const std::string text = out.str();
    bytes.assign(text.begin(), text.end());
    return true;
  }
  // Values are queued, not applied, so they take effect at the next ApplyPending; an unknown
  // symbol fails the load but leaves earlier lines queued.
  bool LoadState(const std::vector<uint8_t>& bytes) override {
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string symbol;
    double value = 0.0;
    while (in >> symbol >> value) {
      const auto p = std::find_if(mParams.begin(), mParams.end(), [&](const ParamInfo& i) { return i.symbol == symbol; });
      if (p == mParams.end()) return false;
      QueueParamValue(p->id, value);
    }
    // False when reading stopped on malformed text rather than at the end; empty input gives true.
    return in.eof();
  }

  // There is no main-thread work to do, so this only waits out the timeout.
  void PumpMainThread(int timeoutMs) override {
    if (timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
  }
  bool TakeRestartRequest() override { return false; }
  HostRequests Requests() const override { return {}; }

 private:
  // Parameter ids are port indices; this is a linear search over the offered parameters.
  bool IsParam(uint32_t id) const {
    return std::any_of(mParams.begin(), mParams.end(), [id](const ParamInfo& p) { return p.id == id; });
  }

  void ApplyPending() {
    std::lock_guard<std::mutex> lock(mPendingLock);
    // Applied in queue order, so the last value queued for a port is the one kept.
    for (const auto& [id, value] : mPending) mControls[id] = static_cast<float>(value);
    mPending.clear();
  }

  // The options point at fields of this object, so it must not move while the instance lives;
  // rebuilt before each instantiation because rate and block size may have changed.
  void MakeFeatures() {
    UridMap& u = mWorld->urids;
    mBlockLength = static_cast<int32_t>(mMaxFrames);
    mMinBlockLength = 0;
    mRateOption = static_cast<float>(mRate);
    const LV2_URID intType = u.Map(LV2_ATOM__Int);
    mOptions = {
        {LV2_OPTIONS_INSTANCE, 0, u.Map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), intType, &mBlockLength},
        {LV2_OPTIONS_INSTANCE, 0, u.Map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), intType, &mMinBlockLength},
        {LV2_OPTIONS_INSTANCE, 0, u.Map(LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t), intType, &mBlockLength},
        {LV2_OPTIONS_INSTANCE, 0, u.Map(LV2_PARAMETERS__sampleRate), sizeof(float), u.Map(LV2_ATOM__Float),
         &mRateOption},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    mFeatures = {{LV2_URID__map, u.MapFeature()},
                 {LV2_URID__unmap, u.UnmapFeature()},
                 {LV2_OPTIONS__options, mOptions.data()},
                 {LV2_BUF_SIZE__boundedBlockLength, nullptr}};
    mFeatureList.clear();
    for (const LV2_Feature& f : mFeatures) mFeatureList.push_back(&f);
    // The feature list handed to lilv must end with a null pointer.
    mFeatureList.push_back(nullptr);
  }

  void ConnectDefault(uint32_t i) {
    switch (mKinds[i]) {
      case PortKind::ControlIn:
      case PortKind::ControlOut:
        lilv_instance_connect_port(mInstance, i, &mControls[i]);
        break;
      case PortKind::AtomIn:
      case PortKind::AtomOut:
        lilv_instance_connect_port(mInstance, i, mAtoms[i].data());
        break;
      case PortKind::AudioIn:
        lilv_instance_connect_port(mInstance, i, mSilence.data());
        break;
      case PortKind::AudioOut:
        // The port's position among the audio outputs picks its scratch buffer, clamped to the
        // last one.
        lilv_instance_connect_port(mInstance, i, mScratch[std::min<size_t>(
                                                     std::find(mAudioOut.begin(), mAudioOut.end(), i) - mAudioOut.begin(),
                                                     mScratch.size() - 1)].data());
        break;
      case PortKind::Other:
        // Port kinds the host does not handle still get a buffer, the silence buffer.
        lilv_instance_connect_port(mInstance, i, mSilence.data());
        break;
    }
  }

  // Atom inputs are empty sequences; outputs offer their whole capacity.
  void PrepareAtoms() {
    UridMap& u = mWorld->urids;
    for (auto& [i, buffer] : mAtoms) {
      auto* atom = reinterpret_cast<LV2_Atom_Sequence*>(buffer.data());
      if (mKinds[i] == PortKind::AtomIn) {
        // An empty sequence is just the header body with no events.
        atom->atom.size = sizeof(LV2_Atom_Sequence_Body);
        atom->atom.type = u.Map(LV2_ATOM__Sequence);
        atom->body.unit = 0;
        atom->body.pad = 0;
      } else {
        // Tells the plug-in how much room it may write, e.g. 65536 - 8 = 65528 bytes.
        atom->atom.size = kAtomCapacity - sizeof(LV2_Atom);
        atom->atom.type = u.Map(LV2_ATOM__Chunk);
      }
    }
  }

  // Shares ownership of the world, which keeps mPlugin valid.
  std::shared_ptr<Lv2World> mWorld;
  const LilvPlugin* mPlugin;
  LilvInstance* mInstance = nullptr;
  std::vector<PortKind> mKinds;
  // Indexed by port index; control ports are connected to these slots, so the vector must never be
  // resized after instantiation.
  std::vector<float> mControls;
  std::vector<uint32_t> mAudioIn, mAudioOut;
  std::map<uint32_t, std::vector<uint64_t>> mAtoms;
  // Keyed by parameter id, sorted by value.
  std::map<uint32_t, std::vector<std::pair<double, std::string>>> mLabels;
  std::vector<ParamInfo> mParams;
  std::vector<float> mSilence;
  std::vector<std::vector<float>> mScratch;
  std::mutex mPendingLock;
  std::vector<std::pair<uint32_t, double>> mPending;
  // Replaced by the constructor's trackChannels argument.
  uint32_t mTrackChannels = 2;
  int mLatencyPort = -1;
  int mFreeWheelPort = -1;
  bool mOffline = false;
  bool mActive = false;
  double mRate = 0.0;
  uint32_t mMaxFrames = 0;
  int32_t mBlockLength = 0;
  int32_t mMinBlockLength = 0;
  float mRateOption = 0.f;
  std::vector<LV2_Options_Option> mOptions;
  std::vector<LV2_Feature> mFeatures;
  std::vector<const LV2_Feature*> mFeatureList;
};

class Lv2Library : public PluginLibrary {
 public:
  explicit Lv2Library(std::shared_ptr<Lv2World> world) : mWorld(std::move(world)) {}

  std::vector<PluginEntry> Plugins() const override {
    std::vector<PluginEntry> entries;
    for (const LilvPlugin* plugin : BundlePlugins()) {
      PluginEntry e;
      e.id = lilv_node_as_uri(lilv_plugin_get_uri(plugin));
      LilvNode* name = lilv_plugin_get_name(plugin);
      e.name = name ? lilv_node_as_string(name) : "";
      lilv_node_free(name);
      LilvNode* author = lilv_plugin_get_author_name(plugin);
      e.vendor = author ? lilv_node_as_string(author) : "";
      lilv_node_free(author);
      // The plug-in class label is offered as the entry's only feature.
      e.features.push_back(lilv_node_as_string(lilv_plugin_class_get_label(lilv_plugin_get_class(plugin))));
      entries.push_back(e);
    }
    return entries;
  }

  // An empty id selects the bundle's first plug-in.
  std::unique_ptr<HostedPlugin> Create(const std::string& id, uint32_t trackChannels, std::string& error) override {
    for (const LilvPlugin* plugin : BundlePlugins())
      if (id.empty() || id == lilv_node_as_uri(lilv_plugin_get_uri(plugin)))
        return std::make_unique<Lv2Plugin>(mWorld, plugin, trackChannels);
    error = "the bundle has no plug-in " + id;
    return nullptr;
  }

 private:
  std::vector<const LilvPlugin*> BundlePlugins() const {
    std::vector<const LilvPlugin*> plugins;
    const LilvPlugins* all = lilv_world_get_all_plugins(mWorld->world);
    LILV_FOREACH(plugins, it, all) {
      const LilvPlugin* plugin = lilv_plugins_get(all, it);
      // Exact string match against the URI recorded by OpenLv2Library.
      if (mWorld->bundleUri == lilv_node_as_uri(lilv_plugin_get_bundle_uri(plugin))) plugins.push_back(plugin);
    }
    return plugins;
  }

  std::shared_ptr<Lv2World> mWorld;
};

// lilv keeps the first of two plug-ins with one URI but merges what both bundles say about it, so an installed
// copy's lv2:binary can be the one instantiated. Every other bundle that names a binary for one of the bundle's
// plug-ins is unloaded before anything asks for the binary.
void UnloadOtherCopies(LilvWorld* world, const std::string& bundleUri, const std::filesystem::path& bundle) {
  LilvNode* binaryPredicate = lilv_new_uri(world, LV2_CORE__binary);
  const LilvPlugins* all = lilv_world_get_all_plugins(world);
  LILV_FOREACH(plugins, it, all) {
    const LilvPlugin* plugin = lilv_plugins_get(all, it);
    if (bundleUri != lilv_node_as_uri(lilv_plugin_get_bundle_uri(plugin))) continue;
    const LilvNode* pluginUri = lilv_plugin_get_uri(plugin);
    // Collects every lv2:binary statement for the plug-in across all loaded bundles, not only its
    // own.
    LilvNodes* binaries = lilv_world_find_nodes(world, pluginUri, binaryPredicate, nullptr);
    LILV_FOREACH(nodes, b, binaries) {
      char* path = lilv_file_uri_parse(lilv_node_as_uri(lilv_nodes_get(binaries, b)), nullptr);
      if (path) {
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        std::error_code sameError;
        // A folder counts as another bundle only if it holds a manifest.ttl; a failed comparison
        // counts as a different folder.
        if (!std::filesystem::equivalent(folder, bundle, sameError) &&
            std::filesystem::exists(folder / "manifest.ttl", sameError)) {
          // Bundle URIs end in a slash, as lilv expects for unload.
          LilvNode* other = lilv_new_file_uri(world, nullptr, (folder.string() + "/").c_str());
          lilv_world_unload_bundle(world, other);
          lilv_node_free(other);
        }
      }
      lilv_free(path);
    }
    lilv_nodes_free(binaries);
  }
  lilv_node_free(binaryPredicate);
}

}  // namespace

std::unique_ptr<PluginLibrary> OpenLv2Library(const std::string& bundlePath, std::string& error) {
  std::error_code ec;
  // Resolves symlinks and relative parts; fails if the path does not exist.
  const std::filesystem::path bundle = std::filesystem::canonical(bundlePath, ec);
  if (ec || !std::filesystem::exists(bundle / "manifest.ttl")) {
    error = "no LV2 bundle at " + bundlePath + " (a folder with a manifest.ttl)";
    return nullptr;
  }
  auto world = std::make_shared<Lv2World>();
  world->world = lilv_world_new();
  // The bundle first, so that its plug-ins win over copies of them installed elsewhere (of two plug-ins with one
  // URI, lilv keeps the one loaded first); then everything in the LV2 folders (LV2_PATH or the system's), for the
  // specifications the bundle refers to. Only the bundle's plug-ins are offered.
  LilvNode* uri = lilv_new_file_uri(world->world, nullptr, (bundle.string() + "/").c_str());
  lilv_world_load_bundle(world->world, uri);
  lilv_world_load_all(world->world);
  // A first guess; the loop below replaces it with lilv's own spelling of the bundle URI, found by
  // comparing filesystem paths.
  world->bundleUri = lilv_node_as_uri(uri);
  bool loaded = false;
  const LilvPlugins* all = lilv_world_get_all_plugins(world->world);
  LILV_FOREACH(plugins, it, all) {
    char* path = lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_bundle_uri(lilv_plugins_get(all, it))), nullptr);
    std::error_code pathError;
    // Paths are compared as files, so a differently spelled URI for the same folder still matches.
    if (path && std::filesystem::equivalent(path, bundle, pathError)) {
      world->bundleUri = lilv_node_as_uri(lilv_plugin_get_bundle_uri(lilv_plugins_get(all, it)));
      loaded = true;
    }
    lilv_free(path);
    if (loaded) break;
  }
  lilv_node_free(uri);
  // Runs after the bundle URI is settled and before any plug-in is instantiated.
  UnloadOtherCopies(world->world, world->bundleUri, bundle);
  auto library = std::make_unique<Lv2Library>(world);
  // A bundle whose manifest yields no plug-in is reported as an error and the library is
  // discarded.
  if (library->Plugins().empty()) {
    error = "the bundle " + bundlePath + " holds no plug-in";
    return nullptr;
  }
  return library;
}

}  // namespace ondrell::host
