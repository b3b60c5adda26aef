// The disk as the services see it: drives with a root and a current directory,
// full paths ("C:\ICONS\DOG.ICN") mapped to host paths without regard to the
// case of ASCII letters, the directory search with the 8.3 matching rule, free
// space, and files opened by full path and used through small handles. Every
// host refusal is turned into its error code here and raised (stop.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/full_path.h"

namespace slotput::platform {

struct Drive {
  char letter = 'C';              // upper case
  std::string host_root;          // host directory that is the drive's root
  std::string current_directory;  // from the root, "\" separated, no leading or
                                  // trailing separator, empty at the root
};

// Attribute bits of a found entry.
inline constexpr std::uint8_t kReadOnly = 0x01;
inline constexpr std::uint8_t kHidden = 0x02;
inline constexpr std::uint8_t kSystem = 0x04;
inline constexpr std::uint8_t kVolumeLabel = 0x08;
inline constexpr std::uint8_t kDirectory = 0x10;
inline constexpr std::uint8_t kArchive = 0x20;

struct FoundEntry {
  std::string name;  // upper case, "BASE" or "BASE.EXT", or "." / ".."
  std::uint8_t attributes = 0;
};

// How much of a found entry's attribute byte the caller reads. `exact`: every
// bit. `directory_marker`: only whether it is exactly 10h (a directory the user
// may write to). Then, once the search has seen that the directory's entries
// can be looked at, a regular file that the directory reading names as one is
// given as 20h without a look at it, read-only or not.
enum class AttributeDetail { exact, directory_marker };

enum class Access { read_write, write_only, read_only };

// What an attempt to open an existing file gave; every other refusal is raised.
enum class OpenOutcome { opened, denied, missing };

struct OpenAttempt {
  OpenOutcome outcome = OpenOutcome::missing;
  int handle = -1;  // the disk's handle when opened; -1 otherwise
};

enum class WriteOutcome { stored, disk_full };

class Disk {
 public:
  Disk(FileSystem& fs, std::vector<Drive> drives, char current_drive);
  ~Disk();  // closes what is still open
  Disk(const Disk&) = delete;
  Disk& operator=(const Disk&) = delete;

  // Current drive: 0 for A, 1 for B and so on.
  int current_drive() const;
  // Current directory of drive `drive_number` (1 for A); nullopt when there is
  // no such drive.
  std::optional<std::string> current_directory(int drive_number) const;

  // Search. `full_path` is made by make_full_path; its last component is the
  // pattern. nullopt when nothing matches or a directory of the path is
  // missing. Raises 57 for a hardware fault. Only one search is active: a new
  // find_first ends the previous one.
  std::optional<FoundEntry> find_first(const FullPath& full_path, std::uint8_t attribute_mask,
                                       AttributeDetail detail = AttributeDetail::exact);
  std::optional<FoundEntry> find_next();

  // Free bytes on the drive's file system, the true 64-bit figure.
  std::uint64_t free_space(int drive_number);

  // Opens the existing file at `full_path` with `access`. Gives `denied` when
  // the host refuses for lack of permission, `missing` when the file does not
  // exist. Raises 64 (device name, not a regular file), 75 (a directory, other
  // refusals), 76 (a directory of the path missing), 70, 57, 68.
  OpenAttempt open(const FullPath& full_path, Access access);
  // Creates the missing file at `full_path` empty and closes the new handle.
  // Raises 67 (no room for the entry), 76, 75, 57.
  void create(const FullPath& full_path);

  // One host call each. read_at gives the number of bytes the host gave.
  std::size_t read_at(int handle, std::uint64_t offset, std::span<std::uint8_t> buffer);
  WriteOutcome write_at(int handle, std::uint64_t offset, std::span<const std::uint8_t> bytes);
  std::uint64_t length(int handle);
  WriteOutcome sync(int handle);  // fdatasync
  void close(int handle);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace slotput::platform
