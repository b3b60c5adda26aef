/*
 * Tests RecordFiles, which opens files under numbers, moves fixed-length records between them and
 * bound TextVariable fields, and closes them. The larger part runs on an in-memory tree behind a
 * fault injector that logs host calls and can make a chosen call fail, so a test can check the
 * raised code, the calls made and the bytes left behind. A typical test opens a number, binds
 * fields over its record buffer, transfers records and then looks at the fields and the file.
 * Tables of cases drive the parameterised suites. The last group repeats central cases in a real
 * temporary directory.
 */
#include "services/record_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "host/posix_file_system.h"
#include "platform/disk.h"
#include "platform/stop.h"
#include "support/as_ordinary_user.h"
#include "support/faulty_file_system.h"
#include "support/memory_file_system.h"
#include "support/raised.h"

namespace slotput::services {
namespace {

using platform::Disk;
using platform::Drive;
using test_support::as_ordinary_user;
using test_support::Call;
using test_support::FaultyFileSystem;
using test_support::MemoryFileSystem;

// The error code that `step` raises, or nullopt when it returns.
using test_support::raised;

// Expected result of a step that returns normally. It has the same optional type that raised()
// results are compared with, so EXPECT_EQ takes both sides without a conversion.
constexpr std::optional<std::uint16_t> kNone = std::nullopt;
// Wraps an expected error code in that optional type, so a step that raises nothing compares
// unequal to it instead of failing to compile or matching by accident.
std::optional<std::uint16_t> code(std::uint16_t c) {
  return c;
}

// The bytes of a string literal, embedded zeros included.
template <std::size_t N>
std::string bytes(const char (&literal)[N]) {
  // N counts the terminating zero, which is dropped here. Passing the length keeps zeros inside
  // the literal: bytes("abc\0e") has 5 bytes, where std::string("abc\0e") would stop after 3.
  return std::string(literal, N - 1);
}

// Drive C's root is /root of an in-memory file system, reached through the
// fault injector.
struct MemoryTree {
  MemoryTree() { memory.add_directory("/root"); }
  MemoryFileSystem memory;
};

// MemoryTree is a base and not a member because bases are constructed first: the memory file
// system and its /root exist before the members below are built on them.
class RecordFilesOnMemory : public testing::Test, protected MemoryTree {
 protected:
  // Each of these three members is built on the one before it, so their order must stay.
  // Destruction runs backwards, which lets `files` close its handles while the disk and the file
  // systems still exist.
  FaultyFileSystem faulty{memory};
  Disk disk{faulty, {Drive{'C', "/root", ""}}, 'C'};
  RecordFiles files{disk};

  // Filters the injector's log and keeps its order, so calls_of(Call::pread)[0] is the first read
  // since the fixture was built, whichever file it was for.
  std::vector<test_support::CallRecord> calls_of(Call kind) const {
    std::vector<test_support::CallRecord> out;
    for (const auto& record : faulty.calls()) {
      if (record.call == kind) out.push_back(record);
    }
    return out;
  }

