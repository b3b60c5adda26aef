// A FileSystem that passes every call to another one, records and counts the
// calls, and makes chosen calls fail: "the k-th call of this kind fails with
// errno E", "the k-th call of any kind fails", "the k-th pwrite is short",
// and runs chosen actions just before chosen calls.
// Counting starts at 1 with the first call after construction.
//
// An injected failure does not reach the wrapped file system, with one
// exception: an injected close failure still closes the wrapped handle, as
// Linux releases a descriptor even when close reports an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace slotput::test_support {

// The kinds of call that can fail (close_directory cannot and is not counted).
enum class Call {
  stat,
  open_directory,
  read_directory,
  open,
  create_exclusive,
  pread,
  pwrite,
  file_size,
  fdatasync,
  close,
  free_space,
};
inline constexpr int kCallKinds = 11;

const char* call_name(Call call);
std::ostream& operator<<(std::ostream& out, Call call);

struct CallRecord {
  Call call = Call::stat;
  std::string path;          // stat, open_directory, open, create_exclusive, free_space
  int handle = -1;           // the fd or directory handle given, or the one obtained
  std::uint64_t offset = 0;  // pread, pwrite
  std::size_t count = 0;     // pread, pwrite: bytes asked for
  std::size_t done = 0;      // pread, pwrite: bytes transferred
  int error = 0;             // what the call reported
  bool injected = false;     // the error came from a fault set here
};

class FaultyFileSystem : public platform::FileSystem {
 public:
  explicit FaultyFileSystem(platform::FileSystem& inner) : inner_(inner) {}

  // The k-th call (from 1) of kind `call` reports `error`.
  void fail(Call call, int k, int error);
  // The k-th call (from 1) of any kind reports `error`.
  void fail_any(int k, int error);
  // The k-th pwrite hands only `taken` bytes (fewer than asked, so at most
  // count - 1) to the wrapped file system and reports that many as done.
  void shorten_write(int k, std::size_t taken = 0);
  // Runs `action` just before the k-th call (from 1) of kind `call` reaches the
  // wrapped file system: an entry changed between two calls, as a race makes it.
  void before(Call call, int k, std::function<void()> action);
  void clear_faults();

  int count(Call call) const { return counts_[static_cast<int>(call)]; }
  int total() const { return total_; }
  const std::vector<CallRecord>& calls() const { return calls_; }

  // platform::FileSystem
  int stat(const std::string& path, platform::EntryStatus& out) override;
  int open_directory(const std::string& path, int& dir) override;
  int read_directory(int dir, std::string& name, platform::EntryType& type, bool& end) override;
  void close_directory(int dir) override;
  int open(const std::string& path, platform::OpenMode mode, int& fd) override;
  int create_exclusive(const std::string& path, int& fd) override;
  int pread(int fd, void* buffer, std::size_t count, std::uint64_t offset,
            std::size_t& done) override;
  int pwrite(int fd, const void* buffer, std::size_t count, std::uint64_t offset,
             std::size_t& done) override;
  int file_size(int fd, std::uint64_t& size) override;
  int fdatasync(int fd) override;
  int close(int fd) override;
  int free_space(const std::string& path, std::uint64_t& bytes) override;

 private:
  struct Fault {
    std::optional<Call> call;  // none: any kind
    int k = 0;
    int error = 0;
  };

  // Counts and records a call; gives the error to inject, or 0.
  int begin(CallRecord record);
  CallRecord& last() { return calls_.back(); }
  int finish(int error);

  platform::FileSystem& inner_;
  std::vector<Fault> faults_;
  std::vector<std::pair<int, std::size_t>> short_writes_;  // k, bytes taken
  struct Action {
    Call call;
    int k = 0;
    std::function<void()> run;
  };
  std::vector<Action> actions_;
  int counts_[kCallKinds] = {};
  int total_ = 0;
  std::vector<CallRecord> calls_;
};

}  // namespace slotput::test_support
