// The bundle's plug-ins through lilv, as an LV2 host loads them (by URI, from LV2_PATH): what the Turtle says
// against the plug-in class's own parameters, renders against the CLAP plug-in's of the same settings, the latency
// port against the measured delay, bad port values, the rates instantiate accepts, and allocation-free runs.

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/port-props/port-props.h>
#include <lv2/presets/presets.h>
#include <lv2/ui/ui.h>
#include <lv2/units/units.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/IParam.h"
#include "engine/QuorlEQ.h"
#include "lv2/Lv2Identity.h"
#include "lv2/Lv2PluginMirror.h"
#include "lv2/Lv2Ports.h"
#include "tests/clap/ClapTestHost.h"
#include "tests/engine/CountingAllocator.h"
#include "tests/lv2/Lv2TestHost.h"

namespace quorl_test {
namespace {

using ondrell::IParam;
using ondrell::ParamKind;
using ondrell::lv2::kVariants;
using ondrell::lv2::Lv2Variant;

// Ten control ports, one per parameter of the model, with port index i being parameter i; Values
// arrays and every loop over the parameters use this count.
constexpr int kParams = 10;
// Index of the oversampling parameter: tests set it to 1 to run the oversampled path and to 0 to
// leave it. Coloured() has it at 0.
constexpr int kOversampling = 9;
// The one sample rate of every instance and of the test signals, so the LV2 and CLAP renders see
// the same rate.
constexpr double kRate = 48000.0;
// The first variant's URI, used wherever a two-channel render is wanted (the latency and bypass
// tests read channels 0 and 1 of its output).
const char* const kStereo = kVariants[0].uri;
const char* const kMono = kVariants[1].uri;

using Values = std::array<double, kParams>;  // in the parameters' own units
using Audio = std::vector<std::vector<float>>;

// The plug-in class itself (on the tests' stand-in adapter): what the bundle must describe.
const ondrell::QuorlEQ& Model() {
  // Built on the first call and kept for the rest of the run, so every test compares against one
  // instance. Tests only read its definitions and never run it.
  static const auto model = std::make_unique<ondrell::QuorlEQ>(ondrell::CreationArgs{});
  return *model;
}

// Each parameter's default in its own units, as DefaultValue(false) gives it. These are the values
// a freshly instantiated plug-in is expected to start from.
Values Defaults() {
  Values v{};
  for (int i = 0; i < kParams; ++i) v[static_cast<size_t>(i)] = Model().GetParam(i)->DefaultValue(false);
  return v;
}

// A setting with every band away from its default.
Values Coloured() { return {3, 1, 6, 3, -4.5, 4, 8, -6, -2, 0}; }

// ---- What the Turtle says ----------------------------------------------------------------------------------------

class Lv2Description : public ::testing::TestWithParam<Lv2Variant> {
 protected:
  // One shared lilv world for all description tests; plug-ins are looked up in it by URI.
  Lv2World& world = Lv2World::Get();
  // Resolves a URI string to a node held by the world; the tests never free these nodes, unlike
  // the ones lilv hands back from queries.
  const LilvNode* N(const char* uri) { return world.Uri(uri); }
};

// True when the port carries the given lv2 property, such as integer, toggled or reportsLatency.
bool HasProperty(const LilvPlugin* plugin, const LilvPort* port, const LilvNode* property) {
  return lilv_port_has_property(plugin, port, property);
}

TEST_P(Lv2Description, ThePluginIsTheEqualiserWithItsIdentity) {
  const Lv2Variant variant = GetParam();
  const LilvPlugin* plugin = world.Plugin(variant.uri);
  ASSERT_NE(plugin, nullptr) << variant.uri;
  // lilv returns a new node here, which the caller owns; hence the lilv_node_free after the
  // comparison.
  LilvNode* name = lilv_plugin_get_name(plugin);
  EXPECT_EQ(std::string(lilv_node_as_string(name)), std::string("Quorl EQ") + variant.nameSuffix);
  lilv_node_free(name);
  LilvNode* author = lilv_plugin_get_author_name(plugin);
  ASSERT_NE(author, nullptr);
  EXPECT_STREQ(lilv_node_as_string(author), "Ondrell Audio");
  lilv_node_free(author);
  // The plug-in's rdf:type values must include lv2:EQPlugin; the collection is owned by the caller
  // and freed below.
  LilvNodes* types = lilv_plugin_get_value(plugin, N(LILV_NS_RDF "type"));
  EXPECT_TRUE(lilv_nodes_contains(types, N(LV2_CORE__EQPlugin)));
  lilv_nodes_free(types);

  LilvNodes* minor = lilv_plugin_get_value(plugin, N(LV2_CORE__minorVersion));
  LilvNodes* micro = lilv_plugin_get_value(plugin, N(LV2_CORE__microVersion));
  // Exactly one value each, asserted before lilv_nodes_get_first is read, so a missing or doubled
  // version fails here and not as a wrong number.
  ASSERT_EQ(lilv_nodes_size(minor), 1u);
  ASSERT_EQ(lilv_nodes_size(micro), 1u);
  EXPECT_EQ(lilv_node_as_int(lilv_nodes_get_first(minor)), 1);
  EXPECT_EQ(lilv_node_as_int(lilv_nodes_get_first(micro)), 0);
  lilv_nodes_free(minor);
  lilv_nodes_free(micro);

  // Nothing is required of the host; the UI is an X11 UI that needs no access to the instance.
  LilvNodes* required = lilv_plugin_get_required_features(plugin);
  EXPECT_EQ(lilv_nodes_size(required), 0u);
  lilv_nodes_free(required);
  LilvUIs* uis = lilv_plugin_get_uis(plugin);
  ASSERT_EQ(lilv_uis_size(uis), 1u);
  // The single UI must be the one at kUiUri and be declared an X11 UI.
  const LilvUI* ui = lilv_uis_get_by_uri(uis, N(ondrell::lv2::kUiUri));
  ASSERT_NE(ui, nullptr);
  EXPECT_TRUE(lilv_ui_is_a(ui, N(LV2_UI__X11UI)));
  // The UI's required features are queried as triples with the UI's URI as subject. Instance
  // access must be absent, while the parent window and the idle interface must be required.
  LilvNodes* uiRequired = lilv_world_find_nodes(world.W(), lilv_ui_get_uri(ui), N(LV2_CORE__requiredFeature), nullptr);
  EXPECT_FALSE(lilv_nodes_contains(uiRequired, N("http://lv2plug.in/ns/ext/instance-access")));
  EXPECT_TRUE(lilv_nodes_contains(uiRequired, N(LV2_UI__parent)));
  EXPECT_TRUE(lilv_nodes_contains(uiRequired, N(LV2_UI__idleInterface)));
  lilv_nodes_free(uiRequired);
  lilv_uis_free(uis);
}

TEST_P(Lv2Description, ControlPortsAreTheParametersInTheirOwnUnits) {
  const Lv2Variant variant = GetParam();
  const LilvPlugin* plugin = world.Plugin(variant.uri);
  ASSERT_NE(plugin, nullptr);
  // The layout turns the parameter count and channel count into every port index. Count() is the
  // total that lilv must see.
  const ondrell::lv2::Lv2PortLayout layout{kParams, variant.channels};
  ASSERT_EQ(lilv_plugin_get_num_ports(plugin), static_cast<uint32_t>(layout.Count()));

  for (int i = 0; i < kParams; ++i) {
    SCOPED_TRACE(i);
    const IParam& param = *Model().GetParam(i);
    // Control ports come first, so port i is checked against parameter i of the model.
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, static_cast<uint32_t>(i));
    ASSERT_TRUE(lilv_port_is_a(plugin, port, N(LV2_CORE__ControlPort)));
    ASSERT_TRUE(lilv_port_is_a(plugin, port, N(LV2_CORE__InputPort)));
    // The symbol is derived from the parameter's name by ParamSymbol, the same function the preset
    // test uses to find values.
    EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)),
                 ondrell::lv2::ParamSymbol(param.GetName()).c_str());
    LilvNode* name = lilv_port_get_name(plugin, port);
    EXPECT_STREQ(lilv_node_as_string(name), param.GetName());
    lilv_node_free(name);
    LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
    // Default, min and max come back as new nodes. They are compared as floats because
    // lilv_node_as_float yields a float, so the model's doubles are cast the same way.
    lilv_port_get_range(plugin, port, &def, &min, &max);
    ASSERT_TRUE(def && min && max);
    EXPECT_EQ(lilv_node_as_float(def), static_cast<float>(param.DefaultValue(false)));
    EXPECT_EQ(lilv_node_as_float(min), static_cast<float>(param.GetMin()));
    EXPECT_EQ(lilv_node_as_float(max), static_cast<float>(param.GetMax()));
    lilv_node_free(def);
    lilv_node_free(min);
    lilv_node_free(max);

    // Enum parameters must be integer and enumeration ports, Bool ones toggled, and a parameter
    // flagged FlagNoAutomation must be notAutomatic. Each property must be present exactly when
    // its condition holds.
    const bool isEnum = param.GetKind() == ParamKind::Enum;
    EXPECT_EQ(HasProperty(plugin, port, N(LV2_CORE__integer)), isEnum);
    EXPECT_EQ(HasProperty(plugin, port, N(LV2_CORE__enumeration)), isEnum);
    EXPECT_EQ(HasProperty(plugin, port, N(LV2_CORE__toggled)), param.GetKind() == ParamKind::Bool);
    EXPECT_EQ(HasProperty(plugin, port, N(LV2_PORT_PROPS__notAutomatic)),
              param.HasFlag(IParam::FlagNoAutomation));
    LilvNodes* units = lilv_port_get_value(plugin, port, N(LV2_UNITS__unit));
    // Only parameters labelled "dB" carry a unit, and that unit is the LV2 dB unit. Every other
    // port must have none.
    if (std::string(param.GetLabel()) == "dB") {
      ASSERT_EQ(lilv_nodes_size(units), 1u);
      EXPECT_STREQ(lilv_node_as_uri(lilv_nodes_get_first(units)), LV2_UNITS__db);
    } else {
      EXPECT_EQ(lilv_nodes_size(units), 0u);
    }
    lilv_nodes_free(units);

    // One scale point per entry, labelled with the parameter's own text for it.
    std::map<float, std::string> points;
    // Scale points are keyed by value, so two points with one value would collapse into one entry
    // and fail the size check below.
    LilvScalePoints* scalePoints = lilv_port_get_scale_points(plugin, port);
    LILV_FOREACH(scale_points, it, scalePoints) {
      const LilvScalePoint* point = lilv_scale_points_get(scalePoints, it);
      points[lilv_node_as_float(lilv_scale_point_get_value(point))] =
          lilv_node_as_string(lilv_scale_point_get_label(point));
    }
    lilv_scale_points_free(scalePoints);
    if (isEnum) {
      // The count must match the display texts. Then every integer from min to max must have the
      // parameter's own text: a missing value reads back as an empty string through operator[] and
      // mismatches.
      ASSERT_EQ(static_cast<int>(points.size()), param.DisplayTextCount());
      for (int v = static_cast<int>(param.GetMin()); v <= static_cast<int>(param.GetMax()); ++v)
        EXPECT_EQ(points[static_cast<float>(v)], param.DisplayTextFor(v)) << "entry " << v;
    } else {
      // Non-enum ports, toggles included, must carry no scale points at all.
      EXPECT_TRUE(points.empty());
    }
  }

  // The port at layout.Latency() must be an output flagged reportsLatency, and lilv must pick it
  // out as the plug-in's latency port.
  const LilvPort* latency = lilv_plugin_get_port_by_index(plugin, static_cast<uint32_t>(layout.Latency()));
  EXPECT_TRUE(lilv_port_is_a(plugin, latency, N(LV2_CORE__OutputPort)));
  EXPECT_TRUE(HasProperty(plugin, latency, N(LV2_CORE__reportsLatency)));
  EXPECT_TRUE(lilv_plugin_has_latency(plugin));
  EXPECT_EQ(lilv_plugin_get_latency_port_index(plugin), static_cast<uint32_t>(layout.Latency()));
  // Found by its lv2:enabled designation, not by index, then checked against the layout. The
  // bypass test writes this port as control index kParams + 1.
  const LilvPort* enabled = lilv_plugin_get_port_by_designation(plugin, N(LV2_CORE__InputPort), N(LV2_CORE__enabled));
  ASSERT_NE(enabled, nullptr);
  EXPECT_EQ(lilv_port_get_index(plugin, enabled), static_cast<uint32_t>(layout.Enabled()));
  EXPECT_TRUE(HasProperty(plugin, enabled, N(LV2_CORE__toggled)));
  const LilvPort* freeWheel =
      lilv_plugin_get_port_by_designation(plugin, N(LV2_CORE__InputPort), N(LV2_CORE__freeWheeling));
  ASSERT_NE(freeWheel, nullptr);
  EXPECT_EQ(lilv_port_get_index(plugin, freeWheel), static_cast<uint32_t>(layout.FreeWheel()));

  // Each channel has one audio input and one audio output port, at the indices the layout gives.
  for (int c = 0; c < variant.channels; ++c) {
    EXPECT_TRUE(lilv_port_is_a(plugin, lilv_plugin_get_port_by_index(plugin, layout.AudioIn(c)), N(LV2_CORE__AudioPort)));
    EXPECT_TRUE(lilv_port_is_a(plugin, lilv_plugin_get_port_by_index(plugin, layout.AudioIn(c)), N(LV2_CORE__InputPort)));
    EXPECT_TRUE(lilv_port_is_a(plugin, lilv_plugin_get_port_by_index(plugin, layout.AudioOut(c)), N(LV2_CORE__AudioPort)));
    EXPECT_TRUE(
        lilv_port_is_a(plugin, lilv_plugin_get_port_by_index(plugin, layout.AudioOut(c)), N(LV2_CORE__OutputPort)));
  }
}

