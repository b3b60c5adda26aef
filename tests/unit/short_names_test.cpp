/*
 * Checks the 8.3 naming rules: which names are valid, how they are shown, compared and split,
 * which ones mean devices, and how wildcard patterns match. Tables of chosen cases pin down single
 * rules. The last test instead crosses a list of patterns with a list of names and takes the
 * expected answers from a second matcher written here, which pads both sides to 11 characters and
 * shares no code with NamePattern. It also feeds the parts from split_short_name back into the
 * matcher, so that both ways of asking must agree.
 */
#include "platform/short_names.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace slotput::platform {
namespace {

TEST(ShortNameTest, WhichHostNamesAreShortNames) {
  struct Case {
    // A std::string, not a const char*, so that the last case can carry a NUL between A and B; a C
    // string would end there and be taken for the valid name A.
    std::string name;
    bool valid;
  };
  const Case cases[] = {
      {"A", true},
      {"DOG.ICN", true},
      {"dog.icn", true},
      {"ABCDEFGH.IJK", true},
      {"ABCDEFGHI", false},      // base of 9
      {"ABCDEFGH.IJKL", false},  // extension of 4
      {"DOG.", false},           // a dot without extension
      {".ICN", false},           // an extension without base
      {".profile", false},
      {".", false},
      {"..", false},
      {"", false},
      {"A.B.C", false},  // a second dot
      {"MY DOG", true},  // a blank is a character full paths accept
      {"~$-_!#@", true},
      {"A+B", false},
      {"A,B", false},
      {"A;B", false},
      {"A=B", false},
      {"A<B", false},
      {"A>B", false},
      {"A[B", false},
      {"A]B", false},
      {"A|B", false},
      {"A:B", false},
      {"A\"B", false},
      {"A\\B", false},
      {"A*", false},
      {"A?", false},
      {"A\x7f", false},
      {"A\x1f", false},
      {"\xc3\xa9t\xc3\xa9", false},  // UTF-8
      {std::string("A\0B", 3), false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_short_name(c.name), c.valid) << '"' << c.name << '"';
}

TEST(ShortNameTest, ShownNamesAreUpperCasedAsciiOnly) {
  EXPECT_EQ(shown_name("dog.icn"), "DOG.ICN");
  EXPECT_EQ(shown_name("My~1.x_z"), "MY~1.X_Z");
  // Byte E9h must come through unchanged, since only a to z have an upper case here.
  EXPECT_EQ(shown_name("a\xe9"), "A\xe9");
}

TEST(ShortNameTest, CaseIsIgnoredForAsciiLettersOnly) {
  EXPECT_TRUE(same_ignoring_case("Icons", "ICONS"));
  EXPECT_FALSE(same_ignoring_case("ICON", "ICONS"));
  // E9h and C9h differ by 20h, just as ASCII letter pairs do, so a comparison that merely ignored
  // that bit would wrongly call them equal.
  EXPECT_FALSE(same_ignoring_case("\xe9", "\xc9"));
  EXPECT_FALSE(same_ignoring_case("[", "{"));  // 5Bh and 7Bh differ by 20h but are no letters
}

TEST(ShortNameTest, DeviceNamesInAnyCaseWithAnyExtension) {
  struct Case {
    const char* component;
    bool device;
  };
  // The part before the dot decides: CON.ICN is a device, DOG.CON is not. That part must match in
  // full, so CONS and ACON are ordinary names, and the numbers end at COM4 and LPT3.
  const Case cases[] = {
      {"CON", true},   {"con", true},   {"CON.ICN", true}, {"Aux.x", true},
      {"PRN", true},   {"NUL", true},   {"COM1", true},    {"COM4.TXT", true},
      {"LPT1", true},  {"lpt3", true},  {"CLOCK$", true},  {"clock$.x", true},
      {"COM5", false}, {"LPT4", false}, {"COM", false},    {"CONS", false},
      {"ACON", false}, {"CON1", false}, {"CLOCK", false},  {"DOG.CON", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_device_name(c.component), c.device) << c.component;
}

TEST(ShortNameTest, PatternsMatchByTheEightThreeRule) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*.ICN", "DOG.ICN", true},
      {"*.ICN", "dog.icn", true},
      {"*.icn", "DOG.ICN", true},
      {"*.ICN", "DOG", false},
      {"*.ICN", "DOG.IC", false},
      {"*.ICN", "DOG.TXT", false},
      {"*.ICN", ".", false},
      {"*", "README", true},
      {"*", "DOG.ICN", false},  // "*" alone: names without extension
      {"*", ".", true},
      {"*", "..", true},
      {"*.*", "DOG.ICN", true},
      {"*.*", "README", true},
      {"*.*", ".", true},
      {"*.*", "..", true},
      {"????????.???", "ABCDEFGH.IJK", true},
      {"????????.???", "A", true},
      {"DOG?", "DOG", true},  // "?" matches the padding blank
      {"DOG?", "DOGS", true},
      {"DOG?", "DOGSS", false},
      {"D?G.ICN", "DIG.ICN", true},
      {"D?G.ICN", "DG.ICN", false},
      {"D*X.ICN", "DOG.ICN", true},  // what follows "*" in its part is ignored
      {"D*.I*", "DOG.ICN", true},
      {"D*.I*", "DOG", false},
      {"DOG", "DOG", true},
      {"DOG", "dog", true},
      {"DOG", "DOG.ICN", false},
      {"DOG", "DOGS", false},
      {"ABCDEFGHIJ", "ABCDEFGH", true},  // the base is cut to 8
      {"*.ICNX", "DOG.ICN", true},       // the extension is cut to 3
      {"SUB", "SUB", true},
      {".", ".", true},
      {".", "..", false},
      {"..", "..", true},
      {".ICN", "DOG.ICN", false},  // an empty base matches only blanks
      {"", "DOG", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NamePattern(c.pattern).matches(c.name), c.matches) << c.pattern << " / " << c.name;
  }
}

TEST(ShortNameTest, SplitGivesBaseAndExtensionWithoutTheDot) {
  struct Case {
    const char* name;
    bool valid;
    const char* base;
    const char* extension;
  };
  // Refused names carry empty parts in the table only as fillers; they are not compared.
  const Case cases[] = {
      {"DOG.ICN", true, "DOG", "ICN"},
      {"dog.i", true, "dog", "i"},
      {"README", true, "README", ""},
      {"ABCDEFGH.IJK", true, "ABCDEFGH", "IJK"},
      {"A", true, "A", ""},
      {"ABCDEFGHI", false, "", ""},
      {"ABCDEFGHI.J", false, "", ""},  // a base of 9 before the dot
      {"A.BCDE", false, "", ""},
      {"A.", false, "", ""},
      {".A", false, "", ""},
      {"A..B", false, "", ""},
      {"A.B.C", false, "", ""},
      {".", false, "", ""},
      {"..", false, "", ""},
      {"", false, "", ""},
      {"A*.ICN", false, "", ""},
      {"A.IC?", false, "", ""},
      {"A/B", false, "", ""},
      {"ABCDEFGH", true, "ABCDEFGH", ""},  // a base of 8 without a dot
  };
  for (const Case& c : cases) {
    const auto parts = split_short_name(c.name);
    ASSERT_EQ(parts.has_value(), c.valid) << c.name;
    if (!parts) continue;
    EXPECT_EQ(parts->base, c.base) << c.name;
    EXPECT_EQ(parts->extension, c.extension) << c.name;
    // The base must start at the same address as the name itself, so the parts are views and stay
    // valid only as long as the caller's text does.
    EXPECT_EQ(parts->base.data(), std::string_view(c.name).data()) << "views the name";
  }
}

// The 8.3 rule written out plainly: both sides made into 11 padded characters,
// then compared character by character.
std::string padded_reference(std::string_view name, bool pattern) {
  std::string base(name), extension;
  // The two dot names stay whole in the base. Cut at its first dot, ".." would get the extension
  // "." and "*" would no longer match it.
  if (name != "." && name != "..") {
    const auto dot = name.find('.');
    if (dot != std::string_view::npos) {
      base = std::string(name.substr(0, dot));
      extension = std::string(name.substr(dot + 1));
    }
  }
  // Makes one field of exactly the given width: longer parts are cut, shorter ones padded with
  // blanks, and letters upper-cased so that case plays no role in the comparison.
  auto field = [pattern](std::string part, std::size_t width) {
    std::string out;
    for (const char c : part) {
      if (out.size() == width) break;
      if (pattern && c == '*') {
        // A star turns the rest of the field into question marks and drops what follows it: the
        // base D*X becomes D and seven question marks. In a name the star stays an ordinary
        // character.
        out.resize(width, '?');
        break;
      }
      out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    // The padding lets DOG? match DOG, the question mark meeting a blank, while DOG fails on DOGS,
    // where a blank meets the S.
    out.resize(width, ' ');
    return out;
  };
  // DOG.ICN becomes DOG, five blanks and ICN. The result is 11 characters long for every input,
  // and reference_matches relies on that when it uses one index for both strings.
  return field(base, 8) + field(extension, 3);
}

bool reference_matches(std::string_view pattern, std::string_view name) {
  const std::string p = padded_reference(pattern, true), n = padded_reference(name, false);
  for (std::size_t i = 0; i < p.size(); ++i) {
    // Only a question mark on the pattern's side is a wildcard; the name's characters are taken
    // literally.
    if (p[i] != '?' && p[i] != n[i]) return false;
  }
  return true;
}

TEST(ShortNameTest, TheSplitMatcherAgreesWithThePaddedRule) {
  const char* patterns[] = {
      "*.ICN",        "*.*",      "*",       "?",
      "????????.???", "DOG",      "DOG.ICN", "dog.icn",
      "D?G.ICN",      "???A.ICN", "A???",    "ABCDEFGH",
      "ABCDEFGH.I",   "*.I",      "*.I?N",   "*.??N",
      "I*.ICN",       "I00001.*", "*X.ICN",  ".",
      "..",           "",         ".ICN",    "A.",
      "ABCDEFGHIJ",   "*.ICNX",   "A?.?",    "????????.??X",
      "D*.I*",        "?*",       "ABC.*",   "ABC?????.???",
  };
  const char* names[] = {
      "DOG.ICN",    "dog.icn", "DOG",    "DOGS",  "DIG.ICN",    "DG.ICN",   "I00001.ICN",
      "I00001",     "A",       "AB",     "A.I",   "ABCA.ICN",   "ABCDEFGH", "ABCDEFGH.IJK",
      "ABCDEFGH.I", "X.ICN",   "AX.ICN", "X.IXN", "README",     "ABC.TXT",  "ABCDEFGH.ICX",
      "A.IC",       "A.ICN",   ".",      "..",    "MY DOG.ICN", "A~1.I_N",
  };
  for (const char* pattern : patterns) {
    const NamePattern matcher(pattern);
    for (const char* name : names) {
      const bool expected = reference_matches(pattern, name);
      EXPECT_EQ(matcher.matches(name), expected) << pattern << " / " << name;
      // Names that do not split, such as "." and "..", are tried only through the overload that
      // takes the whole name.
      if (const auto parts = split_short_name(name)) {
        EXPECT_EQ(matcher.matches(parts->base, parts->extension), expected)
            << pattern << " / " << name << " split";
      }
    }
  }
}

}  // namespace
}  // namespace slotput::platform
