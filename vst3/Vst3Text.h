#pragma once
// Text between the program (UTF-8) and the VST 3 interface: UTF-16 strings (String128 and the class-info fields)
// and fixed 8-bit fields, each cut to its capacity and NUL-terminated.

#include <cstddef>
#include <string>
#include <string_view>

#include "vst3/Vst3Abi.h"

namespace ondrell::vst3 {

// Writes text as UTF-16 into out (capacity units including the terminator), cut at a character boundary.
// Invalid UTF-8 bytes become U+FFFD.
void CopyUtf16(char16* out, size_t capacity, std::string_view text);

template <size_t N>
void CopyUtf16(char16 (&out)[N], std::string_view text) {
  CopyUtf16(out, N, text);
}

// Reads at most maxUnits UTF-16 units (up to a terminator) as UTF-8; unpaired surrogates become U+FFFD.
std::string Utf8FromUtf16(const char16* text, size_t maxUnits);

// Writes text into an 8-bit field of capacity bytes including the terminator, cut at a character boundary.
void CopyText(char8* out, size_t capacity, std::string_view text);

template <size_t N>
void CopyText(char8 (&out)[N], std::string_view text) {
  CopyText(out, N, text);
}

}  // namespace ondrell::vst3
