// The text and identifier helpers of the VST 3 declarations: UTF-8 to UTF-16 and back with the interface's fixed
// capacities, 8-bit fields cut at a character boundary, and identifiers between words, bytes and text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vst3/Vst3Abi.h"
#include "vst3/Vst3Text.h"

namespace ondrell::vst3 {
namespace {

TEST(Vst3Text, Utf8ToUtf16WithinTheCapacity) {
  struct Case {
    std::string utf8;
    size_t capacity;
    std::u16string expected;
  };
  const Case cases[] = {
      {"Quorl EQ", 128, u"Quorl EQ"},
      {"\xC3\xA9t\xC3\xA9", 128, u"\u00E9t\u00E9"},            // two-byte sequences
      {"\xE2\x88\x9E dB", 128, u"\u221E dB"},                   // three bytes
      {"\xF0\x9F\x8E\x9B", 128, u"\U0001F39B"},                 // four bytes: a surrogate pair
      {"abcdef", 4, u"abc"},                                    // cut to capacity - 1
      {"ab\xF0\x9F\x8E\x9B", 4, u"ab"},                         // a pair that does not fit is left out whole
      {"a\xFFz", 128, u"a\uFFFDz"},                              // not UTF-8
      {"a\xC3", 128, u"a\uFFFD"},                                // cut short
      {"\xC0\xAF", 128, u"\uFFFD\uFFFD"},                        // overlong
      {"\xED\xA0\x80", 128, u"\uFFFD\uFFFD\uFFFD"},              // an encoded surrogate
      {"", 128, u""},
  };
  for (const Case& c : cases) {
    std::vector<char16> out(c.capacity, u'#');
    CopyUtf16(out.data(), out.size(), c.utf8);
    EXPECT_EQ(std::u16string(out.data()), c.expected) << c.utf8;
  }
  String128 field{};
  CopyUtf16(field, std::string(300, 'x'));
  EXPECT_EQ(std::u16string(field).size(), 127u);
}

TEST(Vst3Text, Utf16ToUtf8) {
  struct Case {
    std::u16string utf16;
    size_t maxUnits;
    std::string expected;
  };
  const Case cases[] = {
      {u"Bypass", 128, "Bypass"},
      {u"\u00E9\u221E", 128, "\xC3\xA9\xE2\x88\x9E"},
      {u"\U0001F39B", 128, "\xF0\x9F\x8E\x9B"},
      {std::u16string(1, char16_t(0xD800)) + u"x", 128, "\xEF\xBF\xBDx"},  // an unpaired surrogate
      {u"abcdef", 3, "abc"},                                                // no terminator within maxUnits
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8FromUtf16(c.utf16.c_str(), c.maxUnits), c.expected);
  EXPECT_EQ(Utf8FromUtf16(nullptr, 10), "");
}

TEST(Vst3Text, EightBitFieldsAreCutAtACharacterBoundary) {
  char field[6];
  CopyText(field, "Ondrell Audio");
  EXPECT_STREQ(field, "Ondre");
  CopyText(field, "abc\xC3\xA9\xC3\xA9");  // the second é would be cut in half
  EXPECT_STREQ(field, "abc\xC3\xA9");
  CopyText(field, "");
  EXPECT_STREQ(field, "");
}

TEST(Vst3Ids, WordsBytesAndTextRoundTrip) {
  const Uid id{0x105F6B27, 0x5C894CC3, 0x8F825C46, 0x410515E9};
  EXPECT_STREQ(id.Text().data(), "105F6B275C894CC38F825C46410515E9");
  Uid parsed;
  ASSERT_TRUE(Uid::FromText("105f6b275c894cc38f825c46410515e9", parsed));
  EXPECT_EQ(parsed, id);
  EXPECT_FALSE(Uid::FromText("105F6B275C894CC38F825C46410515E", parsed));   // 31 digits
  EXPECT_FALSE(Uid::FromText("105F6B275C894CC38F825C46410515E9A", parsed));  // 33
  EXPECT_FALSE(Uid::FromText("105F6B275C894CC38F825C46410515G9", parsed));
  const auto bytes = id.Bytes();
  EXPECT_EQ(Uid::FromBytes(bytes.data()), id);
  EXPECT_TRUE(id.Is(bytes.data()));
  EXPECT_FALSE(id.Is(nullptr));
  TUID copy{};
  id.CopyTo(copy);
  EXPECT_TRUE(id.Is(copy));
#if defined(_WIN32)
  // A COM GUID: the first word and the two halves of the second little-endian.
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x27);
  EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 0x89);
  EXPECT_EQ(static_cast<unsigned char>(bytes[6]), 0xC3);
#else
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x10);
  EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 0x5C);
  EXPECT_EQ(static_cast<unsigned char>(bytes[6]), 0x4C);
#endif
  EXPECT_EQ(static_cast<unsigned char>(bytes[8]), 0x8F);
  EXPECT_EQ(static_cast<unsigned char>(bytes[15]), 0xE9);
}

}  // namespace
}  // namespace ondrell::vst3
