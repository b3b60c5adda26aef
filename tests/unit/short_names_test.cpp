#include "platform/short_names.h"

#include <gtest/gtest.h>

#include <string>

namespace slotput::platform {
namespace {

TEST(ShortNameTest, WhichHostNamesAreShortNames) {
  struct Case {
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
  EXPECT_EQ(shown_name("a\xe9"), "A\xe9");
}

TEST(ShortNameTest, CaseIsIgnoredForAsciiLettersOnly) {
  EXPECT_TRUE(same_ignoring_case("Icons", "ICONS"));
  EXPECT_FALSE(same_ignoring_case("ICON", "ICONS"));
  EXPECT_FALSE(same_ignoring_case("\xe9", "\xc9"));
  EXPECT_FALSE(same_ignoring_case("[", "{"));  // 5Bh and 7Bh differ by 20h but are no letters
}

TEST(ShortNameTest, DeviceNamesInAnyCaseWithAnyExtension) {
  struct Case {
    const char* component;
    bool device;
  };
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

}  // namespace
}  // namespace slotput::platform
