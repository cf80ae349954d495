#pragma once

// The port layout of both plug-ins of the bundle, and the ports' symbols. The parameters come first, each at its
// parameter index, so the control ports have the same indices in the stereo and the mono plug-in and one UI serves
// both; after them the latency output, the enable switch and the free-wheeling flag; the audio ports last.
// Hosts store ports by symbol: a parameter's symbol follows from its name and must not change.

#include <string>

namespace ondrell::lv2 {

struct Lv2PortLayout
{
  int nParams = 0;
  int channels = 0;

  int Param(int paramIdx) const { return paramIdx; }
  int Latency() const { return nParams; }
  int Enabled() const { return nParams + 1; }
  int FreeWheel() const { return nParams + 2; }
  int AudioIn(int channel) const { return nParams + 3 + channel; }
  int AudioOut(int channel) const { return nParams + 3 + channels + channel; }
  int Count() const { return nParams + 3 + 2 * channels; }
};

inline constexpr const char kLatencySymbol[] = "latency";
inline constexpr const char kEnabledSymbol[] = "enabled";
inline constexpr const char kFreeWheelSymbol[] = "freewheel";

// A parameter's symbol: its name in lower case, every run of other characters than letters and digits one "_",
// none at either end, and "p_" in front of a leading digit ("MF Level 1" gives "mf_level_1").
std::string ParamSymbol(const char* name);

// "in" / "out" for one channel; "in_l", "in_r", "out_l", "out_r" for two; "in_3" and so on beyond.
std::string AudioSymbol(bool input, int channel, int channels);

} // namespace ondrell::lv2
