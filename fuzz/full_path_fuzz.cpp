// make_full_path: any pattern, on one of a few drive tables, gives a full path or raises 64 or 68
// and nothing else. A drive that is not in the table is always 68, a refused character always 64.
// A full path has the drive, a colon and a separator, at most 128 characters, no lower-case
// letter, no "." or ".." component, 8.3 components, the parts of its text as the disk takes them,
// and is its own full path.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "platform/disk.h"
#include "platform/stop.h"
#include "services/full_path.h"
#include "support/memory_file_system.h"

namespace {

using slotput::fuzz::check;
using slotput::platform::Drive;

struct Setup {
  std::vector<Drive> drives;
  char current;
};

// Current directories are valid names, so every full path made on them is one too.
const Setup kSetups[] = {
    {{{'C', "/", ""}}, 'C'},
    {{{'C', "/", "ICONS"}}, 'C'},
    {{{'C', "/", "A\\B.X\\C"}}, 'C'},
    // 3 + 13 * 9 = 120 characters: a few more and the path is too long.
    {{{'C', "/",
       "ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH"
       "\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH"}},
     'C'},
    {{{'A', "/", ""}, {'D', "/", "WORK"}}, 'D'},
    {{{'C', "/", ""}, {'Z', "/", "X.Y\\Z"}}, 'Z'},
};

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool refused(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return c < 0x20 || c >= 0x7F || std::string_view("\"+,:;<=>[]|").find(ch) != std::string::npos;
}

struct Result {
  std::optional<slotput::services::FullPath> path;
  std::uint16_t code = 0;
};

Result make(std::string_view pattern, const slotput::platform::Disk& disk) {
  try {
    return {slotput::services::make_full_path(pattern, disk), 0};
  } catch (const slotput::Stop& stop) {
    check(stop.code == 64 || stop.code == 68, "only 64 or 68 escape from make_full_path");
    return {std::nullopt, stop.code};
  }
}

void check_components(std::string_view path, std::string_view pattern) {
  std::size_t start = 3;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    const std::string_view component = path.substr(start, end - start);
    check(component != "." && component != "..", "no . or .. component is left", pattern);
    const std::size_t dot = component.find('.');
    check(dot == std::string_view::npos || component.find('.', dot + 1) == std::string_view::npos,
          "a component has at most one dot", pattern);
    check(component.substr(0, dot).size() <= 8, "a base has at most 8 characters", pattern);
    start = end + 1;
  }
}

// The directories and the last component that the disk takes are the text's
// components between its separators, however "." and ".." cut the path back.
void check_parts(const slotput::services::FullPath& full, std::string_view pattern) {
  const std::string_view path = full.text();
  std::size_t start = 3;
  std::size_t directories = 0;
  for (std::size_t end = start; end < path.size(); ++end) {
    if (!is_separator(path[end])) continue;
    check(directories < full.directory_count() &&
              full.directory(directories) == path.substr(start, end - start),
          "the directories are the text's", pattern);
    ++directories;
    start = end + 1;
  }
  check(directories == full.directory_count(), "there are as many directories as in the text",
        pattern);
  check(full.last_component() == path.substr(start), "the last component is the text's", pattern);
  check(full.ends_with_separator() == is_separator(path.back()),
        "the path ends with a separator when its text does", pattern);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static slotput::test_support::MemoryFileSystem file_system;
  slotput::fuzz::Input input(data, size);
  const Setup& setup = input.pick(kSetups);
  const slotput::platform::Disk disk(file_system, setup.drives, setup.current);
  const std::string pattern = input.rest();

  const bool names_drive = pattern.size() >= 2 && pattern[1] == ':';
  const char letter = names_drive ? upper(pattern[0]) : setup.current;
  const Drive* drive = nullptr;
  for (const Drive& each : setup.drives) {
    if (each.letter == letter) drive = &each;
  }
  const std::string_view rest = std::string_view(pattern).substr(names_drive ? 2 : 0);

  const Result result = make(pattern, disk);
  if (drive == nullptr) {
    check(result.code == 68, "a drive that does not exist gives 68", pattern);
    return 0;
  }
  check(result.code != 68, "an existing drive never gives 68", pattern);
  bool has_refused = false;
  for (const char c : rest) has_refused = has_refused || refused(c);
  if (has_refused) check(result.code == 64, "a refused character gives 64", pattern);
  if (!result.path) return 0;

  const std::string path(result.path->text());
  check(path.size() >= 3 && path.size() <= 128, "a full path has 3 to 128 characters", pattern);
  check(path[0] == letter && path[1] == ':' && is_separator(path[2]),
        "a full path begins with the drive, a colon and a separator", pattern);
  check(result.path->drive_number() == letter - 64 && result.path->drive_letter() == letter,
        "the drive number is the letter's", pattern);
  for (std::size_t i = 2; i < path.size(); ++i) {
    check(!(path[i] >= 'a' && path[i] <= 'z'), "a full path has no lower-case letter", pattern);
    check(!refused(path[i]), "a full path has no refused character", pattern);
  }
  check_components(path, pattern);
  check_parts(*result.path, pattern);

  const Result again = make(path, disk);
  check(again.path && again.path->text() == path && again.path->drive_number() == letter - 64,
        "a full path is its own full path", pattern);

  // A relative pattern that never climbs stays below the current directory.
  const bool relative = rest.empty() || !is_separator(rest[0]);
  if (relative && rest.find("..") == std::string_view::npos) {
    const std::string prefix = std::string{letter, ':', '\\'} + drive->current_directory;
    check(path.compare(0, prefix.size(), prefix) == 0,
          "a relative pattern stays below the current directory", pattern);
  }
  return 0;
}
