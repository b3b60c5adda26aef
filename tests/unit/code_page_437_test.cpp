#include "terminal/code_page_437.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace slotput::terminal {
namespace {

// Decodes well-formed UTF-8 written in this file; the glyph rows below are typed
// as text, independently of the numeric table in the code.
std::vector<char32_t> code_points(const std::string& text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    auto lead = static_cast<unsigned char>(text[i]);
    int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    out.push_back(value);
    i += length;
  }
  return out;
}

const std::string kLowGlyphs = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
const std::string kHighGlyphs =
    "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»"
    "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";

TEST(CodePage437, EveryByteShowsItsGlyph) {
  std::vector<char32_t> low = code_points(kLowGlyphs);
  std::vector<char32_t> high = code_points(kHighGlyphs);
  ASSERT_EQ(low.size(), 32u);
  ASSERT_EQ(high.size(), 128u);
  for (int byte = 0; byte < 256; ++byte) {
    char32_t expected = byte < 0x20    ? low[byte]
                        : byte < 0x7F  ? static_cast<char32_t>(byte)
                        : byte == 0x7F ? U'\u2302'
                                       : high[byte - 0x80];
    EXPECT_EQ(cp437_to_unicode(static_cast<std::uint8_t>(byte)), expected) << "byte " << byte;
  }
}

TEST(CodePage437, HighGlyphsMapBackToTheirByte) {
  for (int byte = 0x80; byte < 0x100; ++byte) {
    EXPECT_EQ(unicode_to_cp437_high(cp437_to_unicode(static_cast<std::uint8_t>(byte))), byte);
  }
}

TEST(CodePage437, CodePointsWithoutAHighByte) {
  // ASCII, the low symbols, and characters the code page lacks (euro, Greek beta,
  // Greek mu, which the code page shows only as the micro sign).
  for (char32_t code_point : {U'A', U'\0', U'\x7F', U'\u263A', U'\u2302', U'\u20AC', U'\u03B2',
                              U'\u03BC', U'\u00C0', U'\U0001F600', U'\x9F'}) {
    EXPECT_EQ(unicode_to_cp437_high(code_point), -1) << static_cast<std::uint32_t>(code_point);
  }
}

}  // namespace
}  // namespace slotput::terminal
