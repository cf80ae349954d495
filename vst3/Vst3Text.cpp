/*
 * Moves text between UTF-8 and UTF-16 and cuts 8-bit text for fixed VST 3 fields. NextCodePoint
 * decodes one checked UTF-8 sequence, CopyUtf16 writes it as one unit or a surrogate pair, and
 * Utf8FromUtf16 joins pairs back and writes them through AppendUtf8. The two writers stop before a
 * character would not fit, so none is split, and always leave a terminator when capacity is not
 * zero.
 */
#include "vst3/Vst3Text.h"

#include <algorithm>
#include <cstdint>

namespace ondrell::vst3 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the code point at text[pos], advancing pos; malformed sequences give U+FFFD and skip one byte.
char32_t NextCodePoint(std::string_view text, size_t& pos) {
  const auto byte = [&text](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(pos);
  size_t length = 0;
  char32_t cp = 0;
  // One byte below 0x80 is a character by itself.
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07;
  } else {
    ++pos;
    return kReplacement;
  }
  // A sequence cut off by the end of the text is malformed.
  if (pos + length > text.size()) {
    ++pos;
    return kReplacement;
  }
  for (size_t i = 1; i < length; ++i) {
    // Each continuation byte must be 10xxxxxx and adds 6 bits: C3 A9 gives 0x03, then (0x03 << 6)
    // | 0x29 = 0xE9.
    if ((byte(pos + i) & 0xC0) != 0x80) {
      ++pos;
      return kReplacement;
    }
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  // Overlong forms, surrogates and values beyond U+10FFFF are not characters.
  static constexpr char32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  // kSmallest is indexed by length: C0 80 decodes to 0, below 0x80, so it is replaced.
  if (cp < kSmallest[length] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
    // Only the lead byte is skipped, so the following bytes are examined again as their own leads.
    ++pos;
    return kReplacement;
  }
  pos += length;
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

void CopyUtf16(char16* out, size_t capacity, std::string_view text) {
  if (out == nullptr || capacity == 0) return;
  size_t n = 0;
  for (size_t pos = 0; pos < text.size();) {
    const char32_t cp = NextCodePoint(text, pos);
    const size_t units = cp >= 0x10000 ? 2 : 1;
    // One unit is always kept for the terminator, and a pair is never split: with capacity 4 and
    // two units written, a pair needs 4 > 3 and copying stops.
    if (n + units > capacity - 1) break;
    if (units == 2) {
      // U+1F600 less 0x10000 is 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
      out[n++] = static_cast<char16>(0xD800 + ((cp - 0x10000) >> 10));
      out[n++] = static_cast<char16>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out[n++] = static_cast<char16>(cp);
    }
  }
  out[n] = u'\0';
}

std::string Utf8FromUtf16(const char16* text, size_t maxUnits) {
  std::string out;
  if (text == nullptr) return out;
  for (size_t i = 0; i < maxUnits && text[i] != u'\0'; ++i) {
    char32_t cp = static_cast<char32_t>(text[i]);
    // A pair is joined only when its low half lies inside maxUnits; reading stops there.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < maxUnits && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

void CopyText(char8* out, size_t capacity, std::string_view text) {
  if (out == nullptr || capacity == 0) return;
  // One byte is kept for the terminator.
  size_t n = std::min(text.size(), capacity - 1);
  // Back up to the start of a character rather than leave half of one.
  if (n < text.size())
    while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
  text.copy(out, n);
  out[n] = '\0';
}

}  // namespace ondrell::vst3
