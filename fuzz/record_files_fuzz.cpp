// Record files on a disk in memory, against a plain model of the files' bytes. Input: the bytes
// of three files that exist from the start (one of them read-only, one spelled in lower case on
// the host), then operations: open, close, length, read, write, bind, set a field, and a fault
// that the file system gives at the next operation's call of one kind. After every operation
// the error raised (or none) is the model's, every file holds exactly the model's bytes, the
// open numbers, the fields and the host handles are the model's. After an injected fault has
// raised an error, the program would stop: every file is closed and the run goes on afresh.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_input.h"
#include "platform/disk.h"
#include "platform/file_system.h"
#include "platform/stop.h"
#include "services/record_files.h"
#include "support/faulty_file_system.h"
#include "support/memory_file_system.h"

namespace {

using slotput::fuzz::check;
using slotput::test_support::Call;
using Code = std::optional<std::uint16_t>;

// The highest offset at which a record may start. record() refuses a start beyond it with 63, and
// length() answers 6 for a file that has grown longer than it.
constexpr std::int64_t kMaxOffset = std::numeric_limits<std::int32_t>::max();
// Files up to this size are compared byte for byte. Longer ones come from a record written far
// out, and reading them whole after each change would cost too much, so check_world samples them.
constexpr std::uint64_t kWholeCompareLimit = 65536;
constexpr std::size_t kSparseSample = 64;
constexpr std::size_t kBlock = 4096;
constexpr int kVariables = 4;
// Arming a fault counts as one of these operations too, since it also uses a turn of the loop.
constexpr std::size_t kMaxOperations = 200;

// One name to open and what must come of it. The two codes are apart because open_file looks at
// the file number and the record length between them: "SUB" with length 0 raises 5, not 75.
struct NameCase {
  const char* typed;
  const char* host;  // the host file it names, or none
  Code before;       // raised before the file number is looked at (the name itself)
  Code at_disk;      // raised when the disk looks the name up
  // The host file spelled as the full path spells it, which is looked for first and made when
  // the name is missing; when null, the host file is spelled so.
  const char* exact = nullptr;
};

// Every entry without a host file carries a code in before or at_disk, so open_file returns before
// it would build a string from the null pointer; a new entry must keep to that. Several spellings
// lead to one host file, so the same file can be open under two numbers at once.
const NameCase kNames[] = {
    {"A.DAT", "/root/A.DAT", {}, {}},
    {"b.dat", "/root/B.DAT", {}, {}},
    {"B.DAT", "/root/B.DAT", {}, {}},
    {"E.DAT", "/root/E.DAT", {}, {}},
    {"low.dat", "/root/low.dat", {}, {}, "/root/LOW.DAT"},
    {"R.DAT", "/root/R.DAT", {}, {}},
    {"SUB\\F.DAT", "/root/SUB/F.DAT", {}, {}},
    {"sub/f.dat", "/root/SUB/F.DAT", {}, {}},
    {"", nullptr, 52, {}},
    {"BAD+NAME", nullptr, 64, {}},
    {"D:X.DAT", nullptr, 68, {}},
    {"*.DAT", nullptr, 64, {}},
    {"ABCDEFGHI.DAT", nullptr, 64, {}},
    {"NOPE\\X.DAT", nullptr, {}, 76},
    {"SUB", nullptr, {}, 75},
    {"CON.DAT", nullptr, {}, 64},
};

// 1 and 2 stand twice to make operations on an open file more frequent. 255 is the highest number
// accepted; 0, 256 and -1 are refused with 52.
const int kFileNumbers[] = {1, 2, 3, 1, 2, 255, 0, 256, -1};
// 32767 is the longest record accepted; 0, -1 and 32768 raise 5.
const int kRecordLengths[] = {1, 1, 1, 2, 3, 7, 128, 0, -1, 32767, 32768};

// The order matters: open_file casts its attempt number to this type, so 0 must be read_write, 1
// write_only and 2 read_only.
enum class Access { read_write, write_only, read_only };

struct Fault {
  Call call = Call::pread;
  int error = 0;          // 0 with pwrite: a short write
  std::size_t taken = 0;  // bytes a short write takes
};

const Fault kFaults[] = {
    {Call::open, EACCES},
    {Call::open, ENOENT},
    {Call::open, EIO},
    {Call::open, ENXIO},
    {Call::open, ETXTBSY},
    {Call::open, EMFILE},
    {Call::open, ENOTDIR},
    {Call::create_exclusive, ENOSPC},
    {Call::create_exclusive, EIO},
    {Call::create_exclusive, EACCES},
    {Call::create_exclusive, ENOENT},
    {Call::close, EIO},
    {Call::close, EINTR},
    {Call::close, ENOSPC},
    {Call::close, EBADF},
    {Call::pread, EIO},
    {Call::pread, EBADF},
    {Call::pwrite, EIO},
    {Call::pwrite, ENOSPC},
    {Call::pwrite, EFBIG},
    {Call::pwrite, EACCES},
    {Call::pwrite, 0, 0},
    {Call::pwrite, 0, 1},
    {Call::pwrite, 0, 5},
    {Call::file_size, EIO},
    {Call::file_size, EBADF},
};

// What the disk makes of an errno, by the host decisions.
Code open_code(int error) {
  switch (error) {
    case ENOTDIR:
      return 76;
    case ETXTBSY:
    case EBUSY:
      return 70;
    case EIO:
      return 57;
    case ENXIO:
    case ENODEV:
      return 68;
    // EMFILE from kFaults ends here. EACCES and ENOENT do not arrive, because open_file handles
    // both before it asks for a code.
    default:
      return 75;
  }
}
// An empty code means that the creation counts as done and opening goes on: with EEXIST the entry
// is there already.
Code create_code(int error) {
  switch (error) {
    case EEXIST:
      return {};
    case ENOSPC:
    case EDQUOT:
      return 67;
    case ENOENT:
    case ENOTDIR:
      return 76;
    case EIO:
      return 57;
    default:
      return 75;
  }
}
// An empty code means that the close counts as a success, as it does for an interrupted one.
Code close_code(int error) {
  switch (error) {
    case EINTR:
      return {};
    case EIO:
      return 57;
    case ENOSPC:
    case EDQUOT:
      return 61;
    default:
      return 75;
  }
}

// Sparse, so that a record written near the 2 GB limit costs one or two blocks for a short record
// instead of the whole stretch before it.
struct FileModel {
  bool exists = false;
  bool writable = true;
  std::uint64_t size = 0;
  // The bytes in blocks by block number, as written; a block never written holds zeros.
  std::map<std::uint64_t, std::string> blocks;
  std::uint64_t last_write = 0;  // the offset of the last record written into this file
  // The host file's version when its bytes were last found to be these; none since they changed.
  std::optional<std::uint64_t> matched_version;

