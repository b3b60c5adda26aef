// What a signal that ends the program does before the terminal is put back:
// it writes out what is still held for standard output and closes every file
// the program has open. Both are kept in static storage that the handlers read
// without allocating, and the handlers call only async-signal-safe functions.
#pragma once

#include <atomic>
#include <cstddef>

namespace slotput::host {

// Output held for a descriptor: bytes[begin, end) are still to be written.
// The owner stores `end` after the bytes are in place and `begin` after each
// write, so a handler never writes a byte twice or one not yet there.
struct HeldOutput {
  int fd = -1;
  const char* bytes = nullptr;
  std::atomic<std::size_t> begin{0};
  std::atomic<std::size_t> end{0};
};

// Writes bytes[begin, end) of `held`, storing `begin` after each part written,
// and stops where the descriptor takes no more. Async-signal-safe.
void write_out(HeldOutput& held);

// Makes `held` the output that the handlers write out; nullptr forgets it.
void register_held_output(HeldOutput* held);

// The descriptors of the open files; the handlers close those still listed.
// A full list leaves a descriptor unlisted (it is closed by the process's end).
void track_open_file(int fd);
void forget_open_file(int fd);

// Writes the held output and closes every listed file; async-signal-safe.
void write_held_output_and_close_files();

}  // namespace slotput::host
