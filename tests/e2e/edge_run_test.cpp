// End-to-end runs of the built slotput at the edges of its run: standard handles that are closed
// when it starts, an icon file that grows while it is copied, signals that end it while output
// is redirected to a file or to a FIFO that nobody reads, and a descriptor limit. Each run checks
// the library byte for byte, standard output and the exit status.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/fault_support.h"
#include "e2e/program_texts.h"
#include "e2e/run_fixture.h"
#include "e2e/tmux_terminal.h"
#include "installer/slot_table.h"

extern char** environ;

namespace slotput_e2e {
namespace {

using slotput_e2e::PrintTo;

constexpr std::size_t kLibraryLength = 65536;

std::size_t position_of(int slot) {
  return static_cast<std::size_t>(slotput::installer::slot_position(static_cast<float>(slot)));
}

// The answers, each ended by CR LF, then an empty answer that quits.
Bytes answers(const std::vector<std::string>& lines) {
  Bytes input;
  for (const std::string& line : lines) input += line + "\r\n";
  return input + "\r\n";
}

// A drive with the library and `count` icon files IC1.ICN, IC2.ICN...; each cycle of a run
// installs ICk.ICN at slot k.
struct Drive {
  explicit Drive(int count, const Bytes& library_start = "") : icons(count) {
    library = library_bytes(kLibraryLength, 1);
    library.replace(0, library_start.size(), library_start);
    dir.write(kLibraryName, library);
    for (int k = 1; k <= count; ++k) {
      icons[k - 1] = icon_bytes(kIconLength, 10 + k);
      dir.write(name(k) + ".ICN", icons[k - 1]);
    }
  }

  static std::string name(int k) { return "IC" + std::to_string(k); }

  // The answers of `cycles` cycles, then the quit.
  static Bytes cycle_answers(int cycles) {
    std::vector<std::string> lines;
    for (int k = 1; k <= cycles; ++k) {
      lines.push_back(name(k));
      lines.push_back(std::to_string(k));
    }
    return answers(lines);
  }

  // The library with the first `cycles` icons installed, nothing else.
  Bytes installed(int cycles) const {
    Bytes expected = library;
    for (int k = 1; k <= cycles; ++k) {
      expected = with_body(expected, icons[k - 1], position_of(k), kBodyLength);
    }
    return expected;
  }

  ScratchDir dir;
  Bytes library;
  std::vector<Bytes> icons;
};

// The binary started by a shell that closes the named descriptors first.
RunOptions closing(const std::string& redirection) {
  RunOptions options;
  options.wrapper = {"/bin/sh", "-c", "exec \"$0\" " + redirection};
  return options;
}

// ---------------------------------------------------------------------------------------------
// Closed standard handles: each is opened on /dev/null before any file, so that no file of the
// program takes its number. A closed standard input is an empty one (62 at the first prompt),
// a closed standard output a redirected one that goes nowhere.

struct ClosedCase {
  const char* label;
  const char* redirection;
  int cycles;
};

class ClosedHandles : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedHandles, TakeNoFileAndLoseNothing) {
  const ClosedCase& c = GetParam();
  const bool no_input = std::string(c.redirection).find("0<&-") != std::string::npos;
  const bool no_output = std::string(c.redirection).find("1>&-") != std::string::npos;
  const Bytes input = Drive::cycle_answers(c.cycles);

  // Without input, a library that begins with the answers must not be read as them.
  Drive drive(c.cycles, no_input ? input : "");
  const RunResult run = run_slotput(drive.dir, input, closing(c.redirection));
  ASSERT_TRUE(ended_cleanly(run)) << printable(run.err);

  // The same drive with the handles open: input from /dev/null when it is closed.
  Drive open_drive(c.cycles, no_input ? input : "");
  const RunResult open_run = run_slotput(open_drive.dir, no_input ? "" : input);
  ASSERT_TRUE(ended_cleanly(open_run));