  // A file that exists, empty.
  static FileModel empty(bool writable = true) {
    FileModel file;
    file.exists = true;
    file.writable = writable;
    return file;
  }

  // Splits the bytes at block borders: 10 bytes at offset 4090 put 6 into block 0 and 4 at the
  // start of block 1. A count of 0 leaves the size and last_write as they are.
  void write(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) {
    matched_version.reset();
    // Must come before the loop, which moves offset forward.
    if (count > 0) last_write = offset;
    if (count > 0) size = std::max(size, offset + count);
    while (count > 0) {
      const std::size_t within = offset % kBlock;
      const std::size_t n = std::min(count, kBlock - within);
      std::string& block = blocks[offset / kBlock];
      // A block that the map has just made is an empty string. It gets its full length of zeros
      // first, so the copy stays within it and the bytes around the record read as zeros.
      if (block.empty()) block.assign(kBlock, '\0');
      std::memcpy(&block[within], bytes, n);
      offset += n;
      bytes += n;
      count -= n;
    }
  }
  // The bytes from `offset` on, zeros past the end.
  std::string read(std::uint64_t offset, std::size_t count) const {
    // Starting from zeros means that a block missing from the map needs no work.
    std::string out(count, '\0');
    for (std::size_t i = 0; i < count;) {
      const std::uint64_t at = offset + i;
      const std::size_t within = at % kBlock;
      const std::size_t n = std::min(count - i, kBlock - within);
      const auto found = blocks.find(at / kBlock);
      if (found != blocks.end()) out.replace(i, n, found->second, within, n);
      i += n;
    }
    // Cuts at the end of the file, then pads again to the full count: with size 5, offset 3 and
    // count 4, two bytes remain and two zeros follow. The test of offset against size keeps the
    // unsigned subtraction from wrapping.
    if (offset + count > size) out.resize(offset >= size ? 0 : size - offset);
    out.resize(count, '\0');
    return out;
  }
};

// The file is held by its key in Model::files, so two numbers open on one host file share its
// bytes while each has its own buffer. The buffer's size is the record length, at least 1.
struct OpenModel {
  std::string host;
  Access access = Access::read_write;
  std::vector<std::uint8_t> buffer;
};

// A window into the buffer of the open file, not a copy: reading a record or setting an
// overlapping field changes what it shows.
struct VariableModel {
  int file_number = 0;  // 0: not bound
  int offset = 0;
  int width = 0;
};

// Predicts each operation. A method changes the modelled state and returns the code that the real
// call must raise, or none. The order of its tests decides which code wins when several things are
// wrong, and the places where it calls meets() decide which host call takes the fault. A variable
// is bound only to a number that is in open.
class Model {
 public:
  std::map<std::string, FileModel> files;
  std::map<int, OpenModel> open;
  VariableModel variables[kVariables];

