// The decoder driven by the key forms that the terminal database gives for each
// family's terminals, so that the decoder's own tables are not the judge of
// what a terminal sends: each key capability that names a key of the PC's
// table must give that key.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/pc_key_printer.h"
#include "support/printable.h"
#include "terminal/key_decoder.h"

namespace slotput::terminal {

namespace {

using namespace platform;
using Keys = std::vector<PcKey>;
using test_support::printable;

PcKey ch(char character) {
  return PcKey{static_cast<std::uint8_t>(character), 0};
}
PcKey ext(int scan_code) {
  return PcKey{0, static_cast<std::uint8_t>(scan_code)};
}

Keys decode(KeyFamily family, std::string_view bytes) {
  KeyDecoder decoder(0x7F, family);
  Keys keys;
  for (const char byte : bytes) decoder.feed(static_cast<std::uint8_t>(byte), keys);
  decoder.time_out(keys);
  return keys;
}

// One terminfo string value as infocmp writes it, its escapes undone.
std::string unescaped(std::string_view value) {
  std::string bytes;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '^' && i + 1 < value.size()) {
      const char next = value[++i];
      bytes += next == '?' ? '\x7f' : static_cast<char>(next & 0x1F);
    } else if (c == '\\' && i + 1 < value.size()) {
      const char next = value[++i];
      switch (next) {
        case 'E':
        case 'e':
          bytes += '\033';
          break;
        case 'n':
        case 'l':
          bytes += '\n';
          break;
        case 'r':
          bytes += '\r';
          break;
        case 't':
          bytes += '\t';
          break;
        case 'b':
          bytes += '\b';
          break;
        case 'f':
          bytes += '\f';
          break;
        case 's':
          bytes += ' ';
          break;
        default:
          if (next >= '0' && next <= '7') {
            int code = next - '0';
            for (int digits = 1;
                 digits < 3 && i + 1 < value.size() && value[i + 1] >= '0' && value[i + 1] <= '7';
                 ++digits)
              code = code * 8 + (value[++i] - '0');
            bytes += static_cast<char>(code == 0 ? 0x80 : code);
          } else {
            bytes += next;  // \\ \^ \, \:
          }
      }
    } else {
      bytes += c;
    }
  }
  return bytes;
}

// The key capabilities (those whose names begin with "k") of the entry that
// `term` names, or nothing when the database has none.
std::optional<std::map<std::string, std::string>> key_capabilities(const std::string& term) {
  const std::string command = "infocmp -1 -x " + term + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string output;
  char buffer[4096];
  for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    output.append(buffer, count);
  if (::pclose(pipe) != 0 || output.empty()) return std::nullopt;
  std::map<std::string, std::string> capabilities;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string_view line(output.data() + start, end - start);
    start = end + 1;
    if (!line.starts_with('\t')) continue;
    line.remove_prefix(1);
    if (line.ends_with(',')) line.remove_suffix(1);
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || !line.starts_with('k')) continue;
    capabilities.emplace(std::string(line.substr(0, equals)), unescaped(line.substr(equals + 1)));
  }
  return capabilities;
}