  EXPECT_TRUE(same_bytes(drive.installed(no_input ? 0 : c.cycles), drive.dir.read(kLibraryName)));
  EXPECT_TRUE(same_bytes(open_drive.dir.read(kLibraryName), drive.dir.read(kLibraryName)));
  if (no_output) {
    EXPECT_EQ(run.out, "");
  } else {
    EXPECT_EQ(printable(normalise(run.out).text), printable(normalise(open_run.out).text));
  }
  if (no_input && !no_output) {
    EXPECT_TRUE(reported(run, "Input past end of file", "0034"));
  }
}

const ClosedCase kClosedCases[] = {
    {"InputOneCycle", "0<&-", 1},
    {"InputSeveralCycles", "0<&-", 10},
    {"OutputOneCycle", "1>&-", 1},
    {"OutputSeveralCycles", "1>&-", 10},
    {"ErrorOneCycle", "2>&-", 1},
    {"ErrorSeveralCycles", "2>&-", 10},
    {"OutputAndErrorSeveralCycles", "1>&- 2>&-", 10},
    {"AllThreeOneCycle", "0<&- 1>&- 2>&-", 1},
    {"AllThreeSeveralCycles", "0<&- 1>&- 2>&-", 10},
};

INSTANTIATE_TEST_SUITE_P(Edges, ClosedHandles, ::testing::ValuesIn(kClosedCases), by_label);

// ---------------------------------------------------------------------------------------------
// An icon file that grows while the first pass of slot 27 or 36 copies it. The run is stopped
// (SIGSTOP, injected by strace at the 600th body read), 1200 bytes are appended from outside,
// and the run is continued: the companion pass takes the length again and is refused with it
// before its first byte.

class GrowingIcon : public CasesNeeding<int, strace_unavailable> {};

// The process id in the trace's line that says the program was stopped, once it is there.
std::optional<pid_t> stopped_pid(const std::filesystem::path& trace) {
  std::ifstream in(trace);
  static const std::regex stopped("^([0-9]+) +--- stopped by SIGSTOP ---");
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_search(line, m, stopped)) return static_cast<pid_t>(std::stol(m[1].str()));
  }
  return std::nullopt;
}

TEST_P(GrowingIcon, CompanionPassIsRefusedWithTheNewLength) {
  const int slot = GetParam();
  ScratchDir dir;
  const Bytes library = library_bytes(kLibraryLength, 1);
  const Bytes icon = icon_bytes(kIconLength, 2);
  dir.write(kLibraryName, library);
  dir.write("DOG.ICN", icon);
  const std::filesystem::path trace = dir.io() / "trace";

  std::atomic<bool> ended{false};
  std::atomic<bool> grown{false};
  std::thread grower([&] {
    while (!ended.load()) {
      if (const auto pid = stopped_pid(trace)) {
        std::ofstream out(dir.drive() / "DOG.ICN", std::ios::binary | std::ios::app);
        out << icon_bytes(1200, 3);
        out.close();
        grown.store(true);
        kill(*pid, SIGCONT);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const RunResult run = run_slotput(dir, answers({"DOG", std::to_string(slot)}),
                                    traced(trace, "pread64", "pread64:signal=SIGSTOP:when=600"));
  ended.store(true);
  grower.join();
  ASSERT_TRUE(grown.load()) << "the run was never stopped in its first pass";

  ASSERT_TRUE(ended_cleanly(run));
  EXPECT_TRUE(reported(run, "Illegal function call", "00A2"));
  // The first pass whole, no companion byte.
  EXPECT_TRUE(
      same_bytes(with_body(library, icon, position_of(slot), kBodyLength), dir.read(kLibraryName)));
  EXPECT_TRUE(closes_every_file(trace));
}

INSTANTIATE_TEST_SUITE_P(Edges, GrowingIcon, ::testing::Values(27, 36),
                         [](const auto& info) { return "Slot" + std::to_string(info.param); });

// ---------------------------------------------------------------------------------------------
// A signal that ends the program in the middle of a copy, input and output redirected to files:
// the output still held is written, the files are closed, and then the signal is raised again
// (strace shows the order). The signal is injected at the 500th library write, which is made.

struct EndingCase {
  const char* label;
  int signal;
  const char* name;
};

class EndingSignal : public CasesNeeding<EndingCase, strace_unavailable> {};

TEST_P(EndingSignal, WritesTheHeldOutputAndClosesTheFilesFirst) {
  const EndingCase& c = GetParam();
  Drive drive(1);
  const std::filesystem::path trace = drive.dir.io() / "trace";
  RunOptions options = traced(trace, "pwrite64,write,tgkill",
                              std::string("pwrite64:signal=") + c.name + ":when=500");
  // No core file in the drive after SIGQUIT.
  options.wrapper.insert(options.wrapper.begin(),
                         {"/bin/sh", "-c", "ulimit -c 0; exec \"$@\"", "sh"});
  const RunResult run = run_slotput(drive.dir, Drive::cycle_answers(1), options);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.signal, c.signal);

  // Standard output holds the whole transcript up to the slot's answer.
  Drive whole_drive(1);
  const RunResult whole = run_slotput(whole_drive.dir, Drive::cycle_answers(1));
  const std::string whole_out = normalise(whole.out).text;
  const std::string up_to_copy =
      whole_out.substr(0, whole_out.find(kSlotPrompt) + kSlotPrompt.size()) + "\n1\r\n";
  EXPECT_EQ(printable(normalise(run.out).text), printable(up_to_copy));
  EXPECT_TRUE(same_bytes(with_body(drive.library, drive.icons[0], position_of(1), 500),
                         drive.dir.read(kLibraryName)));

  // After the last library write: the held output, the two closes, then the signal raised.
  const std::vector<TracedCall> calls = read_trace(trace);
  std::size_t last_write = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].name == "pwrite64") last_write = i;
  }
  std::string after;
  for (std::size_t i = last_write + 1; i < calls.size(); ++i) {
    after += (calls[i].name == "write" ? std::string("write") : calls[i].line) + "\n";
  }
  const std::regex order(std::string("write\n[0-9]+ +close\\(3\\) += 0\n[0-9]+ +close\\(4\\) += 0\n"
                                     "[0-9]+ +tgkill\\([0-9]+, [0-9]+, ") +
                         c.name + "\\) += 0\n");
  EXPECT_TRUE(std::regex_match(after, order)) << after;
}

