/*
 * Decodes a compiled terminfo entry from its bytes and answers lookups on the result.
 * parse_terminfo walks the bytes once through Reader, in the order header, names, flags, numbers,
 * string offsets and string table, and each step starts where the last one stopped. A fault up to
 * there gives no entry; after it, the extended part is gathered apart and a fault returns the
 * entry without it. Strings are copied out, so an entry does not depend on the caller's bytes.
 */
#include "terminal/terminfo.h"

#include <algorithm>
#include <cstring>

namespace slotput::terminal {

namespace {

constexpr int kLegacyMagic = 0432;     // numbers of 16 bits
constexpr int kExtendedMagic = 01036;  // numbers of 32 bits

// Reads little-endian fields from the bytes, never past their end.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  // position_ never passes the size, so the subtraction cannot wrap, where adding a huge count to
  // position_ could.
  bool has(std::size_t count) const { return count <= bytes_.size() - position_; }
  std::size_t position() const { return position_; }
  // A signed 16-bit field, or nothing past the end.
  std::optional<int> short_field() {
    if (!has(2)) return std::nullopt;
    const auto low = static_cast<std::uint8_t>(bytes_[position_]);
    const auto high = static_cast<std::uint8_t>(bytes_[position_ + 1]);
    position_ += 2;
    // The cast to 16 signed bits makes FFFFh come out as -1, which the lookups take for absent.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | high << 8));
  }
  std::optional<int> long_field() {
    if (!has(4)) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
      value =
          value << 8 | static_cast<std::uint8_t>(bytes_[position_ + static_cast<std::size_t>(i)]);
    position_ += 4;
    return static_cast<std::int32_t>(value);
  }
  std::optional<std::string_view> take(std::size_t count) {
    if (!has(count)) return std::nullopt;
    const std::string_view part = bytes_.substr(position_, count);
    position_ += count;
    return part;
  }
  // Skips to an even offset, as the format pads before its numbers.
  bool align() {
    if (position_ % 2 == 0) return true;
    if (!has(1)) return false;
    ++position_;
    return true;
  }

 private:
  std::string_view bytes_;
  std::size_t position_ = 0;
};

// A string of the table starting at `offset`, up to its NUL; nothing when the
// offset is negative (absent or cancelled) or the string does not end inside.
std::optional<std::string> table_string(std::string_view table, int offset) {
  if (offset < 0 || static_cast<std::size_t>(offset) >= table.size()) return std::nullopt;
  const std::size_t end = table.find('\0', static_cast<std::size_t>(offset));
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(table.substr(static_cast<std::size_t>(offset), end - offset));
}

// Counts read from a header: each must be zero or more, and fit the format.
bool counts_valid(std::initializer_list<int> counts) {
  return std::all_of(counts.begin(), counts.end(), [](int count) { return count >= 0; });
}

}  // namespace

bool TerminfoEntry::flag(TerminfoFlag capability) const {
  const auto index = static_cast<std::size_t>(capability);
  // A stored byte other than 1 counts as not set, and so does a position past the flags this entry
  // holds.
  return index < flags_.size() && flags_[index] == 1;
}

std::optional<int> TerminfoEntry::number(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= numbers_.size()) return std::nullopt;
  const int value = numbers_[static_cast<std::size_t>(index)];
  return value >= 0 ? std::optional<int>(value) : std::nullopt;
}

const std::string* TerminfoEntry::text(TerminfoString capability) const {
  const auto index = static_cast<std::size_t>(capability);
  if (index >= strings_.size() || !strings_[index]) return nullptr;
  // Points into the entry, so it holds while the entry lives and is not assigned to.
  return &*strings_[index];
}

const TerminfoEntry::Extended* TerminfoEntry::find_extended(std::string_view name,
                                                            Extended::Kind kind) const {
  for (const Extended& capability : extended_)
    if (capability.kind == kind && capability.name == name && capability.present)
      return &capability;
  return nullptr;
}

bool TerminfoEntry::extended_flag(std::string_view name) const {
  return find_extended(name, Extended::Kind::flag) != nullptr;
}

const std::string* TerminfoEntry::extended_text(std::string_view name) const {
  const Extended* const found = find_extended(name, Extended::Kind::text);
  return found != nullptr ? &found->value : nullptr;
}

