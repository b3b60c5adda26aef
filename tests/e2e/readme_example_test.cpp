// The README's example of scripted use, pasted as it stands: its shell block run with /bin/sh at
// the top of a tree laid out like the clone after script/run, the built program as
// build/run/slotput and the demo directory build/run/demo. It must print what the README shows
// and leave the icon in the library at the slot's place.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/run_fixture.h"
#include "e2e/shell_command.h"
#include "installer/slot_table.h"

namespace slotput_e2e {
namespace {

const std::filesystem::path kSource = SLOTPUT_SOURCE_DIR;

// What the example installs where, as the README says.
const std::string kIcon = "STRIPES.ICN";
constexpr float kSlot = 5;
constexpr std::size_t kHead = 33, kTail = 8;

struct Example {
  std::string script;  // the shell block
  std::string output;  // the block after it: what the script prints
};

// The body of the next fenced block at or after `from` whose opening fence is `opening`
// ("```" matches any fence); `from` moves past its closing fence.
std::string next_block(const std::string& text, std::size_t& from, const std::string& opening) {
  for (;;) {
    const std::size_t fence = text.find("\n```", from);
    if (fence == std::string::npos) throw std::runtime_error("no " + opening + " block");
    const std::size_t line_end = text.find('\n', fence + 1);
    const std::string fence_line = text.substr(fence + 1, line_end - fence - 1);
    const std::size_t close = text.find("\n```", line_end);
    if (close == std::string::npos) throw std::runtime_error("unclosed block");
    from = close + 4;
    if (opening == "```" || fence_line == opening) {
      return text.substr(line_end + 1, close + 1 - (line_end + 1));
    }
  }
}

Example readme_example() {
  const std::string readme = read_whole_file(kSource / "README.md");
  std::size_t from = readme.find("\n## Scripted use\n");
  if (from == std::string::npos) throw std::runtime_error("README has no Scripted use section");
  Example example;
  example.script = next_block(readme, from, "```sh");
  example.output = next_block(readme, from, "```");
  return example;
}

std::string trim(std::string text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The output with what differs from one directory to the next taken out: the free-space figure
// and the order of the listed names (each listing becomes its sorted names and the widths of its
// rows, trailing blanks and all). Every other line stays as it is, with its trailing blanks.
std::vector<std::string> comparable(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::regex free_line(R"( \d+ Bytes free)");
  std::vector<std::string> result;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    result.push_back(lines[i]);
    if (lines[i] != "C:\\") continue;
    std::vector<std::string> names;
    std::string widths = "{row widths:";
    for (++i; i < lines.size() && !std::regex_match(lines[i], free_line); ++i) {
      widths += ' ';
      widths += std::to_string(lines[i].size());
      for (std::size_t field = 0; field < lines[i].size(); field += 18) {
        names.push_back(trim(lines[i].substr(field, 18)));
      }
    }
    std::sort(names.begin(), names.end());
    std::string listed = "{names:";
    for (const std::string& name : names) listed += " " + name;
    result.push_back(listed + "}");
    result.push_back(widths + "}");
    if (i < lines.size()) result.push_back(" {FREE} Bytes free");
  }
  return result;
}

TEST(ReadmeExample, WorksWhenPasted) {
  const Example example = readme_example();
  ASSERT_NE(example.script.find("slotput"), std::string::npos) << example.script;

  ScratchDir dir;
  const std::filesystem::path demo_dir = dir.drive() / "build" / "run" / "demo";
  std::filesystem::create_directories(demo_dir);
  std::filesystem::create_symlink(SLOTPUT_BINARY, demo_dir.parent_path() / "slotput");
  const ShellResult demo = run_shell(std::string("'") + SLOTPUT_MAKE_DEMO + "' .", demo_dir);
  ASSERT_EQ(demo.exit_status, 0) << demo.err;
  const Bytes library_before = read_whole_file(demo_dir / "VELK.TLB");
  const Bytes icon = read_whole_file(demo_dir / kIcon);
  ASSERT_GT(icon.size(), kHead + kTail);

  const std::filesystem::path script = dir.io() / "example.sh";
  {
    std::ofstream out(script, std::ios::binary);
    out << example.script;
  }
  // PATH without any slotput of its own: the block's PATH line finds the program.
  const ShellResult run = run_shell("/bin/sh '" + script.string() + "'", dir.drive(),
                                    {"PATH=/usr/local/bin:/usr/bin:/bin"});

  EXPECT_TRUE(run.exited && run.exit_status == 0) << run.exit_status;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(comparable(run.out), comparable(example.output)) << printable(run.out);

  // The icon's body at the slot's place, every other byte as it was.
  Bytes expected = library_before;
  const auto position = static_cast<std::size_t>(slotput::installer::slot_position(kSlot));
  const std::size_t body = icon.size() - kHead - kTail;
  ASSERT_LE(position - 1 + body, expected.size());
  expected.replace(position - 1, body, icon, kHead, body);
  EXPECT_TRUE(same_bytes(expected, read_whole_file(demo_dir / "VELK.TLB")));

  // The README names the same bytes, counted from 1 and as xxd's offsets from 0.
  char said[160];
  std::snprintf(said, sizeof said,
                "Bytes %zu to %zu of `VELK.TLB`, counted from 1 (offsets 0x%zx to 0x%zx as `xxd`",
                position, position + body - 1, position - 1, position + body - 2);
  std::string readme = read_whole_file(kSource / "README.md");
  std::replace(readme.begin(), readme.end(), '\n', ' ');
  EXPECT_NE(readme.find(said), std::string::npos) << said;
}

}  // namespace
}  // namespace slotput_e2e