const EndingCase kEndingCases[] = {
    {"Term", SIGTERM, "SIGTERM"},
    {"Hangup", SIGHUP, "SIGHUP"},
    {"Quit", SIGQUIT, "SIGQUIT"},
};

INSTANTIATE_TEST_SUITE_P(Edges, EndingSignal, ::testing::ValuesIn(kEndingCases), by_label);

// ---------------------------------------------------------------------------------------------
// SIGTERM and SIGHUP while standard output is a FIFO that nobody reads: the listing of 8000
// icons is larger than a pipe holds, so the program waits in its write when the signal comes.
// It ends by the signal within the handlers' deadline of about a second; the FIFO holds exactly
// what the pipe took, a prefix of the transcript with no byte twice; the library is unchanged.

using Clock = std::chrono::steady_clock;
constexpr auto kEndsWithin = std::chrono::milliseconds(2500);

class StalledOutput : public ::testing::TestWithParam<EndingCase> {};

TEST_P(StalledOutput, TheSignalEndsTheProgramWithinTheDeadline) {
  const EndingCase& c = GetParam();
  ScratchDir dir;
  const Bytes library = library_bytes(kLibraryLength, 1);
  dir.write(kLibraryName, library);
  for (int k = 1; k <= 8000; ++k) dir.write("IC" + std::to_string(k) + ".ICN", "");
  const Bytes input = answers({});
  // The transcript, from the same run with its output read.
  const RunResult whole = run_slotput(dir, input);
  ASSERT_TRUE(ended_cleanly(whole));
  const std::filesystem::path in = dir.io() / "stdin";
  {
    std::ofstream out(in, std::ios::binary);
    out << input;
  }

  const std::filesystem::path fifo = dir.io() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const int capacity = ::fcntl(reader, F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  ASSERT_GT(whole.out.size(), static_cast<std::size_t>(capacity));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writer, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, dir.drive().c_str());
  char* argv[] = {const_cast<char*>(SLOTPUT_BINARY), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, SLOTPUT_BINARY, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(writer);
  ASSERT_EQ(spawned, 0);

  // The program has filled the pipe and waits for room.
  int queued = 0;
  TmuxTerminal::wait_until(
      [&] { return ::ioctl(reader, FIONREAD, &queued) == 0 && queued == capacity; });
  EXPECT_EQ(queued, capacity);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the program did not wait in its write";

  const auto signalled = Clock::now();
  ASSERT_EQ(::kill(pid, c.signal), 0);
  const bool ended = TmuxTerminal::wait_until(
      [&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(20));
  const auto took = Clock::now() - signalled;
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
    got.append(buffer, static_cast<std::size_t>(n));
  ::close(reader);

  ASSERT_TRUE(ended) << "the program was still running 20 s after the signal";
  EXPECT_LT(took, kEndsWithin);
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), c.signal);  // the shell sees 128 + the signal
  EXPECT_EQ(got.size(), static_cast<std::size_t>(capacity));
  EXPECT_TRUE(got == whole.out.substr(0, got.size())) << "not a prefix of the transcript";
  EXPECT_TRUE(same_bytes(library, dir.read(kLibraryName)));
}