  // Opens `name` as file `number` with records of `length` bytes, `field`
  // bound to the whole record.
  void open_with_field(const char* name, int number, int length, TextVariable& field) {
    files.open_record_file(name, number, length);
    // The bound variable is usually a local of the test and dies before `files` does. That is
    // allowed because a destroyed TextVariable unbinds itself, as DestroyedVariableUnbindsItself
    // checks.
    files.bind_record_field(number, {{length, &field}});
  }
};

// The same, with a table of cases of type Case.
template <typename Case>
class RecordFilesWith : public RecordFilesOnMemory, public testing::WithParamInterface<Case> {};

// ---- opening -----------------------------------------------------------------

struct ArgumentCase {
  const char* name;
  int file_number;
  int record_length;
  // The code the opening must raise. Where a case has several bad arguments, this fixes which
  // check comes first.
  std::uint16_t code;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the case in
// failure messages, in place of a dump of the struct's bytes.
void PrintTo(const ArgumentCase& c, std::ostream* os) {
  *os << "\"" << c.name << "\" #" << c.file_number << " len " << c.record_length;
}

using RecordFileOpenArguments = RecordFilesWith<ArgumentCase>;

TEST_P(RecordFileOpenArguments, RefusedBeforeTheDiskIsAsked) {
  const ArgumentCase& c = GetParam();
  EXPECT_EQ(raised([&] { files.open_record_file(c.name, c.file_number, c.record_length); }),
            code(c.code));
  // Zero counts and an empty root show that a bad argument is found before any open or creation is
  // tried, so a refused call leaves no stray file.
  EXPECT_EQ(faulty.count(Call::open), 0);
  EXPECT_EQ(faulty.count(Call::create_exclusive), 0);
  EXPECT_TRUE(memory.names("/root").empty());
  // The table also holds 0, 256 and -1, so the question is put just for numbers in the range 1 to
  // 255.
  if (c.file_number >= 1 && c.file_number <= 255) {
    EXPECT_FALSE(files.is_open(c.file_number));
  }
}

// Cases with two faults settle the order of the checks. "a+b.icn" with number 0 and length 0 gives
// 64, so the name goes first; "X" with 0 and 0 gives 52, so the number goes before the length,
// which alone would give 5. The empty name shares code 52 with a bad number.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordFileOpenArguments,
    testing::Values(ArgumentCase{"", 1, 1, 52}, ArgumentCase{"", 0, 0, 52},
                    // Name failures come before the number and length checks.
                    ArgumentCase{"a+b.icn", 1, 1, 64}, ArgumentCase{"a+b.icn", 0, 0, 64},
                    ArgumentCase{"DOG.ICN.ICN", 1, 1, 64}, ArgumentCase{"D:X", 1, 1, 68},
                    ArgumentCase{"*.ICN", 1, 1, 64}, ArgumentCase{"DOG.?", 1, 1, 64},
                    ArgumentCase{"A\\*", 1, 1, 64}, ArgumentCase{"*", 0, 1, 64},
                    // File numbers.
                    ArgumentCase{"X", 0, 1, 52}, ArgumentCase{"X", 256, 1, 52},
                    ArgumentCase{"X", -1, 1, 52}, ArgumentCase{"X", 0, 0, 52},
                    // Record lengths.
                    ArgumentCase{"X", 1, 0, 5}, ArgumentCase{"X", 1, -1, 5},
                    ArgumentCase{"X", 255, 32768, 5}));

// Length 0 alone would give 5, so 55 shows that a number in use is noticed first. The absence of
// /root/B shows that it is noticed before anything is created.
TEST_F(RecordFilesOnMemory, NumberAlreadyOpenIsRefusedBeforeTheLength) {
  files.open_record_file("A", 2, 1);
  EXPECT_EQ(raised([&] { files.open_record_file("B", 2, 0); }), code(55));
  EXPECT_EQ(raised([&] { files.open_record_file("A", 2, 1); }), code(55));
  EXPECT_FALSE(memory.exists("/root/B"));
  // The same name under another number is allowed.
  EXPECT_EQ(raised([&] { files.open_record_file("A", 3, 1); }), kNone);
}

// The counterpart is "A\\*" in the table above: there the wildcard is in the last component and
// gives 64.
TEST_F(RecordFilesOnMemory, WildcardOnlyMattersInTheLastComponent) {
  // The directory "X*" does not exist: the path fails, not the name.
  EXPECT_EQ(raised([&] { files.open_record_file("X*\\DOG", 1, 1); }), code(76));
}

// The name is given in lower case and the new entry appears in upper case, as DOG.ICN. Closing a
// file that was never written keeps the empty entry.
TEST_F(RecordFilesOnMemory, MissingFileIsCreatedEmptyAndStays) {
  files.open_record_file("dog.icn", 2, 1);
  EXPECT_TRUE(files.is_open(2));
  ASSERT_TRUE(memory.exists("/root/DOG.ICN"));
  EXPECT_EQ(files.record_file_length(2), 0);
  files.close_record_file({2});
  EXPECT_FALSE(files.is_open(2));
  EXPECT_TRUE(memory.exists("/root/DOG.ICN"));
  EXPECT_EQ(memory.contents("/root/DOG.ICN"), "");
  EXPECT_EQ(memory.open_files(), 0);
}

// The lookup ignores case and uses the entry as the host spells it: VELK.TLB opens velk.tlb and no
// second name appears. The length of 5 counts the embedded zero, and a read followed by a close
// writes nothing back.
TEST_F(RecordFilesOnMemory, ExistingFileIsLeftAsItWas) {
  memory.add_file("/root/velk.tlb", bytes("abc\0e"));
  files.open_record_file("VELK.TLB", 1, 1);
  EXPECT_EQ(files.record_file_length(1), 5);
  files.read_record(1, 2);
  files.close_record_file({1});
  EXPECT_EQ(memory.contents("/root/velk.tlb"), bytes("abc\0e"));
  EXPECT_EQ(memory.names("/root"), std::vector<std::string>{"velk.tlb"});
  EXPECT_EQ(faulty.count(Call::pwrite), 0);
  EXPECT_EQ(faulty.count(Call::create_exclusive), 0);
}

// Opening falls back step by step to the access that the host grants, so missing write permission
// shows up at the first write and not at the opening.
TEST_F(RecordFilesOnMemory, ReadOnlyFileOpensAndItsFirstWriteFails) {
  memory.add_file("/root/RO.ICN", "xyz", /*writable=*/false);
  TextVariable field;
  files.open_record_file("RO.ICN", 1, 1);
  EXPECT_EQ(faulty.count(Call::open), 3);  // read-write, write-only, read-only
  files.bind_record_field(1, {{1, &field}});
  files.read_record(1, 2);
  EXPECT_EQ(field.value(), "y");
  EXPECT_EQ(raised([&] { files.write_record(1, 1); }), code(75));
  // A write refused for lack of access leaves the number open, unlike one that runs out of room,
  // which closes it.
  EXPECT_TRUE(files.is_open(1));
  EXPECT_EQ(memory.contents("/root/RO.ICN"), "xyz");
}

TEST_F(RecordFilesOnMemory, WriteOnlyAccessIsTakenWhenReadWriteIsDenied) {
  memory.add_file("/root/WO");
  faulty.fail(Call::open, 1, EACCES);
  files.open_record_file("WO", 1, 1);
  EXPECT_EQ(faulty.count(Call::open), 2);
  // No field was set, so the buffer still holds its initial zero. Record 3 of length 1 goes to
  // offset 2, and the two bytes before it read as zeros too, which makes three.
  files.write_record(1, 3);
  EXPECT_EQ(memory.contents("/root/WO"), bytes("\0\0\0"));
}

TEST_F(RecordFilesOnMemory, CreatedFileIsOpenedWithTheSameAndTheFollowingAttempts) {
  // The file is missing; after its creation, read-write and write-only are
  // denied and read-only is granted.
  faulty.fail(Call::open, 1, EACCES);
  faulty.fail(Call::open, 2, EACCES);
  files.open_record_file("NEW", 1, 1);
  EXPECT_EQ(faulty.count(Call::create_exclusive), 1);
  // Three opens in total means the missing name cost no open call of its own: the attempts are
  // counted from the creation on. The refused write below confirms that the third one, read-only,
  // was the one granted.
  EXPECT_EQ(faulty.count(Call::open), 3);
  EXPECT_EQ(raised([&] { files.write_record(1, 1); }), code(75));
}

TEST_F(RecordFilesOnMemory, FailedOpeningLeavesTheNumberFree) {
  memory.add_file("/root/A");
  // The fault hits just the first open call. The second opening of the same number therefore
  // succeeds, provided the failed one left nothing registered under 4.
  faulty.fail(Call::open, 1, EIO);
  EXPECT_EQ(raised([&] { files.open_record_file("A", 4, 1); }), code(57));
  EXPECT_FALSE(files.is_open(4));
  files.open_record_file("A", 4, 1);
  EXPECT_TRUE(files.is_open(4));
}

// The creation is not undone when the three attempts on the new file are all denied. The entry
// remains, but neither the number nor a host handle stays in use.
TEST_F(RecordFilesOnMemory, CreatedFileStaysWhenTheOpeningFails) {
  for (int k = 1; k <= 3; ++k) faulty.fail(Call::open, k, EACCES);
  EXPECT_EQ(raised([&] { files.open_record_file("LEFT", 1, 1); }), code(75));
  EXPECT_TRUE(memory.exists("/root/LEFT"));
  EXPECT_FALSE(files.is_open(1));
  EXPECT_EQ(memory.open_files(), 0);
}

// A host refusal while opening "C:\DOG" (existing unless `missing`).
struct HostCase {
  const char* what;
  // When true the file is not added beforehand, so the opening has to go through create_exclusive,
  // where the fault is waiting.
  bool missing;
  Call call;
  std::vector<int> nth;  // which calls of that kind fail
  int error;
  std::uint16_t code;
};

void PrintTo(const HostCase& c, std::ostream* os) {
  *os << c.what;
}

using RecordFileOpenHost = RecordFilesWith<HostCase>;

TEST_P(RecordFileOpenHost, GivesItsCode) {
  const HostCase& c = GetParam();
  if (!c.missing) memory.add_file("/root/DOG", "old");
  // Faults are placed before the opening and counted per kind of call, so {1, 2, 3} on open covers
  // the read-write, write-only and read-only attempts.
  for (int k : c.nth) faulty.fail(c.call, k, c.error);
  EXPECT_EQ(raised([&] { files.open_record_file("DOG", 2, 1); }), code(c.code));
  EXPECT_FALSE(files.is_open(2));
  EXPECT_EQ(memory.open_files(), 0);
  // A file that existed must keep its old bytes after a refusal. In the `missing` cases there are
  // no old bytes to compare.
  if (!c.missing) {
    EXPECT_EQ(memory.contents("/root/DOG"), "old");
  }
}

// A denial (EACCES, EPERM, EROFS) moves on to the next access mode, so it takes three of them to
// fail the opening. Other errors end it at the first call. The same errno can map differently by
// step: ENOSPC gives 67 when creating an entry but 61 when writing a record.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordFileOpenHost,
    testing::Values(
        HostCase{"denied three times", false, Call::open, {1, 2, 3}, EACCES, 75},
        HostCase{"not permitted three times", false, Call::open, {1, 2, 3}, EPERM, 75},
        HostCase{"read-only file system", false, Call::open, {1, 2, 3}, EROFS, 75},
        HostCase{"text file busy", false, Call::open, {1}, ETXTBSY, 70},
        HostCase{"device busy", false, Call::open, {1}, EBUSY, 70},
        HostCase{"I/O error", false, Call::open, {1}, EIO, 57},
        HostCase{"no such device", false, Call::open, {1}, ENXIO, 68},
        HostCase{"no free handle", false, Call::open, {1}, EMFILE, 75},
        HostCase{"no handle in the system", false, Call::open, {1}, ENFILE, 75},
        HostCase{"no room for the entry", true, Call::create_exclusive, {1}, ENOSPC, 67},
        HostCase{"quota for entries", true, Call::create_exclusive, {1}, EDQUOT, 67},
        HostCase{"creation denied", true, Call::create_exclusive, {1}, EACCES, 75},
        HostCase{"I/O error while creating", true, Call::create_exclusive, {1}, EIO, 57}));

TEST_F(RecordFilesOnMemory, DenialAfterTheFirstAttemptIsNotTakenForDenied) {
  // Open 1 is denied, open 2 is refused for another reason.
  memory.add_file("/root/DOG");
  faulty.fail(Call::open, 1, EACCES);
  faulty.fail(Call::open, 2, EIO);
  EXPECT_EQ(raised([&] { files.open_record_file("DOG", 2, 1); }), code(57));
  // Two calls and no third: an error other than a denial stops the fallback at once, and its own
  // code is raised instead of the 75 for denied access.
  EXPECT_EQ(faulty.count(Call::open), 2);
}

// One tree holds the different reasons for a refusal: a missing directory, a directory in place of
// a file, an entry that is neither, and a directory that takes no new names. CON gives 64 although
// nothing was added under that name.
TEST_F(RecordFilesOnMemory, PathAndEntryRefusals) {
  memory.add_directory("/root/SUB");
  memory.add_other("/root/PIPE.X");
  memory.set_writable("/root/SUB", false);
  EXPECT_EQ(raised([&] { files.open_record_file("NODIR\\X", 1, 1); }), code(76));
  EXPECT_EQ(raised([&] { files.open_record_file("SUB", 1, 1); }), code(75));
  EXPECT_EQ(raised([&] { files.open_record_file("PIPE.X", 1, 1); }), code(64));
  EXPECT_EQ(raised([&] { files.open_record_file("CON", 1, 1); }), code(64));
  // A directory that refuses new entries.
  EXPECT_EQ(raised([&] { files.open_record_file("SUB\\NEW", 1, 1); }), code(75));
  EXPECT_FALSE(files.is_open(1));
}

// ---- records -----------------------------------------------------------------

TEST_F(RecordFilesOnMemory, RecordNumberIsCheckedBeforeTheFileNumber) {
  files.open_record_file("A", 1, 1);
  struct Case {
    int file_number;
    std::int32_t record;
    std::uint16_t code;
  };
  // File 9 is not open, which alone gives 52. Record 0 on file 9 still gives 63, so the record
  // number is judged first; a valid record such as 1 is needed before the file number matters.
  const Case cases[] = {{1, 0, 63},  {1, -1, 63},         {9, 0, 63},        {9, -1, 63},
                        {0, 0, 63},  {9, 1, 52},          {0, 1, 52},        {256, 1, 52},
                        {-3, 1, 52}, {9, 2147483647, 52}, {1, INT32_MIN, 63}};
  for (const Case& c : cases) {
    EXPECT_EQ(raised([&] { files.read_record(c.file_number, c.record); }), code(c.code))
        << "read #" << c.file_number << " record " << c.record;
    EXPECT_EQ(raised([&] { files.write_record(c.file_number, c.record); }), code(c.code))
        << "write #" << c.file_number << " record " << c.record;
  }
  // A refused record never reaches the host, neither as a read nor as a write.
  EXPECT_EQ(faulty.count(Call::pread) + faulty.count(Call::pwrite), 0);
  EXPECT_EQ(memory.contents("/root/A"), "");
}

TEST_F(RecordFilesOnMemory, OffsetMustFitThirtyTwoBits) {
  files.open_record_file("A", 1, 2);
  // (r - 1) * 2 = 2^31 does not fit; 2^31 - 2 does.
  EXPECT_EQ(raised([&] { files.read_record(1, 1073741825); }), code(63));
  EXPECT_EQ(raised([&] { files.write_record(1, 1073741825); }), code(63));
  EXPECT_EQ(raised([&] { files.read_record(1, 1073741824); }), kNone);
  files.open_record_file("B", 2, 32767);
  EXPECT_EQ(raised([&] { files.read_record(2, 65539); }), kNone);  // 65538 * 32767 = 2^31 - 2
  // Record 65540 would start at 65539 * 32767 = 2147516413, above the limit of 2147483647. With
  // this length the limit falls between two records, so the product has to be checked and not the
  // record number alone.
  EXPECT_EQ(raised([&] { files.read_record(2, 65540); }), code(63));
  const auto reads = calls_of(Call::pread);
  // Five calls were made above and just the two accepted reads reached the host, both at the
  // highest even offset that fits.
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].offset, 2147483646u);
  EXPECT_EQ(reads[1].offset, 2147483646u);
}

