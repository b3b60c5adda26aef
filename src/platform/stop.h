// The failure vocabulary of every layer: the named error codes and Stop, the one
// exception that ends the program. A failing step raises Stop with its error code,
// quitting raises it with kQuitCode, the break key with kBreakMarker. The codes,
// their names and their messages are the rows of platform/failures.h.
//
// Stop is caught for good once, in installer::run_program, which runs the end
// sequence. These places catch it and go on, each for its own reason:
// - services/prompted_answers.cpp, ask: a failure while a typed answer is read
//   out of its line (6, 13, 14) is shown and the question asked again; any other
//   is raised on.
// - services/record_files.cpp, close_each: every file is closed even when the
//   host refuses one; close_record_file raises the first refusal once all are
//   closed, ~RecordFiles drops it, since nothing can be reported from there.
// - services/record_files.cpp, close_after_disk_full: a refused close is dropped,
//   since the full disk is what is reported.
// - services/program_end.cpp, run_end_sequence: a refused close at the end is
//   reported (after a quit) and the closing goes on until every file is closed.
// These catch it only to mark it or tidy up, and raise it on: installer::at
// (marks the call site), the line editor's key read (leaves the cursor after the
// line), Disk::find_next (ends the search).
#pragma once

#include <cstdint>

#include "platform/failures.h"

namespace slotput {

// The error codes, by name, from the one table of failures.
namespace error {
#define SLOTPUT_NAME_CODE(name, code, message) inline constexpr std::uint16_t name = code;
SLOTPUT_FAILURES(SLOTPUT_NAME_CODE)
#undef SLOTPUT_NAME_CODE
}  // namespace error

// Pending error code values that are not error codes.
inline constexpr std::uint16_t kQuitCode = 0;
inline constexpr std::uint16_t kBreakMarker = 0x0100;

struct Stop {
  std::uint16_t code = kQuitCode;
  // The call site that the failure is reported at: a number that names the step
  // it happened in, given by the first caller that marks the stop on its way out.
  // The layer that runs the steps numbers them; the layers below leave it unmarked.
  std::uint16_t site = 0;
  bool has_site = false;

  // Marks the stop with `call_site` unless an inner step has marked it already.
  void mark_call_site(std::uint16_t call_site) {
    if (has_site) return;
    site = call_site;
    has_site = true;
  }
};

// Raises error `code` (1 to 255). Never returns.
[[noreturn]] inline void raise_error(std::uint16_t code) {
  throw Stop{code, 0, false};
}

}  // namespace slotput
