// End-to-end runs of the built slotput under faults: a full disk, a file-size limit, missing
// permissions, odd directory entries, a kill in the middle of a copy and failing system calls.
// Each run checks the one-line report and exit status 0, the library byte for byte (what was
// written before the fault stays, nothing else changes), every other entry of the drive, and,
// when strace can watch the run, that every file the program opened was closed.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "e2e/fault_support.h"
#include "e2e/run_fixture.h"
#include "e2e/tmux_terminal.h"
#include "support/library_layout.h"

namespace slotput_e2e {
namespace {

using namespace slotput::test_support::layout;

using slotput_e2e::PrintTo;

constexpr std::size_t kLibraryLength = 65536;
constexpr std::size_t kCompanionFirst = 585;  // the body byte the companion pass starts with
constexpr std::size_t kCompanionLength = kBodyLength - kCompanionFirst + 1;

// The answers, each ended by CR LF, then an empty answer that quits.
Bytes answers(const std::vector<std::string>& lines) {
  Bytes input;
  for (const std::string& line : lines) input += line + "\r\n";
  return input + "\r\n";
}

// A drive with the library, the icon DOG.ICN and a second icon CAT.ICN, so that the listing
// has an entry whatever becomes of DOG.ICN. With `tmpfs_size` the drive directory is a tmpfs
// of that size, mounted before the files are written and unmounted when the drive goes.
struct Drive {
  explicit Drive(std::size_t library_length = kLibraryLength,
                 std::optional<std::uint64_t> tmpfs_size = std::nullopt,
                 std::optional<std::uint64_t> tmpfs_inodes = std::nullopt)
      : library(library_bytes(library_length, 1)), icon(icon_bytes(kIconLength, 2)) {
    if (tmpfs_size) fs.emplace(dir.drive(), *tmpfs_size, tmpfs_inodes);
    dir.write(kLibraryName, library);
    dir.write("DOG.ICN", icon);
    dir.write("CAT.ICN", cat);
  }

  std::filesystem::path path(const std::string& name) const { return dir.drive() / name; }
  std::filesystem::path trace() const { return dir.io() / "trace"; }

  // The drive as it was made, with the library replaced by `changed`.
  std::map<std::string, Bytes> with_library(const Bytes& changed) const {
    auto all = before;
    all[kLibraryName] = changed;
    return all;
  }

  // Every entry of the drive as it stands before the run (taken by the test once it is set up).
  void settle() { before = snapshot(dir); }

