// The command line of the built slotput: --help and --version are answered on standard output
// with status 0, any other argument is refused with one line on standard error and status 2;
// none of them creates, opens for writing or changes a file, or sets the terminal's modes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/fault_support.h"
#include "e2e/run_fixture.h"
#include "e2e/shell_command.h"

namespace slotput_e2e {
namespace {

using slotput_e2e::PrintTo;

// Each argument in single quotes for /bin/sh.
std::string command_line(const std::vector<std::string>& arguments) {
  std::string line = std::string("'") + SLOTPUT_BINARY + "'";
  for (const std::string& argument : arguments) {
    std::string quoted = "'";
    for (char c : argument) {
      if (c == '\'') {
        quoted += "'\\''";
      } else {
        quoted += c;
      }
    }
    line += " " + quoted + "'";
  }
  return line;
}

struct ArgumentCase {
  const char* label;
  std::vector<std::string> arguments;
  int status;
};

const ArgumentCase kArgumentCases[] = {
    {"Help", {"--help"}, 0},
    {"Version", {"--version"}, 0},
    {"ShortHelp", {"-h"}, 2},
    {"AWord", {"anything"}, 2},
    {"AnIconName", {"DOG.ICN"}, 2},
    {"UpperCaseHelp", {"--HELP"}, 2},
    {"ADash", {"-"}, 2},
    {"AnEmptyArgument", {""}, 2},
    {"HelpAndVersion", {"--help", "--version"}, 2},
    {"VersionAndMore", {"--version", "x"}, 2},
    {"ALineBreakInside", {"a\nb"}, 2},
};

class CommandLine : public ::testing::TestWithParam<ArgumentCase> {};

// In an empty directory: the status, the streams, and the directory still empty.
TEST_P(CommandLine, IsAnsweredWithoutTouchingTheDirectory) {
  const ArgumentCase& c = GetParam();
  ScratchDir dir;
  const ShellResult run = run_shell(command_line(c.arguments), dir.drive());
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.exit_status, c.status) << run.out << run.err;
  EXPECT_TRUE(dir.entries().empty()) << "the run left " << dir.entries().front();
  if (c.status == 0) {
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(run.out.empty());
  } else {
    EXPECT_EQ(run.out, "");
    // One line, naming --help.
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << printable(run.err);
    EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.rfind("slotput: ", 0), 0u) << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Arguments, CommandLine, ::testing::ValuesIn(kArgumentCases), by_label);

TEST(CommandLineText, VersionIsTheProjectVersion) {
  ScratchDir dir;
  const ShellResult run = run_shell(command_line({"--version"}), dir.drive());
  EXPECT_EQ(run.out, std::string("slotput ") + SLOTPUT_VERSION + "\n");
}

TEST(CommandLineText, HelpSaysWhatTheProgramDoesWithWhichFilesAndWhereToReadMore) {
  ScratchDir dir;
  const ShellResult run = run_shell(command_line({"--help"}), dir.drive());
  EXPECT_EQ(run.out.rfind("Usage: slotput [--help | --version]\n", 0), 0u) << run.out;
  for (const char* said : {"VELK.TLB", "*.ICN", "current directory", "slot number",
                           "standard input redirected", "CR LF", "--version", "man slotput"}) {
    EXPECT_NE(run.out.find(said), std::string::npos) << said << "\n" << run.out;
  }
  // A short usage that fits a terminal: lines of at most 79 columns.
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
}

// Under strace: no file is opened for writing or created, none is opened by a relative name (the
// current directory's files), no directory entry is made or removed, and the terminal's modes are
// never set.
TEST(CommandLineText, AnswersOpenNoFileOfTheDirectoryAndLeaveTheTerminalAlone) {
  if (const auto why = strace_unavailable()) GTEST_SKIP() << *why;
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string sanitizer_options =
      std::string("ASAN_OPTIONS=") +
      (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") + "detect_leaks=0";
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--help"}, {"--version"}, {"-h"}, {"anything"}}) {
    ScratchDir dir;
    const std::filesystem::path trace = dir.io() / "trace";
    const ShellResult run = run_shell("'" + strace_path() + "' -f -qq -o '" + trace.string() +
                                          "' -e trace=%file,ioctl,%desc " + command_line(arguments),
                                      dir.drive(), {sanitizer_options});
    ASSERT_TRUE(run.exited) << arguments.front();
    std::ifstream in(trace);
    ASSERT_TRUE(in) << trace;
    const std::regex opened(R"(\b(open|openat|openat2|creat)\((AT_FDCWD, )?"([^"]*)\"(.*))");
    const std::regex changes(
        R"(\b(mkdir|mkdirat|unlink|unlinkat|rename|renameat2?|truncate|ftruncate|chmod|fchmodat|link|linkat|symlink|symlinkat)\()");
    for (std::string line; std::getline(in, line);) {
      std::smatch match;
      if (std::regex_search(line, match, opened)) {
        const std::string path = match[3];
        const std::string rest = match[4];
        EXPECT_EQ(path.rfind('/', 0), 0u) << arguments.front() << ": " << line;
        EXPECT_EQ(rest.find("O_WRONLY"), std::string::npos) << arguments.front() << ": " << line;
        EXPECT_EQ(rest.find("O_RDWR"), std::string::npos) << arguments.front() << ": " << line;
        EXPECT_EQ(rest.find("O_CREAT"), std::string::npos) << arguments.front() << ": " << line;
      }
      EXPECT_FALSE(std::regex_search(line, changes)) << arguments.front() << ": " << line;
      EXPECT_EQ(line.find("TCSETS"), std::string::npos) << arguments.front() << ": " << line;
    }
    EXPECT_TRUE(dir.entries().empty()) << arguments.front();
  }
}

}  // namespace
}  // namespace slotput_e2e
