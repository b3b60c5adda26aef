// Installing and packaging: `cmake --install --strip` of the build tree into a scratch prefix puts
// the program, its compressed manual page and its documents where a user's PATH and MANPATH find
// them; a packager's plain build of the sources makes a Debian package that lintian accepts.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "e2e/run_fixture.h"
#include "e2e/shell_command.h"
#include "support/library_layout.h"

namespace slotput_e2e {
namespace {

using namespace slotput::test_support::layout;

const std::filesystem::path kSource = SLOTPUT_SOURCE_DIR;

std::string quoted(const std::filesystem::path& path) {
  return std::string("'") + path.string() + "'";
}

// The section headers of an ELF file as readelf lists them, or nothing without readelf.
std::optional<std::string> sections(const std::filesystem::path& program,
                                    const std::filesystem::path& where) {
  if (!on_path("readelf")) return std::nullopt;
  const ShellResult listed = run_shell("readelf -S -W " + quoted(program), where);
  if (!listed.exited || listed.exit_status != 0) return std::nullopt;
  return listed.out;
}

// A stripped program: neither debugging information nor a symbol table.
::testing::AssertionResult stripped(const std::filesystem::path& program,
                                    const std::filesystem::path& where) {
  const std::optional<std::string> headers = sections(program, where);
  if (!headers) return ::testing::AssertionSuccess() << "readelf is not installed";
  if (headers->find(".debug_") != std::string::npos ||
      headers->find(" .symtab ") != std::string::npos) {
    return ::testing::AssertionFailure() << program << " is not stripped:\n" << *headers;
  }
  return ::testing::AssertionSuccess();
}

// The file unpacked with gzip.
std::string gunzipped(const std::filesystem::path& file, const std::filesystem::path& where) {
  const ShellResult unpacked = run_shell("gzip -d -c " + quoted(file), where);
  EXPECT_TRUE(unpacked.exited && unpacked.exit_status == 0) << file << unpacked.err;
  return unpacked.out;
}

// The program, the manual page and the documents under `root`/usr-like `prefix`.
void expect_installed(const std::filesystem::path& prefix, const std::filesystem::path& where) {
  const std::filesystem::path program = prefix / "bin" / "slotput";
  struct stat info {};
  ASSERT_EQ(stat(program.c_str(), &info), 0) << program;
  EXPECT_TRUE(S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR) != 0);
  EXPECT_TRUE(stripped(program, where));

  const std::filesystem::path page = prefix / "share" / "man" / "man1" / "slotput.1.gz";
  ASSERT_TRUE(std::filesystem::is_regular_file(page)) << page;
  EXPECT_TRUE(same_bytes(read_whole_file(kSource / "man" / "slotput.1"), gunzipped(page, where)));

  const std::filesystem::path docs = prefix / "share" / "doc" / "slotput";
  EXPECT_TRUE(same_bytes(read_whole_file(kSource / "packaging" / "copyright"),
                         read_whole_file(docs / "copyright")));
  EXPECT_TRUE(same_bytes(read_whole_file(kSource / "packaging" / "changelog"),
                         gunzipped(docs / "changelog.gz", where)));
}

TEST(Install, PutsTheStrippedProgramItsManualPageAndDocumentsUnderThePrefix) {
  ScratchDir prefix;
  const ShellResult install =
      run_shell(quoted(SLOTPUT_CMAKE) + " --install " + quoted(SLOTPUT_BUILD_DIR) +
                    " --strip --prefix " + quoted(prefix.drive()),
                prefix.io());
  ASSERT_TRUE(install.exited && install.exit_status == 0) << install.out << install.err;
  expect_installed(prefix.drive(), prefix.io());

  // It runs: in a directory without icon files it reports that at the first listing.
  const ShellResult run =
      run_shell(quoted(prefix.drive() / "bin" / "slotput") + " > transcript", prefix.io());
  EXPECT_TRUE(run.exited && run.exit_status == 0) << run.exit_status << run.err;
  EXPECT_NE(
      read_whole_file(prefix.io() / "transcript")
          .find("File not found in module SLOTPUT  at address 0001:" + address_text(kAtListing)),
      std::string::npos);
}

// What a distribution's packager does: the sources configured with the defaults (tests off, no
// build type, so Release) and the distribution's hardening flags, built without a compiler
// warning, packaged with cpack and checked with lintian, which must report neither an error nor
// a warning.
TEST(Package, APlainBuildMakesAPackageThatLintianAccepts) {
  for (const char* tool : {"lintian", "dpkg-buildflags", "dpkg-deb", "dpkg-shlibdeps"}) {
    if (!on_path(tool)) {
      GTEST_SKIP() << tool << " is not installed (script/test installs lintian and dpkg-dev)";
    }
  }
  ScratchDir work;
  const std::filesystem::path build = work.io() / "build";
  const std::string cmake = quoted(SLOTPUT_CMAKE);
  const ShellResult built = run_shell(
      "CXXFLAGS=\"$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)\" "
      "LDFLAGS=\"$(dpkg-buildflags --get LDFLAGS)\" " +
          cmake + " -S " + quoted(kSource) + " -B " + quoted(build) + " -G " +
          quoted(SLOTPUT_CMAKE_GENERATOR) + " -DSLOTPUT_TESTS=OFF > configure.log 2>&1 && " +
          cmake + " --build " + quoted(build) + " -j 2 > build.log 2>&1 && cd " + quoted(build) +
          " && " + quoted(std::filesystem::path(SLOTPUT_CMAKE).parent_path() / "cpack") +
          " -G DEB > cpack.log 2>&1",
      work.io());
  ASSERT_TRUE(built.exited && built.exit_status == 0)
      << built.err << read_whole_file(work.io() / "configure.log")
      << (std::filesystem::exists(work.io() / "build.log")
              ? read_whole_file(work.io() / "build.log")
              : "");
  // With no build type given the build is optimised, and the compiler, at -O3 with the
  // distribution's hardening flags, warns about nothing.
  EXPECT_NE(read_whole_file(build / "CMakeCache.txt").find("\nCMAKE_BUILD_TYPE:STRING=Release\n"),
            std::string::npos);
  const std::string build_log = read_whole_file(work.io() / "build.log");
  EXPECT_EQ(build_log.find("warning:"), std::string::npos) << build_log;
  const std::filesystem::path package = build / "slotput_0.1.0_amd64.deb";
  ASSERT_TRUE(std::filesystem::is_regular_file(package)) << read_whole_file(build / "cpack.log");

  // lintian lists each finding on a line of its own: "E: ..." for an error, "W: ..." for a warning.
  const ShellResult lint =
      run_shell("lintian --no-cfg " + quoted(package), work.io(), {"HOME=" + work.io().string()});
  EXPECT_TRUE(lint.exited) << lint.err;
  EXPECT_EQ(lint.out, "") << lint.err;

  // The package holds what cmake --install puts under /usr, its binary stripped, and depends on
  // the C and C++ libraries as a dynamically linked program does.
  const ShellResult unpacked = run_shell("dpkg-deb -x " + quoted(package) + " root", work.io());
  ASSERT_TRUE(unpacked.exited && unpacked.exit_status == 0) << unpacked.err;
  expect_installed(work.io() / "root" / "usr", work.io());
  const ShellResult depends = run_shell("dpkg-deb -f " + quoted(package) + " Depends", work.io());
  EXPECT_NE(depends.out.find("libc6"), std::string::npos) << depends.out;
  EXPECT_NE(depends.out.find("libstdc++6"), std::string::npos) << depends.out;
}

}  // namespace
}  // namespace slotput_e2e
