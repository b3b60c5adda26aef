// Every signal whose default action ends a process, as the tests send them to the program: each
// must end it with everything put back, and by that very signal. The real-time ones are
// represented by both ends of their range and one inside it.
#pragma once

#include <signal.h>

#include <ostream>
#include <string>
#include <vector>

namespace slotput::test_support {

struct EndingSignal {
  std::string name;
  int signal;
};

inline const std::vector<EndingSignal>& every_ending_signal() {
  static const std::vector<EndingSignal> all = {
      {"term", SIGTERM},
      {"hangup", SIGHUP},
      {"quit", SIGQUIT},
      {"user_1", SIGUSR1},
      {"user_2", SIGUSR2},
      {"cpu_time_limit", SIGXCPU},
      {"profiling_timer", SIGPROF},
      {"virtual_timer", SIGVTALRM},
      {"input_output", SIGIO},
      {"power_failure", SIGPWR},
      {"stack_fault", SIGSTKFLT},
      {"alarm_from_outside", SIGALRM},
      {"segmentation", SIGSEGV},
      {"bus", SIGBUS},
      {"floating_point", SIGFPE},
      {"illegal", SIGILL},
      {"abort", SIGABRT},
      {"trap", SIGTRAP},
      {"bad_system_call", SIGSYS},
      {"real_time_first", SIGRTMIN},
      {"real_time_first_plus_3", SIGRTMIN + 3},
      {"real_time_last", SIGRTMAX},
  };
  return all;
}

inline void PrintTo(const EndingSignal& ending, std::ostream* out) {
  *out << ending.name;
}

// The signals whose default action does not end a process and that the program leaves alone;
// with SIGKILL, which cannot be caught, and the program's own (the stop, the continue, the
// resize), every other signal is one of every_ending_signal's kinds.
inline constexpr int kSignalsLeftAlone[] = {SIGCHLD, SIGURG, SIGTTIN, SIGTTOU, SIGSTOP};

}  // namespace slotput::test_support