const EndingCase kStalledCases[] = {
    {"Term", SIGTERM, "SIGTERM"},
    {"Hangup", SIGHUP, "SIGHUP"},
};

INSTANTIATE_TEST_SUITE_P(Edges, StalledOutput, ::testing::ValuesIn(kStalledCases), by_label);

// ---------------------------------------------------------------------------------------------
// A limit on open descriptors (as `ulimit -n` or `prlimit --nofile` set it) with 0, 1 and 2
// open: at 3 the library cannot be opened; at 4 the library takes the last descriptor and the
// listing's directory cannot be read, which is an access error after the heading, not "File not
// found"; at 5 the run goes through.

struct LimitCase {
  const char* label;
  int limit;
  std::string out;  // {LISTING} for the listing, {PROMPTS} for the prompts and answers
  std::vector<std::string> addresses;  // of the report, if any
  bool installed;
};

// The sanitizer build's runtime opens a pipe of its own to check a virtual call, which a limit
// this low refuses (it then reports an "invalid vptr"); the optimised build measures the limit.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
constexpr bool kSanitizerBuild = __has_feature(address_sanitizer);
#else
constexpr bool kSanitizerBuild = false;
#endif

class DescriptorLimit : public ::testing::TestWithParam<LimitCase> {
 protected:
  void SetUp() override {
    if (kSanitizerBuild)
      GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own under the limit";
  }
};

TEST_P(DescriptorLimit, IsReportedWhereItIsMet) {
  const LimitCase& c = GetParam();
  Drive drive(1);
  RunOptions options;
  options.wrapper = {"/bin/sh", "-c", "ulimit -n " + std::to_string(c.limit) + " && exec \"$@\"",
                     "sh"};
  const RunResult run = run_slotput(drive.dir, Drive::cycle_answers(1), options);
  ASSERT_TRUE(ended_cleanly(run)) << printable(run.err);
  const std::string listing = "C:\\\r\nIC1     .ICN      \r\n {FREE} Bytes free\r\n";
  const std::string prompts = kFilePrompt + "IC1\r\n" + kSlotPrompt + "\n1\r\n";
  std::string expected = c.out;
  for (const auto& [mark, text] : {std::pair<std::string, std::string>{"{LISTING}", listing},
                                   std::pair<std::string, std::string>{"{PROMPTS}", prompts}}) {
    for (std::size_t at; (at = expected.find(mark)) != std::string::npos;)
      expected.replace(at, mark.size(), text);
  }
  const Normalised out = normalise(run.out);
  EXPECT_EQ(printable(out.text), printable(expected));
  EXPECT_EQ(out.addresses, c.addresses);
  EXPECT_TRUE(same_bytes(drive.installed(c.installed ? 1 : 0), drive.dir.read(kLibraryName)));
}

const std::string kAccessError =
    "Path/File access error in module SLOTPUT  at address 0001:{ADDR}\r\n";

const LimitCase kLimitCases[] = {
    {"NoneLeftForTheLibrary", 3, "\r\n" + kAccessError, {"001A"}, false},
    {"NoneLeftForTheListing", 4, "C:\\\r\n\r\n" + kAccessError, {"002A"}, false},
    {"EnoughForTheRun", 5, "{LISTING}{PROMPTS}{LISTING}" + kFilePrompt + "\n\r\n", {}, true},
};

