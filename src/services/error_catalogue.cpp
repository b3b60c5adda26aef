#include "services/error_catalogue.h"

namespace slotput::services {

std::string_view error_message(std::uint16_t code) {
  switch (code) {
    case error::kIllegalFunctionCall:
      return "Illegal function call";
    case error::kOverflow:
      return "Overflow";
    case error::kOutOfMemory:
      return "Out of memory";
    case error::kTypeMismatch:
      return "Type mismatch";
    case error::kOutOfStringSpace:
      return "Out of string space";
    case error::kDeviceTimeout:
      return "Device timeout";
    case error::kDeviceFault:
      return "Device fault";
    case error::kOutOfPaper:
      return "Out of paper";
    case error::kBadFileNameOrNumber:
      return "Bad file name or number";
    case error::kFileNotFound:
      return "File not found";
    case error::kBadFileMode:
      return "Bad file mode";
    case error::kFileAlreadyOpen:
      return "File already open";
    case error::kDeviceIoError:
      return "Device I/O error";
    case error::kDiskFull:
      return "Disk full";
    case error::kInputPastEndOfFile:
      return "Input past end of file";
    case error::kBadRecordNumber:
      return "Bad record number";
    case error::kBadFileName:
      return "Bad file name";
    case error::kTooManyFiles:
      return "Too many files";
    case error::kDeviceUnavailable:
      return "Device unavailable";
    case error::kPermissionDenied:
      return "Permission denied";
    case error::kDiskNotReady:
      return "Disk not ready";
    case error::kDiskMediaError:
      return "Disk-media error";
    case error::kPathFileAccessError:
      return "Path/File access error";
    case error::kPathNotFound:
      return "Path not found";
    default:
      return "Unprintable error";
  }
}

}  // namespace slotput::services