// What each key capability names, as the PC's key table has it: Shift with a
// grey key is that key, Ctrl wins over Alt and Alt over Shift.
std::map<std::string, Keys> capability_keys() {
  std::map<std::string, Keys> keys = {
      {"kcuu1", {ext(scan::kUp)}},
      {"kcud1", {ext(scan::kDown)}},
      {"kcuf1", {ext(scan::kRight)}},
      {"kcub1", {ext(scan::kLeft)}},
      {"khome", {ext(scan::kHome)}},
      {"kend", {ext(scan::kEnd)}},
      {"kich1", {ext(scan::kInsert)}},
      {"kdch1", {ext(scan::kDelete)}},
      {"kpp", {ext(scan::kPageUp)}},
      {"knp", {ext(scan::kPageDown)}},
      {"kcbt", {ext(scan::kShiftTab)}},
      {"kcbt2", {ext(scan::kShiftTab)}},
      {"kent", {PcKey{0x0D, 0x1C}}},
      {"kbs", {PcKey{0x08, 0x0E}}},
      {"kri", {ext(scan::kUp)}},
      {"kind", {ext(scan::kDown)}},
      {"kbeg", {}},  // the keypad's middle key without Num Lock yields nothing
      {"kp5", {}},
  };
  for (int i = 0; i < 10; ++i) keys["kf" + std::to_string(i + 1)] = {ext(scan::kF1 + i)};
  keys["kf11"] = {ext(scan::kF11)};
  keys["kf12"] = {ext(scan::kF12)};
  struct Grey {
    const char* name;
    int plain, ctrl, alt;
  };
  const Grey grey[] = {
      {"LFT", scan::kLeft, scan::kCtrlLeft, scan::kAltLeft},
      {"RIT", scan::kRight, scan::kCtrlRight, scan::kAltRight},
      {"UP", scan::kUp, scan::kCtrlUp, scan::kAltUp},
      {"DN", scan::kDown, scan::kCtrlDown, scan::kAltDown},
      {"HOM", scan::kHome, scan::kCtrlHome, scan::kAltHome},
      {"END", scan::kEnd, scan::kCtrlEnd, scan::kAltEnd},
      {"IC", scan::kInsert, scan::kCtrlInsert, scan::kAltInsert},
      {"DC", scan::kDelete, scan::kCtrlDelete, scan::kAltDelete},
      {"PRV", scan::kPageUp, scan::kCtrlPageUp, scan::kAltPageUp},
      {"NXT", scan::kPageDown, scan::kCtrlPageDown, scan::kAltPageDown},
  };
  // ncurses' names: no digit Shift, 3 Alt, 4 Shift-Alt, 5 Ctrl, 6 Shift-Ctrl, 7 Alt-Ctrl.
  for (const Grey& key : grey) {
    const std::string name = std::string("k") + key.name;
    keys[name] = {ext(key.plain)};
    keys[name + "3"] = keys[name + "4"] = {ext(key.alt)};
    keys[name + "5"] = keys[name + "6"] = keys[name + "7"] = {ext(key.ctrl)};
  }
  return keys;
}

// xterm numbers the function keys with modifiers on from F13: Shift-F1 is F13,
// Ctrl-F1 F25, Shift-Ctrl-F1 F37, Alt-F1 F49, Shift-Alt-F1 F61.
void add_xterm_function_key_numbers(std::map<std::string, Keys>& keys) {
  struct Run {
    int first;  // the number of the run's F1
    int low;    // code of its F1 to F10
    int high;   // code of its F11 and F12
    int keys = 12;
  };
  const Run runs[] = {{13, scan::kShiftF1, scan::kShiftF11},
                      {25, scan::kCtrlF1, scan::kCtrlF11},
                      {37, scan::kCtrlF1, scan::kCtrlF11},
                      {49, scan::kAltF1, scan::kAltF11},
                      {61, scan::kAltF1, scan::kAltF11, 3}};
  for (const Run& run : runs) {
    for (int i = 0; i < run.keys; ++i)
      keys["kf" + std::to_string(run.first + i)] = {ext(i < 10 ? run.low + i : run.high + i - 10)};
  }
}

// The keypad's keys: in application mode (an SS3 form) their characters, as
// xterm has them; otherwise the cursor key in that place, as with Num Lock off.
struct KeypadKey {
  const char* name;
  char character;
  Keys cursor_key;
};
const KeypadKey kKeypad[] = {
    {"ka1", '7', {ext(scan::kHome)}},
    {"ka2", '8', {ext(scan::kUp)}},
    {"ka3", '9', {ext(scan::kPageUp)}},
    {"kb1", '4', {ext(scan::kLeft)}},
    {"kb2", '5', {}},
    {"kb3", '6', {ext(scan::kRight)}},
    {"kc1", '1', {ext(scan::kEnd)}},
    {"kc2", '2', {ext(scan::kDown)}},
    {"kc3", '3', {ext(scan::kPageDown)}},
    {"kpZRO", '0', {ext(scan::kInsert)}},
    {"kpDOT", '.', {ext(scan::kDelete)}},
    {"kpADD", '+', {}},
    {"kpSUB", '-', {}},
    {"kpMUL", '*', {}},
    {"kpDIV", '/', {}},
    {"kpCMA", ',', {}},
};

