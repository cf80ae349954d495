/*
 * Derives the port symbols that hosts store in sessions, from parameter names and from channel
 * positions.
 */
#include "lv2/Lv2Ports.h"

#include <cctype>

namespace ondrell::lv2 {

std::string ParamSymbol(const char* name)
{
  std::string symbol;
  bool gap = false;
  for (const char* c = name; c && *c; ++c)
  {
    const auto ch = static_cast<unsigned char>(*c);
    // Bytes of 0x80 and above, such as parts of UTF-8 characters, act as separators, so the symbol
    // stays ASCII.
    if (ch < 0x80 && std::isalnum(ch))
    {
      // A gap before the first kept character adds nothing and a trailing gap is never written: "
      // -Gain 2" gives "gain_2".
      if (gap && !symbol.empty())
        symbol += '_';
      gap = false;
      symbol += static_cast<char>(std::tolower(ch));
    }
    else
    {
      gap = true;
    }
  }
  // "3 Band" becomes "3_band" and then "p_3_band". A null name, or one with no letters or digits,
  // gives an empty symbol.
  if (!symbol.empty() && std::isdigit(static_cast<unsigned char>(symbol[0])))
    symbol.insert(0, "p_");
  return symbol;
}

std::string AudioSymbol(bool input, int channel, int channels)
{
  std::string symbol = input ? "in" : "out";
  if (channels == 1)
    return symbol;
  if (channels == 2)
    return symbol + (channel == 0 ? "_l" : "_r");
  // channel is zero-based and the suffix one-based: channel 2 of 3 gives "out_3".
  return symbol + "_" + std::to_string(channel + 1);
}

} // namespace ondrell::lv2