  // The fault of the operation being run, while no call has met it.
  std::optional<Fault> fault;
  // Stays true once the fault is used up, until the main loop clears it for the next operation,
  // which lets the loop tell an injected failure from an ordinary refusal.
  bool fault_met = false;

  // Whether the next call of `call` meets the fault; uses it up.
  std::optional<Fault> meets(Call call) {
    // A call of another kind leaves the fault waiting for a later call in the same operation. Once
    // met it is gone, so a retry in open_file goes through.
    if (!fault || fault->call != call) return std::nullopt;
    const Fault met = *fault;
    fault.reset();
    fault_met = true;
    return met;
  }

  // The variables must be unbound together with the number; otherwise value() and set_field()
  // would index open with a missing number and create an empty entry there.
  void close(int number) {
    open.erase(number);
    for (VariableModel& variable : variables) {
      if (variable.file_number == number) variable = {};
    }
  }

  Code open_file(const NameCase& name, int number, int record_length) {
    if (name.before) return name.before;
    if (number < 1 || number > 255) return 52;
    if (open.count(number) != 0) return 55;
    if (record_length <= 0 || record_length > 32767) return 5;
    if (name.at_disk) return name.at_disk;
    const std::string exact = name.exact != nullptr ? name.exact : name.host;
    bool created = false;
    // Counts the access modes tried. Only a refusal of access moves it on; after a creation the
    // loop comes round with the same mode.
    int attempt = 0;
    while (attempt < 3) {
      // The entry spelled like the full path, else the one that differs in case only.
      const std::string host = files[exact].exists ? exact : name.host;
      // At first only low.dat exists, so that entry is used. Once LOW.DAT has been made, it exists
      // in the exact spelling and is preferred from then on.
      FileModel& file = files[host];
      if (!file.exists) {
        if (const auto met = meets(Call::create_exclusive)) {
          if (const Code code = create_code(met->error)) return code;
        } else {
          // The new file is made and its handle closed before the real open. It stays in the model
          // even when that close fails and the whole open is refused.
          files[exact] = FileModel::empty();
          if (const auto closing = meets(Call::close)) {
            if (const Code code = close_code(closing->error)) return code;
          }
        }
        created = true;
        continue;
      }
      if (const auto met = meets(Call::open)) {
        // The next mode is tried: a writable file that meets this once at the first open ends up
        // open as write_only, and reading a record from it then gives 75.
        if (met->error == EACCES) {
          ++attempt;
          continue;
        }
        if (met->error == ENOENT) {
          // Missing for the moment: made in the full path's spelling, unless that exists.
          if (created) return 75;
          // For low.dat this makes LOW.DAT, empty, and the next round opens that one; the bytes of
          // low.dat stay untouched.
          if (!files[exact].exists) files[exact] = FileModel::empty();
          created = true;
          continue;
        }
        return open_code(met->error);
      }
      // A read-only file refuses the modes 0 and 1, so it opens at attempt 2 for reading alone.
      if (attempt < 2 && !file.writable) {
        ++attempt;
        continue;
      }
      // The buffer starts as zeros, so a field bound before any read shows zero bytes.
      open[number] = OpenModel{host, static_cast<Access>(attempt),
                               std::vector<std::uint8_t>(static_cast<std::size_t>(record_length))};
      return {};
    }
    return 75;
  }