TEST_P(Lv2Description, ThePresetIsThePluginsPreset) {
  const Lv2Variant variant = GetParam();
  const LilvPlugin* plugin = world.Plugin(variant.uri);
  ASSERT_NE(plugin, nullptr);
  // Exactly one preset is related to the plug-in.
  LilvNodes* presets = lilv_plugin_get_related(plugin, N(LV2_PRESETS__Preset));
  ASSERT_EQ(lilv_nodes_size(presets), 1u);
  const LilvNode* preset = lilv_nodes_get_first(presets);
  // Loading the preset's resource reads the file holding its port values, which
  // lilv_state_new_from_world needs.
  lilv_world_load_resource(world.W(), preset);

  // The plug-in's preset list as a host of the other formats sees it: one preset of the current values.
  ondrell::QuorlEQ eq(ondrell::CreationArgs{});
  // The plug-in's own preset list, as other formats build it. After recalling preset 0, its name
  // and parameter values are what the LV2 preset must carry.
  eq.InitializeEmptyPresets();
  ASSERT_TRUE(eq.RecallPreset(0));

  Lv2HostFeatures features;
  // lilv needs a URID map to build the state; the host features supply it.
  LilvState* state = lilv_state_new_from_world(world.W(), features.MapFeature(), preset);
  ASSERT_NE(state, nullptr);
  EXPECT_STREQ(lilv_state_get_label(state), eq.GetPresetName(0));
  std::map<std::string, float> values;
  // Collects each float-sized port value by symbol and skips values of any other size.
  lilv_state_emit_port_values(
      state,
      [](const char* symbol, void* data, const void* value, uint32_t size, uint32_t) {
        if (size == sizeof(float)) (*static_cast<std::map<std::string, float>*>(data))[symbol] = *static_cast<const float*>(value);
      },
      &values);
  // kParams float values: one per parameter and none for other ports, each equal to the recalled
  // value cast to float.
  ASSERT_EQ(static_cast<int>(values.size()), kParams);
  for (int i = 0; i < kParams; ++i)
    EXPECT_EQ(values[ondrell::lv2::ParamSymbol(eq.GetParam(i)->GetName())], static_cast<float>(eq.GetParam(i)->Value()))
        << i;
  lilv_state_free(state);
  lilv_nodes_free(presets);
}

