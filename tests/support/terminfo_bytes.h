// Writes a compiled terminal database entry as term(5) lays it out, legacy
// (16-bit numbers) or extended (32-bit numbers), with extended capabilities or
// without: small fixtures for the parser and the description.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace slotput::test_support {

// The fields fill an entry by index or by name, and build() lays them out in the order a reader
// walks them: header, names, booleans, numbers, string offsets, string table, then an extended
// block when an extended field is set. Indexes must be zero or more, since they size and address
// the arrays directly.
struct TerminfoBytes {
  std::string names = "test|a test terminal";
  std::vector<int> flags;                   // indexes of the booleans set
  std::map<int, int> numbers;               // index to value
  std::map<int, std::string> strings;       // index to value
  // An index given both here and in `strings` ends up as the string, because build() writes the -2
  // marks first.
  std::vector<int> cancelled_strings;       // indexes given as cancelled (-2)
  bool wide_numbers = false;                // the 32-bit number format
  std::vector<std::string> extended_flags;  // names of the extended booleans set
  std::map<std::string, int> extended_numbers;
  std::map<std::string, std::string> extended_strings;

  std::string build() const {
    std::string out;
    // Low byte first. Negative marks survive as two's complement: -1 goes out as FF FF, -2 as FE
    // FF. A value wider than 16 bits loses its upper part.
    auto put16 = [&](int value) {
      out += static_cast<char>(value & 0xFF);
      out += static_cast<char>((value >> 8) & 0xFF);
    };
    auto put32 = [&](int value) {
      for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
    };
    int flag_count = 0;
    // A section runs only up to its highest index, so flags {3} gives a count of 4 and the bytes
    // 0, 0, 0, 1.
    for (const int index : flags) flag_count = std::max(flag_count, index + 1);
    int number_count = 0;
    for (const auto& [index, value] : numbers) number_count = std::max(number_count, index + 1);
    int string_count = 0;
    for (const auto& [index, value] : strings) string_count = std::max(string_count, index + 1);
    for (const int index : cancelled_strings) string_count = std::max(string_count, index + 1);
    std::string table;
    std::vector<int> offsets(static_cast<std::size_t>(string_count), -1);
    for (const int index : cancelled_strings) offsets[static_cast<std::size_t>(index)] = -2;
    for (const auto& [index, value] : strings) {
      offsets[static_cast<std::size_t>(index)] = static_cast<int>(table.size());
      table += value + '\0';
    }
    // The magic number tells a reader whether a number takes two or four bytes; string offsets
    // stay 16-bit in both formats.
    put16(wide_numbers ? 01036 : 0432);
    put16(static_cast<int>(names.size() + 1));
    put16(flag_count);
    put16(number_count);
    put16(string_count);
    put16(static_cast<int>(table.size()));
    out += names + '\0';
    std::string flag_bytes(static_cast<std::size_t>(flag_count), '\0');
    for (const int index : flags) flag_bytes[static_cast<std::size_t>(index)] = 1;
    out += flag_bytes;
    // Numbers must start at an even offset. With the default names (21 bytes with the NUL), the
    // 12-byte header and no flags, the length is 33, so one zero byte is added.
    if (out.size() % 2 != 0) out += '\0';
    for (int index = 0; index < number_count; ++index) {
      const auto found = numbers.find(index);
      // An index skipped between two given ones is written as -1, absent.
      const int value = found != numbers.end() ? found->second : -1;
      if (wide_numbers)
        put32(value);
      else
        put16(value);
    }
    for (const int offset : offsets) put16(offset);
    out += table;
    if (extended_flags.empty() && extended_numbers.empty() && extended_strings.empty()) return out;

    // The string table may end at an odd offset, and the extended header has to start at an even
    // one.
    if (out.size() % 2 != 0) out += '\0';
    std::string values;
    std::vector<int> value_offsets;
    for (const auto& [name, value] : extended_strings) {
      value_offsets.push_back(static_cast<int>(values.size()));
      values += value + '\0';
    }
    std::string name_table;
    std::vector<int> name_offsets;
    // Names go in as flags, numbers, strings, the order of the value sections, because a reader
    // pairs them by position. Their offsets count from the start of the name table, not from the
    // values before it.
    for (const std::string& name : extended_flags) {
      name_offsets.push_back(static_cast<int>(name_table.size()));
      name_table += name + '\0';
    }
    for (const auto& [name, value] : extended_numbers) {
      name_offsets.push_back(static_cast<int>(name_table.size()));
      name_table += name + '\0';
    }
    for (const auto& [name, value] : extended_strings) {
      name_offsets.push_back(static_cast<int>(name_table.size()));
      name_table += name + '\0';
    }
    put16(static_cast<int>(extended_flags.size()));
    put16(static_cast<int>(extended_numbers.size()));
    put16(static_cast<int>(extended_strings.size()));
    // Counts value offsets and name offsets together: one extended flag and one extended string
    // give 1 + 2 = 3.
    put16(static_cast<int>(extended_strings.size() + name_offsets.size()));
    put16(static_cast<int>(values.size() + name_table.size()));
    out += std::string(extended_flags.size(), '\x01');
    if (out.size() % 2 != 0) out += '\0';
    for (const auto& [name, value] : extended_numbers) {
      if (wide_numbers)
        put32(value);
      else
        put16(value);
    }
    for (const int offset : value_offsets) put16(offset);
    for (const int offset : name_offsets) put16(offset);
    out += values + name_table;
    return out;
  }
};

}  // namespace slotput::test_support
