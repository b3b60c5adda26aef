/*
 * Keeps one pointer to held output and a fixed table of open descriptors, both atomic, so that a
 * signal handler can flush and close them without locks or allocation. Normal code registers and
 * forgets entries; the handler's path drains the same state.
 */
#include "host/ending_cleanup.h"

#include <unistd.h>

#include <cerrno>

namespace slotput::host {
namespace {

std::atomic<HeldOutput*> g_held_output{nullptr};

// Descriptor + 1 in each used entry, 0 in a free one, so that the zeroed
// static storage is an empty list.
constexpr int kMostOpenFiles = 256;
std::atomic<int> g_open_files[kMostOpenFiles];

static_assert(std::atomic<int>::is_always_lock_free &&
                  std::atomic<std::size_t>::is_always_lock_free &&
                  std::atomic<HeldOutput*>::is_always_lock_free,
              "the signal handlers need lock-free values");

}  // namespace

void register_held_output(HeldOutput* held) {
  g_held_output.store(held);
}

void track_open_file(int fd) {
  for (std::atomic<int>& entry : g_open_files) {
    // Set anew for each entry, because a failed exchange overwrites it with the value found there.
    int free = 0;
    if (entry.compare_exchange_strong(free, fd + 1)) return;
  }
}

void forget_open_file(int fd) {
  for (std::atomic<int>& entry : g_open_files) {
    int listed = fd + 1;
    if (entry.compare_exchange_strong(listed, 0)) return;
  }
}

void write_out(HeldOutput& held) {
  std::size_t from = held.begin.load();
  const std::size_t to = held.end.load();
  while (from < to) {
    const ssize_t put = ::write(held.fd, held.bytes + from, to - from);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    // A short write moves on by what was taken, and the rest is tried again.
    from += static_cast<std::size_t>(put);
    held.begin.store(from);
  }
}

void write_held_output_and_close_files() {
  if (HeldOutput* held = g_held_output.load()) write_out(*held);
  for (std::atomic<int>& entry : g_open_files) {
    // Taking the entry out before closing keeps a second pass from closing the same number again.
    const int listed = entry.exchange(0);
    if (listed != 0) ::close(listed - 1);
  }
}

}  // namespace slotput::host