INSTANTIATE_TEST_SUITE_P(BothPlugins, Lv2Description, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Lv2Variant>& info) {
                           // Names the instances by channel count, matching the two variants.
                           return info.param.channels == 2 ? std::string("Stereo") : std::string("Mono");
                         });

// The UI library's mirror of the plug-in is the plug-in's own definitions: every field, every text, every value's
// display, and the editor's size and limits.
struct MirrorDelegate : ondrell::IEditorDelegate {
  // A delegate sized for the parameter count. Edit gestures do nothing because only definitions
  // are compared.
  MirrorDelegate() : IEditorDelegate(kParams) {}
  void BeginParamEditFromEditor(int) override {}
  void EndParamEditFromEditor(int) override {}
};

TEST(Lv2UiMirror, DefinesTheParametersAsThePluginDoes) {
  MirrorDelegate mirror;
  // Fills the delegate's parameters and editor sizes from kPluginMirror; false would mean the
  // mirror could not be applied.
  ASSERT_TRUE(ondrell::lv2::ApplyMirror(ondrell::lv2::kPluginMirror, mirror));
  const ondrell::QuorlEQ& eq = Model();
  EXPECT_EQ(mirror.GetEditorWidth(), eq.GetEditorWidth());
  EXPECT_EQ(mirror.GetEditorHeight(), eq.GetEditorHeight());
  EXPECT_EQ(mirror.GetMinWidth(), eq.GetMinWidth());
  EXPECT_EQ(mirror.GetMaxWidth(), eq.GetMaxWidth());
  EXPECT_EQ(mirror.GetMinHeight(), eq.GetMinHeight());
  EXPECT_EQ(mirror.GetMaxHeight(), eq.GetMaxHeight());
  for (int i = 0; i < kParams; ++i) {
    SCOPED_TRACE(i);
    const IParam& a = *eq.GetParam(i);
    const IParam& b = *mirror.GetParam(i);
    EXPECT_EQ(a.GetKind(), b.GetKind());
    EXPECT_STREQ(a.GetName(), b.GetName());
    EXPECT_STREQ(a.GetLabel(), b.GetLabel());
    EXPECT_STREQ(a.GetGroup(), b.GetGroup());
    EXPECT_EQ(a.GetMin(), b.GetMin());
    EXPECT_EQ(a.GetMax(), b.GetMax());
    EXPECT_EQ(a.GetStep(), b.GetStep());
    EXPECT_EQ(a.DefaultValue(false), b.DefaultValue(false));
    EXPECT_EQ(a.Value(), b.Value());
    EXPECT_EQ(a.GetFlags(), b.GetFlags());
    EXPECT_EQ(a.GetDisplayPrecision(), b.GetDisplayPrecision());
    EXPECT_EQ(a.GetShape().CurveKind(), b.GetShape().CurveKind());
    ASSERT_EQ(a.DisplayTextCount(), b.DisplayTextCount());
    for (int t = 0; t < a.DisplayTextCount(); ++t) {
      EXPECT_EQ(a.GetDisplayTextEntry(t)->value, b.GetDisplayTextEntry(t)->value);
      EXPECT_STREQ(a.GetDisplayTextEntry(t)->text, b.GetDisplayTextEntry(t)->text);
    }
    // 65 normalised points, 0, 1/64, …, 1. Value mapping and formatted text must agree exactly at
    // each, so any difference in curve or rounding shows.
    for (int k = 0; k <= 64; ++k) {
      const double n = k / 64.0;
      EXPECT_EQ(a.FromNormalised(n), b.FromNormalised(n));
      std::string ta, tb;
      a.FormatValue(n, true, ta);
      b.FormatValue(n, true, tb);
      EXPECT_EQ(ta, tb);
    }
  }
}

