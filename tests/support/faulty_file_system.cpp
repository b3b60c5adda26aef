/*
 * Wraps another file system and puts a begin and finish pair around its calls. begin counts the
 * call, runs the actions set for it, looks for a matching fault and appends a record; a nonzero
 * result is returned at once and the wrapped call is skipped, close excepted. Otherwise the
 * wrapped call runs and finish stores its result in that same record. The counters last as long as
 * the object, so a fault's k is measured from construction and not from the moment the fault is
 * set.
 */
#include "support/faulty_file_system.h"

#include <algorithm>

namespace slotput::test_support {

using platform::EntryStatus;
using platform::EntryType;
using platform::OpenMode;

// The names stand in the order of the enumerators of Call, because the enum value is the index; a
// new kind needs its name at the same position and a larger kCallKinds.
const char* call_name(Call call) {
  static constexpr const char* kNames[kCallKinds] = {
      "stat",   "open_directory", "read_directory", "open",  "create_exclusive", "pread",
      "pwrite", "file_size",      "fdatasync",      "close", "free_space"};
  return kNames[static_cast<int>(call)];
}

std::ostream& operator<<(std::ostream& out, Call call) {
  return out << call_name(call);
}

namespace {

CallRecord on_path(Call call, const std::string& path) {
  CallRecord record;
  record.call = call;
  record.path = path;
  return record;
}

CallRecord on_handle(Call call, int handle, std::uint64_t offset = 0, std::size_t count = 0) {
  CallRecord record;
  record.call = call;
  record.handle = handle;
  record.offset = offset;
  record.count = count;
  return record;
}

}  // namespace

void FaultyFileSystem::fail(Call call, int k, int error) {
  faults_.push_back({call, k, error});
}

void FaultyFileSystem::fail_any(int k, int error) {
  faults_.push_back({std::nullopt, k, error});
}

void FaultyFileSystem::shorten_write(int k, std::size_t taken) {
  short_writes_.emplace_back(k, taken);
}

void FaultyFileSystem::before(Call call, int k, std::function<void()> action) {
  actions_.push_back({call, k, std::move(action)});
}

// Counters and records stay. After three preads and a clear_faults, the next pread is still number
// 4.
void FaultyFileSystem::clear_faults() {
  faults_.clear();
  short_writes_.clear();
  actions_.clear();
}

// Counting comes first, so k is compared with a number that includes this call. After a stat and
// an open, a first pread has of_kind 1 and overall 3, so fail(Call::pread, 1, EIO) and fail_any(3,
// EIO) both hit it.
int FaultyFileSystem::begin(CallRecord record) {
  const int of_kind = ++counts_[static_cast<int>(record.call)];
  const int overall = ++total_;
  // Actions run before the fault search, so an action takes place even when the same call is then
  // made to fail.
  for (const Action& action : actions_) {
    if (action.call == record.call && action.k == of_kind) action.run();
  }
  int error = 0;
  // The first match in the order of setting wins, whether it came from fail or fail_any.
  for (const Fault& fault : faults_) {
    if (fault.call ? (*fault.call == record.call && fault.k == of_kind) : fault.k == overall) {
      error = fault.error;
      break;
    }
  }
  record.injected = error != 0;
  record.error = error;
  calls_.push_back(std::move(record));
  return error;
}

// Relies on the newest record being the one that begin added for this call.
int FaultyFileSystem::finish(int error) {
  last().error = error;
  return error;
}

int FaultyFileSystem::stat(const std::string& path, EntryStatus& out) {
  if (const int error = begin(on_path(Call::stat, path))) return error;
  return finish(inner_.stat(path, out));
}

int FaultyFileSystem::open_directory(const std::string& path, int& dir) {
  if (const int error = begin(on_path(Call::open_directory, path))) return error;
  const int error = inner_.open_directory(path, dir);
  // A failed open leaves the recorded handle at -1.
  if (error == 0) last().handle = dir;
  return finish(error);
}

int FaultyFileSystem::read_directory(int dir, std::string& name, EntryType& type, bool& end) {
  if (const int error = begin(on_handle(Call::read_directory, dir))) return error;
  return finish(inner_.read_directory(dir, name, type, end));
}

void FaultyFileSystem::close_directory(int dir) {
  inner_.close_directory(dir);
}

int FaultyFileSystem::open(const std::string& path, OpenMode mode, int& fd) {
  if (const int error = begin(on_path(Call::open, path))) return error;
  const int error = inner_.open(path, mode, fd);
  if (error == 0) last().handle = fd;
  return finish(error);
}

int FaultyFileSystem::create_exclusive(const std::string& path, int& fd) {
  if (const int error = begin(on_path(Call::create_exclusive, path))) return error;
  const int error = inner_.create_exclusive(path, fd);
  if (error == 0) last().handle = fd;
  return finish(error);
}

int FaultyFileSystem::pread(int fd, void* buffer, std::size_t count, std::uint64_t offset,
                            std::size_t& done) {
  if (const int error = begin(on_handle(Call::pread, fd, offset, count))) {
    return error;
  }
  const int error = inner_.pread(fd, buffer, count, offset, done);
  if (error == 0) last().done = done;
  return finish(error);
}

int FaultyFileSystem::pwrite(int fd, const void* buffer, std::size_t count, std::uint64_t offset,
                             std::size_t& done) {
  if (const int error = begin(on_handle(Call::pwrite, fd, offset, count))) {
    return error;
  }
  const int k = this->count(Call::pwrite);
  const auto shortened = std::find_if(short_writes_.begin(), short_writes_.end(),
                                      [k](const auto& entry) { return entry.first == k; });
  std::size_t asked = count;
  if (shortened != short_writes_.end() && count > 0) {
    // Keeps the write truly short: with count 512, a taken of 600 becomes 511. The record's count
    // stays 512.
    asked = std::min(shortened->second, count - 1);
    last().injected = true;
  }
  done = 0;
  // With nothing to hand on, the wrapped file system is not called and the write succeeds with
  // done 0.
  const int error = asked == 0 ? 0 : inner_.pwrite(fd, buffer, asked, offset, done);
  if (error == 0) last().done = done;
  return finish(error);
}

int FaultyFileSystem::file_size(int fd, std::uint64_t& size) {
  if (const int error = begin(on_handle(Call::file_size, fd))) return error;
  return finish(inner_.file_size(fd, size));
}

int FaultyFileSystem::fdatasync(int fd) {
  if (const int error = begin(on_handle(Call::fdatasync, fd))) return error;
  return finish(inner_.fdatasync(fd));
}

int FaultyFileSystem::close(int fd) {
  if (const int error = begin(on_handle(Call::close, fd))) {
    // The result of the wrapped close is dropped; the caller sees the injected error.
    inner_.close(fd);
    return error;
  }
  return finish(inner_.close(fd));
}

int FaultyFileSystem::free_space(const std::string& path, std::uint64_t& bytes) {
  if (const int error = begin(on_path(Call::free_space, path))) return error;
  return finish(inner_.free_space(path, bytes));
}

}  // namespace slotput::test_support
