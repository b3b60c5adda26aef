#include "services/record_files.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/name_characters.h"
#include "platform/stop.h"
#include "services/error_catalogue.h"
#include "services/full_path.h"

namespace slotput::services {
namespace {

constexpr int kMaxFileNumber = 255;
constexpr int kMaxRecordLength = 32767;
constexpr std::int64_t kMaxOffset = std::numeric_limits<std::int32_t>::max();

// 1 to 255, in order.
constexpr std::array<int, kMaxFileNumber> kEveryFileNumber = [] {
  std::array<int, kMaxFileNumber> numbers{};
  for (int i = 0; i < kMaxFileNumber; ++i) numbers[static_cast<std::size_t>(i)] = i + 1;
  return numbers;
}();

bool in_range(int file_number) {
  return file_number >= 1 && file_number <= kMaxFileNumber;
}

}  // namespace

// The buffer's size is also the file's record length, which is stored nowhere else; it is set at
// opening and stays fixed, so bound offsets remain valid.
struct RecordFiles::OpenFile {
  int handle = -1;
  platform::Access access = platform::Access::read_write;
  std::vector<std::uint8_t> buffer;   // one record, zeros at opening
  // Not owned. A variable stands here at most once, because binding it again unbinds it first.
  std::vector<TextVariable*> fields;  // bound to this buffer
};

// Leaves the file's list, so that a later close does not write into a destroyed variable.
TextVariable::~TextVariable() {
  if (owner_ != nullptr) owner_->unbind(*this);
}

std::string TextVariable::value() const {
  if (owner_ == nullptr) return {};
  const auto& buffer = owner_->files_[file_number_]->buffer;
  return std::string(buffer.begin() + offset_, buffer.begin() + offset_ + width_);
}

RecordFiles::RecordFiles(platform::Disk& disk) : disk_(disk) {}

template <typename FileNumbers>
std::optional<std::uint16_t> RecordFiles::close_each(const FileNumbers& file_numbers) {
  std::optional<std::uint16_t> refused;
  for (const int number : file_numbers) {
    if (open_count_ == 0) break;  // closing "every file" need not look at 255 free numbers
    // Free, out-of-range and repeated numbers are passed over in silence: {3, 3} closes file 3
    // once.
    if (!is_open(number)) continue;
    try {
      close_one(number);
    } catch (const Stop& stop) {
      if (!refused) refused = stop.code;
    }
  }
  return refused;
}

// Nothing can be reported from here; a file whose close is refused counts as closed.
RecordFiles::~RecordFiles() {
  (void)close_each(kEveryFileNumber);
}

bool RecordFiles::is_open(int file_number) const {
  // The range test has to come first, because a number such as -1 or 300 would index outside
  // files_.
  return in_range(file_number) && files_[file_number] != nullptr;
}

// The order of the checks decides which error a call with several faults gets. The number is taken
// only once the host has opened the file, so a failed call leaves it free.
void RecordFiles::open_record_file(std::string_view name, int file_number, int record_length) {
  if (name.empty()) raise_error(error::kBadFileNameOrNumber);
  const FullPath full = make_full_path(name, disk_);
  for (const char c : full.last_component()) {
    if (platform::name_character(c) == platform::NameCharacter::wildcard) {
      raise_error(error::kBadFileName);
    }
  }
  if (!in_range(file_number)) raise_error(error::kBadFileNameOrNumber);
  if (files_[file_number]) raise_error(error::kFileAlreadyOpen);
  if (record_length <= 0 || record_length > kMaxRecordLength)
    raise_error(error::kIllegalFunctionCall);

  std::unique_ptr<OpenFile> file;
  // Memory is obtained before the disk is touched, so running out of it neither creates a file nor
  // strands an open handle.
  try {
    file = std::make_unique<OpenFile>();
    file->buffer.assign(static_cast<std::size_t>(record_length), 0);
  } catch (const std::bad_alloc&) {
    raise_error(error::kOutOfMemory);
  }

  // Read-write first, then the narrower accesses when the host denies one; a
  // missing file is created once and the same attempt made again.
  constexpr platform::Access kAttempts[] = {
      platform::Access::read_write, platform::Access::write_only, platform::Access::read_only};
  bool created = false;
  std::size_t attempt = 0;
  // A denial moves on to the next access, while a missing file keeps the same one: missing,
  // create, then read_write again. As only one creation is allowed, the loop ends after at most
  // three denials.
  while (attempt < std::size(kAttempts)) {
    const platform::OpenAttempt result = disk_.open(full, kAttempts[attempt]);
    if (result.outcome == platform::OpenOutcome::opened) {
      file->handle = result.handle;
      file->access = kAttempts[attempt];
      files_[file_number] = std::move(file);
      ++open_count_;
      return;
    }
    if (result.outcome == platform::OpenOutcome::denied) {
      ++attempt;
      continue;
    }
    // Missing: create it, unless it vanished again right after its creation.
    if (created) raise_error(error::kPathFileAccessError);
    disk_.create(full);
    created = true;
  }
  raise_error(error::kPathFileAccessError);
}

void RecordFiles::bind_record_field(int file_number,
                                    std::initializer_list<std::pair<int, TextVariable*>> fields) {
  if (!is_open(file_number)) raise_error(error::kBadFileMode);
  OpenFile& file = *files_[file_number];
  const auto record_length = static_cast<std::int64_t>(file.buffer.size());
  std::int64_t offset = 0;
  for (const auto& [width, variable] : fields) {
    if (width < 0 || variable == nullptr) raise_error(error::kIllegalFunctionCall);
    if (offset + width > record_length) raise_error(error::kIllegalFunctionCall);
    try {
      file.fields.push_back(variable);
    } catch (const std::bad_alloc&) {
      raise_error(error::kOutOfMemory);
    }
    // Its earlier place, if any, is the first in the list: the new one went to the back.
    if (variable->owner_ != nullptr) variable->owner_->unbind(*variable);
    variable->owner_ = this;
    variable->file_number_ = file_number;
    variable->offset_ = static_cast<int>(offset);
    variable->width_ = width;
    offset += width;
  }
}

void RecordFiles::read_record(int file_number, std::int32_t record_number) {
  OpenFile& file = record_file(file_number, record_number);
  const std::uint64_t offset = record_offset(file, record_number);
  // The count may fall short: if 50 bytes arrive for a 128-byte record, bytes 50 to 127 are
  // zeroed, or they would still show the previous record.
  const std::size_t got = disk_.read_at(file.handle, offset, file.buffer);
  // A record wholly or partly past the end reads as zeros.
  std::fill(file.buffer.begin() + static_cast<std::ptrdiff_t>(std::min(got, file.buffer.size())),
            file.buffer.end(), std::uint8_t{0});
}

// The whole buffer goes out, including bytes that no variable covers.
void RecordFiles::write_record(int file_number, std::int32_t record_number) {
  OpenFile& file = record_file(file_number, record_number);
  const std::uint64_t offset = record_offset(file, record_number);
  if (disk_.write_at(file.handle, offset, file.buffer) == platform::WriteOutcome::disk_full) {
    close_after_disk_full(file_number);
  }
}

void RecordFiles::set_record_field(TextVariable& target, std::string_view source) {
  // A variable that is not bound is the empty text and stays so.
  if (target.owner_ == nullptr) return;
  auto& buffer = target.owner_->files_[target.file_number_]->buffer;
  const auto field = buffer.begin() + target.offset_;
  const std::size_t count = std::min(static_cast<std::size_t>(target.width_), source.size());
  std::copy_n(source.begin(), count, field);
  std::fill(field + static_cast<std::ptrdiff_t>(count), field + target.width_, std::uint8_t{' '});
}

std::int32_t RecordFiles::record_file_length(int file_number) {
  if (!is_open(file_number)) raise_error(error::kBadFileNameOrNumber);
  const std::uint64_t length = disk_.length(files_[file_number]->handle);
  // Checked before the cast, which could otherwise turn a large length into a negative one.
  if (length > static_cast<std::uint64_t>(kMaxOffset)) raise_error(error::kOverflow);
  return static_cast<std::int32_t>(length);
}

void RecordFiles::commit_record_file(int file_number) {
  if (!is_open(file_number)) raise_error(error::kBadFileNameOrNumber);
  if (disk_.sync(files_[file_number]->handle) == platform::WriteOutcome::disk_full) {
    close_after_disk_full(file_number);
  }
}

// Every named file is closed even when the host refuses one; the first refusal
// is raised afterwards.
void RecordFiles::close_record_file(std::initializer_list<int> file_numbers) {
  if (const auto refused = close_each(file_numbers)) raise_error(*refused);
}

void RecordFiles::close_record_file() {
  if (const auto refused = close_each(kEveryFileNumber)) raise_error(*refused);
}

RecordFiles::OpenFile& RecordFiles::record_file(int file_number, std::int32_t record_number) {
  if (record_number < 1) raise_error(error::kBadRecordNumber);
  if (!is_open(file_number)) raise_error(error::kBadFileNameOrNumber);
  return *files_[file_number];
}

std::uint64_t RecordFiles::record_offset(const OpenFile& file, std::int32_t record_number) {
  // Widened before multiplying, as the product can exceed 32 bits. With 128-byte records, record
  // 16777216 starts at 2147483520 and passes; the next would start at 2147483648 and is refused.
  const std::int64_t offset = (static_cast<std::int64_t>(record_number) - 1) *
                              static_cast<std::int64_t>(file.buffer.size());
  if (offset > kMaxOffset) raise_error(error::kBadRecordNumber);
  return static_cast<std::uint64_t>(offset);
}

void RecordFiles::close_one(int file_number) {
  // The number is free and the fields empty before the host is asked, so a
  // refused close still counts as a close.
  std::unique_ptr<OpenFile> file = std::move(files_[file_number]);
  --open_count_;
  for (TextVariable* variable : file->fields) variable->owner_ = nullptr;
  disk_.close(file->handle);
}

void RecordFiles::close_after_disk_full(int file_number) {
  try {
    close_one(file_number);
  } catch (const Stop&) {
    // The full disk is what is reported.
  }
  raise_error(error::kDiskFull);
}

void RecordFiles::unbind(TextVariable& variable) {
  auto& fields = files_[variable.file_number_]->fields;
  fields.erase(std::find(fields.begin(), fields.end(), &variable));
}

}  // namespace slotput::services