// ---- Instantiation -----------------------------------------------------------------------------------------------

TEST(Lv2Instantiate, RefusesRatesOutsideTheSupportedRange) {
  struct Case {
    double rate;
    bool accepted;
  };
  // Accepted: 8000 through 768000 Hz, both ends included. Refused: one hertz outside either end,
  // zero, a negative rate, NaN and infinity.
  const Case cases[] = {{7999.0, false}, {8000.0, true},     {44100.0, true}, {768000.0, true},
                        {768001.0, false}, {0.0, false}, {-48000.0, false}, {std::numeric_limits<double>::quiet_NaN(), false},
                        {std::numeric_limits<double>::infinity(), false}};
  for (const Lv2Variant& variant : kVariants)
    for (const Case& c : cases) {
      // A fresh instance per case; Valid() reports whether instantiation gave an instance for that
      // rate.
      Lv2Instance plugin(variant.uri, c.rate);
      EXPECT_EQ(plugin.Valid(), c.accepted) << variant.uri << " at " << c.rate;
    }
}

// ---- Rendering ---------------------------------------------------------------------------------------------------

// A port value change before the run of a block, in the parameter's own units.
struct Change {
  // Index of the block before whose run the value is written, counted from 0.
  int block;
  int param;
  double value;
};

// The same call always yields the same samples, so LV2 and CLAP renders, and the bypass check, see
// one input.
Audio Input(int channels, int frames) {
  Audio in(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames)));
  uint32_t seed = 12345;
  for (int c = 0; c < channels; ++c)
    for (int i = 0; i < frames; ++i) {
      // A linear congruential step; the seed runs on across channels, so the second channel's
      // noise differs from the first's.
      seed = seed * 1664525u + 1013904223u;
      // The top 24 bits over 2^24 give [0, 1), centred and scaled to ±0.15. Added to tones of 0.4
      // at 110 + 97·c Hz (110 and 207) and 0.2 at 3100 Hz, the peak stays under 0.75.
      const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.3;
      const double tone = 0.4 * std::sin(2.0 * M_PI * (110.0 + 97.0 * c) * i / kRate) +
                          0.2 * std::sin(2.0 * M_PI * 3100.0 * i / kRate);
      in[static_cast<size_t>(c)][static_cast<size_t>(i)] = static_cast<float>(noise + tone);
    }
  return in;
}

struct Render {
  Audio out;
  // One entry per block, read after that block's run.
  std::vector<float> latency;  // the latency port after each run
};

// Low tones only, where the oversampled path's delay is its group delay at 0 Hz.
Audio LowTones(int channels, int frames) {
  // Three tones at 50, 130 + 40·c and 310 Hz with amplitudes summing to 0.6, so no sample exceeds
  // 0.6.
  Audio in(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames)));
  for (int c = 0; c < channels; ++c)
    for (int i = 0; i < frames; ++i)
      in[static_cast<size_t>(c)][static_cast<size_t>(i)] =
          static_cast<float>(0.3 * std::sin(2.0 * M_PI * 50.0 * i / kRate) +
                             0.2 * std::sin(2.0 * M_PI * (130.0 + 40.0 * c) * i / kRate + 1.0) +
                             0.1 * std::sin(2.0 * M_PI * 310.0 * i / kRate + 2.0));
  return in;
}

Render RenderLv2(const char* uri, const Values& start, const std::vector<Change>& changes, int block, int frames,
                 bool freeWheel = false, Audio (*input)(int, int) = &Input) {
  // Constructed with the block length announced to the plug-in. A failed instantiation records the
  // failure and returns an empty Render, so callers then fail on sizes rather than crash.
  Lv2Instance plugin(uri, kRate, block);
  EXPECT_TRUE(plugin.Valid());
  Render r;
  if (!plugin.Valid()) return r;
  const int channels = plugin.Channels();
  const Audio in = input(channels, frames);
  r.out.assign(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames)));
  // Start values are written to the control ports before activation, so the first run sees them as
  // the session's values.
  for (int i = 0; i < kParams; ++i) plugin.Control(static_cast<uint32_t>(i)) = static_cast<float>(start[static_cast<size_t>(i)]);
  plugin.Control(ondrell::lv2::kFreeWheelSymbol) = freeWheel ? 1.f : 0.f;
  plugin.Activate();
  // Blocks run while they start inside the frames, and the last one may be short. For example,
  // 48000 frames at 512 give 93 full blocks and a 94th of 384 frames.
  for (int b = 0; b * block < frames; ++b) {
    // Changes for this block are written before its run; a change for a block past the end is
    // never applied.
    for (const Change& c : changes)
      if (c.block == b) plugin.Control(static_cast<uint32_t>(c.param)) = static_cast<float>(c.value);
    // Room for two channels, the most either variant has.
    const float* inPtr[2];
    float* outPtr[2];
    for (int c = 0; c < channels; ++c) {
      inPtr[c] = in[static_cast<size_t>(c)].data() + b * block;
      outPtr[c] = r.out[static_cast<size_t>(c)].data() + b * block;
    }
    plugin.Run(inPtr, outPtr, static_cast<uint32_t>(std::min(block, frames - b * block)));
    // Read after every run, so a test can see when the reported latency changes.
    r.latency.push_back(plugin.Control(ondrell::lv2::kLatencySymbol));
  }
  return r;
}