  // The open file and the record's offset for a read or a write, or the code of its refusal.
  Code record(int number, std::int32_t record_number, std::uint64_t& offset) {
    // Tested before the file number, so record 0 of a number that is not open gives 63, not 52.
    if (record_number < 1) return 63;
    const auto found = open.find(number);
    if (found == open.end()) return 52;
    // Worked out in 64 bits, since a high record number times the length does not fit in 32. With
    // length 128, record 16777216 starts at 2147483520 and is allowed, while 16777217 starts at
    // 2147483648 and gives 63. Only the start is limited: that last allowed record ends past
    // kMaxOffset, after which length() gives 6.
    const std::int64_t at =
        (std::int64_t{record_number} - 1) * static_cast<std::int64_t>(found->second.buffer.size());
    if (at > kMaxOffset) return 63;
    offset = static_cast<std::uint64_t>(at);
    return {};
  }

  Code read(int number, std::int32_t record_number) {
    std::uint64_t offset = 0;
    if (const Code refused = record(number, record_number, offset)) return refused;
    OpenModel& file = open[number];
    // The injected error comes before the test of the access mode, so EIO gives 57 even on a
    // write_only file. Any refusal leaves the buffer as it was.
    if (const auto met = meets(Call::pread)) return met->error == EIO ? 57 : 75;
    if (file.access == Access::write_only) return 75;
    // Reading past the end of the file is no error; the missing bytes arrive as zeros and fill the
    // buffer to its full length.
    const std::string bytes = files[file.host].read(offset, file.buffer.size());
    std::copy(bytes.begin(), bytes.end(), file.buffer.begin());
    return {};
  }

  Code write(int number, std::int32_t record_number) {
    std::uint64_t offset = 0;
    if (const Code refused = record(number, record_number, offset)) return refused;
    OpenModel& file = open[number];
    FileModel& bytes = files[file.host];
    if (const auto met = meets(Call::pwrite)) {
      if (met->error == 0) {
        // Keeps the write short of a full record: 5 bytes taken from a record of 3 become 2, and a
        // record of 1 byte always gives 0.
        const std::size_t taken = std::min(met->taken, file.buffer.size() - 1);
        // The handle refuses only when there are bytes to pass on. With 0 taken, a read-only file
        // goes the way of a full disk instead: 61, and the number is closed.
        if (taken > 0 && file.access == Access::read_only) return 75;
        // The part that was taken stays in the file although the write fails and the number is
        // closed.
        bytes.write(offset, file.buffer.data(), taken);
        close(number);
        return 61;
      }
      if (met->error == ENOSPC || met->error == EDQUOT || met->error == EFBIG) {
        close(number);
        return 61;
      }
      // These failures leave the number open, unlike the ones that raise 61.
      return met->error == EIO ? 57 : 75;
    }
    if (file.access == Access::read_only) return 75;
    bytes.write(offset, file.buffer.data(), file.buffer.size());
    return {};
  }

  Code length(int number, std::int64_t& length) {
    const auto found = open.find(number);
    if (found == open.end()) return 52;
    if (const auto met = meets(Call::file_size)) return met->error == EIO ? 57 : 63;
    length = static_cast<std::int64_t>(files[found->second.host].size);
    // The length has been stored by now even though 6 is raised, so the caller may compare it only
    // when no code came back.
    if (length > kMaxOffset) return 6;
    return {};
  }

  // A failing close does not stop the others: each number is closed and the first code is the one
  // raised. Numbers that are not open are passed over, so in {1, 1} the second does nothing.
  Code close_files(const std::vector<int>& numbers) {
    Code refused;
    for (const int number : numbers) {
      if (open.count(number) == 0) continue;
      if (const auto met = meets(Call::close)) {
        const Code code = close_code(met->error);
        if (!refused) refused = code;
      }
      close(number);
    }
    return refused;
  }