// With length 1 the offset is 2147483647 - 1 = 2147483646 and the file ends at 2147483647, the
// largest value a signed 32-bit length can hold, so asking for the length still works.
TEST_F(RecordFilesOnMemory, LastRecordNumberIsAcceptedWithLengthOne) {
  TextVariable field;
  open_with_field("A", 1, 1, field);
  files.set_record_field(field, "z");
  files.write_record(1, 2147483647);
  EXPECT_EQ(files.record_file_length(1), 2147483647);
  // The field is changed between the write and the read, so the "z" found afterwards must have
  // come from the file and not from a buffer left untouched.
  files.set_record_field(field, "q");
  files.read_record(1, 2147483647);
  EXPECT_EQ(field.value(), "z");
  EXPECT_EQ(calls_of(Call::pwrite).at(0).offset, 2147483646u);
}

TEST_F(RecordFilesOnMemory, ReadingPastTheEndGivesZeros) {
  memory.add_file("/root/FIVE", "12345");
  TextVariable field;
  open_with_field("FIVE", 1, 1, field);
  // Puts a visible byte into the buffer first. The read at offset 9 finds nothing in a file of 5
  // bytes and must replace that byte with zero instead of leaving it or raising a code.
  files.set_record_field(field, "x");
  files.read_record(1, 10);
  EXPECT_EQ(field.value(), bytes("\0"));
  EXPECT_EQ(files.record_file_length(1), 5);
  EXPECT_EQ(memory.contents("/root/FIVE"), "12345");
}