INSTANTIATE_TEST_SUITE_P(Edges, DescriptorLimit, ::testing::ValuesIn(kLimitCases), by_label);

// ---------------------------------------------------------------------------------------------
// Keys from a terminal (a tmux pane), standard output redirected to a file: before each wait for
// a key the file holds everything written so far, and SIGTERM or SIGHUP at that prompt loses
// none of it.

struct PromptCase {
  const char* label;
  const char* keys;        // typed before the signal
  std::string transcript;  // what the file holds then ({LISTING} for the listing)
  int installed;           // icons installed by then
};

class SignalAtPrompt : public CasesNeeding<std::tuple<int, PromptCase>, TmuxTerminal::missing> {};

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string with_listing(std::string transcript, const std::string& listing) {
  for (std::size_t at = transcript.find("{LISTING}"); at != std::string::npos;
       at = transcript.find("{LISTING}")) {
    transcript.replace(at, 9, listing);
  }
  return transcript;
}

// Waits until the file holds `expected` (free-space figures aside); else says what it holds.
::testing::AssertionResult comes_to_hold(const std::filesystem::path& file,
                                         const std::string& expected) {
  std::string held;
  if (TmuxTerminal::wait_until([&] {
        held = normalise(read_text(file)).text;
        return held == expected;
      })) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "the file holds\n"
                                       << printable(held) << "\ninstead of\n"
                                       << printable(expected);
}

TEST_P(SignalAtPrompt, OutputFileHoldsEverythingUpToTheSignal) {
  const auto& [signal, c] = GetParam();
  Drive drive(1);
  const std::filesystem::path out = drive.dir.io() / "stdout";
  TmuxTerminal term(drive.dir, 80, 25, ">\"$1/stdout\"");
  const std::string listing = "C:\\\r\nIC1     .ICN      \r\n {FREE} Bytes free\r\n";
  // The program waits for the first key with the listing and the prompt written out, and for
  // each later one with everything up to the prompt where it waits.
  ASSERT_TRUE(comes_to_hold(out, listing + kFilePrompt));
  term.send(c.keys);
  const std::string expected = with_listing(c.transcript, listing);
  ASSERT_TRUE(comes_to_hold(out, expected));
  ASSERT_TRUE(term.wait_until_quiet(std::chrono::milliseconds(300)));

  term.signal_program(signal);
  ASSERT_TRUE(term.wait_for_end());
  EXPECT_EQ(term.exit_status(), 128 + signal);
  EXPECT_EQ(term.stty_after(), term.stty_before());
  EXPECT_EQ(printable(normalise(read_text(out)).text), printable(expected));
  EXPECT_TRUE(same_bytes(drive.installed(c.installed), drive.dir.read(kLibraryName)));
}

const PromptCase kPromptCases[] = {
    {"FilePrompt", "", "{LISTING}" + kFilePrompt, 0},
    {"FilePromptWhileTyping", "AB", "{LISTING}" + kFilePrompt, 0},
    {"SlotPrompt", "IC1<Enter>", "{LISTING}" + kFilePrompt + "IC1\r\n" + kSlotPrompt, 0},
    {"SlotPromptAfterRedo", "IC1<Enter>X,Y<Enter>",
     "{LISTING}" + kFilePrompt + "IC1\r\n" + kSlotPrompt + "X,Y\r\n\r\nRedo from start\r\n" +
         kSlotPrompt,
     0},
    {"SecondFilePrompt", "IC1<Enter>1<Enter>",
     "{LISTING}" + kFilePrompt + "IC1\r\n" + kSlotPrompt + "1\r\n{LISTING}" + kFilePrompt, 1},
};

INSTANTIATE_TEST_SUITE_P(Edges, SignalAtPrompt,
                         ::testing::Combine(::testing::Values(SIGTERM, SIGHUP),
                                            ::testing::ValuesIn(kPromptCases)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == SIGTERM ? "Term"
                                                                                 : "Hangup") +
                                  std::get<1>(info.param).label;
                         });

}  // namespace
}  // namespace slotput_e2e