// A value as a CLAP host sends it: Double parameters normalised, the others in their own units.
double ClapValue(int param, double value) {
  // Double parameters go through ToNormalised; Enum and Bool values are sent in their own units,
  // as the CLAP side expects them.
  const IParam& p = *Model().GetParam(param);
  return p.GetKind() == ParamKind::Double ? p.ToNormalised(value) : value;
}

// The same through QuorlEQ.clap: the start values set before activation (a flush while inactive), each change as a
// parameter event at the start of its block.
Audio RenderClap(int channels, const Values& start, const std::vector<Change>& changes, int block, int frames,
                 bool offline = false, uint32_t* latency = nullptr) {
  using namespace ondrell::test;
  // The CLAP entry is initialised per render and deinitialised only after the instance and host
  // scope below have ended.
  EXPECT_TRUE(ClapEntry().init(ClapPath()));
  Audio out(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames)));
  {
    HostOptions options;
    // The host offers as many channels as the LV2 variant has, so both renders process the same
    // channel count.
    options.trackChannels = channels;
    TestHost host(options);
    Instance plugin(host);
    EXPECT_TRUE(plugin.Valid());
    // Offline rendering is chosen before activation, as the counterpart of the LV2 free-wheel
    // port.
    if (offline) plugin.Ext<clap_plugin_render_t>(CLAP_EXT_RENDER)->set(plugin.P(), CLAP_RENDER_OFFLINE);
    EventList initial;
    // All start values are sent in one flush while inactive. Events the plug-in sends back go to a
    // sink that is not read.
    for (int i = 0; i < kParams; ++i) initial.AddParam(static_cast<clap_id>(i), ClapValue(i, start[static_cast<size_t>(i)]));
    OutputEvents sink;
    plugin.Ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(plugin.P(), initial.List(), sink.List());
    EXPECT_TRUE(plugin.Activate(kRate, static_cast<uint32_t>(block)));
    // Read once after activation; the free-wheel test compares it with the LV2 latency port.
    if (latency) *latency = plugin.Ext<clap_plugin_latency_t>(CLAP_EXT_LATENCY)->get(plugin.P());
    // The same generated input as RenderLv2's default, so outputs can be compared bit for bit.
    const Audio in = Input(channels, frames);
    for (int b = 0; b * block < frames; ++b) {
      EventList events;
      for (const Change& c : changes)
        if (c.block == b) events.AddParam(static_cast<clap_id>(c.param), ClapValue(c.param, c.value));
      float* inPtr[2];
      float* outPtr[2];
      for (int c = 0; c < channels; ++c) {
        // Process takes non-const input pointers; the input vector itself is const.
        inPtr[c] = const_cast<float*>(in[static_cast<size_t>(c)].data()) + b * block;
        outPtr[c] = out[static_cast<size_t>(c)].data() + b * block;
      }
      plugin.Process(inPtr, outPtr, static_cast<uint32_t>(channels),
                     static_cast<uint32_t>(std::min(block, frames - b * block)), events.List());
    }
    plugin.Deactivate();
  }
  ClapEntry().deinit();
  return out;
}

// Both hosts hand the plug-in the same real value: a float port holds it exactly, and the CLAP normalised value
// leads back to it.
void ExpectSameValueInBothHosts(int param, double value) {
  const IParam& p = *Model().GetParam(param);
  // A value that a float port cannot hold exactly would give the two hosts different values.
  // Sample-exact comparison would then fail for a reason other than processing.
  EXPECT_EQ(static_cast<double>(static_cast<float>(value)), value) << "parameter " << param;
  if (p.GetKind() == ParamKind::Double) {
    // For Double parameters, the normalised value the CLAP host sends must map back to exactly the
    // same real value.
    EXPECT_EQ(p.FromNormalised(ClapValue(param, value)), value) << "parameter " << param << " value " << value;
  }
}

// Compares bit patterns with memcmp, so NaNs with equal bits match and +0 against -0 differs.
// Returns the frame index of the first difference in the first channel that has one, 0 when shapes
// differ, and the maximum size_t when all equal.
size_t FirstDifference(const Audio& a, const Audio& b) {
  if (a.size() != b.size()) return 0;
  for (size_t c = 0; c < a.size(); ++c) {
    if (a[c].size() != b[c].size()) return 0;
    for (size_t i = 0; i < a[c].size(); ++i)
      if (std::memcmp(&a[c][i], &b[c][i], sizeof(float)) != 0) return i;
  }
  return std::numeric_limits<size_t>::max();
}

struct RenderCase {
  const char* what;
  int channels;
  Values start;
  std::vector<Change> changes;
  int block;
};