TEST_F(RecordFilesOnMemory, PartRecordAtTheEndIsFilledWithZeros) {
  memory.add_file("/root/FIVE", "12345");
  TextVariable record;
  open_with_field("FIVE", 1, 4, record);
  files.set_record_field(record, "wxyz");
  // Record 2 of length 4 starts at offset 4, where one byte is left. The other three become zeros;
  // "5xyz" would mean that stale buffer bytes survived a short read.
  files.read_record(1, 2);
  EXPECT_EQ(record.value(), bytes("5\0\0\0"));
  files.read_record(1, 1);
  EXPECT_EQ(record.value(), "1234");
}

TEST_F(RecordFilesOnMemory, WritingFarPastTheEndWritesOneRecord) {
  TextVariable field;
  open_with_field("EMPTY", 1, 1, field);
  files.set_record_field(field, "!");
  // Record 1000 of length 1 lies at offset 999. The gap before it is left to the file system,
  // which shows it as zeros, so the cost is one call of one byte however far out the record is.
  files.write_record(1, 1000);
  EXPECT_EQ(files.record_file_length(1), 1000);
  const auto writes = calls_of(Call::pwrite);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].offset, 999u);
  EXPECT_EQ(writes[0].count, 1u);
  EXPECT_EQ(memory.contents("/root/EMPTY"), std::string(999, '\0') + "!");
}

TEST_F(RecordFilesOnMemory, EachTransferIsOneHostCallAtItsOwnOffset) {
  memory.add_file("/root/SRC", "abcdef");
  files.open_record_file("SRC", 2, 1);
  files.open_record_file("DST", 1, 1);
  TextVariable in, out;
  files.bind_record_field(2, {{1, &in}});
  files.bind_record_field(1, {{1, &out}});
  // Reads backwards and writes forwards to show that no position is carried from one transfer to
  // the next: r = 6 reads offset 5 and writes record 1 at offset 0, r = 5 reads offset 4 and
  // writes offset 1, and so on.
  for (std::int32_t r = 6; r >= 1; --r) {
    files.read_record(2, r);
    files.set_record_field(out, in.value());
    files.write_record(1, 7 - r);
  }
  EXPECT_EQ(memory.contents("/root/DST"), "fedcba");
  const auto reads = calls_of(Call::pread);
  const auto writes = calls_of(Call::pwrite);
  ASSERT_EQ(reads.size(), 6u);
  ASSERT_EQ(writes.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(reads[i].offset, 5 - i);
    EXPECT_EQ(writes[i].offset, i);
    EXPECT_EQ(reads[i].count, 1u);
    EXPECT_EQ(writes[i].count, 1u);
  }
}

// The two numbers have separate buffers and fields but one file beneath, found under either case
// of the name. A write through one is seen by the other without a commit or a close, for the
// length as well as the bytes.
TEST_F(RecordFilesOnMemory, SameFileUnderTwoNumbersSharesItsBytes) {
  files.open_record_file("SHARED", 1, 1);
  files.open_record_file("shared", 2, 1);
  TextVariable one, two;
  files.bind_record_field(1, {{1, &one}});
  files.bind_record_field(2, {{1, &two}});
  files.set_record_field(one, "A");
  files.write_record(1, 3);
  EXPECT_EQ(files.record_file_length(2), 3);
  files.read_record(2, 3);
  EXPECT_EQ(two.value(), "A");
  files.set_record_field(two, "B");
  files.write_record(2, 3);
  files.read_record(1, 3);
  EXPECT_EQ(one.value(), "B");
}

