// The command line: without arguments the program runs; --help and --version are answered on
// standard output and anything else is refused on standard error, before any file or the
// terminal is touched.
#pragma once

#include <optional>
#include <string>

namespace slotput::host {

// What the command line asks for and what is written for it.
struct CommandLineAnswer {
  bool run = false;  // no arguments: the program runs, nothing is written
  int status = 0;    // otherwise the exit status
  std::string out;   // written to standard output
  std::string err;   // written to standard error
};

// Judges the arguments after the program's name (argv[1] to argv[argc - 1]).
CommandLineAnswer judge_command_line(int argc, const char* const* argv);

// Writes the answer to descriptors 1 and 2 and gives its status, or nothing when the program is
// to run. A failed write gives status 1.
std::optional<int> answer_command_line(int argc, const char* const* argv);

}  // namespace slotput::host
