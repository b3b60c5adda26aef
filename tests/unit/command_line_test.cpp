// Judging the command line: which arguments run the program, which are answered and how.

#include "host/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace slotput::host {
namespace {

CommandLineAnswer judge(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "slotput");
  const int argc = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  return judge_command_line(argc, arguments.data());
}

TEST(CommandLine, WithoutArgumentsTheProgramRunsAndNothingIsWritten) {
  const CommandLineAnswer answer = judge({});
  EXPECT_TRUE(answer.run);
  EXPECT_EQ(answer.out, "");
  EXPECT_EQ(answer.err, "");
  // A program started with an empty argument vector (argc 0) runs too.
  const char* none[] = {nullptr};
  EXPECT_TRUE(judge_command_line(0, none).run);
}

TEST(CommandLine, TheRefusalNamesTheArgumentOnOneLine) {
  const CommandLineAnswer answer = judge({"-x"});
  EXPECT_FALSE(answer.run);
  EXPECT_EQ(answer.status, 2);
  EXPECT_EQ(answer.err, "slotput: unexpected argument '-x' (see slotput --help)\n");
  // After an option, the argument that follows it is the one refused.
  EXPECT_EQ(judge({"--help", "DOG"}).err,
            "slotput: unexpected argument 'DOG' (see slotput --help)\n");
  // Control characters would break the line or reach the terminal: each shows as '?'.
  EXPECT_EQ(judge({"a\nb\x1b[2J\x7f"}).err,
            "slotput: unexpected argument 'a?b?[2J?' (see slotput --help)\n");
}

TEST(CommandLine, OptionsAreAnsweredOnStandardOutput) {
  const CommandLineAnswer version = judge({"--version"});
  EXPECT_FALSE(version.run);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(version.out.rfind("slotput ", 0), 0u);
  const CommandLineAnswer help = judge({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_NE(help.out.find("--version"), std::string::npos);
}

}  // namespace
}  // namespace slotput::host