TEST(Lv2Render, SamplesAreTheClapPluginsForTheSameSettingsAndChanges) {
  // Changes on several parameters at blocks 10, 30, 31 and 45, two of them at once in blocks 10
  // and 30.
  const std::vector<Change> glides = {{10, 4, 12}, {10, 8, 3}, {30, 0, 5}, {30, 5, 1}, {31, 2, -12}, {45, 7, 9.5}};
  // Oversampling off at block 20 and on again at block 40, then a level change right after the
  // switch back.
  const std::vector<Change> switches = {{20, kOversampling, 0}, {40, kOversampling, 1}, {41, 4, -8}};
  Values oversampled = Coloured();
  oversampled[kOversampling] = 1;
  // Block lengths of 512, 256, 64 and 1000 frames, the last not a power of two, cut the same input
  // into different runs.
  const RenderCase cases[] = {
      {"stereo at the defaults", 2, Defaults(), {}, 512},
      {"stereo, coloured, with glides", 2, Coloured(), glides, 256},
      {"mono, coloured, with glides", 1, Coloured(), glides, 64},
      {"stereo, oversampling switched off and on", 2, oversampled, switches, 512},
      {"mono, oversampling switched off and on", 1, oversampled, switches, 1000},
  };
  constexpr int kFrames = 48000;
  for (const RenderCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Every value used is first checked to reach the plug-in identically from both hosts.
    for (int i = 0; i < kParams; ++i) ExpectSameValueInBothHosts(i, c.start[static_cast<size_t>(i)]);
    for (const Change& ch : c.changes) ExpectSameValueInBothHosts(ch.param, ch.value);
    const Render lv2 = RenderLv2(c.channels == 2 ? kStereo : kMono, c.start, c.changes, c.block, kFrames);
    const Audio clap = RenderClap(c.channels, c.start, c.changes, c.block, kFrames);
    // Whole outputs must be bit-identical; the next check keeps a do-nothing plug-in from passing.
    EXPECT_EQ(FirstDifference(lv2.out, clap), std::numeric_limits<size_t>::max());
    // And the settings did something: the output is not the input.
    EXPECT_NE(FirstDifference(lv2.out, Input(c.channels, kFrames)), std::numeric_limits<size_t>::max());
  }
}

TEST(Lv2Render, FreeWheelingRendersAsTheClapPluginOffline) {
  constexpr int kFrames = 24000;
  uint32_t clapLatency = 0;
  // Free-wheeling on from the start, with one change at block 5, against the CLAP plug-in in
  // offline render mode.
  const Render lv2 = RenderLv2(kStereo, Coloured(), {{5, 6, -3}}, 512, kFrames, true);
  const Audio clap = RenderClap(2, Coloured(), {{5, 6, -3}}, 512, kFrames, true, &clapLatency);
  EXPECT_EQ(FirstDifference(lv2.out, clap), std::numeric_limits<size_t>::max());
  ASSERT_FALSE(lv2.latency.empty());
  // The LV2 latency port after the last run must equal the latency the CLAP plug-in reported after
  // activation.
  EXPECT_EQ(lv2.latency.back(), static_cast<float>(clapLatency));
  EXPECT_GT(clapLatency, 0u);  // offline rendering oversamples
}

// ---- Latency -------------------------------------------------------------------------------------------------------

// The shift of b against a (0..maxShift) with the least squared difference over the frames from start on, and the
// ratio of the next best shift's difference to it.
int BestShift(const std::vector<float>& a, const std::vector<float>& b, int start, int maxShift, double& margin) {
  // error[d] is the summed squared difference with b shifted d frames ahead of a.
  std::vector<double> error;
  for (int d = 0; d <= maxShift; ++d) {
    double e = 0.0;
    // The bound leaves room for the largest shift, so every shift is summed over the same frames.
    for (size_t i = static_cast<size_t>(start); i + static_cast<size_t>(maxShift) < a.size(); ++i) {
      const double diff = static_cast<double>(b[i + static_cast<size_t>(d)]) - a[i];
      e += diff * diff;
    }
    error.push_back(e);
  }
  // Strictly less, so on a tie the smaller shift wins.
  int best = 0;
  for (int d = 1; d <= maxShift; ++d)
    if (error[static_cast<size_t>(d)] < error[static_cast<size_t>(best)]) best = d;
  double second = std::numeric_limits<double>::infinity();
  for (int d = 0; d <= maxShift; ++d)
    if (d != best) second = std::min(second, error[static_cast<size_t>(d)]);
  // The floor of 1e-300 keeps an exact match (zero error) from dividing by zero; it then gives a
  // huge margin.
  margin = second / std::max(error[static_cast<size_t>(best)], 1e-300);
  return best;
}

TEST(Lv2Latency, ThePortIsTheMeasuredDelayOfTheOversampledPath) {
  constexpr int kFrames = 24000;
  Values flat = Defaults();
  // Defaults with oversampling off as the reference, and the same with oversampling on; the only
  // difference between the renders is the oversampled path.
  const Render base = RenderLv2(kStereo, flat, {}, 256, kFrames, false, &LowTones);
  flat[kOversampling] = 1;
  const Render oversampled = RenderLv2(kStereo, flat, {}, 256, kFrames, false, &LowTones);
  ASSERT_FALSE(base.latency.empty());
  // Without oversampling the port reports no latency.
  EXPECT_EQ(base.latency.back(), 0.f);
  // Read after the first run: the port must already report the latency then.
  const float reported = oversampled.latency.front();
  EXPECT_GT(reported, 0.f);
  for (size_t c = 0; c < 2; ++c) {
    double margin = 0.0;
    // Compared from frame 4800 on (0.1 s at 48 kHz), over shifts up to 32 frames. The best shift
    // must be the reported latency and fit over 1000 times better than any other.
    const int measured = BestShift(base.out[c], oversampled.out[c], 4800, 32, margin);
    EXPECT_EQ(static_cast<float>(measured), reported) << "channel " << c;
    EXPECT_GT(margin, 1000.0) << "channel " << c;
  }

  // Switched during playback, the port follows the path that runs.
  const Render switched = RenderLv2(kStereo, Defaults(), {{10, kOversampling, 1}, {40, kOversampling, 0}}, 256, kFrames);
  // latency[9] is read after block 9, before the switch at block 10. Block 20 lies in the
  // oversampled stretch, and block 60 comes after the switch back at 40.
  EXPECT_EQ(switched.latency[9], 0.f);
  EXPECT_EQ(switched.latency[20], reported);
  EXPECT_EQ(switched.latency[60], 0.f);
}

// ---- The enable port -----------------------------------------------------------------------------------------------

