#pragma once

// The LV2 identities of Quorl EQ. Hosts store these URIs (and the port symbols, lv2/Lv2Ports.h) in their
// sessions: they never change.

#include <array>

namespace ondrell::lv2 {

// Everything of the maker's plug-in lives under this base.
inline constexpr const char kMakerUri[] = "https://ondrell-audio.com";

// One plug-in of the bundle: a channel configuration of the plug-in class served under its own URI.
struct Lv2Variant
{
  const char* uri;
  const char* nameSuffix;  // appended to the plug-in's name
  int channels;            // audio inputs, and as many outputs
};

// The stereo plug-in first: hosts that list the bundle's plug-ins by index see it as the main one.
inline constexpr std::array<Lv2Variant, 2> kVariants{{
  {"https://ondrell-audio.com/plugins/quorleq", "", 2},
  {"https://ondrell-audio.com/plugins/quorleq/mono", " Mono", 1},
}};

// The editor, one X11 UI for both plug-ins (their control ports have the same indices).
inline constexpr const char kUiUri[] = "https://ondrell-audio.com/plugins/quorleq/ui";

// The bundle's files.
inline constexpr const char kBundleName[] = "QuorlEQ.lv2";
inline constexpr const char kDspBinary[] = "QuorlEQ.so";
inline constexpr const char kUiBinary[] = "QuorlEQ_ui.so";

// The variant of a URI, or null.
const Lv2Variant* FindVariant(const char* uri);

} // namespace ondrell::lv2
