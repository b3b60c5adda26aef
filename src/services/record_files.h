// Record files: disk files seen as rows of fixed-length records numbered from 1,
// opened under file numbers 1 to 255, each with its record buffer and the text
// variables bound to stretches of it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/disk.h"

namespace slotput::services {

class RecordFiles;

// A text variable. Once bound to a record buffer it shows the buffer's bytes at
// its place; when its file is closed it becomes the empty text.
class TextVariable {
 public:
  TextVariable() = default;
  TextVariable(const TextVariable&) = delete;
  TextVariable& operator=(const TextVariable&) = delete;
  ~TextVariable();
  std::string value() const;

 private:
  friend class RecordFiles;
  RecordFiles* owner_ = nullptr;  // set while bound
  int file_number_ = 0;
  int offset_ = 0;
  int width_ = 0;
};

class RecordFiles {
 public:
  explicit RecordFiles(platform::Disk& disk);
  ~RecordFiles();
  RecordFiles(const RecordFiles&) = delete;
  RecordFiles& operator=(const RecordFiles&) = delete;

  void open_record_file(std::string_view name, int file_number, int record_length = 128);
  void bind_record_field(int file_number,
                         std::initializer_list<std::pair<int, TextVariable*>> fields);
  void read_record(int file_number, std::int32_t record_number);
  void write_record(int file_number, std::int32_t record_number);
  void set_record_field(TextVariable& target, std::string_view source);
  std::int32_t record_file_length(int file_number);
  // Makes what was written to the file durable (one fdatasync).
  void commit_record_file(int file_number);
  void close_record_file(std::initializer_list<int> file_numbers);
  void close_record_file();  // every open file

  bool is_open(int file_number) const;

 private:
  friend class TextVariable;
  struct OpenFile;
  // The open file for a record operation: 63 for a record number below 1, then
  // 52 when the number names no open file.
  OpenFile& record_file(int file_number, std::int32_t record_number);
  // (r - 1) x record length; 63 when it does not fit 32 bits signed.
  static std::uint64_t record_offset(const OpenFile& file, std::int32_t record_number);
  // Frees the number and empties the bound fields, then closes the host handle
  // (which may raise).
  void close_one(int file_number);
  // Closes each open file of `file_numbers` in their order, going on past a
  // refusal by the host; gives the code of the first refusal.
  template <typename FileNumbers>
  std::optional<std::uint16_t> close_each(const FileNumbers& file_numbers);
  [[noreturn]] void close_after_disk_full(int file_number);
  // Takes the variable out of its file's fields; the caller binds it again or it is going.
  void unbind(TextVariable& variable);
  platform::Disk& disk_;
  std::unique_ptr<OpenFile> files_[256];  // index = file number; [0] unused
  int open_count_ = 0;                    // of files_ that are set
};

}  // namespace slotput::services
