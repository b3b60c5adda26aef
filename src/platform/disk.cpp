#include "platform/disk.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "platform/short_names.h"
#include "platform/stop.h"

namespace slotput::platform {
namespace {

// ---- What a host refusal means -----------------------------------------------
// Each operation has a table of the errno values it knows; its last row
// (kAnyOther) holds for every other value. A row raises its error code or
// tells the operation how to go on.

enum class Then {
  done,       // go on as after success
  raise,      // raise the row's error code
  denied,     // no permission: the caller may try a weaker access
  missing,    // there is no such entry
  disk_full,  // no room for the bytes
};

struct Rule {
  int error;
  Then then;
  std::uint16_t code;
};

constexpr int kAnyOther = 0;

// kNotAFile: the entry turned out to be no file when opened, as the lookup
// would have said had it been so then. Others: EISDIR, EMFILE, ENFILE, ...
constexpr Rule kOpenRules[] = {
    {EACCES, Then::denied, 0},
    {EPERM, Then::denied, 0},
    {EROFS, Then::denied, 0},
    {ENOENT, Then::missing, 0},
    {ENOTDIR, Then::raise, error::kPathNotFound},
    {ETXTBSY, Then::raise, error::kPermissionDenied},
    {EBUSY, Then::raise, error::kPermissionDenied},
    {EIO, Then::raise, error::kDeviceIoError},
    {ENXIO, Then::raise, error::kDeviceUnavailable},
    {ENODEV, Then::raise, error::kDeviceUnavailable},
    {kNotAFile, Then::raise, error::kBadFileName},
    {kAnyOther, Then::raise, error::kPathFileAccessError},
};

// EEXIST: someone made the file meanwhile; the caller's next open finds it.
constexpr Rule kCreateRules[] = {
    {EEXIST, Then::done, 0},
    {ENOSPC, Then::raise, error::kTooManyFiles},
    {EDQUOT, Then::raise, error::kTooManyFiles},
    {ENOENT, Then::raise, error::kPathNotFound},
    {ENOTDIR, Then::raise, error::kPathNotFound},
    {EIO, Then::raise, error::kDeviceIoError},
    {kAnyOther, Then::raise, error::kPathFileAccessError},  // EACCES, EROFS, ...
};

// EBADF, a handle opened for writing only, is among the others.
constexpr Rule kReadRules[] = {{EIO, Then::raise, error::kDeviceIoError},
                               {kAnyOther, Then::raise, error::kPathFileAccessError}};

// EBADF, a handle opened for reading only, is among the others.
constexpr Rule kWriteRules[] = {
    {ENOSPC, Then::disk_full, 0},
    {EDQUOT, Then::disk_full, 0},
    {EFBIG, Then::disk_full, 0},
    {EIO, Then::raise, error::kDeviceIoError},
    {kAnyOther, Then::raise, error::kPathFileAccessError},
};

constexpr Rule kLengthRules[] = {{EIO, Then::raise, error::kDeviceIoError},
                                 {kAnyOther, Then::raise, error::kBadRecordNumber}};

// EINVAL and EROFS: the file lives where syncing is not supported.
constexpr Rule kSyncRules[] = {
    {ENOSPC, Then::disk_full, 0},
    {EDQUOT, Then::disk_full, 0},
    {EINVAL, Then::done, 0},
    {EROFS, Then::done, 0},
    {EIO, Then::raise, error::kDeviceIoError},
    {kAnyOther, Then::raise, error::kPathFileAccessError},
};

// EINTR: Linux has closed the descriptor all the same.
constexpr Rule kCloseRules[] = {
    {EINTR, Then::done, 0},
    {EIO, Then::raise, error::kDeviceIoError},
    {ENOSPC, Then::raise, error::kDiskFull},
    {EDQUOT, Then::raise, error::kDiskFull},
    {kAnyOther, Then::raise, error::kPathFileAccessError},
};

constexpr Rule kFreeSpaceRules[] = {{EIO, Then::raise, error::kDeviceIoError},
                                    {kAnyOther, Then::raise, error::kDeviceUnavailable}};

// Looking up a name: ENOENT means no such entry; any other refusal (no search
// permission, a loop of links) leaves an entry whose kind is unknown.
constexpr Rule kStatRules[] = {{EIO, Then::raise, error::kDeviceIoError},
                               {ENOENT, Then::missing, 0},
                               {kAnyOther, Then::denied, 0}};

// Reading a directory: a fault of the medium, and no descriptor or memory left
// to read it with, are failures; any other refusal leaves nothing to read.
constexpr Rule kDirectoryRules[] = {{EIO, Then::raise, error::kDeviceIoError},
                                    {EMFILE, Then::raise, error::kPathFileAccessError},
                                    {ENFILE, Then::raise, error::kPathFileAccessError},
                                    {ENOMEM, Then::raise, error::kPathFileAccessError},
                                    {kAnyOther, Then::missing, 0}};

template <std::size_t N>
Then judge(const Rule (&rules)[N], int error) {
  static_assert(N > 0);
  if (error == 0) return Then::done;
  // Every table ends with kAnyOther, which takes the errors the rows before it do not name.
  const Rule& rule = *std::find_if(std::begin(rules), std::end(rules) - 1,
                                   [&](const Rule& each) { return each.error == error; });
  if (rule.then == Then::raise) raise_error(rule.code);
  return rule.then;
}

// ---- Paths -------------------------------------------------------------------

std::string join(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

OpenMode mode_of(Access access) {
  switch (access) {
    case Access::read_write:
      return OpenMode::read_write;
    case Access::write_only:
      return OpenMode::write_only;
    case Access::read_only:
      break;
  }
  return OpenMode::read_only;
}

// ---- Attributes ----------------------------------------------------------------

std::uint8_t attributes_of(EntryType type, bool writable) {
  const std::uint8_t read_only = writable ? 0 : kReadOnly;
  switch (type) {
    case EntryType::directory:
      return kDirectory | read_only;
    case EntryType::regular:
      return kArchive | read_only;
    default:
      return kSystem;  // FIFOs, devices, sockets, and what cannot be looked at
  }
}

bool admitted(std::uint8_t attributes, std::uint8_t mask) {
  return (attributes & (kHidden | kSystem | kDirectory) & ~mask) == 0 &&
         (attributes & kVolumeLabel) == 0;
}

// ---- Directory reading -----------------------------------------------------------

// A host directory read one entry at a time, closed when it goes.
class DirectoryReader {
 public:
  DirectoryReader(FileSystem& fs, const std::string& path) : fs_(fs) {
    open_ = judge(kDirectoryRules, fs_.open_directory(path, handle_)) == Then::done;
  }
  ~DirectoryReader() { close(); }
  DirectoryReader(const DirectoryReader&) = delete;
  DirectoryReader& operator=(const DirectoryReader&) = delete;

  bool is_open() const { return open_; }

  // The next entry; false at the end or when the host cannot read on.
  bool next(std::string& name, EntryType& type) {
    if (!open_) return false;
    bool end = false;
    if (judge(kDirectoryRules, fs_.read_directory(handle_, name, type, end)) == Then::done &&
        !end) {
      return true;
    }
    close();
    return false;
  }

 private:
  void close() {
    if (open_) fs_.close_directory(handle_);
    open_ = false;
  }

  FileSystem& fs_;
  int handle_ = -1;
  bool open_ = false;
};

// A host directory that a full path names.
struct Place {
  std::string path;
  std::string parent;  // the root's own path at the root
  bool below_root = false;
};

struct Entry {
  std::string path;
  EntryType type = EntryType::unknown;
};

}  // namespace

struct Disk::Impl {
  struct Search {
    Search(FileSystem& fs, Place where, std::string_view pattern_component, std::uint8_t mask,
           AttributeDetail wanted)
        : place(std::move(where)),
          reader(fs, place.path),
          pattern(pattern_component),
          attribute_mask(mask),
          detail(wanted),
          dots_left(place.below_root ? 2 : 0) {}

