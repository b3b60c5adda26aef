// Every failure the program reports, one row each: the name its code goes by in
// the code, the error code, and the message of the failure report. The named
// codes (platform/stop.h) and the catalogue of messages
// (services/error_catalogue.h) are both made from these rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// row(name, code, message)
// clang-format off
#define SLOTPUT_FAILURES(row)                              \
  row(kIllegalFunctionCall, 5, "Illegal function call")    \
  row(kOverflow, 6, "Overflow")                            \
  row(kOutOfMemory, 7, "Out of memory")                    \
  row(kTypeMismatch, 13, "Type mismatch")                  \
  row(kOutOfStringSpace, 14, "Out of string space")        \
  row(kDeviceTimeout, 24, "Device timeout")                \
  row(kDeviceFault, 25, "Device fault")                    \
  row(kOutOfPaper, 27, "Out of paper")                     \
  row(kBadFileNameOrNumber, 52, "Bad file name or number") \
  row(kFileNotFound, 53, "File not found")                 \
  row(kBadFileMode, 54, "Bad file mode")                   \
  row(kFileAlreadyOpen, 55, "File already open")           \
  row(kDeviceIoError, 57, "Device I/O error")              \
  row(kDiskFull, 61, "Disk full")                          \
  row(kInputPastEndOfFile, 62, "Input past end of file")   \
  row(kBadRecordNumber, 63, "Bad record number")           \
  row(kBadFileName, 64, "Bad file name")                   \
  row(kTooManyFiles, 67, "Too many files")                 \
  row(kDeviceUnavailable, 68, "Device unavailable")        \
  row(kPermissionDenied, 70, "Permission denied")          \
  row(kDiskNotReady, 71, "Disk not ready")                 \
  row(kDiskMediaError, 72, "Disk-media error")             \
  row(kPathFileAccessError, 75, "Path/File access error")  \
  row(kPathNotFound, 76, "Path not found")
// clang-format on

namespace slotput {

struct Failure {
  std::string_view name;
  std::uint16_t code;
  std::string_view message;
};

#define SLOTPUT_FAILURE_ROW(name, code, message) Failure{#name, code, message},
inline constexpr Failure kFailures[] = {SLOTPUT_FAILURES(SLOTPUT_FAILURE_ROW)};
#undef SLOTPUT_FAILURE_ROW

namespace failures_check {
constexpr bool codes_are_distinct_and_in_range() {
  for (std::size_t i = 0; i < std::size(kFailures); ++i) {
    if (kFailures[i].code < 1 || kFailures[i].code > 255) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (kFailures[j].code == kFailures[i].code) return false;
    }
  }
  return true;
}
static_assert(codes_are_distinct_and_in_range(), "each failure has its own code from 1 to 255");
}  // namespace failures_check

}  // namespace slotput
