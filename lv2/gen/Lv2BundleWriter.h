#pragma once

// Writes what the LV2 bundle says about the plug-in - manifest.ttl, QuorlEQ.ttl (both plug-ins, their ports and
// the UI) and presets.ttl - and the plug-in mirror the UI library is built with (lv2/Lv2PluginMirror.h), all
// from a plug-in object: its configuration, its parameters (names, symbols, units, ranges, defaults, entries),
// its editor size and its preset list.
// Build time only (quorl-lv2-gen).

#include <string>
#include <vector>

#include "lv2/IPluginLV2.h"
#include "lv2/Lv2Identity.h"

namespace ondrell::lv2 {

class Lv2BundleWriter
{
public:
  // Reads the plug-in; its preset list is initialised and its first preset recalled, as the VST2 entry does.
  explicit Lv2BundleWriter(IPluginLV2& plugin);

  // Empty when the plug-in can be described; otherwise what stands in the way (an unknown kind or curve, a
  // symbol that is no identifier or is taken twice, a plug-in of the bundle whose channel count the plug-in
  // does not support).
  std::string Problems() const;

  std::string Manifest() const;
  std::string PluginDescription() const;
  std::string Presets() const;
  std::string MirrorSource() const;

  // A number as Turtle writes it: whole numbers with ".0", others in their shortest exact form.
  static std::string Number(double value);
  // The URI of a plug-in's preset of this name.
  static std::string PresetUri(const char* pluginUri, const std::string& presetName);

private:
  void WritePluginPorts(std::string& out, const Lv2Variant& variant) const;
  void WriteParamPort(std::string& out, int index) const;

  const IPluginLV2& mPlugin;
  std::string mPresetName;
  std::vector<double> mPresetValues;
};

} // namespace ondrell::lv2