// Two files written past 64 KiB with long records: each keeps its own length and bytes, and a
// write far out in one leaves the other, closed meanwhile, as it was.
TEST_F(RecordFilesOnMemory, LongRecordsFarOutInTwoFilesKeepEachFileApart) {
  constexpr int kLength = 32767;
  memory.add_directory("/root/SUB");
  files.open_record_file("A.DAT", 2, kLength);
  // A read beyond the end of an empty file. It must not lengthen the file, or the exact contents
  // compared at the end would differ.
  files.read_record(2, 2);
  files.open_record_file("SUB\\F.DAT", 3, kLength);
  EXPECT_EQ(files.record_file_length(3), 0);
  TextVariable a, f;
  files.bind_record_field(2, {{1, &a}});
  files.bind_record_field(3, {{1, &f}});
  files.set_record_field(f, "F");
  // Record 3 starts at 2 * 32767 = 65534 and ends at 98301, so this one transfer crosses the 65536
  // mark.
  files.write_record(3, 3);
  // Number 1 is not open and is passed over. Closing 3 empties its field `f` and must leave file
  // 2, its buffer and its field as they are.
  files.close_record_file({3, 1});
  EXPECT_EQ(f.value(), "");
  files.set_record_field(a, "A");
  files.write_record(2, 5);

  // Builds the expected file: zeros up to the record, the one byte set through the field, then
  // zeros for the rest of the record, since the field covers just the first of 32767 bytes and the
  // buffer is zero elsewhere.
  const auto record_at = [](std::size_t offset, char first) {
    return std::string(offset, '\0') + first + std::string(kLength - 1, '\0');
  };
  EXPECT_EQ(memory.contents("/root/SUB/F.DAT"), record_at(2 * kLength, 'F'));
  EXPECT_EQ(memory.contents("/root/A.DAT"), record_at(4 * kLength, 'A'));
  EXPECT_EQ(files.record_file_length(2), 5 * kLength);
}

// The length is in bytes and need not be a multiple of the record length. Here 2 bytes become 3
// when record 1 is written in full, then 12 when record 4 goes to offset 9.
TEST_F(RecordFilesOnMemory, LengthFollowsEveryWrite) {
  memory.add_file("/root/L", "ab");
  files.open_record_file("L", 1, 3);
  EXPECT_EQ(files.record_file_length(1), 2);
  files.write_record(1, 1);
  EXPECT_EQ(files.record_file_length(1), 3);
  files.write_record(1, 4);
  EXPECT_EQ(files.record_file_length(1), 12);
  EXPECT_EQ(raised([&] { (void)files.record_file_length(2); }), code(52));
  EXPECT_EQ(raised([&] { (void)files.record_file_length(0); }), code(52));
  EXPECT_EQ(raised([&] { (void)files.record_file_length(300); }), code(52));
}

TEST_F(RecordFilesOnMemory, LengthBeyondThirtyTwoBitsOverflows) {
  files.open_record_file("BIG", 1, 2);
  // The offset, 2^31 - 2, is allowed, so the write succeeds even though the file then ends one
  // byte beyond what a signed 32-bit length can express. Asking for the length is what fails, and
  // the file stays open.
  files.write_record(1, 1073741824);  // ends at 2^31
  EXPECT_EQ(raised([&] { (void)files.record_file_length(1); }), code(6));
  EXPECT_TRUE(files.is_open(1));
}

struct TransferFault {
  const char* what;
  // Chooses the operation under test as well as the place of the fault: read_record for pread,
  // commit_record_file for fdatasync, write_record otherwise.
  Call call;
  int error;  // 0: a short write
  std::uint16_t code;
  // Whether the failure also closes the number, which empties its bound fields and gives the host
  // handle back.
  bool closes;
};

void PrintTo(const TransferFault& c, std::ostream* os) {
  *os << c.what;
}

using RecordFileTransferFaults = RecordFilesWith<TransferFault>;

// Two records written, then the third transfer meets the fault.
TEST_P(RecordFileTransferFaults, GiveTheirCode) {
  const TransferFault& c = GetParam();
  memory.add_file("/root/F", "abcdef");
  TextVariable field;
  open_with_field("F", 3, 2, field);
  files.set_record_field(field, "XY");
  files.write_record(3, 1);
  files.write_record(3, 2);
  if (c.error == 0) {
    faulty.shorten_write(3, 1);
  } else {
    // The two writes above have used up pwrite calls 1 and 2, so the fault goes on the third. No
    // read or sync has happened yet, so for those it goes on the first.
    faulty.fail(c.call, c.call == Call::pwrite ? 3 : 1, c.error);
  }
  const auto step = [&] {
    if (c.call == Call::pread) {
      files.read_record(3, 3);
    } else if (c.call == Call::fdatasync) {
      files.commit_record_file(3);
    } else {
      files.write_record(3, 3);
    }
  };
  EXPECT_EQ(raised(step), code(c.code));
  EXPECT_EQ(files.is_open(3), !c.closes);
  const std::string kept = memory.contents("/root/F");
  // Compares just the two records written earlier. The failing write aims at offset 4 and may have
  // changed part of what follows, so nothing is claimed about the bytes from there on.
  EXPECT_EQ(kept.substr(0, 4), "XYXY");
  if (c.closes) {
    EXPECT_EQ(field.value(), "");
    EXPECT_EQ(memory.open_files(), 0);
    EXPECT_EQ(raised([&] { files.write_record(3, 1); }), code(52));
    files.open_record_file("F", 3, 2);  // the number is free again
  } else {
    // When the file stays open the field stays bound, still covering its two bytes.
    EXPECT_EQ(field.value().size(), 2u);
  }
}

// Running out of room in any form, a short write included, gives 61 and closes the file, also when
// it is first reported by the sync. The other errors raise their code and leave the file open for
// another try.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordFileTransferFaults,
    testing::Values(TransferFault{"short write", Call::pwrite, 0, 61, true},
                    TransferFault{"no space", Call::pwrite, ENOSPC, 61, true},
                    TransferFault{"quota", Call::pwrite, EDQUOT, 61, true},
                    TransferFault{"file too big", Call::pwrite, EFBIG, 61, true},
                    TransferFault{"write I/O error", Call::pwrite, EIO, 57, false},
                    TransferFault{"write refused", Call::pwrite, EINVAL, 75, false},
                    TransferFault{"read I/O error", Call::pread, EIO, 57, false},
                    TransferFault{"read refused", Call::pread, EINVAL, 75, false},
                    TransferFault{"sync no space", Call::fdatasync, ENOSPC, 61, true},
                    TransferFault{"sync I/O error", Call::fdatasync, EIO, 57, false}));

