#include "services/full_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/stop.h"
#include "support/memory_file_system.h"
#include "support/raised.h"

namespace slotput::services {
namespace {

using platform::Disk;
using platform::Drive;

// Drive C is current; drive B has its current directory one level down.
struct Drives {
  explicit Drives(std::string c_directory)
      : disk(fs, {Drive{'B', "/b", "WORK"}, Drive{'C', "/c", c_directory}}, 'C') {}
  test_support::MemoryFileSystem fs;
  Disk disk;
};

// The error code that make_full_path raises, or nullopt when it returns.
std::optional<std::uint16_t> raised_by(std::string_view pattern, const Disk& disk) {
  return test_support::raised([&] { (void)make_full_path(pattern, disk); });
}

struct MadeCase {
  const char* current_directory;  // of drive C
  std::string pattern;
  const char* path;
  int drive_number;
};

void PrintTo(const MadeCase& c, std::ostream* os) {
  *os << "cwd \"" << c.current_directory << "\" pattern \"" << c.pattern << "\"";
}

class FullPathMade : public testing::TestWithParam<MadeCase> {};

// The parts of a full path's text, split at every separator after "C:": the
// directories from the root and the last component.
struct Parts {
  std::vector<std::string> directories;
  std::string last;
  bool operator==(const Parts&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Parts& parts) {
  for (const std::string& directory : parts.directories) os << "[" << directory << "]";
  return os << " last [" << parts.last << "]";
}

Parts split_text(std::string_view text) {
  Parts parts;
  std::string component;
  for (const char c : text.substr(3)) {
    if (c == '\\' || c == '/') {
      parts.directories.push_back(component);
      component.clear();
    } else {
      component += c;
    }
  }
  parts.last = component;
  return parts;
}

Parts parts_of(const FullPath& full) {
  Parts parts;
  for (std::size_t i = 0; i < full.directory_count(); ++i) {
    parts.directories.emplace_back(full.directory(i));
  }
  parts.last = full.last_component();
  return parts;
}

TEST_P(FullPathMade, GivesPathAndDrive) {
  const MadeCase& c = GetParam();
  Drives drives(c.current_directory);
  std::optional<FullPath> full;
  try {
    full = make_full_path(c.pattern, drives.disk);
  } catch (const Stop& stop) {
    FAIL() << "raised " << stop.code;
  }
  EXPECT_EQ(full->text(), c.path);
  EXPECT_EQ(full->drive_number(), c.drive_number);
  EXPECT_EQ(full->drive_letter(), c.path[0]);
  // The parts that the disk takes are those of the text, also after "." and ".."
  // have cut components away.
  EXPECT_EQ(parts_of(*full), split_text(c.path));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FullPathMade,
    testing::Values(
        // Relative names start at the drive's current directory.
        MadeCase{"ICONS", "dog.icn", R"(C:\ICONS\DOG.ICN)", 3},
        MadeCase{"", "dog.icn", R"(C:\DOG.ICN)", 3},
        MadeCase{R"(ICONS\SUB)", "dog.icn", R"(C:\ICONS\SUB\DOG.ICN)", 3},
        MadeCase{"ICONS", "*.ICN", R"(C:\ICONS\*.ICN)", 3},
        MadeCase{"ICONS", "d?g.*", R"(C:\ICONS\D?G.*)", 3},
        // A leading separator starts at the root.
        MadeCase{"ICONS", R"(\A\B)", R"(C:\A\B)", 3}, MadeCase{"ICONS", R"(\)", R"(C:\)", 3},
        // Drive designators.
        MadeCase{"ICONS", "B:", R"(B:\WORK\)", 2}, MadeCase{"ICONS", "b:x", R"(B:\WORK\X)", 2},
        MadeCase{"ICONS", R"(b:\x)", R"(B:\X)", 2},
        MadeCase{"ICONS", "c:dog", R"(C:\ICONS\DOG)", 3},
        // Empty pattern: the current directory with its separator.
        MadeCase{"ICONS", "", R"(C:\ICONS\)", 3}, MadeCase{"", "", R"(C:\)", 3},
        // Bases longer than eight characters get a dot before the ninth.
        MadeCase{"ICONS", "abcdefgh", R"(C:\ICONS\ABCDEFGH)", 3},
        MadeCase{"ICONS", "abcdefghij", R"(C:\ICONS\ABCDEFGH.IJ)", 3},
        MadeCase{"ICONS", R"(abcdefghi\x)", R"(C:\ICONS\ABCDEFGH.I\X)", 3},
        MadeCase{"ICONS", "abc.defghijkl", R"(C:\ICONS\ABC.DEFGHIJKL)", 3},
        MadeCase{"ICONS", ".icn", R"(C:\ICONS\.ICN)", 3},
        // "." and ".." components.
        MadeCase{"ICONS", R"(A\.\B)", R"(C:\ICONS\A\B)", 3},
        MadeCase{"ICONS", R"(.\dog.icn)", R"(C:\ICONS\DOG.ICN)", 3},
        MadeCase{"ICONS", R"(.\abcdefghij)", R"(C:\ICONS\ABCDEFGH.IJ)", 3},
        MadeCase{"ICONS", R"(A\B\..\C)", R"(C:\ICONS\A\C)", 3},
        MadeCase{"ICONS", R"(..\x)", R"(C:\X)", 3},
        MadeCase{R"(ICONS\SUB)", R"(..\..)", R"(C:\)", 3},
        MadeCase{R"(ICONS\SUB)", R"(..\x)", R"(C:\ICONS\X)", 3},
        MadeCase{"ICONS", R"(..\)", R"(C:\)", 3}, MadeCase{"ICONS", R"(A\..\)", R"(C:\ICONS\)", 3},
        // A trailing "." or ".." goes, and so does the separator left before it
        // unless it is the root's.
        MadeCase{"ICONS", ".", R"(C:\ICONS)", 3}, MadeCase{"ICONS", "..", R"(C:\)", 3},
        MadeCase{R"(ICONS\SUB)", "..", R"(C:\ICONS)", 3}, MadeCase{"", ".", R"(C:\)", 3},
        MadeCase{"ICONS", R"(A\.)", R"(C:\ICONS\A)", 3},
        MadeCase{"ICONS", R"(A\B\..)", R"(C:\ICONS\A)", 3},
        MadeCase{"ICONS", "A/.", R"(C:\ICONS\A)", 3}, MadeCase{"ICONS", R"(\.)", R"(C:\)", 3},
        // Separators stay as typed, also doubled ones.
        MadeCase{"ICONS", "a/b/c.icn", R"(C:\ICONS\A/B/C.ICN)", 3},
        MadeCase{"ICONS", R"(/a\b)", R"(C:/A\B)", 3},
        MadeCase{"ICONS", R"(a\\b)", R"(C:\ICONS\A\\B)", 3},
        MadeCase{"ICONS", "a/../b", R"(C:\ICONS\B)", 3},
        // Only a to z change case.
        MadeCase{"ICONS", "a_b{c}~`", R"(C:\ICONS\A_B{C}~`)", 3},
        MadeCase{"ICONS", "x!#$%&'(", R"(C:\ICONS\X!#$%&'()", 3},
        MadeCase{"ICONS", "a b", R"(C:\ICONS\A B)", 3}));

struct RefusedCase {
  const char* current_directory;
  std::string pattern;
  std::uint16_t code;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << "cwd \"" << c.current_directory << "\" pattern \"" << c.pattern << "\"";
}

class FullPathRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(FullPathRefused, RaisesItsCode) {
  const RefusedCase& c = GetParam();
  Drives drives(c.current_directory);
  EXPECT_EQ(raised_by(c.pattern, drives.disk), std::optional<std::uint16_t>(c.code));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FullPathRefused,
    testing::Values(RefusedCase{"ICONS", "a+b.icn", 64},
                    // The inserted dot makes the typed one the second.
                    RefusedCase{"ICONS", "abcdefghij.icn", 64},
                    RefusedCase{"ICONS", "DOG.ICN.ICN", 64}, RefusedCase{"ICONS", ".icn.x", 64},
                    RefusedCase{"ICONS", "...", 64}, RefusedCase{"ICONS", "..x", 64},
                    RefusedCase{"ICONS", "a...", 64},
                    // Climbing above the root.
                    RefusedCase{"ICONS", R"(..\..)", 64},
                    RefusedCase{R"(ICONS\SUB)", R"(..\..\..)", 64}, RefusedCase{"", "..", 64},
                    RefusedCase{"ICONS", R"(\..)", 64}, RefusedCase{"ICONS", R"(\..\A)", 64},
                    // A colon only as the second character.
                    RefusedCase{"ICONS", "ab:c", 64}, RefusedCase{"ICONS", "c:b:c", 64},
                    RefusedCase{"ICONS", ":", 64},
                    // Drives that do not exist, also from the root and with a bad name after.
                    RefusedCase{"ICONS", "D:X", 68}, RefusedCase{"ICONS", R"(d:\x)", 68},
                    RefusedCase{"ICONS", "a:", 68}, RefusedCase{"ICONS", "1:x", 68},
                    RefusedCase{"ICONS", "D:a+b", 68}));

TEST(FullPathCharacters, RefusesEachBadCharacter) {
  Drives drives("ICONS");
  std::vector<std::string> bad = {"\"", "+", ",", ":",    ";",    "<",    "=",    ">",
                                  "[",  "]", "|", "\x7F", "\x80", "\xE9", "\xFF", "\t"};
  for (int c = 1; c < 0x20; ++c) bad.emplace_back(1, static_cast<char>(c));
  bad.emplace_back(1, '\0');
  for (const std::string& ch : bad) {
    const std::string pattern = "ab" + ch + "c";
    EXPECT_EQ(raised_by(pattern, drives.disk), std::optional<std::uint16_t>(64))
        << "character " << static_cast<int>(static_cast<unsigned char>(ch[0]));
  }
}

TEST(FullPathLength, AllowsExactly128Characters) {
  Drives drives("ICONS");
  // "C:\A." and an extension of 123 characters.
  const std::string pattern = "\\A." + std::string(123, 'x');
  const FullPath full = make_full_path(pattern, drives.disk);
  EXPECT_EQ(full.text().size(), 128u);
  EXPECT_EQ(raised_by(pattern + "x", drives.disk), std::optional<std::uint16_t>(64));
}

TEST(FullPathLength, CountsTheCurrentDirectory) {
  Drives drives("ICONS");
  // "C:\ICONS\" is 9 characters.
  const std::string name = "A." + std::string(117, 'x');
  EXPECT_EQ(make_full_path(name, drives.disk).text().size(), 128u);
  EXPECT_EQ(raised_by(name + "x", drives.disk), std::optional<std::uint16_t>(64));
}

TEST(FullPathLength, CountsTheInsertedDot) {
  Drives drives("");
  // The nine letters reach 128 characters, the dot before the ninth passes it.
  const std::string head = "\\A." + std::string(112, 'x') + "\\";
  EXPECT_EQ(make_full_path(head + "abcdefghi", drives.disk).text().size(), 128u);
  const std::string longer = "\\A." + std::string(113, 'x') + "\\";
  EXPECT_EQ(raised_by(longer + "abcdefghi", drives.disk), std::optional<std::uint16_t>(64));
}

TEST(FullPathLength, LaterDotsDoNotRescueALongPath) {
  Drives drives("");
  const std::string full = "\\A." + std::string(123, 'x');  // 128 characters made
  EXPECT_EQ(raised_by(full + "\\..", drives.disk), std::optional<std::uint16_t>(64));
  EXPECT_EQ(raised_by(full + "\\.", drives.disk), std::optional<std::uint16_t>(64));
}

TEST(FullPathLength, RefusesAnOverlongCurrentDirectory) {
  Drives drives(std::string(130, 'D'));
  EXPECT_EQ(raised_by("x", drives.disk), std::optional<std::uint16_t>(64));
  // From the root the current directory is not part of the path.
  EXPECT_EQ(make_full_path("\\x", drives.disk).text(), R"(C:\X)");
}

// The value itself, as the disk's tests and the making build it.
TEST(FullPathValue, KnowsItsPartsAsItIsBuiltAndCutBack) {
  FullPath path = FullPath::of_text(R"(c:\A\\B/C.ICN)");
  EXPECT_EQ(path.text(), R"(C:\A\\B/C.ICN)");
  EXPECT_EQ(path.drive_number(), 3);
  EXPECT_EQ(parts_of(path), (Parts{{"A", "", "B"}, "C.ICN"}));
  EXPECT_FALSE(path.ends_with_separator());

  path.truncate(path.last_component_start());  // "C:\A\\B/"
  EXPECT_TRUE(path.ends_with_separator());
  EXPECT_EQ(parts_of(path), (Parts{{"A", "", "B"}, ""}));
  path.truncate(5);  // "C:\A\"
  EXPECT_EQ(parts_of(path), (Parts{{"A"}, ""}));
  path.append("ABCDEFGHI");
  path.insert_before_last('.');
  EXPECT_EQ(path.text(), R"(C:\A\ABCDEFGH.I)");
  EXPECT_EQ(parts_of(path), (Parts{{"A"}, "ABCDEFGH.I"}));

  const FullPath root = FullPath::of_text("C:/");
  EXPECT_EQ(parts_of(root), (Parts{{}, ""}));
  EXPECT_TRUE(root.ends_with_separator());
  EXPECT_EQ(FullPath('d').text(), "D:");
  // Only a text that begins like a full path is taken.
  for (const char* text : {"", "C", "C:", "C:X", "CX\\"}) {
    EXPECT_THROW((void)FullPath::of_text(text), std::invalid_argument) << text;
  }
}

}  // namespace
}  // namespace slotput::services