struct Terminal {
  const char* term;
  KeyFamily family;
  bool xterm_function_key_numbers;
  int least_checked;  // an entry with fewer known key capabilities is not the one meant
};

const Terminal kTerminals[] = {
    {"xterm-256color", KeyFamily::xterm, true, 100},
    {"screen", KeyFamily::xterm, false, 20},
    {"tmux-256color", KeyFamily::xterm, true, 100},
    {"rxvt-unicode-256color", KeyFamily::rxvt, false, 40},
    {"st-256color", KeyFamily::st, true, 80},
    {"linux", KeyFamily::linux_console, false, 20},
};

void PrintTo(const Terminal& terminal, std::ostream* out) {
  *out << terminal.term;
}

struct Checked {
  std::string name;
  std::string bytes;
  Keys keys;
};

// The entry's key capabilities that name a key, with the keys they name.
std::vector<Checked> checked_capabilities(const Terminal& terminal,
                                          const std::map<std::string, std::string>& entry) {
  std::map<std::string, Keys> meaning = capability_keys();
  if (terminal.xterm_function_key_numbers) add_xterm_function_key_numbers(meaning);
  for (const KeypadKey& key : kKeypad) {
    const auto found = entry.find(key.name);
    if (found == entry.end()) continue;
    meaning[key.name] =
        found->second.starts_with("\033O") ? Keys{ch(key.character)} : key.cursor_key;
  }
  std::vector<Checked> checked;
  for (const auto& [name, bytes] : entry) {
    if (const auto known = meaning.find(name); known != meaning.end())
      checked.push_back({name, bytes, known->second});
  }
  return checked;
}

class KeyDecoderOnTerminfo : public ::testing::TestWithParam<Terminal> {
 protected:
  void SetUp() override {
    entry_ = key_capabilities(GetParam().term);
    if (!entry_) GTEST_SKIP() << "the terminal database has no entry " << GetParam().term;
  }
  std::optional<std::map<std::string, std::string>> entry_;
};

TEST_P(KeyDecoderOnTerminfo, EveryKeyCapabilityGivesItsKey) {
  const Terminal& terminal = GetParam();
  const std::vector<Checked> checked = checked_capabilities(terminal, *entry_);
  EXPECT_GE(static_cast<int>(checked.size()), terminal.least_checked);
  for (const Checked& c : checked) {
    EXPECT_EQ(decode(terminal.family, c.bytes), c.keys) << c.name << "=" << printable(c.bytes);
  }
}

