// Writing the whole of a text to a descriptor, for the terminal and the command
// line's answers. (The signal handlers write with a deadline of their own.)
#pragma once

#include <cstddef>
#include <string_view>

namespace slotput::host {

// Writes every byte of `bytes` to `fd`, going on after a partial write and after
// an interruption; false when the descriptor took no more (the rest is dropped).
bool write_fully(int fd, std::string_view bytes);

}  // namespace slotput::host