TEST_F(RecordFilesOnMemory, FullDiskKeepsWhatWasWrittenBefore) {
  // Room for three bytes, so the fourth one-byte record does not fit. Here the failure comes from
  // the file system itself and not from an injected fault, and it must have the same effect: 61
  // and a closed file.
  memory.set_capacity(3);
  TextVariable field;
  open_with_field("FULL", 1, 1, field);
  for (std::int32_t r = 1; r <= 3; ++r) {
    files.set_record_field(field, std::string(1, static_cast<char>('0' + r)));
    files.write_record(1, r);
  }
  EXPECT_EQ(raised([&] { files.write_record(1, 4); }), code(61));
  EXPECT_FALSE(files.is_open(1));
  EXPECT_EQ(field.value(), "");
  EXPECT_EQ(memory.contents("/root/FULL"), "123");
  EXPECT_EQ(memory.open_files(), 0);
}

TEST_F(RecordFilesOnMemory, CommitSyncsOnceAndNeedsAnOpenFile) {
  files.open_record_file("C", 1, 1);
  files.write_record(1, 1);
  files.commit_record_file(1);
  // One sync after a write and a commit shows that write_record does not sync by itself; data is
  // forced out just when commit_record_file is called.
  EXPECT_EQ(faulty.count(Call::fdatasync), 1);
  EXPECT_EQ(raised([&] { files.commit_record_file(2); }), code(52));
  EXPECT_EQ(raised([&] { files.commit_record_file(0); }), code(52));
}

// ---- fields ------------------------------------------------------------------

TEST_F(RecordFilesOnMemory, SetRecordFieldCopiesAndBlankFills) {
  struct Case {
    std::string source;
    std::string record;  // the whole four-byte record afterwards
  };
  // The source goes into the middle two bytes of "abcd". "X" is padded with a blank, "XYZ" is cut
  // to "XY", and a zero byte counts as data: one zero gives a zero and a blank, not two blanks.
  const Case cases[] = {
      {"XY", "aXYd"},
      {"X", "aX d"},
      {"", "a  d"},
      {"XYZ", "aXYd"},
      {bytes("\0"), bytes("a\0 d")},
      {bytes("\0\0"), bytes("a\0\0d")},
  };
  files.open_record_file("R", 1, 4);
  TextVariable first, middle, last, whole;
  files.bind_record_field(1, {{1, &first}, {2, &middle}, {1, &last}});
  // A second binding over the same buffer does not release the first. `whole` covers bytes 0 to 3
  // while `first`, `middle` and `last` cover 0, 1 to 2 and 3, so a change through one shows in the
  // others.
  files.bind_record_field(1, {{4, &whole}});
  for (const Case& c : cases) {
    // Restores the full record before each case, so the outer "a" and "d" show that setting the
    // middle field touches no neighbour.
    files.set_record_field(whole, "abcd");
    files.set_record_field(middle, c.source);
    EXPECT_EQ(whole.value(), c.record) << "source of " << c.source.size();
    EXPECT_EQ(middle.value().size(), 2u);
    files.write_record(1, 1);
    EXPECT_EQ(memory.contents("/root/R"), c.record);
  }
  EXPECT_EQ(first.value(), "a");
  EXPECT_EQ(last.value(), "d");
}

TEST_F(RecordFilesOnMemory, OneByteFieldTakesTheFirstByteOrABlank) {
  TextVariable field;
  open_with_field("R", 1, 1, field);
  files.set_record_field(field, "pq");
  EXPECT_EQ(field.value(), "p");
  files.set_record_field(field, "");
  EXPECT_EQ(field.value(), " ");
}

// A new buffer is filled with zeros, not with the blanks used for padding, and can be seen through
// a field before any read.
TEST_F(RecordFilesOnMemory, BufferStartsAsZeros) {
  TextVariable record;
  open_with_field("R", 1, 3, record);
  EXPECT_EQ(record.value(), bytes("\0\0\0"));
}

// A number that is not open gives 54 here, not the 52 of the transfers. The widths are added up
// against the record length: 3 + 2 = 5 is too much for 4, while 0 + 4 just fits, and a width of 0
// is accepted and gives an empty field.
TEST_F(RecordFilesOnMemory, BindingRefusals) {
  files.open_record_file("R", 1, 4);
  TextVariable a, b;
  EXPECT_EQ(raised([&] { files.bind_record_field(2, {{1, &a}}); }), code(54));
  EXPECT_EQ(raised([&] { files.bind_record_field(0, {{1, &a}}); }), code(54));
  EXPECT_EQ(raised([&] { files.bind_record_field(256, {{1, &a}}); }), code(54));
  EXPECT_EQ(raised([&] { files.bind_record_field(1, {{-1, &a}}); }), code(5));
  EXPECT_EQ(raised([&] { files.bind_record_field(1, {{3, &a}, {2, &b}}); }), code(5));
  EXPECT_EQ(raised([&] { files.bind_record_field(1, {{5, &b}}); }), code(5));
  EXPECT_EQ(raised([&] { files.bind_record_field(1, {{1, nullptr}}); }), code(5));
  EXPECT_EQ(raised([&] { files.bind_record_field(1, {{0, &a}, {4, &b}}); }), kNone);
  EXPECT_EQ(a.value(), "");
  EXPECT_EQ(b.value().size(), 4u);
}

TEST_F(RecordFilesOnMemory, DefaultRecordLengthIs128) {
  files.open_record_file("R", 1);
  TextVariable field;
  // No length is passed to the opening, so the width that is refused and the one that fits show
  // the default from outside. Writing record 2 then ends the file at 2 * 128 = 256.
  EXPECT_EQ(raised([&] { files.bind_record_field(1, {{129, &field}}); }), code(5));
  files.bind_record_field(1, {{128, &field}});
  files.write_record(1, 2);
  EXPECT_EQ(files.record_file_length(1), 256);
}

TEST_F(RecordFilesOnMemory, EachBindingCallStartsAtTheFirstByte) {
  files.open_record_file("R", 1, 3);
  TextVariable a, b, c;
  files.bind_record_field(1, {{1, &a}, {2, &b}});
  files.bind_record_field(1, {{2, &c}});
  // `b` lies on bytes 1 and 2, `a` on byte 0 and `c` on bytes 0 and 1. The buffer becomes "QXY",
  // of which `c` sees "QX"; had the second call gone on after the first, `c` would not have fitted
  // into 3 bytes.
  files.set_record_field(b, "XY");
  files.set_record_field(a, "Q");
  EXPECT_EQ(c.value(), "QX");
}

