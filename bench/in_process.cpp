// In-process figures: the listing's search and the opening of a typed name over an
// in-memory host directory, counting the host calls they make, and the bytes the
// terminal renderer sends for a typed character and for a screen of new rows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/cell_grid.h"
#include "platform/disk.h"
#include "support/memory_file_system.h"
#include "terminal/renderer.h"

namespace {

using namespace slotput::platform;
using namespace slotput::terminal;
using slotput::test_support::MemoryFileSystem;

// Passes every call on to a memory file system and counts the looks at entries
// (stat and entry_type) and the directory reads.
class CountingFileSystem final : public FileSystem {
 public:
  explicit CountingFileSystem(FileSystem& inner) : inner_(inner) {}

  long looks = 0;
  long directory_reads = 0;

  int stat(const std::string& path, EntryStatus& out) override {
    ++looks;
    return inner_.stat(path, out);
  }
  int entry_type(const std::string& path, EntryType& out) override {
    ++looks;
    return inner_.entry_type(path, out);
  }
  int open_directory(const std::string& path, int& dir) override {
    return inner_.open_directory(path, dir);
  }
  int read_directory(int dir, std::string& name, EntryType& type, bool& end) override {
    ++directory_reads;
    return inner_.read_directory(dir, name, type, end);
  }
  void close_directory(int dir) override { inner_.close_directory(dir); }
  int open(const std::string& path, OpenMode mode, int& fd) override {
    return inner_.open(path, mode, fd);
  }
  int create_exclusive(const std::string& path, int& fd) override {
    return inner_.create_exclusive(path, fd);
  }
  int pread(int fd, void* buffer, std::size_t count, std::uint64_t offset,
            std::size_t& done) override {
    return inner_.pread(fd, buffer, count, offset, done);
  }
  int pwrite(int fd, const void* buffer, std::size_t count, std::uint64_t offset,
             std::size_t& done) override {
    return inner_.pwrite(fd, buffer, count, offset, done);
  }
  int file_size(int fd, std::uint64_t& size) override { return inner_.file_size(fd, size); }
  int fdatasync(int fd) override { return inner_.fdatasync(fd); }
  int close(int fd) override { return inner_.close(fd); }
  int free_space(const std::string& path, std::uint64_t& bytes) override {
    return inner_.free_space(path, bytes);
  }

 private:
  FileSystem& inner_;
};

std::string icon_name(long i) {
  char name[32];
  std::snprintf(name, sizeof name, "I%05ld.ICN", i);
  return name;
}

// A drive whose root holds the library and `entries` icon files.
struct IconDirectory {
  explicit IconDirectory(long entries) {
    memory.add_directory("/c");
    memory.add_file("/c/VELK.TLB");
    for (long i = 0; i < entries; ++i) memory.add_file("/c/" + icon_name(i));
  }
  MemoryFileSystem memory;
  CountingFileSystem counting{memory};
  Disk disk{counting, {{'C', "/c", ""}}, 'C'};
};

void search(benchmark::State& state, AttributeDetail detail) {
  IconDirectory directory(state.range(0));
  long found = 0;
  const FullPath pattern = FullPath::of_text("C:\\*.ICN");
  for (auto _ : state) {
    for (auto entry = directory.disk.find_first(pattern, kDirectory, detail); entry;
         entry = directory.disk.find_next()) {
      benchmark::DoNotOptimize(entry->name.data());
      ++found;
    }
  }
  state.SetItemsProcessed(found);
  state.counters["looks_per_search"] =
      static_cast<double>(directory.counting.looks) / static_cast<double>(state.iterations());
}

// The listing's search: only whether an entry is a writable directory is read.
void BM_ListingSearch(benchmark::State& state) {
  search(state, AttributeDetail::directory_marker);
}
BENCHMARK(BM_ListingSearch)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same search asking for every attribute bit, for comparison.
void BM_ExactSearch(benchmark::State& state) {
  search(state, AttributeDetail::exact);
}
BENCHMARK(BM_ExactSearch)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Opening a typed name spelled as the host spells it.
void BM_OpenExactName(benchmark::State& state) {
  IconDirectory directory(state.range(0));
  const FullPath full_path = FullPath::of_text("C:\\" + icon_name(state.range(0) / 2));
  for (auto _ : state) {
    const OpenAttempt attempt = directory.disk.open(full_path, Access::read_only);
    directory.disk.close(attempt.handle);
  }
  const auto opens = static_cast<double>(state.iterations());
  state.counters["looks_per_open"] = static_cast<double>(directory.counting.looks) / opens;
  state.counters["directory_reads_per_open"] =
      static_cast<double>(directory.counting.directory_reads) / opens;
}
BENCHMARK(BM_OpenExactName)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void write_text(CellGrid& grid, int row, int column, const std::string& text) {
  for (const char c : text) grid.at(row, column++).byte = static_cast<std::uint8_t>(c);
}

// A screen of the listing: 23 rows of four fields, names from `seed`, and the prompt.
void listing_screen(CellGrid& grid, unsigned seed) {
  grid.blank();
  for (int row = 1; row <= grid.rows() - 2; ++row) {
    for (int field = 0; field < 4; ++field) {
      std::string name(6, 'A');
      for (char& c : name) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>('A' + (seed >> 16) % 26);
      }
      write_text(grid, row, 1 + 18 * field, name + "  .ICN");
    }
  }
  write_text(grid, grid.rows() - 1, 1, "*.ICN FILE OR ENTER TO QUIT? ");
}