    Place place;
    DirectoryReader reader;
    NamePattern pattern;
    std::uint8_t attribute_mask;
    AttributeDetail detail;
    int dots_left;              // "." and ".." come first below the root
    bool entries_seen = false;  // a look at one of the directory's entries succeeded
    std::string name;           // the entry read last
  };

  Impl(FileSystem& file_system, std::vector<Drive> drive_table, char current)
      : fs(file_system), drives(std::move(drive_table)), current_letter(upper_ascii(current)) {
    for (Drive& drive : drives) drive.letter = upper_ascii(drive.letter);
  }

  const Drive* drive(char letter) const {
    for (const Drive& each : drives) {
      if (each.letter == letter) return &each;
    }
    return nullptr;
  }

  const Drive& existing_drive(char letter) const {
    const Drive* found = drive(letter);
    if (found == nullptr) raise_error(error::kDeviceUnavailable);
    return *found;
  }

  // What a look at an entry found: `found`, nullopt when there is no such
  // entry, `unknown` when the host does not let us look.
  template <typename T>
  static std::optional<T> looked_at(int error, T found, T unknown) {
    switch (judge(kStatRules, error)) {
      case Then::done:
        return found;
      case Then::missing:
        return std::nullopt;
      default:
        return unknown;
    }
  }

  std::optional<EntryStatus> status_at(const std::string& path) {
    EntryStatus status;
    const int error = fs.stat(path, status);
    return looked_at(error, status, EntryStatus{EntryType::unknown, 0, false});
  }