TEST_F(RecordFilesOnMemory, ClosingEmptiesBoundFields) {
  memory.add_file("/root/R", "abc");
  files.open_record_file("R", 1, 3);
  TextVariable field, other;
  files.bind_record_field(1, {{2, &field}, {1, &other}});
  files.read_record(1, 1);
  EXPECT_EQ(field.value(), "ab");
  files.close_record_file({1});
  EXPECT_EQ(field.value(), "");
  EXPECT_EQ(other.value(), "");
  files.set_record_field(field, "zz");  // no longer bound: stays empty
  EXPECT_EQ(field.value(), "");
  // Reopened, the number starts with a fresh buffer and no fields.
  files.open_record_file("R", 1, 3);
  // The record is loaded into the new buffer, but `field` has not been bound since the reopening,
  // so it must not see the data.
  files.read_record(1, 1);
  EXPECT_EQ(field.value(), "");
}

TEST_F(RecordFilesOnMemory, BindingAgainReleasesTheOldBinding) {
  files.open_record_file("ONE", 1, 1);
  files.open_record_file("TWO", 2, 1);
  TextVariable field;
  files.bind_record_field(1, {{1, &field}});
  files.set_record_field(field, "1");
  files.bind_record_field(2, {{1, &field}});
  // The field now shows the buffer of TWO, still zero. The "1" set a moment ago stays behind in
  // the buffer of ONE and is not carried over.
  EXPECT_EQ(field.value(), bytes("\0"));
  files.set_record_field(field, "2");
  // Closing the old file must not empty the field, because its first binding ended when it was
  // bound to number 2.
  files.close_record_file({1});
  EXPECT_EQ(field.value(), "2");
  files.write_record(2, 1);
  EXPECT_EQ(memory.contents("/root/TWO"), "2");
  files.close_record_file({2});
  EXPECT_EQ(field.value(), "");
}

// The inner scope ends while R is open, so the file has to forget `gone` at that point. Otherwise
// the close would go through a pointer to a dead object.
TEST_F(RecordFilesOnMemory, DestroyedVariableUnbindsItself) {
  files.open_record_file("R", 1, 2);
  TextVariable kept;
  {
    TextVariable gone;
    files.bind_record_field(1, {{1, &gone}, {1, &kept}});
  }
  files.set_record_field(kept, "k");
  files.close_record_file();  // must not touch the destroyed variable
  EXPECT_EQ(kept.value(), "");
}

// Does not use the fixture, because the RecordFiles object has to be destroyed inside the test
// while the injector, the memory file system and the field live on to be examined.
TEST(RecordFilesLifetime, DestructorClosesEverythingQuietly) {
  MemoryFileSystem memory;
  memory.add_directory("/root");
  FaultyFileSystem faulty(memory);
  Disk disk(faulty, {Drive{'C', "/root", ""}}, 'C');
  TextVariable field;
  {
    RecordFiles files(disk);
    memory.add_file("/root/A");
    memory.add_file("/root/B");
    files.open_record_file("A", 1, 1);
    files.open_record_file("B", 200, 1);
    files.bind_record_field(200, {{1, &field}});
    // An exception leaving a destructor would end the program, so the refused close has to be
    // swallowed. It must not stop the second file from being closed either, hence the two close
    // calls expected below.
    faulty.fail(Call::close, 1, EIO);
    EXPECT_EQ(memory.open_files(), 2);
  }
  EXPECT_EQ(faulty.count(Call::close), 2);
  EXPECT_EQ(memory.open_files(), 0);
  EXPECT_EQ(field.value(), "");
}

// ---- closing -----------------------------------------------------------------

TEST_F(RecordFilesOnMemory, ClosingNamedNumbersPassesOverFreeOnes) {
  for (int n : {1, 2, 3}) {
    memory.add_file(std::string("/root/F").append(std::to_string(n)));
    files.open_record_file(std::string("F").append(std::to_string(n)), n, 1);
  }
  // Numbers 7, 0 and 300 are free or out of range and are skipped without a code. The second 2
  // finds its file closed already, so the list leads to two host closes.
  files.close_record_file({2, 7, 0, 300, 3, 2});
  EXPECT_TRUE(files.is_open(1));
  EXPECT_FALSE(files.is_open(2));
  EXPECT_FALSE(files.is_open(3));
  EXPECT_EQ(faulty.count(Call::close), 2);
  EXPECT_EQ(faulty.count(Call::pwrite), 0);
  // A list that names just a free number closes nothing. It must not be taken for the call without
  // numbers, which closes every file.
  files.close_record_file({9});
  EXPECT_TRUE(files.is_open(1));
}

TEST_F(RecordFilesOnMemory, ClosingWithoutNumbersClosesEveryFile) {
  for (int n : {1, 2, 255}) {
    memory.add_file(std::string("/root/F").append(std::to_string(n)));
    files.open_record_file(std::string("F").append(std::to_string(n)), n, 1);
  }
  files.close_record_file();
  // 255 is the highest file number allowed, so it marks the end of the range that the closing has
  // to cover.
  for (int n : {1, 2, 255}) EXPECT_FALSE(files.is_open(n));
  EXPECT_EQ(memory.open_files(), 0);
  files.close_record_file();  // nothing open: nothing happens
  EXPECT_EQ(faulty.count(Call::close), 3);
}

TEST_F(RecordFilesOnMemory, RefusedCloseRaisesAndStillCloses) {
  struct Case {
    int error;
    std::uint16_t code;
  };
  memory.add_file("/root/A");
  memory.add_file("/root/B");
  for (const Case c : {Case{EIO, 57}, Case{ENOSPC, 61}, Case{EBADF, 75}}) {
    files.open_record_file("A", 1, 1);
    files.open_record_file("B", 2, 1);
    TextVariable field;
    files.bind_record_field(1, {{1, &field}});
    faulty.clear_faults();
    // The injector counts calls over the whole test, so the fault is placed relative to the count
    // so far and meets the next close in each round of the loop.
    faulty.fail(Call::close, faulty.count(Call::close) + 1, c.error);
    // The code of the refused close is raised, yet the file after it in the list is closed as
    // well, so the error has to be kept until the list is done.
    EXPECT_EQ(raised([&] { files.close_record_file({1, 2}); }), code(c.code)) << c.error;
    EXPECT_FALSE(files.is_open(1));
    EXPECT_FALSE(files.is_open(2));  // the rest of the list is closed too
    EXPECT_EQ(field.value(), "");
    EXPECT_EQ(memory.open_files(), 0);
  }
}

