/*
 * Decides from the arguments alone whether the program runs or just answers, then writes that
 * answer. judge_command_line makes no system call and fills in a CommandLineAnswer;
 * answer_command_line writes its texts to the two standard descriptors and turns it into an exit
 * status, or into nullopt when the program is to go on.
 */
#include "host/command_line.h"

#include <unistd.h>

#include <string_view>

#include "host/write_fully.h"

#ifndef SLOTPUT_VERSION
#error "SLOTPUT_VERSION is given by the build"
#endif

namespace slotput::host {
namespace {

constexpr std::string_view kUsage =
    "Usage: slotput [--help | --version]\n"
    "\n"
    "Installs icon images into the icon library VELK.TLB of the current directory.\n"
    "Each cycle it lists the icon files (*.ICN) of the current directory with the\n"
    "free disk space, asks for an icon's name (typed without .ICN; an empty answer\n"
    "quits) and a slot number (1-49 except 24, 34 and 39), and copies the icon's\n"
    "body into that slot of VELK.TLB, which it creates empty when it is missing.\n"
    "\n"
    "Scripted use: with standard input redirected, each answer is one line ended\n"
    "by CR LF; with standard output redirected too, nothing is drawn and the\n"
    "listing, the prompts and the answers go to standard output:\n"
    "  printf 'STRIPES\\r\\n5\\r\\n\\r\\n' > answers.txt\n"
    "  slotput < answers.txt > transcript.txt\n"
    "\n"
    "Options:\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "See man slotput for the editing keys, the reports and the exit status.\n";

// The argument as one line: each control character becomes '?'.
std::string shown(std::string_view argument) {
  std::string text(argument);
  for (char& c : text) {
    // The cast keeps bytes from 0x80 up, such as those of UTF-8 text, from counting as negative
    // and so as control characters where char is signed.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return text;
}

}  // namespace

CommandLineAnswer judge_command_line(int argc, const char* const* argv) {
  CommandLineAnswer answer;
  if (argc <= 1) {
    answer.run = true;
    return answer;
  }
  const std::string_view first = argv[1] != nullptr ? argv[1] : "";
  if (argc == 2 && first == "--help") {
    answer.out = std::string(kUsage);
  } else if (argc == 2 && first == "--version") {
    answer.out = "slotput " SLOTPUT_VERSION "\n";
  } else {
    // A known option gets here only with something after it, so argc is at least 3 and argv[2]
    // exists: "--help x" is refused naming x, "x --help" naming x as well.
    const std::string_view wrong = (first == "--help" || first == "--version") ? argv[2] : first;
    answer.status = 2;
    answer.err = "slotput: unexpected argument '" + shown(wrong) + "' (see slotput --help)\n";
  }
  return answer;
}

std::optional<int> answer_command_line(int argc, const char* const* argv) {
  const CommandLineAnswer answer = judge_command_line(argc, argv);
  if (answer.run) return std::nullopt;
  bool written = true;
  if (!answer.out.empty()) written = write_fully(STDOUT_FILENO, answer.out) && written;
  if (!answer.err.empty()) written = write_fully(STDERR_FILENO, answer.err) && written;
  // A refusal keeps its status 2 even when its message could not be written.
  if (!written && answer.status == 0) return 1;
  return answer.status;
}

}  // namespace slotput::host