  ScratchDir dir;
  std::optional<Tmpfs> fs;  // unmounted before dir is removed
  Bytes library;
  Bytes icon;
  Bytes cat = icon_bytes(kIconLength, 3);
  std::map<std::string, Bytes> before;
};

// How much of DOG.ICN's body a run left in the library: `first` bytes of the first pass from
// the slot's position, `companion` bytes of the second pass from its companion entry.
struct Written {
  std::size_t first = 0;
  std::size_t companion = 0;
};

// `first` bytes of the first pass, none of the second.
constexpr Written first_pass(std::size_t first) {
  return {first, 0};
}
// The first pass whole, `companion` bytes of the second.
constexpr Written companion_pass(std::size_t companion) {
  return {kBodyLength, companion};
}

constexpr Written kNothing = first_pass(0);
constexpr Written kWholeSlot1 = first_pass(kBodyLength);
constexpr Written kWholeSlot27 = companion_pass(kCompanionLength);

std::size_t position_of(const std::string& slot) {
  if (slot == "1") return kSlot1;
  if (slot == "3") return kSlot3;
  if (slot == "27") return kSlot27;
  if (slot == "49") return kSlot49;
  throw std::invalid_argument("no position known for slot " + slot);
}

Bytes library_after(const Drive& drive, const std::string& slot, Written written) {
  Bytes library = with_body(drive.library, drive.icon, position_of(slot), written.first);
  if (written.companion > 0) {
    library = with_body(library, drive.icon, kSlot27Companion, written.companion, kCompanionFirst);
  }
  return library;
}

// The report of `message` at `offset`; with no message, no report at all.
::testing::AssertionResult reported_or_none(const RunResult& run, const char* message,
                                            std::uint16_t offset) {
  return message == nullptr ? no_report(run) : reported(run, message, address_text(offset));
}

// Runs the binary on the drive; under strace when it can be used, so that the closing of every
// file is checked as well.
RunResult run_watched(const Drive& drive, const Bytes& input, RunOptions options = {}) {
  if (strace_unavailable()) return run_slotput(drive.dir, input, options);
  RunOptions watched = traced(drive.trace(), "");
  watched.file_size_limit = options.file_size_limit;
  watched.user = options.user;
  watched.group = options.group;
  const RunResult run = run_slotput(drive.dir, input, watched);
  if (run.exited) {
    EXPECT_TRUE(closes_every_file(drive.trace()));
  }
  return run;
}

// ---------------------------------------------------------------------------------------------
// A full disk on a real file system.

struct TmpfsCase {
  const char* label;
  bool library_exists;
  const char* name;      // the icon name typed
  bool fill_inodes;      // no entry can be made, else no block is left
  std::uint16_t offset;  // of the Disk full or Too many files report
  const char* message;
  std::size_t library_length;  // when it exists
  const char* slot;
  Written written;
};

class DiskFull : public CasesNeeding<TmpfsCase, Tmpfs::unavailable> {};

// A library of 3307 bytes takes one 4 KiB page; slot 3's body begins at offset 3307 and needs
// the next page from offset 4096 on, so the body's first 789 bytes fit and the 790th does not.
TEST_P(DiskFull, ReportsAndKeepsWhatWasWritten) {
  const TmpfsCase& c = GetParam();
  Drive drive(c.library_length, 256 * 1024, 64);
  if (!c.library_exists) std::filesystem::remove(drive.path(kLibraryName));
  if (c.fill_inodes) {
    fill_inodes(drive.dir.drive(), "FILLER");
  } else {
    fill_blocks(drive.dir.drive(), "FILLER");
  }
  drive.settle();

  const RunResult run = run_watched(drive, answers({c.name, c.slot}));
  EXPECT_TRUE(reported(run, c.message, address_text(c.offset)));
  auto expected = drive.before;
  if (c.library_exists) {
    expected[kLibraryName] = library_after(drive, c.slot, c.written);
  } else if (!c.fill_inodes) {
    expected[kLibraryName] = "";  // created empty; its first byte found no room
  }
  EXPECT_TRUE(same_directory(expected, snapshot(drive.dir)));
}

const TmpfsCase kTmpfsCases[] = {
    {"NoRoomInsideTheBody", true, "DOG", false, kAtWriteBody, "Disk full", 3307, "3",
     first_pass(789)},
    {"NoRoomForTheFirstByteOfANewLibrary", false, "DOG", false, kAtWriteBody, "Disk full", 0, "1",
     kNothing},
    {"NoEntryLeftForTheLibrary", false, "DOG", true, kAtOpenLibrary, "Too many files", 0, "1",
     kNothing},
    {"NoEntryLeftForANewIconName", true, "NEW", true, kAtOpenIcon, "Too many files", kLibraryLength,
     "1", kNothing},
};

INSTANTIATE_TEST_SUITE_P(Faults, DiskFull, ::testing::ValuesIn(kTmpfsCases), by_label);

// RLIMIT_FSIZE, as an unprivileged user would set it with ulimit -f: the write past the limit
// fails with EFBIG (SIGXFSZ is ignored), which is a full disk. The library of 62000 bytes grows
// at slot 49 (offset 62795 on) up to the limit of 63000 bytes: 205 body bytes.
TEST(Faults, FileSizeLimitIsADiskFull) {
  Drive drive(62000);
  drive.settle();
  RunOptions options;
  options.file_size_limit = 63000;
  const RunResult run = run_watched(drive, answers({"DOG", "49"}), options);
  EXPECT_TRUE(reported(run, "Disk full", address_text(kAtWriteBody)));
  const Bytes expected = library_after(drive, "49", first_pass(63000 - (kSlot49 - 1)));
  ASSERT_EQ(expected.size(), 63000u);
  EXPECT_TRUE(same_directory(drive.with_library(expected), snapshot(drive.dir)));
}

// The same full tmpfs with the program in a real terminal: the report, the key prompt, one key,
// and the terminal's settings as they were.
TEST(Faults, DiskFullInATerminalPutsTheTerminalBack) {
  if (const auto why = Tmpfs::unavailable()) GTEST_SKIP() << *why;
  if (const auto why = TmuxTerminal::missing()) GTEST_SKIP() << *why;
  Drive drive(3307, 64 * 1024);
  fill_blocks(drive.dir.drive(), "FILLER");
  drive.settle();
  TmuxTerminal term(drive.dir, 80);
  const auto shows_text = [&term](const std::string& text) {
    return TmuxTerminal::wait_until([&] {
      for (const std::string& row : term.snapshot().rows) {
        if (row.find(text) != std::string::npos) return true;
      }
      return false;
    });
  };
  ASSERT_TRUE(shows_text("*.ICN FILE OR ENTER TO QUIT?"))
      << TmuxTerminal::describe(term.snapshot());
  term.send("DOG<Enter>3<Enter>");
  ASSERT_TRUE(
      shows_text("Disk full in module SLOTPUT  at address 0001:" + address_text(kAtWriteBody)))
      << TmuxTerminal::describe(term.snapshot());
  ASSERT_TRUE(shows_text(kHitAnyKey)) << TmuxTerminal::describe(term.snapshot());
  // Keys typed during the prompt's pause are thrown away; a key after it ends the program.
  ASSERT_TRUE(term.wait_until_quiet(std::chrono::milliseconds(500)));
  bool ended = false;
  for (int attempt = 0; attempt < 10 && !ended; ++attempt) {
    term.type("q");
    ended =
        TmuxTerminal::wait_until([&term] { return term.program_ended(); }, std::chrono::seconds(2));
  }
  ASSERT_TRUE(ended) << TmuxTerminal::describe(term.snapshot());
  EXPECT_EQ(term.exit_status(), 0);
  EXPECT_EQ(term.stty_after(), term.stty_before());
  EXPECT_TRUE(same_directory(drive.with_library(library_after(drive, "3", first_pass(789))),
                             snapshot(drive.dir)));
}

// ---------------------------------------------------------------------------------------------
// Permissions, judged as an unprivileged user: when the tests run as root the program runs as
// nobody (65534).

constexpr mode_t kNoLibrary = 07777;

struct PermissionCase {
  const char* label;
  mode_t library_mode;  // kNoLibrary: there is none
  mode_t icon_mode;
  mode_t directory_mode;
  const char* name;
  const char* message;  // nullptr: installed without a report
  std::uint16_t offset;
  Written written;
};

class Permissions : public ::testing::TestWithParam<PermissionCase> {};

TEST_P(Permissions, AreJudgedAsTheOpenFallbacksSay) {
  const PermissionCase& c = GetParam();
  Drive drive;
  if (c.library_mode == kNoLibrary) std::filesystem::remove(drive.path(kLibraryName));
  RunOptions options;
  if (geteuid() == 0) {
    options.user = 65534;
    options.group = 65534;
    // The scratch directory is root's own; nobody must reach the drive and write the trace.
    ASSERT_EQ(chmod(drive.dir.drive().parent_path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(drive.dir.io().c_str(), 0777), 0);
  }
  // Taken while every file can still be read: the test's own user may not read 0000 or 0222.
  drive.settle();
  if (c.library_mode != kNoLibrary) {
    ASSERT_EQ(chmod(drive.path(kLibraryName).c_str(), c.library_mode), 0);
  }
  ASSERT_EQ(chmod(drive.path("DOG.ICN").c_str(), c.icon_mode), 0);
  ASSERT_EQ(chmod(drive.path("CAT.ICN").c_str(), 0644), 0);
  ASSERT_EQ(chmod(drive.dir.drive().c_str(), c.directory_mode), 0);

  const RunResult run = run_watched(drive, answers({c.name, "1"}), options);
  chmod(drive.dir.drive().c_str(), 0755);  // so that the drive can be read and removed
  // The program leaves every mode as it was; then the owner may read the files again.
  const auto mode_of = [&drive](const std::string& name) {
    struct stat info {};
    return stat(drive.path(name).c_str(), &info) == 0 ? (info.st_mode & 07777) : kNoLibrary;
  };
  if (c.library_mode != kNoLibrary) {
    EXPECT_EQ(mode_of(kLibraryName), c.library_mode);
    chmod(drive.path(kLibraryName).c_str(), c.library_mode | 0600);
  }
  EXPECT_EQ(mode_of("DOG.ICN"), c.icon_mode);
  chmod(drive.path("DOG.ICN").c_str(), c.icon_mode | 0600);
  EXPECT_TRUE(reported_or_none(run, c.message, c.offset));
  auto expected = drive.before;
  if (c.library_mode != kNoLibrary) {
    expected[kLibraryName] = library_after(drive, "1", c.written);
  }
  EXPECT_TRUE(same_directory(expected, snapshot(drive.dir)));
}

const PermissionCase kPermissionCases[] = {
    // Opened for reading only (read-write and write-only are refused); the first write is EBADF.
    {"ReadOnlyLibrary", 0444, 0644, 0777, "DOG", "Path/File access error", kAtWriteBody, kNothing},
    {"LibraryWithoutAnyAccess", 0000, 0644, 0777, "DOG", "Path/File access error", kAtOpenLibrary,
     kNothing},
    // A write-only library is all the installer needs.
    {"WriteOnlyLibrary", 0222, 0644, 0777, "DOG", nullptr, 0, kWholeSlot1},
    // A read-only icon opens for reading only, which is all the copy needs.
    {"ReadOnlyIcon", 0666, 0444, 0777, "DOG", nullptr, 0, kWholeSlot1},
    {"UnreadableIcon", 0666, 0000, 0777, "DOG", "Path/File access error", kAtOpenIcon, kNothing},
    // Opened for writing only; the first read of the body is EBADF.
    {"WriteOnlyIcon", 0666, 0222, 0777, "DOG", "Path/File access error", kAtReadBody, kNothing},
    // The typed name is new, and the directory refuses the new entry.
    {"NewIconNameInAReadOnlyDirectory", 0666, 0644, 0555, "NEW", "Path/File access error",
     kAtOpenIcon, kNothing},
    {"MissingLibraryInAReadOnlyDirectory", kNoLibrary, 0644, 0555, "DOG", "Path/File access error",
     kAtOpenLibrary, kNothing},
    // An existing library and icon in a read-only directory are opened and written as usual.
    {"ReadOnlyDirectory", 0666, 0644, 0555, "DOG", nullptr, 0, kWholeSlot1},
};

INSTANTIATE_TEST_SUITE_P(Faults, Permissions, ::testing::ValuesIn(kPermissionCases), by_label);

// ---------------------------------------------------------------------------------------------
// Entries that are not what their names promise. None may hang the program: a FIFO opened for
// reading would wait for a writer, so each run has a deadline after which the child is killed
// and the test fails.

enum class Odd {
  none,
  directory,
  fifo,
  symlink_to_null,
  char_device,
  socket,
  symlink_to_fifo,
  dangling_symlink,
  symlink_to_directory
};

struct OddCase {
  const char* label;
  const char* entry;  // the odd entry's name; it replaces the file of that name
  Odd kind;
  const char* name;  // typed at the file prompt
  const char* message;
  std::uint16_t offset;
};

class OddEntries : public ::testing::TestWithParam<OddCase> {};

void make_odd(const std::filesystem::path& path, Odd kind) {
  std::filesystem::remove(path);
  int made = 0;
  switch (kind) {
    case Odd::none:
      break;
    case Odd::directory:
      made = mkdir(path.c_str(), 0755);
      break;
    case Odd::fifo:
      made = mkfifo(path.c_str(), 0666);
      break;
    case Odd::symlink_to_null:
      made = symlink("/dev/null", path.c_str());
      break;
    case Odd::char_device:
      made = mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3));
      break;
    case Odd::socket: {
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
      made = fd < 0 ? -1 : bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      if (fd >= 0) close(fd);
      break;
    }
    case Odd::symlink_to_fifo:
      made = mkfifo((path.string() + ".target").c_str(), 0666);
      if (made == 0) made = symlink((path.filename().string() + ".target").c_str(), path.c_str());
      break;
    case Odd::dangling_symlink:
      made = symlink("NOWHERE", path.c_str());
      break;
    case Odd::symlink_to_directory:
      made = mkdir((path.string() + ".target").c_str(), 0755);
      if (made == 0) made = symlink((path.filename().string() + ".target").c_str(), path.c_str());
      break;
  }
  if (made != 0) {
    throw std::runtime_error("cannot make " + path.string() + ": " + std::strerror(errno));
  }
}

TEST_P(OddEntries, AreRefusedWithoutHanging) {
  const OddCase& c = GetParam();
  if (c.kind == Odd::char_device && geteuid() != 0) GTEST_SKIP() << "mknod needs root";
  Drive drive;
  make_odd(drive.path(c.entry), c.kind);
  drive.settle();

  const RunResult run = run_watched(drive, answers({c.name, "1"}));
  EXPECT_TRUE(reported(run, c.message, address_text(c.offset)));
  EXPECT_TRUE(same_directory(drive.before, snapshot(drive.dir)));
}

const OddCase kOddCases[] = {
    {"LibraryIsADirectory", "VELK.TLB", Odd::directory, "DOG", "Path/File access error",
     kAtOpenLibrary},
    {"LibraryIsAFifo", "VELK.TLB", Odd::fifo, "DOG", "Bad file name", kAtOpenLibrary},
    {"LibraryIsALinkToDevNull", "VELK.TLB", Odd::symlink_to_null, "DOG", "Bad file name",
     kAtOpenLibrary},
    {"LibraryIsACharacterDevice", "VELK.TLB", Odd::char_device, "DOG", "Bad file name",
     kAtOpenLibrary},
    {"IconIsAFifo", "DOG.ICN", Odd::fifo, "DOG", "Bad file name", kAtOpenIcon},
    {"IconIsALinkToAFifo", "DOG.ICN", Odd::symlink_to_fifo, "DOG", "Bad file name", kAtOpenIcon},
    {"IconIsALinkToDevNull", "DOG.ICN", Odd::symlink_to_null, "DOG", "Bad file name", kAtOpenIcon},
    {"IconIsACharacterDevice", "DOG.ICN", Odd::char_device, "DOG", "Bad file name", kAtOpenIcon},
    {"IconIsASocket", "DOG.ICN", Odd::socket, "DOG", "Bad file name", kAtOpenIcon},
    // A link to nothing is no file; it cannot be created either, since the link is there.
    {"IconIsADanglingLink", "DOG.ICN", Odd::dangling_symlink, "DOG", "Bad file name", kAtOpenIcon},
    {"IconIsALinkToADirectory", "DOG.ICN", Odd::symlink_to_directory, "DOG",
     "Path/File access error", kAtOpenIcon},
    // A directory of the typed path that does not exist, or that is a file.
    {"MissingDirectoryOnThePath", "NOTHING", Odd::none, "NODIR\\DOG", "Path not found",
     kAtOpenIcon},
    {"FileNamedAsADirectory", "NOTHING", Odd::none, "VELK.TLB\\DOG", "Path not found", kAtOpenIcon},
};

INSTANTIATE_TEST_SUITE_P(Faults, OddEntries, ::testing::ValuesIn(kOddCases), by_label);

// ---------------------------------------------------------------------------------------------
// System calls made to fail with strace's fault injection. A first run under strace finds the
// call's place among the program's calls of that name; the second makes exactly that call fail.

// One call of the program's in the run that answers `name` and `slot`: the occurrence-th call
// named `call` whose trace line holds `match`, counted once `after` has been seen.
struct Call {
  const char* call;             // the system call's name
  const char* match;            // text of the call's trace line
  int occurrence = 1;           // the n-th call that matches
  const char* after = nullptr;  // or text of an earlier trace line that the call follows
  // With `before`: the last matching call between the after_count-th line with `after` and
  // the next line with `before` (occurrence is not used then).
  const char* before = nullptr;
  int after_count = 1;
  const char* name = "DOG";  // typed at the file prompt
  const char* slot = "1";
};

struct InjectCase {
  const char* label;
  Call call;
  const char* fault;    // strace's injection: error=ERRNO or retval=N
  const char* message;  // nullptr: no report
  std::uint16_t offset;
  Written written;
  bool new_file = false;  // NEW.ICN, the typed name, is left behind empty
};

class Injected : public CasesNeeding<InjectCase, strace_unavailable> {};

// The place of the call among the program's calls of its name, counted from 1 as strace's
// when= counts them; 0 when no call matches.
int place_of_call(const std::vector<TracedCall>& calls, const Call& c) {
  int afters = c.after == nullptr ? c.after_count : 0;
  int place = 0;
  int matched = 0;
  int last_before = 0;
  for (const TracedCall& call : calls) {
    const bool after_seen = afters >= c.after_count;
    if (call.name == c.call) ++place;
    if (after_seen && c.before != nullptr && call.line.find(c.before) != std::string::npos) {
      return last_before;
    }
    if (after_seen && call.name == c.call && call.line.find(c.match) != std::string::npos) {
      last_before = place;
      if (c.before == nullptr && ++matched == c.occurrence) return place;
    }
    if (!after_seen && call.line.find(c.after) != std::string::npos) ++afters;
  }
  return 0;
}

TEST_P(Injected, FailingCallGivesItsReportAndKeepsTheBytes) {
  const InjectCase& c = GetParam();
  const Call& call = c.call;
  const Bytes input = answers({call.name, call.slot});
  int place = 0;
  {
    Drive twin;
    const RunResult run = run_slotput(twin.dir, input, traced(twin.trace(), "all"));
    ASSERT_TRUE(ended_cleanly(run));
    place = place_of_call(read_trace(twin.trace()), call);
    ASSERT_GT(place, 0) << "no call " << call.call << " matching " << call.match;
  }
  Drive drive;
  drive.settle();
  const std::string inject =
      std::string(call.call) + ":" + c.fault + ":when=" + std::to_string(place);
  const RunResult run = run_slotput(drive.dir, input, traced(drive.trace(), call.call, inject));
  EXPECT_TRUE(reported_or_none(run, c.message, c.offset));
  auto expected = drive.with_library(library_after(drive, call.slot, c.written));
  if (c.new_file) expected["NEW.ICN"] = "";
  EXPECT_TRUE(same_directory(expected, snapshot(drive.dir)));
  EXPECT_TRUE(closes_every_file(drive.trace()));
}

constexpr char kLibraryRw[] = "\"./VELK.TLB\", O_RDWR";
constexpr char kIconRw[] = "\"./DOG.ICN\", O_RDWR";
constexpr char kCreateNew[] = "\"./NEW.ICN\", O_WRONLY|O_CREAT";
constexpr char kListing[] = "openat(AT_FDCWD, \".\",";
constexpr char kIconRead[] = "pread64(4,";
constexpr char kLibraryWrite[] = "pwrite64(3,";
constexpr char kIconFstat[] = "newfstatat(4, \"\"";
constexpr int kFirstCompanionCall = static_cast<int>(kBodyLength) + 1;

// The calls that the cases make fail.
constexpr Call kLibraryOpen{"openat", kLibraryRw};
constexpr Call kIconOpen{"openat", kIconRw};
constexpr Call kListingOpen{"openat", kListing};
constexpr Call kNewNameOpen{.call = "openat", .match = kCreateNew, .name = "NEW"};
constexpr Call kFirstBodyRead{"pread64", kIconRead};
constexpr Call kHundredthBodyRead{"pread64", kIconRead, 100};
constexpr Call kFirstCompanionRead{
    .call = "pread64", .match = kIconRead, .occurrence = kFirstCompanionCall, .slot = "27"};
constexpr Call kFirstLibraryWrite{"pwrite64", kLibraryWrite};
constexpr Call kFiveHundredthLibraryWrite{"pwrite64", kLibraryWrite, 500};
constexpr Call kTenthCompanionWrite{.call = "pwrite64",
                                    .match = kLibraryWrite,
                                    .occurrence = kFirstCompanionCall + 9,
                                    .slot = "27"};
constexpr Call kSync{"fdatasync", "fdatasync(3)"};
constexpr Call kLibraryLookup{"newfstatat", "\"./VELK.TLB\""};
constexpr Call kListingIconLookup{"newfstatat", "\"./DOG.ICN\""};
constexpr Call kIconLookup{"newfstatat", "\"./DOG.ICN\"", 1, "read(0,"};
// The length is the last fstat of the icon before its first byte is read.
constexpr Call kIconLengthLookup{
    .call = "newfstatat", .match = kIconFstat, .after = kIconRw, .before = kIconRead};
// The companion pass's length: the last fstat before its first read.
constexpr Call kCompanionLengthLookup{.call = "newfstatat",
                                      .match = kIconFstat,
                                      .after = kIconRead,
                                      .before = kIconRead,
                                      .after_count = static_cast<int>(kBodyLength),
                                      .slot = "27"};
constexpr Call kListingRead{"getdents64", "getdents64("};
constexpr Call kFreeSpace{"statfs", "statfs("};
constexpr Call kIconClose{"close", "close(4)", 1, "fdatasync(3)"};
constexpr Call kLibraryCloseAtTheEnd{"close", "close(3)", 1, "read(0,"};
constexpr Call kNewFileCreationClose{
    .call = "close", .match = "close(4)", .after = kCreateNew, .name = "NEW"};
constexpr Call kListingDirectoryClose{"close", "close(4)", 1, "getdents64("};
constexpr Call kInputRead{"read", "read(0,"};
constexpr Call kOutputWrite{"write", "write(1,"};

const InjectCase kInjectCases[] = {
    // openat: the open fallbacks and the errno of a refused open.
    {"LibraryOpenDeniedFallsBackToWriteOnly", kLibraryOpen, "error=EACCES", nullptr, 0,
     kWholeSlot1},
    {"LibraryOpenIoError", kLibraryOpen, "error=EIO", "Device I/O error", kAtOpenLibrary, kNothing},
    {"LibraryOpenNoHandleLeft", kLibraryOpen, "error=EMFILE", "Path/File access error",
     kAtOpenLibrary, kNothing},
    {"LibraryOpenBusy", kLibraryOpen, "error=ETXTBSY", "Permission denied", kAtOpenLibrary,
     kNothing},
    {"LibraryOpenNoSuchDevice", kLibraryOpen, "error=ENXIO", "Device unavailable", kAtOpenLibrary,
     kNothing},
    {"LibraryOpenNotADirectory", kLibraryOpen, "error=ENOTDIR", "Path not found", kAtOpenLibrary,
     kNothing},
    // Refused read-write on a read-only file system: opened for writing only, so the first
    // read of the body is EBADF.
    {"IconOpenReadOnlyFileSystem", kIconOpen, "error=EROFS", "Path/File access error", kAtReadBody,
     kNothing},
    {"IconOpenBusy", kIconOpen, "error=EBUSY", "Permission denied", kAtOpenIcon, kNothing},
    // Gone and back: the creation finds the file there again, and the next open succeeds.
    {"IconOpenMissingThenThere", kIconOpen, "error=ENOENT", nullptr, 0, kWholeSlot1},
    {"ListingDirectoryIoError", kListingOpen, "error=EIO", "Device I/O error", kAtListing,
     kNothing},
    {"ListingDirectoryDenied", kListingOpen, "error=EACCES", "File not found", kAtListing,
     kNothing},
    // No descriptor or memory left to read the directory with: a failure, not an empty directory.
    {"ListingDirectoryNoDescriptor", kListingOpen, "error=EMFILE", "Path/File access error",
     kAtListing, kNothing},
    {"ListingDirectoryNoDescriptorInTheSystem", kListingOpen, "error=ENFILE",
     "Path/File access error", kAtListing, kNothing},
    {"NewNameNoRoomForTheEntry", kNewNameOpen, "error=ENOSPC", "Too many files", kAtOpenIcon,
     kNothing},
    {"NewNameQuotaExceeded", kNewNameOpen, "error=EDQUOT", "Too many files", kAtOpenIcon, kNothing},
    {"NewNameDenied", kNewNameOpen, "error=EACCES", "Path/File access error", kAtOpenIcon,
     kNothing},
    {"NewNameIoError", kNewNameOpen, "error=EIO", "Device I/O error", kAtOpenIcon, kNothing},

    // pread64: the body's bytes read from the icon file.
    {"FirstBodyReadIoError", kFirstBodyRead, "error=EIO", "Device I/O error", kAtReadBody,
     kNothing},
    {"HundredthBodyReadIoError", kHundredthBodyRead, "error=EIO", "Device I/O error", kAtReadBody,
     first_pass(99)},
    {"HundredthBodyReadBadHandle", kHundredthBodyRead, "error=EBADF", "Path/File access error",
     kAtReadBody, first_pass(99)},
    {"HundredthBodyReadInterruptedIsRepeated", kHundredthBodyRead, "error=EINTR", nullptr, 0,
     kWholeSlot1},
    {"CompanionReadIoError", kFirstCompanionRead, "error=EIO", "Device I/O error", kAtReadCompanion,
     companion_pass(0)},

    // pwrite64: the library's bytes.
    {"FirstLibraryWriteNoSpace", kFirstLibraryWrite, "error=ENOSPC", "Disk full", kAtWriteBody,
     kNothing},
    {"LibraryWriteNoSpace", kFiveHundredthLibraryWrite, "error=ENOSPC", "Disk full", kAtWriteBody,
     first_pass(499)},
    {"LibraryWriteQuotaExceeded", kFiveHundredthLibraryWrite, "error=EDQUOT", "Disk full",
     kAtWriteBody, first_pass(499)},
    {"LibraryWriteTooLarge", kFiveHundredthLibraryWrite, "error=EFBIG", "Disk full", kAtWriteBody,
     first_pass(499)},
    {"LibraryWriteTakesNothing", kFiveHundredthLibraryWrite, "retval=0", "Disk full", kAtWriteBody,
     first_pass(499)},
    {"LibraryWriteIoError", kFiveHundredthLibraryWrite, "error=EIO", "Device I/O error",
     kAtWriteBody, first_pass(499)},
    {"LibraryWriteBadHandle", kFiveHundredthLibraryWrite, "error=EBADF", "Path/File access error",
     kAtWriteBody, first_pass(499)},
    {"LibraryWriteInterruptedIsRepeated", kFiveHundredthLibraryWrite, "error=EINTR", nullptr, 0,
     kWholeSlot1},
    {"CompanionWriteNoSpace", kTenthCompanionWrite, "error=ENOSPC", "Disk full", kAtWriteCompanion,
     companion_pass(9)},

    // fdatasync: the library made durable after the passes; the bytes are written by then.
    {"SyncIoError", kSync, "error=EIO", "Device I/O error", kAtCommit, kWholeSlot1},
    {"SyncNoSpace", kSync, "error=ENOSPC", "Disk full", kAtCommit, kWholeSlot1},
    {"SyncNotSupported",
     {.call = "fdatasync", .match = "fdatasync(3)", .slot = "27"},
     "error=EINVAL",
     nullptr,
     0,
     kWholeSlot27},

    // newfstatat: stat of a name, and fstat of the open icon for its length.
    {"LibraryLookupIoError", kLibraryLookup, "error=EIO", "Device I/O error", kAtOpenLibrary,
     kNothing},
    {"IconLookupIoError", kIconLookup, "error=EIO", "Device I/O error", kAtOpenIcon, kNothing},
    {"ListingLookupDeniedHidesOnlyThatEntry", kListingIconLookup, "error=EACCES", nullptr, 0,
     kWholeSlot1},
    {"IconLengthIoError", kIconLengthLookup, "error=EIO", "Device I/O error", kAtBodyLength,
     kNothing},
    {"IconLengthOverflow", kIconLengthLookup, "error=EOVERFLOW", "Bad record number", kAtBodyLength,
     kNothing},
    {"CompanionLengthIoError", kCompanionLengthLookup, "error=EIO", "Device I/O error",
     kAtCompanionLength, companion_pass(0)},

    // getdents64 and statfs: the listing.
    {"ListingReadIoError", kListingRead, "error=EIO", "Device I/O error", kAtListing, kNothing},
    {"ListingReadNoMemory", kListingRead, "error=ENOMEM", "Path/File access error", kAtListing,
     kNothing},
    {"FreeSpaceIoError", kFreeSpace, "error=EIO", "Device I/O error", kAtListing, kNothing},
    {"FreeSpaceNotSupported", kFreeSpace, "error=ENOSYS", "Device unavailable", kAtListing,
     kNothing},

    // close: of the icon after the copy, of the library at the end, of a new file's creation
    // handle, and of the listing's directory (which has nothing to lose).
    {"IconCloseIoError", kIconClose, "error=EIO", "Device I/O error", kAtCloseIcon, kWholeSlot1},
    {"LibraryCloseAtTheEndIoError", kLibraryCloseAtTheEnd, "error=EIO", "Device I/O error", kAtQuit,
     kWholeSlot1},
    {"NewFileCreationCloseIoError", kNewFileCreationClose, "error=EIO", "Device I/O error",
     kAtOpenIcon, kNothing, true},
    {"ListingDirectoryCloseIoErrorIsHarmless", kListingDirectoryClose, "error=EIO", nullptr, 0,
     kWholeSlot1},

    // The standard streams.
    {"InputReadIoErrorEndsTheInput", kInputRead, "error=EIO", "Input past end of file",
     kAtAskIconName, kNothing},
    {"OutputWriteNoSpaceLosesOnlyTheTranscript", kOutputWrite, "error=ENOSPC", nullptr, 0,
     kWholeSlot1},
};

INSTANTIATE_TEST_SUITE_P(Faults, Injected, ::testing::ValuesIn(kInjectCases), by_label);

// ---------------------------------------------------------------------------------------------
// SIGKILL in the middle of a copy, made exact by strace: the signal arrives as the n-th library
// write begins, so the writes before it are in the library and nothing else is.

struct KillCase {
  const char* label;
  const char* slot;
  int write;  // the library write at which the signal arrives
  Written written;
};

class Killed : public CasesNeeding<KillCase, strace_unavailable> {};

TEST_P(Killed, LibraryHoldsExactlyTheWritesBeforeTheKill) {
  const KillCase& c = GetParam();
  Drive drive;
  drive.settle();
  const std::string inject = "pwrite64:signal=SIGKILL:when=" + std::to_string(c.write);
  const RunResult run =
      run_slotput(drive.dir, answers({"DOG", c.slot}), traced(drive.trace(), "pwrite64", inject));
  ASSERT_FALSE(run.timed_out);
  // strace ends itself with the signal that ended the program.
  EXPECT_EQ(run.signal, SIGKILL) << "exit status " << run.exit_status << "; " << run.err;
  EXPECT_TRUE(same_directory(drive.with_library(library_after(drive, c.slot, c.written)),
                             snapshot(drive.dir)));
}

const KillCase kKillCases[] = {
    {"AtTheFiveHundredthWrite", "1", 500, first_pass(499)},
    {"AtTheFirstWrite", "1", 1, kNothing},
    {"AtTheLastWrite", "1", static_cast<int>(kBodyLength), first_pass(kBodyLength - 1)},
    {"InTheCompanionPass", "27", kFirstCompanionCall + 99, companion_pass(99)},
};

INSTANTIATE_TEST_SUITE_P(Faults, Killed, ::testing::ValuesIn(kKillCases), by_label);

}  // namespace
}  // namespace slotput_e2e