  Code bind(int number, const std::vector<std::pair<int, int>>& fields) {
    const auto found = open.find(number);
    if (found == open.end()) return 54;
    const auto record_length = static_cast<int>(found->second.buffer.size());
    int offset = 0;
    for (const auto& [width, index] : fields) {
      // Fields bound before the refused one stay bound. With a record of 3 and widths 2 and 2, the
      // first variable gets bytes 0 and 1, then the second raises 5.
      if (width < 0 || offset + width > record_length) return 5;
      variables[index] = VariableModel{number, offset, width};
      offset += width;
    }
    return {};
  }

  // Fills the field from the left, padding with spaces and cutting what is too long: with width 3,
  // "ab" becomes "ab " and "abcd" becomes "abc". Only the buffer changes, and the file follows
  // when the record is written. An unbound variable is left alone.
  void set_field(int index, const std::string& source) {
    const VariableModel& variable = variables[index];
    if (variable.file_number == 0) return;
    auto& buffer = open[variable.file_number].buffer;
    for (int i = 0; i < variable.width; ++i) {
      buffer[static_cast<std::size_t>(variable.offset + i)] =
          static_cast<std::size_t>(i) < source.size()
              ? static_cast<std::uint8_t>(source[static_cast<std::size_t>(i)])
              : ' ';
    }
  }

  std::string value(int index) {
    const VariableModel& variable = variables[index];
    if (variable.file_number == 0) return {};
    const auto& buffer = open[variable.file_number].buffer;
    return std::string(buffer.begin() + variable.offset,
                       buffer.begin() + variable.offset + variable.width);
  }
};

// Turns a Stop into its code so that it can be compared with the model's. Any other exception
// passes through and ends the run.
Code raised(const std::function<void()>& step) {
  try {
    step();
  } catch (const slotput::Stop& stop) {
    return stop.code;
  }
  return std::nullopt;
}

std::string code_text(Code code) {
  return code ? std::to_string(*code) : std::string("none");
}

// The order of the members matters: each layer is built on the one before, from memory to files,
// and they are destroyed in reverse. files is optional so that it can be destroyed alone while
// memory is still there to count the handles.
struct World {
  slotput::test_support::MemoryFileSystem memory;
  slotput::test_support::FaultyFileSystem faulty{memory};
  slotput::platform::Disk disk{faulty, {slotput::platform::Drive{'C', "/root", ""}}, 'C'};
  slotput::services::TextVariable variables[kVariables];
  std::optional<slotput::services::RecordFiles> files{std::in_place, disk};
};

// Compares everything that can be seen from outside with the model. It looks at the files through
// memory rather than faulty, so it neither meets a fault nor adds to the call counts that faults
// are placed by.
void check_world(World& world, Model& model, const std::string& step) {
  for (const int number : kFileNumbers) {
    check(world.files->is_open(number) == (model.open.count(number) != 0),
          "the open file numbers are the model's", step);
  }
  check(world.memory.open_files() == static_cast<int>(model.open.size()),
        "each open file holds one host handle, and no other is left open", step);
  for (int i = 0; i < kVariables; ++i) {
    check(world.variables[i].value() == model.value(i), "a field shows the model's bytes", step);
  }
  for (auto& [host, file] : model.files) {
    // An entry has a version from 1 up; a length and bytes found to be the model's stay so while
    // neither the host file's version nor the model changes.
    const std::uint64_t version = world.memory.version(host);
    // Version 0 stands for a missing entry, so this also finds a file that was made under a name
    // where the model has none.
    check((version != 0) == file.exists, "a file exists when the model says", host);
    if (!file.exists || file.matched_version == version) continue;
    file.matched_version = version;
    slotput::platform::EntryStatus status;
    check(world.memory.stat(host, status) == 0 && status.size == file.size,
          "a file has the model's length", step + " " + host);
    if (file.size <= kWholeCompareLimit) {
      check(world.memory.contents(host) == file.read(0, file.size),
            "a file holds the model's bytes", step + " " + host);
      continue;
    }
    // This handle is opened after the count of open handles above and closed again below, so it
    // does not upset that check.
    int fd = -1;
    check(world.memory.open(host, slotput::platform::OpenMode::read_only, fd) == 0,
          "a file can be looked at");
    // A file this long was written far out; its first bytes and those written last are looked at.
    for (const std::uint64_t offset : {std::uint64_t{0}, file.last_write}) {
      std::string got(kSparseSample, '\0');
      std::size_t done = 0;
      world.memory.pread(fd, got.data(), got.size(), offset, done);
      got.resize(done);
      // Both the bytes and their number must agree: a sample that begins 10 bytes before the end
      // must return exactly 10. The subtraction cannot wrap, because last_write is the start of a
      // write of at least one byte and so lies below the size.
      check(got == file.read(offset, kSparseSample).substr(0, done) &&
                done == std::min<std::uint64_t>(kSparseSample, file.size - offset),
            "a file holds the model's bytes", step + " " + host);
    }
    world.memory.close(fd);
  }
}

std::int32_t record_number(slotput::fuzz::Input& input, int record_length) {
  const std::uint8_t choice = input.byte();
  // Most choices fall on records 1 to 20, so that reads often meet records written earlier; the
  // rest go to the limits.
  if (choice < 200) return 1 + choice % 20;
  const std::int32_t last = static_cast<std::int32_t>(kMaxOffset / std::max(record_length, 1) + 1);
  const std::int32_t specials[] = {
      0,
      -1,
      std::numeric_limits<std::int32_t>::min(),
      std::numeric_limits<std::int32_t>::max(),
      last,
      last == std::numeric_limits<std::int32_t>::max() ? last : last + 1};
  return specials[choice % 6];
}

}  // namespace