TEST_F(RecordFilesOnMemory, RefusedCloseOfEveryFileClosesTheRest) {
  memory.add_file("/root/A");
  memory.add_file("/root/B");
  files.open_record_file("A", 1, 1);
  files.open_record_file("B", 2, 1);
  faulty.fail(Call::close, 1, EIO);
  // Same rule without a list: the first refusal is raised with its code after the other file has
  // been closed.
  EXPECT_EQ(raised([&] { files.close_record_file(); }), code(57));
  EXPECT_FALSE(files.is_open(1));
  EXPECT_FALSE(files.is_open(2));
  EXPECT_EQ(memory.open_files(), 0);
}

// ---- the real file system ----------------------------------------------------

class RecordFilesOnPosix : public testing::Test {
 protected:
  void SetUp() override {
    // In the temporary directory that TMPDIR names, as every test's scratch files are.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "slotput-records-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs the string's own writable
    // buffer, and `pattern` then holds the real path.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // The disk needs the finished root path, which is why it and the files are optionals filled
    // here instead of members built with the fixture.
    disk_.emplace(fs_, std::vector<Drive>{Drive{'C', root_, ""}}, 'C');
    files_.emplace(*disk_);
  }
  void TearDown() override {
    // The files go first because they were built on the disk. The directory is removed last, when
    // their handles are closed.
    files_.reset();
    disk_.reset();
    std::filesystem::remove_all(root_);
  }

  std::string host(const std::string& name) const { return root_ + "/" + name; }
  std::string contents(const std::string& name) const {
    std::ifstream in(host(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void write_file(const std::string& name, const std::string& data) const {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes it,
    // so the bytes are in the file when the function returns.
    std::ofstream(host(name), std::ios::binary) << data;
  }

  host::PosixFileSystem fs_;
  std::string root_;
  std::optional<Disk> disk_;
  std::optional<RecordFiles> files_;
};

TEST_F(RecordFilesOnPosix, MissingFileIsCreatedAndStays) {
  files_->open_record_file("velk.tlb", 1, 1);
  EXPECT_EQ(files_->record_file_length(1), 0);
  files_->close_record_file({1});
  // The host name is checked in upper case because a new file is created that way, whatever case
  // the caller used.
  EXPECT_TRUE(std::filesystem::is_regular_file(host("VELK.TLB")));
  EXPECT_EQ(std::filesystem::file_size(host("VELK.TLB")), 0u);
}

TEST_F(RecordFilesOnPosix, RecordThousandOfAnEmptyFile) {
  files_->open_record_file("E", 1, 1);
  TextVariable field;
  files_->bind_record_field(1, {{1, &field}});
  files_->set_record_field(field, "#");
  files_->write_record(1, 1000);
  EXPECT_EQ(files_->record_file_length(1), 1000);
  // Closes before the file is read back through a separate stream. The 999 bytes ahead of the '#'
  // were never written; the host supplies them.
  files_->close_record_file();
  const std::string data = contents("E");
  ASSERT_EQ(data.size(), 1000u);
  EXPECT_EQ(data.back(), '#');
}

TEST_F(RecordFilesOnPosix, ReadPastTheEndAndTheLastRecordNumber) {
  write_file("five", "12345");
  files_->open_record_file("FIVE", 1, 1);
  TextVariable field;
  files_->bind_record_field(1, {{1, &field}});
  files_->read_record(1, 10);
  EXPECT_EQ(field.value(), bytes("\0"));
  // Offset 2147483646 is far beyond the 5 bytes, and a real host read there must also count as an
  // end of file and not as an error.
  EXPECT_EQ(raised([&] { files_->read_record(1, 2147483647); }), kNone);
  EXPECT_EQ(field.value(), bytes("\0"));
  files_->read_record(1, 5);
  EXPECT_EQ(field.value(), "5");
  files_->close_record_file();
  EXPECT_EQ(contents("five"), "12345");
}

TEST_F(RecordFilesOnPosix, SameNameUnderTwoNumbers) {
  files_->open_record_file("S", 1, 1);
  files_->open_record_file("s", 2, 1);
  TextVariable one, two;
  files_->bind_record_field(1, {{1, &one}});
  files_->bind_record_field(2, {{1, &two}});
  files_->set_record_field(one, "w");
  files_->write_record(1, 2);
  files_->read_record(2, 2);
  // Both numbers have the file open at once. The second sees the byte with no commit or close in
  // between.
  EXPECT_EQ(two.value(), "w");
  EXPECT_EQ(files_->record_file_length(2), 2);
}

TEST_F(RecordFilesOnPosix, ReadOnlyFileOpensAndRefusesWrites) {
  write_file("RO", "r");
  // Mode 0444 takes write permission from the owner as well, which makes the first two access
  // attempts fail for an ordinary user.
  ASSERT_EQ(chmod(host("RO").c_str(), 0444), 0);
  // Permission bits do not hold back the superuser, so the steps run through as_ordinary_user.
  // They report by a string, empty for success, because a failed expectation recorded in a child
  // process would not reach the parent's test result.
  const std::string outcome = as_ordinary_user(root_, [&]() -> std::string {
    // Its own disk and files, so that a child leaves the parent's alone.
    Disk disk(fs_, {Drive{'C', root_, ""}}, 'C');
    RecordFiles files(disk);
    TextVariable field;
    if (raised([&] { files.open_record_file("RO", 1, 1); }) != kNone) return "open failed";
    files.bind_record_field(1, {{1, &field}});
    if (raised([&] { files.read_record(1, 1); }) != kNone) return "read failed";
    if (field.value() != "r") return "read gave \"" + field.value() + "\"";
    // Kept in a variable so that the message can name the code that came instead of 75, or say
    // that the write went through.
    const auto written = raised([&] { files.write_record(1, 1); });
    if (written != code(75)) {
      return "write gave " + (written ? std::to_string(*written) : std::string("no failure"));
    }
    if (!files.is_open(1)) return "file closed by the refused write";
    return "";
  });
  EXPECT_EQ(outcome, "");
  EXPECT_EQ(contents("RO"), "r");
}

}  // namespace
}  // namespace slotput::services