constexpr int kRows = 25, kColumns = 80;
constexpr int kAnswerColumn = 30;

// One character typed at the end of the answer, with the cursor after it.
void BM_RenderTypedCharacter(benchmark::State& state) {
  CellGrid grid(kRows, kColumns);
  listing_screen(grid, 1);
  TerminalRenderer renderer(kRows, kColumns, describe_terminal("xterm", nullptr));
  benchmark::DoNotOptimize(renderer.start());
  renderer.render(Frame{grid, kRows - 1, kAnswerColumn, CursorShape::underline});
  // Only cells of the answer's row change, and the display says which.
  std::vector<TouchedColumns> answer_row(kRows);
  std::size_t bytes = 0;
  long keys = 0;
  int column = kAnswerColumn;
  for (auto _ : state) {
    if (column == kColumns) {  // the answer's row is full: start it again
      state.PauseTiming();
      for (int c = kAnswerColumn; c <= kColumns; ++c) grid.at(kRows - 1, c) = Cell{};
      column = kAnswerColumn;
      answer_row[kRows - 2] = TouchedColumns{kAnswerColumn, kColumns};
      renderer.render(Frame{grid, kRows - 1, column, CursorShape::underline, 0, &answer_row});
      state.ResumeTiming();
      continue;
    }
    grid.at(kRows - 1, column).byte = 'X';
    answer_row[kRows - 2] = TouchedColumns{column, column};
    ++column;
    bytes += renderer.render(Frame{grid, kRows - 1, column, CursorShape::underline, 0, &answer_row})
                 .size();
    ++keys;
  }
  state.counters["bytes_per_key"] = static_cast<double>(bytes) / static_cast<double>(keys);
}
BENCHMARK(BM_RenderTypedCharacter);

// A screen of 24 new rows after the text area scrolled by all of them.
void BM_RenderNewScreen(benchmark::State& state) {
  CellGrid grid(kRows, kColumns);
  TerminalRenderer renderer(kRows, kColumns, describe_terminal("xterm", nullptr));
  benchmark::DoNotOptimize(renderer.start());
  unsigned seed = 1;
  listing_screen(grid, seed);
  renderer.render(Frame{grid, kRows - 1, kAnswerColumn, CursorShape::underline});
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    listing_screen(grid, ++seed);
    state.ResumeTiming();
    bytes += renderer.render(Frame{grid, kRows - 1, kAnswerColumn, CursorShape::underline}).size();
  }
  state.counters["bytes_per_screen"] =
      static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RenderNewScreen);

}  // namespace

BENCHMARK_MAIN();