// Each family reads the others' forms too, where they clash with none of its
// own, so that a TERM naming another terminal than the one in use still
// gets the keys. The clashes are st's keypad arrows, which are xterm's keypad
// digits, and the Linux console's Shift-Tab, which is Alt-Tab elsewhere.
TEST_P(KeyDecoderOnTerminfo, TheOtherFamiliesReadTheseFormsAlike) {
  const Terminal& terminal = GetParam();
  for (const KeyFamily family :
       {KeyFamily::xterm, KeyFamily::rxvt, KeyFamily::linux_console, KeyFamily::st}) {
    for (const Checked& c : checked_capabilities(terminal, *entry_)) {
      const bool keypad_arrow = family == KeyFamily::st && c.bytes.size() == 3 &&
                                c.bytes.starts_with("\033O") &&
                                std::string_view("rtvx").find(c.bytes[2]) != std::string_view::npos;
      const bool escape_tab = family != KeyFamily::linux_console && c.bytes == "\033\t";
      if (keypad_arrow || escape_tab) continue;
      EXPECT_EQ(decode(family, c.bytes), c.keys)
          << c.name << "=" << printable(c.bytes) << " in family " << static_cast<int>(family);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, KeyDecoderOnTerminfo, ::testing::ValuesIn(kTerminals),
                         [](const auto& info) {
                           std::string name;
                           for (const char c : std::string(info.param.term)) {
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

// What st sends beyond its entry, from its key table: with keypad-transmit
// mode on, the keypad's arrows; without it, the editing keys as edits.
TEST(KeyDecoderForSt, KeypadArrowsAndTheFormsWithoutKeypadTransmit) {
  struct Case {
    const char* name;
    std::string_view bytes;
    Keys keys;
  };
  const Case cases[] = {
      {"keypad Up", "\033Ox", {ext(scan::kUp)}},
      {"keypad Down", "\033Or", {ext(scan::kDown)}},
      {"keypad Left", "\033Ot", {ext(scan::kLeft)}},
      {"keypad Right", "\033Ov", {ext(scan::kRight)}},
      {"keypad 0 with st's Num Lock mode off", "\033Op", {ch('0')}},
      {"keypad 5", "\033Ou", {ch('5')}},
      {"keypad 9", "\033Oy", {ch('9')}},
      {"keypad Enter", "\033OM", {PcKey{0x0D, 0x1C}}},
      {"Del", "\033[P", {ext(scan::kDelete)}},
      {"Shift-Del", "\033[2K", {ext(scan::kDelete)}},
      {"Ctrl-Del", "\033[M", {ext(scan::kCtrlDelete)}},
      {"Ins", "\033[4h", {ext(scan::kInsert)}},
      {"Shift-Ins", "\033[4l", {ext(scan::kInsert)}},
      {"Ctrl-Ins", "\033[L", {ext(scan::kCtrlInsert)}},
      {"Ctrl-End", "\033[J", {ext(scan::kCtrlEnd)}},
      {"Shift-End", "\033[K", {ext(scan::kEnd)}},
      {"Home, and Ctrl-Home, which st sends alike", "\033[H", {ext(scan::kHome)}},
      {"Shift-Home", "\033[2J", {ext(scan::kHome)}},
      {"Shift-F1 still", "\033[1;2P", {ext(scan::kShiftF1)}},
      {"Alt-Backspace gives nothing", "\033\x7fx", {ch('x')}},
      {"Ctrl-Del is no mouse report",
       "\033[Mabc",
       {ext(scan::kCtrlDelete), ch('a'), ch('b'), ch('c')}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(KeyFamily::st, c.bytes), c.keys) << c.name;
}

// In the other families those forms keep the meanings they have there.
TEST(KeyDecoderForSt, TheClashingFormsKeepTheirMeaningElsewhere) {
  struct Case {
    const char* name;
    KeyFamily family;
    std::string_view bytes;
    Keys keys;
  };
  const Case cases[] = {
      {"xterm's keypad 4", KeyFamily::xterm, "\033Ot", {ch('4')}},
      {"xterm's keypad 8", KeyFamily::xterm, "\033Ox", {ch('8')}},
      {"rxvt's keypad 2", KeyFamily::rxvt, "\033Or", {ch('2')}},
      {"the console's keypad 6", KeyFamily::linux_console, "\033Ov", {ch('6')}},
      {"F1 in CSI form", KeyFamily::xterm, "\033[P", {ext(scan::kF1)}},
      {"an old mouse report", KeyFamily::xterm, "\033[M !!x", {ch('x')}},
      {"Alt-Tab gives nothing", KeyFamily::xterm, "\033\tx", {ch('x')}},
      {"the console's Shift-Tab", KeyFamily::linux_console, "\033\t", {ext(scan::kShiftTab)}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.family, c.bytes), c.keys) << c.name;
}

}  // namespace
}  // namespace slotput::terminal