std::optional<TerminfoEntry> parse_terminfo(std::string_view bytes) {
  Reader in(bytes);
  const auto magic = in.short_field();
  if (!magic || (*magic != kLegacyMagic && *magic != kExtendedMagic)) return std::nullopt;
  const bool wide_numbers = *magic == kExtendedMagic;
  const auto name_size = in.short_field();
  const auto flag_count = in.short_field();
  const auto number_count = in.short_field();
  const auto string_count = in.short_field();
  const auto table_size = in.short_field();
  // A field that cannot be read leaves the position alone, so the ones after it fail too: when the
  // last field is there, all are, and the others can be dereferenced.
  if (!table_size ||
      !counts_valid({*name_size, *flag_count, *number_count, *string_count, *table_size}))
    return std::nullopt;

  TerminfoEntry entry;
  const auto names = in.take(static_cast<std::size_t>(*name_size));
  if (!names) return std::nullopt;
  entry.names_ = std::string(names->substr(0, names->find('\0')));
  const auto flags = in.take(static_cast<std::size_t>(*flag_count));
  if (!flags) return std::nullopt;
  entry.flags_.assign(flags->begin(), flags->end());
  // Offsets count from the start of the entry and the 12-byte header is even, so a pad byte
  // follows when names and flags add up to an odd size.
  if (!in.align()) return std::nullopt;
  // The wide format widens the numbers alone; string offsets stay at 16 bits.
  auto read_number = [&] { return wide_numbers ? in.long_field() : in.short_field(); };
  for (int i = 0; i < *number_count; ++i) {
    const auto value = read_number();
    if (!value) return std::nullopt;
    entry.numbers_.push_back(*value);
  }
  std::vector<int> offsets;
  for (int i = 0; i < *string_count; ++i) {
    const auto offset = in.short_field();
    if (!offset) return std::nullopt;
    offsets.push_back(*offset);
  }
  const auto table = in.take(static_cast<std::size_t>(*table_size));
  if (!table) return std::nullopt;
  // Absent strings keep an empty slot, as text() finds a capability by its position.
  for (const int offset : offsets) entry.strings_.push_back(table_string(*table, offset));

  // The extended part, where there is one; what of it does not hold together is left out.
  if (!in.align()) return entry;
  const auto ext_flags = in.short_field();
  const auto ext_numbers = in.short_field();
  const auto ext_strings = in.short_field();
  const auto ext_items = in.short_field();
  const auto ext_table_size = in.short_field();
  if (!ext_table_size ||
      !counts_valid({*ext_flags, *ext_numbers, *ext_strings, *ext_items, *ext_table_size}))
    return entry;
  // Kept apart from the entry until the last name is read, so that an early return leaves no
  // half-named capabilities behind.
  std::vector<TerminfoEntry::Extended> extended;
  const auto ext_flag_bytes = in.take(static_cast<std::size_t>(*ext_flags));
  if (!ext_flag_bytes || !in.align()) return entry;
  for (const char value : *ext_flag_bytes)
    extended.push_back({{}, TerminfoEntry::Extended::Kind::flag, value == 1, {}});
  for (int i = 0; i < *ext_numbers; ++i) {
    const auto value = read_number();
    if (!value) return entry;
    // A number is kept as decimal text, and a negative one is marked as not present.
    extended.push_back(
        {{}, TerminfoEntry::Extended::Kind::number, *value >= 0, std::to_string(*value)});
  }
  std::vector<int> value_offsets;
  for (int i = 0; i < *ext_strings; ++i) {
    const auto offset = in.short_field();
    if (!offset) return entry;
    value_offsets.push_back(*offset);
  }
  // Names come in the order flags, numbers, strings, the same in which extended is filled: with 2
  // flags, 1 number and 3 strings there are 6 names, and name_offsets[3] belongs to the first
  // string.
  const std::size_t name_count = extended.size() + value_offsets.size();
  std::vector<int> name_offsets;
  for (std::size_t i = 0; i < name_count; ++i) {
    const auto offset = in.short_field();
    if (!offset) return entry;
    name_offsets.push_back(*offset);
  }
  const auto ext_table = in.take(static_cast<std::size_t>(*ext_table_size));
  if (!ext_table) return entry;
  // The values come first in the table, the names after the last of them.
  std::size_t names_start = 0;
  // A value ends one past its NUL: "abc" at offset 0 and "de" at 4 put the names at 7. The maximum
  // is taken because the values need not lie in the order of their offsets. An absent value still
  // takes its slot in extended, so that the names stay in step.
  for (const int offset : value_offsets) {
    const auto value = table_string(*ext_table, offset);
    extended.push_back({{},
                        TerminfoEntry::Extended::Kind::text,
                        value.has_value(),
                        value.value_or(std::string{})});
    if (value)
      names_start = std::max(names_start, static_cast<std::size_t>(offset) + value->size() + 1);
  }
  // Name offsets count from the first name, not from the start of the table. substr throws for a
  // start past the end, hence the minimum.
  const std::string_view name_table = ext_table->substr(std::min(names_start, ext_table->size()));
  for (std::size_t i = 0; i < name_count; ++i) {
    const auto name = table_string(name_table, name_offsets[i]);
    // One unreadable name drops the whole extended part, the names already read included.
    if (!name) return entry;
    extended[i].name = *name;
  }
  entry.extended_ = std::move(extended);
  return entry;
}

}  // namespace slotput::terminal
