// The whole listing in process: list_files over a host directory that hands out
// its names without allocating, to a redirected standard output that keeps
// nothing. Figures: the time per listing, the console calls and the allocations
// it makes, which must not grow with the number of entries.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "platform/disk.h"
#include "platform/display.h"
#include "platform/file_system.h"
#include "services/console.h"
#include "services/listing.h"
#include "support/scripted_keyboard.h"

namespace {

std::atomic<long> allocations{0};

}  // namespace

// Every allocation of the benchmark program is counted. (GCC takes the free of
// what this operator new gave for a mismatch.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  ::operator delete(memory);
}

namespace {

using namespace slotput::platform;

// One root directory of regular files named I00000.ICN on, read in order.
class NamesFileSystem final : public FileSystem {
 public:
  explicit NamesFileSystem(long entries) {
    char name[32];
    for (long i = 0; i < entries; ++i) {
      std::snprintf(name, sizeof name, "I%05ld.ICN", i);
      names_.emplace_back(name);
    }
  }

  int stat(const std::string&, EntryStatus& out) override {
    out = EntryStatus{EntryType::regular, 1209, true};
    return 0;
  }
  int open_directory(const std::string&, int& dir) override {
    next_ = 0;
    dir = 1;
    return 0;
  }
  int read_directory(int, std::string& name, EntryType& type, bool& end) override {
    end = next_ == names_.size();
    if (end) return 0;
    name.assign(names_[next_++]);
    type = EntryType::regular;
    return 0;
  }
  void close_directory(int) override {}
  int open(const std::string&, OpenMode, int&) override { return ENOSYS; }
  int create_exclusive(const std::string&, int&) override { return ENOSYS; }
  int pread(int, void*, std::size_t, std::uint64_t, std::size_t&) override { return ENOSYS; }
  int pwrite(int, const void*, std::size_t, std::uint64_t, std::size_t&) override { return ENOSYS; }
  int file_size(int, std::uint64_t&) override { return ENOSYS; }
  int fdatasync(int) override { return ENOSYS; }
  int close(int) override { return 0; }
  int free_space(const std::string&, std::uint64_t& bytes) override {
    bytes = 1228800;
    return 0;
  }

 private:
  std::vector<std::string> names_;
  std::size_t next_ = 0;
};

// Redirected standard output that counts the calls and bytes and keeps nothing.
class CountingOutput final : public StandardStreams {
 public:
  bool input_is_console() const override { return false; }
  bool output_is_console() const override { return false; }
  int read_input_byte() override { return -1; }
  bool input_buffered() const override { return true; }
  void write_output(std::string_view bytes) override {
    ++writes;
    this->bytes += static_cast<long>(bytes.size());
  }
  void flush_output() override {}

  long writes = 0;
  long bytes = 0;
};

void BM_Listing(benchmark::State& state) {
  NamesFileSystem fs(state.range(0));
  Disk disk(fs, {{'C', "/c", ""}}, 'C');
  CountingOutput output;
  UnseenDisplay display(25, 80);
  slotput::test_support::ScriptedKeyboard keyboard;
  slotput::services::Console console(output, display, keyboard);
  slotput::services::list_files("*.ICN", console, disk);  // the first one warms up
  const long allocated_before = allocations.load();
  const long writes_before = output.writes;
  for (auto _ : state) slotput::services::list_files("*.ICN", console, disk);
  const auto listings = static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["allocations_per_listing"] =
      static_cast<double>(allocations.load() - allocated_before) / listings;
  state.counters["writes_per_entry"] = static_cast<double>(output.writes - writes_before) /
                                       listings / static_cast<double>(state.range(0));
}
BENCHMARK(BM_Listing)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