  // The entry's kind alone, which the host may tell with less work.
  std::optional<EntryType> type_at(const std::string& path) {
    EntryType type = EntryType::unknown;
    const int error = fs.entry_type(path, type);
    return looked_at(error, type, EntryType::unknown);
  }

  // Of the entries whose names equal `name` but for case, the first in byte order.
  std::optional<std::string> first_spelling(const std::string& directory, std::string_view name) {
    DirectoryReader reader(fs, directory);
    std::optional<std::string> first;
    std::string entry;
    EntryType hint = EntryType::unknown;
    while (reader.next(entry, hint)) {
      if (same_ignoring_case(entry, name) && (!first || entry < *first)) first = entry;
    }
    return first;
  }

  // The entry of `directory` that `name` names. One spelled exactly like it is
  // found without reading the directory.
  std::optional<Entry> lookup(const std::string& directory, std::string_view name) {
    std::string exact = join(directory, name);
    if (const auto type = type_at(exact)) return Entry{std::move(exact), *type};
    const auto spelling = first_spelling(directory, name);
    if (!spelling) return std::nullopt;
    std::string path = join(directory, *spelling);
    const auto type = type_at(path);
    // Listed but not there: a link to nothing, which is no file either.
    return Entry{std::move(path), type.value_or(EntryType::other)};
  }

  // The host directory that holds the last component of `full_path`; nullopt
  // when a directory of the path is missing or is not a directory. An empty
  // component (two separators together) names no directory.
  std::optional<Place> resolve_directories(const Drive& on, const FullPath& full_path) {
    Place place{on.host_root, on.host_root};
    for (std::size_t i = 0; i < full_path.directory_count(); ++i) {
      const std::string_view name = full_path.directory(i);
      if (name.empty()) continue;
      auto entry = lookup(place.path, name);
      if (!entry || entry->type != EntryType::directory) return std::nullopt;
      place.parent = std::move(place.path);
      place.path = std::move(entry->path);
      place.below_root = true;
    }
    return place;
  }

  // The directory that holds the file `full_path` names, for an open or a
  // create. Raises 64 for a device name, 68 for a drive not in the table, 76
  // when a directory of the path is missing and 75 when the path names a
  // directory.
  Place file_place(const FullPath& full_path) {
    const std::string_view last = full_path.last_component();
    if (is_device_name(last)) raise_error(error::kBadFileName);
    const Drive& drive = existing_drive(full_path.drive_letter());
    auto place = resolve_directories(drive, full_path);
    if (!place) raise_error(error::kPathNotFound);
    if (last.empty()) raise_error(error::kPathFileAccessError);
    return std::move(*place);
  }

  std::uint8_t attributes_at(const std::string& path, bool* looked = nullptr) {
    const auto status = status_at(path);
    if (looked != nullptr && status && status->type != EntryType::unknown) *looked = true;
    return status ? attributes_of(status->type, status->writable) : kSystem;
  }

  int add_handle(int fd) {
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i] < 0) {
        fds[i] = fd;
        return static_cast<int>(i) + 1;
      }
    }
    fds.push_back(fd);
    return static_cast<int>(fds.size());
  }

  // -1 for a handle that is not open; the host refuses it with EBADF.
  int fd_of(int handle) const {
    return handle >= 1 && static_cast<std::size_t>(handle) <= fds.size()
               ? fds[static_cast<std::size_t>(handle) - 1]
               : -1;
  }

  int take(int handle) {
    const int fd = fd_of(handle);
    if (fd >= 0) fds[static_cast<std::size_t>(handle) - 1] = -1;
    return fd;
  }

  FileSystem& fs;
  std::vector<Drive> drives;
  char current_letter;
  std::vector<int> fds;  // host descriptor of handle i + 1; -1 when free
  std::optional<Search> search;
};

Disk::Disk(FileSystem& fs, std::vector<Drive> drives, char current_drive)
    : impl_(std::make_unique<Impl>(fs, std::move(drives), current_drive)) {}

Disk::~Disk() {
  impl_->search.reset();
  for (const int fd : impl_->fds) {
    if (fd >= 0) impl_->fs.close(fd);
  }
}

int Disk::current_drive() const {
  return impl_->current_letter - 'A';
}

std::optional<std::string> Disk::current_directory(int drive_number) const {
  if (drive_number < 1 || drive_number > 26) return std::nullopt;
  const Drive* drive = impl_->drive(static_cast<char>('A' + drive_number - 1));
  if (drive == nullptr) return std::nullopt;
  return drive->current_directory;
}

std::optional<FoundEntry> Disk::find_first(const FullPath& full_path, std::uint8_t attribute_mask,
                                           AttributeDetail detail) {
  impl_->search.reset();
  const Drive& drive = impl_->existing_drive(full_path.drive_letter());
  auto place = impl_->resolve_directories(drive, full_path);
  if (!place) return std::nullopt;
  impl_->search.emplace(impl_->fs, std::move(*place), full_path.last_component(), attribute_mask,
                        detail);
  if (!impl_->search->reader.is_open()) {
    impl_->search.reset();
    return std::nullopt;
  }
  return find_next();
}