// Switched off at a block, the plug-in fades over 256 samples to its input delayed by the latency it reports, and
// switched on again fades back to a processing that never stopped: from then on the output is the one of a render
// never switched off, sample for sample. Before the switch nothing differs either.
TEST(Lv2Bypass, TheEnablePortBypassesWithTheLatencyKept) {
  constexpr int kBlock = 256;
  constexpr int kFrames = 64 * kBlock;
  // Off at frame 4096 and on again at frame 10240, with 256 frames per block.
  constexpr int kOff = 16, kOn = 40;  // blocks
  constexpr int kFade = 256;
  for (double oversampling : {0.0, 1.0}) {
    SCOPED_TRACE(::testing::Message() << "oversampling " << oversampling);
    Values start = Coloured();
    start[kOversampling] = oversampling;
    const Render processed = RenderLv2(kStereo, start, {}, kBlock, kFrames);
    // The enable port's control index, as the Change list below writes it.
    const int enabled = kParams + 1;
    const Render bypassed = RenderLv2(kStereo, start, {{kOff, enabled, 0}, {kOn, enabled, 1}}, kBlock, kFrames);
    const Audio in = Input(2, kFrames);
    const auto latency = static_cast<size_t>(processed.latency.back());
    // Six samples when oversampling, as the host tool's info output also expects, and none
    // otherwise.
    EXPECT_EQ(latency, oversampling > 0 ? 6u : 0u);
    for (size_t c = 0; c < 2; ++c) {
      for (size_t i = 0; i < static_cast<size_t>(kOff * kBlock); ++i)
        ASSERT_EQ(bypassed.out[c][i], processed.out[c][i]) << "before the switch, frame " << i;
      // From 4096 + 256 = 4352 up to 10240, the output is the input delayed by the latency. The
      // smallest index read, 4352 − 6, stays inside the input.
      for (size_t i = kOff * kBlock + kFade; i < static_cast<size_t>(kOn * kBlock); ++i)
        ASSERT_EQ(bypassed.out[c][i], in[c][i - latency]) << "bypassed, frame " << i;
      // From 10240 + 256 = 10496 to the end, the output matches the never-bypassed render bit for
      // bit.
      for (size_t i = kOn * kBlock + kFade; i < static_cast<size_t>(kFrames); ++i)
        ASSERT_EQ(bypassed.out[c][i], processed.out[c][i]) << "switched on again, frame " << i;
      // The fades make no step: no frame moves further from the last than the two signals do.
      double largestStep = 0.0, signalStep = 0.0;
      // The largest frame-to-frame jump of the bypassed output must stay within 1% of the larger
      // of the processed output's and the input's largest jumps.
      for (size_t i = 1; i < static_cast<size_t>(kFrames); ++i) {
        largestStep = std::max(largestStep, std::fabs(double(bypassed.out[c][i]) - bypassed.out[c][i - 1]));
        signalStep = std::max({signalStep, std::fabs(double(processed.out[c][i]) - processed.out[c][i - 1]),
                               std::fabs(double(in[c][i]) - in[c][i - 1])});
      }
      EXPECT_LE(largestStep, signalStep * 1.01);
    }
  }
}

// ---- Bad port values ------------------------------------------------------------------------------------------------

TEST(Lv2Ports, ValuesOutOfRangeAreClampedAndValuesThatAreNoNumberIgnored) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    int param;
    double bad;
    double effective;  // what the plug-in must do with it; NaN: keeps the value it had (its default at the start)
  };
  // As the cases expect: out-of-range values clamp to the nearest end, in-between enum or Bool
  // values round to the nearest allowed value (2.4 to 2, 3.5 to 4, 0.7 to 1), and NaN and both
  // infinities are ignored rather than clamped.
  const Case cases[] = {
      {8, 50.0, 10.0},     {8, -1e30, -20.0},  {4, 20.5, 20.0},  {0, 7.6, 5.0},     {0, -2.0, 0.0},
      {3, 2.4, 2.0},       {5, 3.5, 4.0},      {9, 0.7, 1.0},    {9, -5.0, 0.0},    {8, kNaN, kNaN},
      {4, kInf, kNaN},     {0, -kInf, kNaN},
  };
  constexpr int kFrames = 12000;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "parameter " << c.param << " given " << c.bad);
    const Values start = Coloured();
    // Given at the start and as a change during playback.
    for (int block : {0, 7}) {
      // An ignored value leaves what was there: the default when given at the start, and the start
      // value when given at block 7.
      const double kept = block == 0 ? Defaults()[static_cast<size_t>(c.param)] : start[static_cast<size_t>(c.param)];
      const double expected = std::isnan(c.effective) ? kept : c.effective;
      // The good render gets the expected value at the same place the bad one gets the bad value,
      // so their outputs must match bit for bit.
      Values badStart = start, goodStart = start;
      std::vector<Change> bad, good;
      if (block == 0) {
        badStart[static_cast<size_t>(c.param)] = c.bad;
        goodStart[static_cast<size_t>(c.param)] = expected;
      } else {
        bad.push_back({block, c.param, c.bad});
        good.push_back({block, c.param, expected});
      }
      const Render withBad = RenderLv2(kStereo, badStart, bad, 512, kFrames);
      const Render withGood = RenderLv2(kStereo, goodStart, good, 512, kFrames);
      EXPECT_EQ(FirstDifference(withBad.out, withGood.out), std::numeric_limits<size_t>::max()) << "block " << block;
      // No bad value may let a non-finite sample through.
      for (const auto& channel : withBad.out)
        for (float s : channel) ASSERT_TRUE(std::isfinite(s));
    }
  }
}

// ---- Real-time safety -------------------------------------------------------------------------------------------------