// Runs the operations drawn from the input on the model and on the real RecordFiles, and compares
// the two after each one. The model goes first.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  slotput::fuzz::Input input(data, size);
  Model model;
  auto world = std::make_unique<World>();
  world->memory.add_directory("/root");
  world->memory.add_directory("/root/SUB");
  const std::pair<const char*, bool> existing[] = {
      {"/root/E.DAT", true}, {"/root/low.dat", true}, {"/root/R.DAT", false}};
  for (const auto& [host, writable] : existing) {
    const std::string contents = input.bytes(input.below(17));
    world->memory.add_file(host, contents, writable);
    FileModel& file = model.files[host];
    file = FileModel::empty(writable);
    file.write(0, reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size());
  }
  // Names without a file get an entry that does not exist, so check_world also watches that
  // nothing appears there. try_emplace leaves the files added above as they are.
  for (const NameCase& name : kNames) {
    if (name.host != nullptr) model.files.try_emplace(name.host);
    if (name.exact != nullptr) model.files.try_emplace(name.exact);
  }

  std::optional<Fault> pending;
  for (std::size_t n = 0; n < kMaxOperations && !input.empty(); ++n) {
    const std::uint8_t operation = input.byte() % 8;
    if (operation == 7) {
      // A fault armed twice in a row keeps only the later choice.
      pending = input.pick(kFaults);
      continue;
    }
    // Replaces whatever the last operation left over, so a fault lives for one operation only,
    // even if no call met it.
    model.fault = pending;
    model.fault_met = false;
    if (pending) {
      // Faults are placed by the running number of the call, so the next call of this kind is the
      // count so far plus one.
      const int k = world->faulty.count(pending->call) + 1;
      if (pending->call == Call::pwrite && pending->error == 0) {
        world->faulty.shorten_write(k, pending->taken);
      } else {
        world->faulty.fail(pending->call, k, pending->error);
      }
    }
    pending.reset();

    Code want;
    Code got;
    std::string step;
    slotput::services::RecordFiles& files = *world->files;
    switch (operation) {
      case 0: {
        const NameCase& name = input.pick(kNames);
        const int number = input.pick(kFileNumbers);
        const int record_length = input.pick(kRecordLengths);
        step = std::string("open ") + name.typed + " as " + std::to_string(number) + " length " +
               std::to_string(record_length);
        want = model.open_file(name, number, record_length);
        got = raised([&] { files.open_record_file(name.typed, number, record_length); });
        break;
      }
      case 1: {
        std::vector<int> numbers;
        const std::size_t count = input.below(4);
        for (std::size_t i = 0; i < count; ++i) numbers.push_back(input.pick(kFileNumbers));
        step = "close " + std::to_string(count);
        // Closing without arguments closes every file, so the model is given all its open numbers.
        // They are copied first, because close_files erases from the map while it goes through the
        // list.
        if (count == 0) {
          std::vector<int> all;
          for (const auto& entry : model.open) all.push_back(entry.first);
          want = model.close_files(all);
          got = raised([&] { files.close_record_file(); });
        } else {
          want = model.close_files(numbers);
          got = raised([&] {
            // A braced list has its length fixed in the source, so each count needs its own call.
            switch (count) {
              case 1:
                files.close_record_file({numbers[0]});
                break;
              case 2:
                files.close_record_file({numbers[0], numbers[1]});
                break;
              default:
                files.close_record_file({numbers[0], numbers[1], numbers[2]});
                break;
            }
          });
        }
        break;
      }
      case 2: {
        const int number = input.pick(kFileNumbers);
        step = "length of " + std::to_string(number);
        std::int64_t want_length = -1;
        std::int64_t got_length = -1;
        want = model.length(number, want_length);
        got = raised([&] { got_length = files.record_file_length(number); });
        // When either side raised an error, a length may be missing or, with 6, be set on one side
        // only.
        if (!want && !got) check(got_length == want_length, "the length is the model's", step);
        break;
      }
      case 3:
      case 4: {
        const int number = input.pick(kFileNumbers);
        const auto found = model.open.find(number);
        const int record_length =
            found == model.open.end() ? 1 : static_cast<int>(found->second.buffer.size());
        const std::int32_t record = record_number(input, record_length);
        step = std::string(operation == 3 ? "read " : "write ") + std::to_string(number) +
               " record " + std::to_string(record);
        if (operation == 3) {
          want = model.read(number, record);
          got = raised([&] { files.read_record(number, record); });
        } else {
          want = model.write(number, record);
          got = raised([&] { files.write_record(number, record); });
        }
        break;
      }
      case 5: {
        const int number = input.pick(kFileNumbers);
        const auto found = model.open.find(number);
        const int record_length =
            found == model.open.end() ? 1 : static_cast<int>(found->second.buffer.size());
        // The widths are drawn around the limit: record_length alone just fits, one more raises 5,
        // as does -1, and 0 gives an empty field.
        const int widths[] = {1, 1, 0, 2, 3, -1, record_length, record_length + 1};
        std::vector<std::pair<int, int>> fields;
        const std::size_t count = 1 + input.below(2);
        for (std::size_t i = 0; i < count; ++i)
          fields.emplace_back(input.pick(widths), static_cast<int>(input.below(kVariables)));
        step = "bind " + std::to_string(number);
        want = model.bind(number, fields);
        auto& variables = world->variables;
        got = raised([&] {
          if (count == 1) {
            files.bind_record_field(number, {{fields[0].first, &variables[fields[0].second]}});
          } else {
            files.bind_record_field(number, {{fields[0].first, &variables[fields[0].second]},
                                             {fields[1].first, &variables[fields[1].second]}});
          }
        });
        break;
      }
      default: {
        const int index = static_cast<int>(input.below(kVariables));
        const std::string source = input.bytes(input.below(5));
        step = "set field " + std::to_string(index);
        // want stays empty here: setting a field must never raise an error, bound or not.
        model.set_field(index, source);
        got = raised([&] { files.set_record_field(world->variables[index], source); });
        break;
      }
    }
    // A fault that no call met must go now, or it would strike a later operation or the closing
    // below, where the model expects none.
    world->faulty.clear_faults();
    check(got == want, "the error raised is the model's",
          step + ": got " + code_text(got) + ", want " + code_text(want));
    check_world(*world, model, step);

    // Both conditions are needed. An ordinary refusal, such as 55 for a number in use, leaves the
    // files open, and so does a fault that was absorbed, such as an interrupted close. Only the
    // open numbers and fields start afresh; the files keep their bytes.
    if (got && model.fault_met) {
      // The program stops here: every file is closed, and the run starts again.
      check(!raised([&] { files.close_record_file(); }), "closing after a stop succeeds", step);
      std::vector<int> all;
      for (const auto& entry : model.open) all.push_back(entry.first);
      model.close_files(all);
      check_world(*world, model, step + ", all closed");
    }
  }
  // Destroying RecordFiles with files still open must give back each of their host handles.
  world->files.reset();
  check(world->memory.open_files() == 0, "no host handle is left open at the end");
  return 0;
}