// A fault raised while searching ends the search, so that its directory does
// not stay open.
std::optional<FoundEntry> Disk::find_next() try {
  auto& search = impl_->search;
  if (!search) return std::nullopt;
  while (search->dots_left > 0) {
    const bool self = search->dots_left-- == 2;
    const char* name = self ? "." : "..";
    if (!search->pattern.matches(name)) continue;
    const std::uint8_t attributes =
        impl_->attributes_at(self ? search->place.path : search->place.parent);
    if (admitted(attributes, search->attribute_mask)) return FoundEntry{name, attributes};
  }
  // The name is read into the search's own string, which keeps its room from
  // one entry to the next.
  std::string& name = search->name;
  EntryType hint = EntryType::unknown;
  while (search->reader.next(name, hint)) {
    const std::optional<ShortName> parts = split_short_name(name);
    if (!parts || !search->pattern.matches(parts->base, parts->extension)) continue;
    // A kind that the mask rules out needs no look at the entry.
    if (hint != EntryType::unknown &&
        !admitted(attributes_of(hint, true), search->attribute_mask)) {
      continue;
    }
    // The read-only bit of a regular file is the one thing a look would add,
    // once the directory has shown that its entries can be looked at.
    if (hint == EntryType::regular && search->detail == AttributeDetail::directory_marker &&
        search->entries_seen) {
      return FoundEntry{shown_name(name), kArchive};
    }
    const std::uint8_t attributes =
        impl_->attributes_at(join(search->place.path, name), &search->entries_seen);
    if (admitted(attributes, search->attribute_mask)) {
      return FoundEntry{shown_name(name), attributes};
    }
  }
  search.reset();
  return std::nullopt;
} catch (...) {
  impl_->search.reset();
  throw;
}

std::uint64_t Disk::free_space(int drive_number) {
  if (drive_number < 1 || drive_number > 26) raise_error(error::kDeviceUnavailable);
  const Drive& drive = impl_->existing_drive(static_cast<char>('A' + drive_number - 1));
  std::uint64_t bytes = 0;
  judge(kFreeSpaceRules, impl_->fs.free_space(drive.host_root, bytes));
  return bytes;
}

OpenAttempt Disk::open(const FullPath& full_path, Access access) {
  const std::string_view last = full_path.last_component();
  const Place place = impl_->file_place(full_path);
  const auto entry = impl_->lookup(place.path, last);
  if (!entry) return {OpenOutcome::missing};
  if (entry->type == EntryType::directory) raise_error(error::kPathFileAccessError);
  if (entry->type == EntryType::other) raise_error(error::kBadFileName);
  int fd = -1;
  switch (judge(kOpenRules, impl_->fs.open(entry->path, mode_of(access), fd))) {
    case Then::done:
      return {OpenOutcome::opened, impl_->add_handle(fd)};
    case Then::denied:
      return {OpenOutcome::denied};
    default:
      return {OpenOutcome::missing};
  }
}

void Disk::create(const FullPath& full_path) {
  const Place place = impl_->file_place(full_path);
  int fd = -1;
  const int error = impl_->fs.create_exclusive(join(place.path, full_path.last_component()), fd);
  judge(kCreateRules, error);
  if (error == 0) judge(kCloseRules, impl_->fs.close(fd));
}

std::size_t Disk::read_at(int handle, std::uint64_t offset, std::span<std::uint8_t> buffer) {
  std::size_t done = 0;
  judge(kReadRules,
        impl_->fs.pread(impl_->fd_of(handle), buffer.data(), buffer.size(), offset, done));
  return done;
}

WriteOutcome Disk::write_at(int handle, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  const int error =
      impl_->fs.pwrite(impl_->fd_of(handle), bytes.data(), bytes.size(), offset, done);
  if (judge(kWriteRules, error) == Then::disk_full || done < bytes.size()) {
    return WriteOutcome::disk_full;
  }
  return WriteOutcome::stored;
}

std::uint64_t Disk::length(int handle) {
  std::uint64_t size = 0;
  judge(kLengthRules, impl_->fs.file_size(impl_->fd_of(handle), size));
  return size;
}

WriteOutcome Disk::sync(int handle) {
  return judge(kSyncRules, impl_->fs.fdatasync(impl_->fd_of(handle))) == Then::disk_full
             ? WriteOutcome::disk_full
             : WriteOutcome::stored;
}

void Disk::close(int handle) {
  judge(kCloseRules, impl_->fs.close(impl_->take(handle)));
}

}  // namespace slotput::platform