TEST(Lv2RealTime, RunNeverAllocatesNorLocks) {
  for (const Lv2Variant& variant : kVariants) {
    SCOPED_TRACE(variant.uri);
    std::unique_ptr<Lv2Instance> plugin;
    {
      // The counter reaches into the loaded library (operator new always, the C library where it is watched):
      // instantiating and activating allocate there.
      CountingScope scope;
      // Instantiated and activated inside the counting scope, with 512 as the announced block
      // length.
      plugin = std::make_unique<Lv2Instance>(variant.uri, kRate, 512);
      ASSERT_TRUE(plugin->Valid());
      plugin->Activate();
      // Allocations must be counted here; otherwise the zero counts below would prove nothing.
      EXPECT_GT(scope.allocations(), 0);
    }
    // Runs longer than the announced block length are processed in slices.
    constexpr int kRun = 1500;
    // 1500 frames against the 512 announced, so each run takes several slices.
    const Audio in = Input(variant.channels, kRun);
    Audio out(static_cast<size_t>(variant.channels), std::vector<float>(kRun));
    // For the mono variant, both slots point at the one channel.
    const float* inPtr[2] = {in[0].data(), in.back().data()};
    float* outPtr[2] = {out[0].data(), out.back().data()};
    const Values coloured = Coloured();
    // Each step changes ports before one run: the first run takes over a session's values (a reset), then glides,
    // oversampling on (a switch replaying the recent input) and off, free-wheeling on and off (resets), bad values,
    // the bypass on, oversampling switched while bypassed, the bypass off.
    const std::vector<std::vector<std::pair<const char*, double>>> steps = {
        {{"hpf", coloured[0]}, {"mf_level_1", coloured[4]}, {"gain", coloured[8]}},
        {{"mf_level_1", 12}, {"hishelf_level", -7}},
        {{"oversampling", 1}},
        {},
        {{"mf_2_freq", 6}, {"loshelf_level", 3}},
        {{"oversampling", 0}},
        {{"freewheel", 1}},
        {{"freewheel", 0}},
        {{"gain", std::numeric_limits<double>::quiet_NaN()}, {"hpf", 99}},
        {{"enabled", 0}},
        {{"oversampling", 1}},
        {{"enabled", 1}},
    };
    // Each step's ports are written once and then followed by three runs, each counted alone. Any
    // allocation or lock in a run fails the test at that step and run.
    for (size_t s = 0; s < steps.size(); ++s) {
      // Ports are addressed by symbol here, not by index.
      for (const auto& [symbol, value] : steps[s]) plugin->Control(symbol) = static_cast<float>(value);
      for (int run = 0; run < 3; ++run) {
        CountingScope scope;
        plugin->Run(inPtr, outPtr, kRun);
        ASSERT_EQ(scope.allocations(), 0) << "step " << s << ", run " << run;
        ASSERT_EQ(scope.locks(), 0) << "step " << s << ", run " << run;
      }
    }
  }
}

// ---- quorl-host ------------------------------------------------------------------------------------------------------

// The tool's standard output; its diagnostics (lilv warns of copies of the plug-ins installed elsewhere, say) go
// to the test's log.
std::string RunTool(const std::string& command) {
  // Only standard output is read; the tool's standard error is not redirected, so it reaches the
  // test's log.
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  // A non-zero status from pclose fails the test with the command and whatever it printed.
  EXPECT_EQ(pclose(pipe), 0) << command << "\n" << output;
  return output;
}

TEST(Lv2HostTool, QuorlHostMeasuresTheBundleAsTheClapPlugin) {
  const std::string host = QUORL_HOST_PATH;
  // Settings are given by parameter name, with units where the parameter has them, and the
  // response is asked at six frequencies.
  const std::string settings = " --set \"HPF=80 Hz\" --set \"MF Level 1=6\" --set \"MF 2 Freq=6000 Hz\" --set \"Gain=-3.5\" "
                               "--at 50,80,240,1000,6000,12000";
  const std::string lv2 = RunTool(host + " response " + QUORL_LV2_BUNDLE + settings);
  const std::string clap = RunTool(host + " response " + QUORL_CLAP_PATH + settings);
  // Guards against two empty outputs comparing equal: a response at 240 Hz must be printed.
  EXPECT_NE(lv2.find("240.0"), std::string::npos) << lv2;
  // The LV2 bundle and the CLAP plug-in must give the same text for the same settings.
  EXPECT_EQ(lv2, clap);

  const std::string list = RunTool(host + " list " + QUORL_LV2_BUNDLE);
  for (const Lv2Variant& variant : kVariants) EXPECT_NE(list.find(variant.uri), std::string::npos) << list;
  // With oversampling on, the tool must report the six-sample latency the bypass test also
  // expects.
  const std::string info = RunTool(host + " info " + QUORL_LV2_BUNDLE + " --set Oversampling=on");
  EXPECT_NE(info.find("latency: 6 samples"), std::string::npos) << info;
}

// A copy of the plug-ins installed in an LV2 folder (here one whose binaries are not libraries at all) must not be
// what the tool runs when it is given the bundle: the bundle's own binary renders.
TEST(Lv2HostTool, AnInstalledCopyDoesNotReplaceTheBundlesBinary) {
  namespace fs = std::filesystem;
  std::string folder = (fs::temp_directory_path() / "quorl-lv2-copy-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in the string's own buffer, so folder then names the
  // created directory.
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const fs::path copy = fs::path(folder) / "QuorlEQ.lv2";
  fs::create_directory(copy);
  // The copy gets the bundle's Turtle files unchanged, so lilv sees the same plug-in URIs in two
  // places.
  for (const char* file : {"manifest.ttl", "QuorlEQ.ttl", "presets.ttl"})
    fs::copy_file(fs::path(QUORL_LV2_BUNDLE) / file, copy / file);
  // The binaries are plain text, so loading the copy could not give the bundle's response.
  for (const char* file : {"QuorlEQ.so", "QuorlEQ_ui.so"}) {
    FILE* stub = std::fopen((copy / file).c_str(), "w");
    ASSERT_NE(stub, nullptr);
    std::fputs("not a library", stub);
    std::fclose(stub);
  }
  const std::string settings = " --set \"MF Level 1=6\" --at 240,1000,6000";
  // LV2_PATH points lilv at the copy, while the tool is given the bundle's own path.
  const std::string lv2 = RunTool("LV2_PATH=" + folder + " " + QUORL_HOST_PATH + " response " + QUORL_LV2_BUNDLE +
                                  settings);
  const std::string clap = RunTool(std::string(QUORL_HOST_PATH) + " response " + QUORL_CLAP_PATH + settings);
  EXPECT_NE(lv2.find("1000.0"), std::string::npos) << lv2;
  EXPECT_EQ(lv2, clap);
  std::error_code ec;
  // Cleanup takes an error_code, so a failed removal throws nothing and does not end the test.
  fs::remove_all(folder, ec);
}

}  // namespace
}  // namespace quorl_test
