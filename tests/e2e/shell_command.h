// Runs a command line with /bin/sh in a given directory, standard input from /dev/null, and
// gives back what it wrote to standard output and standard error and how it ended.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/build_tree.h"

namespace slotput_e2e {

struct ShellResult {
  bool exited = false;
  int exit_status = -1;
  std::string out;
  std::string err;
};

// `environment` holds "NAME=value" entries added to the test's own environment (replacing one
// of the same name).
ShellResult run_shell(const std::string& command, const std::filesystem::path& directory,
                      const std::vector<std::string>& environment = {});

// Whether `program` is found on PATH.
bool on_path(const std::string& program);

// The whole file, byte for byte.
std::string read_whole_file(const std::filesystem::path& path);

}  // namespace slotput_e2e
