// A system call filter for a test's child process: one call made to fail, or to do nothing and
// give back 0, as a sandbox or a device that takes no bytes would.
#pragma once

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>

namespace slotput::test_support {

// From now on, in this process, the call numbered `call` (only where its first argument is
// `first_argument`, when one is given) does nothing and gives back -1 with errno `error`, or 0
// when `error` is 0. False when the kernel takes no filter.
inline bool refuse_call(int call, int error, std::optional<int> first_argument = std::nullopt) {
  const auto argument = static_cast<std::uint32_t>(first_argument.value_or(0));
  // With no argument to match, the argument's test jumps straight to the refusal.
  const std::uint8_t other_argument = first_argument ? 1 : 0;
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, argument, 0, other_argument),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(error)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace slotput::test_support
