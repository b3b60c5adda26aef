// The manual page man/slotput.1: it renders without a warning, it documents every message of the
// program's error catalogue with its number and the address of every step that can fail, and it
// names the keys that end insert mode as the README does.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <regex>
#include <set>
#include <string>

#include "e2e/shell_command.h"
#include "services/error_catalogue.h"
#include "services/program_end.h"

namespace slotput_e2e {
namespace {

const std::filesystem::path kSource = SLOTPUT_SOURCE_DIR;

// Runs of blanks and line breaks as one blank, so that filled text compares as written.
std::string collapse_blanks(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\t';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  return out;
}

std::string address(std::uint16_t offset) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", unsigned{slotput::services::kInstallerModule},
                unsigned{offset});
  return text;
}

class ManualPage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!on_path("man") || !on_path("groff")) {
      GTEST_SKIP() << "man or groff is not installed (script/test installs man-db and groff-base)";
    }
    const std::string page = (kSource / "man" / "slotput.1").string();
    // Output to a pipe, as a reader's "man slotput | less" has it; man's own status follows
    // its warnings on standard error.
    rendered_ =
        run_shell("(man --warnings -E UTF-8 -l '" + page + "'; echo \"status $?\" >&2) | cat",
                  kSource, {"MANWIDTH=80", "MAN_KEEP_FORMATTING=", "LC_ALL=C.UTF-8"});
    const std::string::size_type status = rendered_.err.rfind("status ");
    if (status != std::string::npos) {
      man_status_ = rendered_.err.substr(status);
      warnings_ = rendered_.err.substr(0, status);
    }
    text_ = collapse_blanks(rendered_.out);
  }

  ShellResult rendered_;
  std::string man_status_;
  std::string warnings_;
  std::string text_;
};

TEST_F(ManualPage, RendersWithoutWarnings) {
  EXPECT_EQ(man_status_, "status 0\n") << rendered_.err;
  EXPECT_EQ(warnings_, "");
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "KEYS", "FILES",
                              "EXIT STATUS", "DIAGNOSTICS", "EXAMPLES"}) {
    EXPECT_NE(rendered_.out.find(std::string("\n") + section + "\n"), std::string::npos)
        << "no section " << section;
  }
}

// The command line as the program answers it: the synopsis shows the two options, the options
// say what each prints, the exit status names 2 for any other argument, and the page's title
// and --version give the project's version.
TEST_F(ManualPage, DocumentsTheOptionsAndTheVersion) {
  const std::string version = std::string("slotput ") + SLOTPUT_VERSION;
  EXPECT_NE(text_.find("SYNOPSIS slotput slotput --help slotput --version DESCRIPTION"),
            std::string::npos);
  EXPECT_NE(text_.find("--help Prints a short usage to standard output and exits with status 0."),
            std::string::npos);
  EXPECT_NE(text_.find("--version Prints the program's name and version, " + version),
            std::string::npos);
  EXPECT_NE(text_.find("names --help and the exit status 2."), std::string::npos);
  EXPECT_NE(text_.find("any other argument with status 2."), std::string::npos);
  const std::string page = read_whole_file(kSource / "man" / "slotput.1");
  EXPECT_NE(page.find(std::string("\"") + version + "\""), std::string::npos)
      << "the title names no " << version;
}

// Each message of the catalogue stands with its error number, and so does the one for a number
// without a message.
TEST_F(ManualPage, ListsEveryCatalogueMessageWithItsNumber) {
  const std::string unprintable(slotput::services::error_message(0));
  int listed = 0;
  for (unsigned code = 1; code <= 255; ++code) {
    const std::string message(slotput::services::error_message(static_cast<std::uint16_t>(code)));
    if (message == unprintable) continue;
    ++listed;
    EXPECT_NE(text_.find(std::string(" ").append(std::to_string(code)) + " " + message + " "),
              std::string::npos)
        << code << " " << message;
  }
  EXPECT_GT(listed, 0);
  EXPECT_NE(text_.find(unprintable), std::string::npos);
}

// The offsets of the installer's call sites, read from their header.
std::set<std::string> call_site_addresses() {
  const std::string header = read_whole_file(kSource / "src" / "installer" / "call_sites.h");
  const std::regex site(R"(std::uint16_t k\w+ = 0x([0-9A-Fa-f]{4});)");
  std::set<std::string> addresses;
  for (auto it = std::sregex_iterator(header.begin(), header.end(), site);
       it != std::sregex_iterator(); ++it) {
    addresses.insert(address(static_cast<std::uint16_t>(std::stoul((*it)[1], nullptr, 16))));
  }
  return addresses;
}

// The page names the step behind every address a report can show, and no other address.
TEST_F(ManualPage, NamesTheStepOfEveryAddress) {
  const std::set<std::string> sites = call_site_addresses();
  ASSERT_FALSE(sites.empty());
  for (const std::string& site : sites) {
    EXPECT_NE(text_.find(site), std::string::npos) << site << " is not in the page";
  }
  const std::regex shown(address(0).substr(0, 5) + "[0-9A-F]{4}");
  for (auto it = std::sregex_iterator(text_.begin(), text_.end(), shown);
       it != std::sregex_iterator(); ++it) {
    EXPECT_EQ(sites.count(it->str()), 1U) << it->str() << " is no call site";
  }
}

// The keys named in `text` before "switch insert mode off": "Enter, Esc and End switch ...".
std::set<std::string> keys_ending_insert_mode(std::string text) {
  text = collapse_blanks(std::regex_replace(text, std::regex(R"(\\-)"), "-"));
  std::smatch found;
  if (!std::regex_search(text, found,
                         std::regex(R"(([\w-]+(, [\w-]+)* and [\w-]+) switch insert mode off)"))) {
    return {};
  }
  std::set<std::string> keys;
  const std::string list = std::regex_replace(found[1].str(), std::regex(" and "), ", ");
  for (std::size_t from = 0; from <= list.size();) {
    const std::size_t comma = std::min(list.find(", ", from), list.size());
    keys.insert(list.substr(from, comma - from));
    from = comma + 2;
  }
  return keys;
}

// The README's table of editing keys and the page name the same keys that end insert mode.
TEST(ManualPageAndReadme, NameTheSameKeysThatEndInsertMode) {
  const std::set<std::string> in_page =
      keys_ending_insert_mode(read_whole_file(kSource / "man" / "slotput.1"));
  const std::set<std::string> in_readme =
      keys_ending_insert_mode(read_whole_file(kSource / "README.md"));
  EXPECT_GE(in_page.size(), 2U);
  EXPECT_EQ(in_readme, in_page);
}

}  // namespace
}  // namespace slotput_e2e
