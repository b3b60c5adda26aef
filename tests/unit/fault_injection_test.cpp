// Every disk call of a whole run failing in turn, with every errno the disk
// knows and one it does not. Each run must end with the report of the step
// that made the call, or go on the way the disk's rules say, with the library
// holding the original bytes and exactly the body bytes written before the
// fault, and every file closed. What each call was for is read from the call
// log of the same run without a fault; what its failure must give comes from
// the table below, not from the program.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "installer/program.h"
#include "support/fake_standard_streams.h"
#include "support/faulty_file_system.h"
#include "support/library_layout.h"
#include "support/memory_display.h"
#include "support/memory_file_system.h"
#include "support/scripted_keyboard.h"

namespace slotput::installer {
namespace {

using namespace test_support::layout;
using test_support::Call;
using test_support::CallRecord;
using test_support::FakeStandardStreams;
using test_support::FaultyFileSystem;
using test_support::MemoryDisplay;
using test_support::MemoryFileSystem;
using test_support::ScriptedKeyboard;

// The errno values that the disk maps, and EINVAL, which it does not map when
// opening, reading or writing.
constexpr int kErrors[] = {ENOENT, ENOTDIR, ENOSPC, EDQUOT, ETXTBSY, EBUSY, EIO,   ENXIO, ENODEV,
                           EMFILE, ENFILE,  EFBIG,  EBADF,  EACCES,  EPERM, EROFS, EINVAL};

// ---- What each disk call is for ------------------------------------------------

enum class Purpose {
  library_lookup,           // stat of the library's name at start-up
  library_open,             // open of the library, first attempt (read and write)
  search_open_directory,    // the listing opens the directory
  search_read,              // the listing reads the next entry (or the end)
  search_stat,              // the listing looks at an entry that matches *.ICN
  free_space,               // the listing's free-space line
  icon_lookup,              // stat of the icon's name, an existing file
  icon_lookup_missing,      // stat of the icon's name, no such file yet
  spelling_open_directory,  // the icon's name in another case: the directory opened
  spelling_read,            // ... and read
  icon_create,              // the missing icon file created
  icon_create_close,        // the handle that the creation gave, closed
  icon_lookup_created,      // stat of the icon's name after its creation
  icon_open,                // open of the existing icon file, first attempt
  icon_open_created,        // open of the icon file just created, first attempt
  body_length,              // fstat size of the icon file, first pass
  body_read,                // pread of a body byte, first pass
  body_write,               // pwrite of a body byte into the library, first pass
  companion_length,         // the same three in the companion pass
  companion_read,
  companion_write,
  commit,         // fdatasync of the library after the passes
  icon_close,     // the icon file closed at the end of the cycle
  library_close,  // the library closed when the user quits
};

// How the program goes on after a refusal.
enum class Then {
  report,        // the run ends with the row's code, at the row's address
  same,          // the run goes on and ends as it would without the fault
  next_mode,     // the next access is tried and granted: the file is open write only
  passed_over,   // the listing leaves the entry out, as an entry it cannot look at
  listing_ends,  // the listing shows what it found before and goes on to the free space
};

constexpr int kAnyOther = 0;

struct Answer {
  int error;  // kAnyOther: every errno not named above it
  Then then;
  std::uint16_t code = 0;
};

struct Row {
  Purpose purpose;
  const char* what;
  std::uint16_t address;  // of the installer's step that made the call
  std::vector<Answer> answers;
};

// Opening an existing file: no permission moves on to the next access; a file
// that seems gone is created (it is there: EEXIST) and opened again.
const std::vector<Answer> kOpenAnswers = {
    {EACCES, Then::next_mode},  {EPERM, Then::next_mode},      {EROFS, Then::next_mode},
    {ENOENT, Then::same},       {ENOTDIR, Then::report, 76},   {ETXTBSY, Then::report, 70},
    {EBUSY, Then::report, 70},  {EIO, Then::report, 57},       {ENXIO, Then::report, 68},
    {ENODEV, Then::report, 68}, {kAnyOther, Then::report, 75},
};
// The file made a moment ago is gone again: no second creation.
const std::vector<Answer> kOpenCreatedAnswers = {
    {EACCES, Then::next_mode},  {EPERM, Then::next_mode},      {EROFS, Then::next_mode},
    {ENOENT, Then::report, 75}, {ENOTDIR, Then::report, 76},   {ETXTBSY, Then::report, 70},
    {EBUSY, Then::report, 70},  {EIO, Then::report, 57},       {ENXIO, Then::report, 68},
    {ENODEV, Then::report, 68}, {kAnyOther, Then::report, 75},
};
// Looking up a name: ENOENT sends the disk to the directory for another
// spelling (it finds the entry); another refusal leaves the kind unknown and
// the open decides.
const std::vector<Answer> kLookupAnswers = {{EIO, Then::report, 57}, {kAnyOther, Then::same}};
const std::vector<Answer> kCreateAnswers = {
    {ENOSPC, Then::report, 67},  {EDQUOT, Then::report, 67}, {ENOENT, Then::report, 76},
    {ENOTDIR, Then::report, 76}, {EIO, Then::report, 57},    {kAnyOther, Then::report, 75},
};
const std::vector<Answer> kCloseAnswers = {
    {EIO, Then::report, 57},
    {ENOSPC, Then::report, 61},
    {EDQUOT, Then::report, 61},
    {kAnyOther, Then::report, 75},
};
const std::vector<Answer> kLengthAnswers = {{EIO, Then::report, 57}, {kAnyOther, Then::report, 63}};
const std::vector<Answer> kReadAnswers = {{EIO, Then::report, 57}, {kAnyOther, Then::report, 75}};
const std::vector<Answer> kWriteAnswers = {
    {ENOSPC, Then::report, 61}, {EDQUOT, Then::report, 61},    {EFBIG, Then::report, 61},
    {EIO, Then::report, 57},    {kAnyOther, Then::report, 75},
};

// Opening or reading a directory: a fault of the device or of the process's
// handles is reported; any other refusal is `other`.
std::vector<Answer> directory_answers(Then other) {
  return {{EIO, Then::report, 57},
          {EMFILE, Then::report, 75},
          {ENFILE, Then::report, 75},
          {ENOMEM, Then::report, 75},
          {kAnyOther, other}};
}

const std::vector<Row>& table() {
  static const std::vector<Row> rows = {
      {Purpose::library_lookup, "stat of the library", kAtOpenLibrary, kLookupAnswers},
      {Purpose::library_open, "open of the library, first attempt", kAtOpenLibrary, kOpenAnswers},
      {Purpose::search_open_directory, "open of the directory for the listing", kAtListing,
       directory_answers(Then::listing_ends)},
      {Purpose::search_read, "read directory for the listing", kAtListing,
       directory_answers(Then::listing_ends)},
      {Purpose::search_stat,
       "stat of a listed entry",
       kAtListing,
       {{EIO, Then::report, 57}, {kAnyOther, Then::passed_over}}},
      {Purpose::free_space,
       "free space",
       kAtListing,
       {{EIO, Then::report, 57}, {kAnyOther, Then::report, 68}}},
      {Purpose::icon_lookup, "stat of the icon file", kAtOpenIcon, kLookupAnswers},
      {Purpose::icon_lookup_missing, "stat of the missing icon file", kAtOpenIcon, kLookupAnswers},
      {Purpose::spelling_open_directory, "open of the directory for another spelling", kAtOpenIcon,
       directory_answers(Then::same)},
      {Purpose::spelling_read, "read directory for another spelling", kAtOpenIcon,
       directory_answers(Then::same)},
      {Purpose::icon_create, "creation of the icon file", kAtOpenIcon, kCreateAnswers},
      {Purpose::icon_create_close, "close of the created handle", kAtOpenIcon, kCloseAnswers},
      {Purpose::icon_lookup_created, "stat of the created icon file", kAtOpenIcon, kLookupAnswers},
      {Purpose::icon_open, "open of the icon file, first attempt", kAtOpenIcon, kOpenAnswers},
      {Purpose::icon_open_created, "open of the created icon file, first attempt", kAtOpenIcon,
       kOpenCreatedAnswers},
      {Purpose::body_length, "fstat size of the icon file", kAtBodyLength, kLengthAnswers},
      {Purpose::body_read, "pread of the body", kAtReadBody, kReadAnswers},
      {Purpose::body_write, "pwrite of the body", kAtWriteBody, kWriteAnswers},
      {Purpose::companion_length, "fstat size of the icon file, companion pass", kAtCompanionLength,
       kLengthAnswers},
      {Purpose::companion_read, "pread of the body, companion pass", kAtReadCompanion,
       kReadAnswers},
      {Purpose::companion_write, "pwrite of the body, companion pass", kAtWriteCompanion,
       kWriteAnswers},
      // EINVAL and EROFS: a file system that cannot sync; nothing is lost by that.
      {Purpose::commit,
       "fdatasync of the library",
       kAtCommit,
       {{ENOSPC, Then::report, 61},
        {EDQUOT, Then::report, 61},
        {EINVAL, Then::same},
        {EROFS, Then::same},
        {EIO, Then::report, 57},
        {kAnyOther, Then::report, 75}}},
      {Purpose::icon_close, "close of the icon file", kAtCloseIcon, kCloseAnswers},
      {Purpose::library_close, "close of the library at the quit", kAtQuit, kCloseAnswers},
  };
  return rows;
}

const Row& row_of(Purpose purpose) {
  for (const Row& row : table()) {
    if (row.purpose == purpose) return row;
  }
  throw std::logic_error("no row for a purpose");
}

const Answer& answer_of(const Row& row, int error) {
  for (const Answer& answer : row.answers) {
    if (answer.error == error || answer.error == kAnyOther) return answer;
  }
  throw std::logic_error("a row without kAnyOther");
}

const char* message_of(std::uint16_t code) {
  switch (code) {
    case 53:
      return "File not found";
    case 57:
      return "Device I/O error";
    case 61:
      return "Disk full";
    case 63:
      return "Bad record number";
    case 67:
      return "Too many files";
    case 68:
      return "Device unavailable";
    case 70:
      return "Permission denied";
    case 75:
      return "Path/File access error";
    case 76:
      return "Path not found";
    default:
      return "?";
  }
}

// ---- The runs ------------------------------------------------------------------

struct Cycle {
  const char* name;
  const char* typed;  // the icon name typed at the first prompt
  const char* slot;   // the answer at the slot prompt
  std::size_t icon_length;
  bool icon_exists;       // false: the typed name has no file, so it is created empty
  std::size_t position;   // of the slot's entry
  std::size_t companion;  // of the companion entry, 0 when there is none
};

constexpr std::size_t kLibraryLength = 48000;
constexpr std::size_t kDogLength = 45;  // a body of 4 bytes
constexpr std::size_t kHead = 33;
constexpr std::size_t kTail = 8;
constexpr std::size_t kCompanionFrom = 585;  // the companion pass starts at this body byte

const Cycle kSlot5Cycle{"slot 5", "DOG", "5", kDogLength, true, kSlot5, 0};
// 587 body bytes: 587 in the first pass, 3 in the companion pass.
const Cycle kSlot27Cycle{"slot 27", "DOG", "27", 628, true, kSlot27, kSlot27Companion};
const Cycle kSlot36Cycle{"slot 36", "DOG", "36", 628, true, kSlot36, kSlot36Companion};
const Cycle kNewIcon{"new icon", "CAT", "5", 0, false, kSlot5, 0};

// Made once: every run of a sweep starts from it.
const std::string& library_original() {
  static const std::string bytes = [] {
    std::string made(kLibraryLength, '\0');
    for (std::size_t i = 0; i < made.size(); ++i) made[i] = static_cast<char>(i * 7 + 3);
    return made;
  }();
  return bytes;
}

std::string icon_of(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(0xC5 ^ (i * 11));
  return bytes;
}

std::string icon_path(const Cycle& cycle) {
  return std::string("/") + cycle.typed + ".ICN";
}

std::size_t body_length(const Cycle& cycle) {
  return cycle.icon_exists && cycle.icon_length > kHead + kTail ? cycle.icon_length - kHead - kTail
                                                                : 0;
}

// The library after the first `writes` body bytes of the cycle went in: the
// first pass from the slot's entry, then the companion pass.
std::string library_after(const Cycle& cycle, std::size_t writes) {
  std::string library = library_original();
  const std::string icon = icon_of(cycle.icon_length);
  const std::size_t n = body_length(cycle);
  for (std::size_t i = 1; i <= n && writes > 0; ++i, --writes) {
    library[cycle.position - 1 + i - 1] = icon[kHead + i - 1];
  }
  if (cycle.companion != 0) {
    for (std::size_t i = kCompanionFrom; i <= n && writes > 0; ++i, --writes) {
      library[cycle.companion - 1 + i - kCompanionFrom] = icon[kHead + i - 1];
    }
  }
  return library;
}

std::size_t all_writes(const Cycle& cycle) {
  const std::size_t n = body_length(cycle);
  return n + (cycle.companion != 0 && n >= kCompanionFrom ? n - kCompanionFrom + 1 : 0);
}

// The directory's entries in its own order at each listing.
std::vector<std::string> directory_at(const Cycle& cycle, int listing) {
  std::vector<std::string> names = {"VELK.TLB", "DOG.ICN"};
  if (listing == 2 && !cycle.icon_exists) names.push_back(std::string(cycle.typed) + ".ICN");
  return names;
}

std::vector<std::string> icons_among(const std::vector<std::string>& names, std::size_t first_n) {
  std::vector<std::string> icons;
  for (std::size_t i = 0; i < names.size() && i < first_n; ++i) {
    if (names[i].ends_with(".ICN")) icons.push_back(names[i]);
  }
  return icons;
}

std::string listing_text(const std::vector<std::string>& icons) {
  std::string text = "C:\\\r\n";
  int in_row = 0;
  for (const std::string& name : icons) {
    const std::size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string extension = name.substr(dot);
    base.resize(8, ' ');
    extension.resize(4, ' ');
    text += base + extension + "      ";
    if (++in_row == 4) {
      text += "\r\n";
      in_row = 0;
    }
  }
  return text + "\r\n 1228800 Bytes free\r\n";
}

std::string input_of(const Cycle& cycle) {
  return std::string(cycle.typed) + "\r" + cycle.slot + "\r\r";
}

// Standard output of a run that gets to the quit.
std::string whole_output(const Cycle& cycle, const std::vector<std::string>& first,
                         const std::vector<std::string>& second) {
  return listing_text(first) + "*.ICN FILE OR ENTER TO QUIT? " + cycle.typed + "\r\n" +
         "SLOT NUMBER (1-49 Except 24/34/39)? " + cycle.slot + "\r\n" + listing_text(second) +
         "*.ICN FILE OR ENTER TO QUIT? \r\n";
}

struct Result {
  std::string output;
  std::string library;
  bool icon_exists = false;
  int open_files = 0;
  int open_directories = 0;
  std::vector<CallRecord> calls;
};

Result run(const Cycle& cycle, std::optional<std::pair<int, int>> fault) {
  MemoryFileSystem memory;
  memory.set_free_space(1228800);
  memory.add_file("/VELK.TLB", library_original());
  memory.add_file("/DOG.ICN", icon_of(cycle.icon_exists ? cycle.icon_length : kDogLength));
  FaultyFileSystem faulty(memory);
  if (fault) faulty.fail_any(fault->first, fault->second);
  Result result;
  {
    platform::Disk disk(faulty, {{'C', "/", ""}}, 'C');
    FakeStandardStreams streams(input_of(cycle));
    ScriptedKeyboard keyboard;
    MemoryDisplay display(25, 80);
    run_program({streams, disk, keyboard, display});
    result.output = streams.output();
    // Counted before the disk goes: the program itself must have closed them.
    result.open_files = memory.open_files();
    result.open_directories = memory.open_directories();
  }
  result.library = memory.contents("/VELK.TLB");
  result.icon_exists = memory.exists(icon_path(cycle));
  result.calls = faulty.calls();
  return result;
}

// ---- The oracle ----------------------------------------------------------------

struct Step {
  Purpose purpose = Purpose::library_lookup;
  int listing = 0;       // 1 or 2 in a listing
  std::size_t read = 0;  // search_read: the how-manyth read of its listing
  std::string entry;     // search_stat: the entry's name
  std::size_t writes_before = 0;
  bool icon_made_before = false;  // the missing icon file was created before this call
};

std::string leaf_of(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

// What each call of a run without faults was for, from its kind, its path and
// where it stands among the others.
std::vector<Step> steps_of(const Cycle& cycle, const std::vector<CallRecord>& calls) {
  enum class Phase { start, listing, icon, transfer, quit };
  Phase phase = Phase::start;
  int listing = 0;
  std::size_t reads = 0;
  int lengths = 0;
  bool created = false;
  std::size_t writes = 0;
  std::vector<Step> steps;
  for (const CallRecord& call : calls) {
    Step step;
    step.listing = listing;
    step.writes_before = writes;
    step.icon_made_before = created;
    std::optional<Purpose> purpose;
    switch (phase) {
      case Phase::start:
        if (call.path == "/VELK.TLB" && call.call == Call::stat) purpose = Purpose::library_lookup;
        if (call.path == "/VELK.TLB" && call.call == Call::open) {
          purpose = Purpose::library_open;
          if (call.error == 0) {
            phase = Phase::listing;
            listing = 1;
          }
        }
        break;
      case Phase::listing:
        if (call.call == Call::open_directory) purpose = Purpose::search_open_directory;
        if (call.call == Call::read_directory) {
          purpose = Purpose::search_read;
          step.read = ++reads;
        }
        if (call.call == Call::stat) {
          purpose = Purpose::search_stat;
          step.entry = leaf_of(call.path);
        }
        if (call.call == Call::free_space) {
          purpose = Purpose::free_space;
          phase = listing == 1 ? Phase::icon : Phase::quit;
        }
        break;
      case Phase::icon:
        if (call.call == Call::stat && call.path == icon_path(cycle)) {
          purpose = created             ? Purpose::icon_lookup_created
                    : cycle.icon_exists ? Purpose::icon_lookup
                                        : Purpose::icon_lookup_missing;
        }
        if (call.call == Call::open_directory) purpose = Purpose::spelling_open_directory;
        if (call.call == Call::read_directory) purpose = Purpose::spelling_read;
        if (call.call == Call::create_exclusive && call.path == icon_path(cycle)) {
          purpose = Purpose::icon_create;
          created = call.error == 0;
        }
        if (call.call == Call::close && created) purpose = Purpose::icon_create_close;
        if (call.call == Call::open && call.path == icon_path(cycle)) {
          purpose = created ? Purpose::icon_open_created : Purpose::icon_open;
          if (call.error == 0) phase = Phase::transfer;
        }
        break;
      case Phase::transfer:
        if (call.call == Call::file_size) {
          purpose = ++lengths == 1 ? Purpose::body_length : Purpose::companion_length;
        }
        if (call.call == Call::pread) {
          purpose = lengths == 1 ? Purpose::body_read : Purpose::companion_read;
        }
        if (call.call == Call::pwrite) {
          purpose = lengths == 1 ? Purpose::body_write : Purpose::companion_write;
          ++writes;
        }
        if (call.call == Call::fdatasync) purpose = Purpose::commit;
        if (call.call == Call::close) {
          purpose = Purpose::icon_close;
          phase = Phase::listing;
          listing = 2;
          reads = 0;
        }
        break;
      case Phase::quit:
        if (call.call == Call::close) purpose = Purpose::library_close;
        break;
    }
    if (!purpose) {
      ADD_FAILURE() << cycle.name << ": a call that no row is for: " << call.call << " "
                    << call.path;
      purpose = Purpose::library_lookup;
    }
    step.purpose = *purpose;
    steps.push_back(step);
  }
  return steps;
}

struct Expected {
  std::optional<std::uint16_t> code;  // nullopt: the run gets to the quit
  std::uint16_t address = 0;
  std::vector<std::string> listed[2];  // the two listings of a run that gets to the quit
  std::size_t writes = 0;
  bool icon_exists = true;
};

// A run that gets to the quit with both listings whole and every byte written.
Expected without_fault(const Cycle& cycle) {
  Expected going_on;
  going_on.listed[0] = icons_among(directory_at(cycle, 1), SIZE_MAX);
  going_on.listed[1] = icons_among(directory_at(cycle, 2), SIZE_MAX);
  going_on.writes = all_writes(cycle);
  going_on.icon_exists = true;
  return going_on;
}

Expected expected_of(const Cycle& cycle, const Step& step, int error) {
  const Row& row = row_of(step.purpose);
  const Answer& answer = answer_of(row, error);
  Expected going_on = without_fault(cycle);
  Expected stopped;
  stopped.writes = step.writes_before;
  stopped.icon_exists = cycle.icon_exists || step.icon_made_before;
  const auto stop_with = [&](std::uint16_t code, std::uint16_t address) {
    stopped.code = code;
    stopped.address = address;
    return stopped;
  };
  // A listing that shows `icons`: none is a search that found nothing.
  const auto listing_of = [&](std::vector<std::string> icons) {
    if (icons.empty()) return stop_with(53, kAtListing);
    going_on.listed[step.listing - 1] = std::move(icons);
    return going_on;
  };

  switch (answer.then) {
    case Then::report:
      return stop_with(answer.code, row.address);
    case Then::same:
      return going_on;
    case Then::next_mode:
      // A library opened write only is only written; an icon file opened write
      // only refuses its first read (EBADF).
      if (step.purpose == Purpose::icon_open && body_length(cycle) > 0) {
        return stop_with(75, kAtReadBody);
      }
      return going_on;
    case Then::passed_over: {
      std::vector<std::string> icons;
      for (const std::string& name : going_on.listed[step.listing - 1]) {
        if (name != step.entry) icons.push_back(name);
      }
      return listing_of(icons);
    }
    case Then::listing_ends:
      // Read k failed: the k - 1 entries before it were read.
      return listing_of(
          icons_among(directory_at(cycle, step.listing), step.read == 0 ? 0 : step.read - 1));
  }
  return going_on;
}

// Empty when the run did what `expected` says.
std::string judge(const Cycle& cycle, const Result& result, const Expected& expected) {
  std::ostringstream out;
  const Expected whole = without_fault(cycle);
  const std::string clean = whole_output(cycle, whole.listed[0], whole.listed[1]);
  if (expected.code) {
    const std::string report =
        std::string("\r\n") + message_of(*expected.code) +
        " in module SLOTPUT  at address 0001:" + address_text(expected.address) + "\r\n";
    const bool ends_with_it = result.output.ends_with(report);
    const std::string before =
        ends_with_it ? result.output.substr(0, result.output.size() - report.size()) : "";
    if (!ends_with_it || !clean.starts_with(before)) {
      out << "expected the report \"" << report.substr(2, report.size() - 4)
          << "\" after what a run without the fault writes first; got: " << result.output;
    }
  } else {
    const std::string wanted = whole_output(cycle, expected.listed[0], expected.listed[1]);
    if (result.output != wanted)
      out << "expected the run to go on to the quit with:\n" << wanted << "got:\n" << result.output;
  }
  if (result.library != library_after(cycle, expected.writes)) {
    std::size_t written = 0;
    while (written <= all_writes(cycle) && result.library != library_after(cycle, written)) {
      ++written;
    }
    out << " the library should hold " << expected.writes << " body bytes; it holds "
        << (written <= all_writes(cycle) ? std::to_string(written) : "something else");
  }
  if (result.open_files != 0 || result.open_directories != 0) {
    out << " left open: " << result.open_files << " files, " << result.open_directories
        << " directories";
  }
  if (result.icon_exists != expected.icon_exists) {
    out << " the icon file " << (result.icon_exists ? "exists" : "is missing");
  }
  return out.str();
}

// Fails the k-th call for every k of a run without faults, with `error`.
void sweep(const Cycle& cycle, int error) {
  const Result clean = run(cycle, std::nullopt);
  const std::vector<Step> steps = steps_of(cycle, clean.calls);
  ASSERT_EQ(judge(cycle, clean, without_fault(cycle)), "") << cycle.name << " without a fault";

  int failures = 0;
  for (std::size_t k = 1; k <= steps.size(); ++k) {
    const Step& step = steps[k - 1];
    const Result result = run(cycle, std::pair{static_cast<int>(k), error});
    ASSERT_GE(result.calls.size(), k);
    const CallRecord& faulted = result.calls[k - 1];
    ASSERT_TRUE(faulted.injected && faulted.call == clean.calls[k - 1].call &&
                faulted.path == clean.calls[k - 1].path)
        << cycle.name << ": call " << k << " is not the same call as without the fault";
    const std::string verdict = judge(cycle, result, expected_of(cycle, step, error));
    if (!verdict.empty() && ++failures <= 20) {
      ADD_FAILURE() << cycle.name << ", call " << k << " (" << row_of(step.purpose).what << ", "
                    << faulted.call << " " << faulted.path << ") failing with "
                    << std::strerror(error) << ": " << verdict;
    }
  }
  EXPECT_EQ(failures, 0) << cycle.name << ", " << std::strerror(error)
                         << ": runs that went wrong, of " << steps.size();
}

// One test for each cycle and errno, so that the sweeps run side by side.
struct Sweep {
  const Cycle* cycle;
  int error;
};

void PrintTo(const Sweep& sweep, std::ostream* out) {
  const char* error = strerrorname_np(sweep.error);
  *out << sweep.cycle->name << ", " << (error != nullptr ? error : std::to_string(sweep.error));
}

std::vector<Sweep> every_sweep() {
  std::vector<Sweep> sweeps;
  for (const Cycle* cycle : {&kSlot5Cycle, &kSlot27Cycle, &kSlot36Cycle, &kNewIcon}) {
    for (const int error : kErrors) sweeps.push_back({cycle, error});
  }
  return sweeps;
}

// "Slot27_EIO", "NewIcon_ENOSPC": the cycle's name and the errno's.
std::string sweep_name(const ::testing::TestParamInfo<Sweep>& info) {
  std::string name;
  bool upper = true;
  for (const char c : std::string(info.param.cycle->name)) {
    if (c == ' ') {
      upper = true;
      continue;
    }
    name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  const char* error = strerrorname_np(info.param.error);
  return name + "_" + (error != nullptr ? error : std::to_string(info.param.error));
}

class FaultInjection : public ::testing::TestWithParam<Sweep> {};

TEST_P(FaultInjection, EveryCallOfTheCycleFailsInTurn) {
  sweep(*GetParam().cycle, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(EveryCycleAndErrno, FaultInjection, ::testing::ValuesIn(every_sweep()),
                         sweep_name);

}  // namespace
}  // namespace slotput::installer
