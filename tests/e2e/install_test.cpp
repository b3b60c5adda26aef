// `cmake --install` of the build tree into a scratch prefix: the program and its manual page
// land where a user's PATH and MANPATH find them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "e2e/run_fixture.h"
#include "e2e/shell_command.h"

namespace slotput_e2e {
namespace {

TEST(Install, PutsTheProgramAndItsManualPageUnderThePrefix) {
  ScratchDir prefix;
  const ShellResult install =
      run_shell("'" + std::string(SLOTPUT_CMAKE) + "' --install '" + SLOTPUT_BUILD_DIR +
                    "' --prefix '" + prefix.drive().string() + "'",
                prefix.io());
  ASSERT_TRUE(install.exited && install.exit_status == 0) << install.out << install.err;

  const std::filesystem::path program = prefix.drive() / "bin" / "slotput";
  struct stat info {};
  ASSERT_EQ(stat(program.c_str(), &info), 0) << program;
  EXPECT_TRUE(S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR) != 0);
  // It runs: in a directory without icon files it reports that at the first listing.
  const ShellResult run = run_shell("'" + program.string() + "' > transcript", prefix.io());
  EXPECT_TRUE(run.exited && run.exit_status == 0) << run.exit_status << run.err;
  EXPECT_NE(read_whole_file(prefix.io() / "transcript")
                .find("File not found in module SLOTPUT  at address 0001:002A"),
            std::string::npos);

  const std::filesystem::path page = prefix.drive() / "share" / "man" / "man1" / "slotput.1";
  ASSERT_TRUE(std::filesystem::is_regular_file(page)) << page;
  EXPECT_TRUE(
      same_bytes(read_whole_file(std::filesystem::path(SLOTPUT_SOURCE_DIR) / "man" / "slotput.1"),
                 read_whole_file(page)));
}

}  // namespace
}  // namespace slotput_e2e
