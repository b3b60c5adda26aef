#include "terminal/key_decoder.h"

#include <string_view>

#include "terminal/code_page_437.h"

namespace slotput::terminal {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;

constexpr PcKey kEscKey{0x1B, 0x01};
constexpr PcKey kBackspaceKey{0x08, 0x0E};

PcKey extended(std::uint8_t scan_code) {
  return PcKey{0, scan_code};
}

// The cursor and editing keys, with their PC codes plain, with Ctrl and with Alt.
// The PC's grey keys ignore Shift.
struct EditingKey {
  std::uint8_t plain, ctrl, alt;
};
constexpr EditingKey kUp{scan::kUp, scan::kCtrlUp, scan::kAltUp};
constexpr EditingKey kDown{scan::kDown, scan::kCtrlDown, scan::kAltDown};
constexpr EditingKey kRight{scan::kRight, scan::kCtrlRight, scan::kAltRight};
constexpr EditingKey kLeft{scan::kLeft, scan::kCtrlLeft, scan::kAltLeft};
constexpr EditingKey kHome{scan::kHome, scan::kCtrlHome, scan::kAltHome};
constexpr EditingKey kEnd{scan::kEnd, scan::kCtrlEnd, scan::kAltEnd};
constexpr EditingKey kPageUp{scan::kPageUp, scan::kCtrlPageUp, scan::kAltPageUp};
constexpr EditingKey kPageDown{scan::kPageDown, scan::kCtrlPageDown, scan::kAltPageDown};
constexpr EditingKey kInsert{scan::kInsert, scan::kCtrlInsert, scan::kAltInsert};
constexpr EditingKey kDelete{scan::kDelete, scan::kCtrlDelete, scan::kAltDelete};

void editing_key(const EditingKey& key, int bits, std::vector<PcKey>& keys) {
  if (bits & kCtrl) {
    keys.push_back(extended(key.ctrl));
  } else if (bits & kAlt) {
    keys.push_back(extended(key.alt));
  } else {
    keys.push_back(extended(key.plain));
  }
}

// Function key `index` (0 for F1 to 11 for F12); Ctrl wins over Alt over Shift.
void function_key(int index, int bits, std::vector<PcKey>& keys) {
  bool high = index >= 10;  // F11 and F12 have codes of their own
  int offset = high ? index - 10 : index;
  std::uint8_t base;
  if (bits & kCtrl) {
    base = high ? scan::kCtrlF11 : scan::kCtrlF1;
  } else if (bits & kAlt) {
    base = high ? scan::kAltF11 : scan::kAltF1;
  } else if (bits & kShift) {
    base = high ? scan::kShiftF11 : scan::kShiftF1;
  } else {
    base = high ? scan::kF11 : scan::kF1;
  }
  keys.push_back(extended(static_cast<std::uint8_t>(base + offset)));
}

// A control byte other than ESC, Backspace and NUL: that control character, with
// the scan code of the key that gives it with Ctrl on the PC.
PcKey control_key(std::uint8_t byte) {
  switch (byte) {
    case 0x09:
      return PcKey{0x09, 0x0F};  // Tab
    case 0x0D:
      return PcKey{0x0D, 0x1C};  // Enter
    case 0x1C:
      return PcKey{0x1C, 0x2B};  // Ctrl-backslash
    case 0x1D:
      return PcKey{0x1D, 0x1B};  // Ctrl-]
    case 0x1E:
      return PcKey{0x1E, 0x07};  // Ctrl-^
    case 0x1F:
      return PcKey{0x1F, 0x0C};  // Ctrl-_
    default:
      return PcKey{byte, alt_letter_scan(static_cast<std::uint8_t>('A' + byte - 1))};
  }
}

// A control string's introducer: ESC and the final byte of DCS, OSC, APC, PM, SOS.
bool starts_control_string(std::uint8_t byte) {
  return byte == 'P' || byte == ']' || byte == '_' || byte == '^' || byte == 'X';
}

bool is_letter(std::uint8_t byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

}  // namespace

// An erase byte that cannot be Backspace leaves DEL, which is Backspace anyway.
KeyDecoder::KeyDecoder(std::uint8_t erase_byte)
    : erase_byte_(erase_byte != 0 && erase_byte != kEsc && (erase_byte < 0x20 || erase_byte == 0x7F)
                      ? erase_byte
                      : 0x7F) {}

void KeyDecoder::reset() {
  state_ = State::kGround;
}

void KeyDecoder::drop_control_string() {
  if (in_control_string()) state_ = State::kGround;
}

void KeyDecoder::feed(std::uint8_t byte, std::vector<PcKey>& keys) {
  string_ended_ = false;
  step(byte, keys);
  if (state_ == State::kGround && !string_ended_) ++inputs_;
}

void KeyDecoder::step(std::uint8_t byte, std::vector<PcKey>& keys) {
  switch (state_) {
    case State::kGround:
      ground(byte, keys);
      return;
    case State::kEscape:
      escape(byte, keys);
      return;
    case State::kEscapeEscape:
      if (byte == '[') {
        start_sequence(State::kCsi, true);
      } else if (byte == 'O') {
        start_sequence(State::kSs3, true);
      } else {
        keys.push_back(kEscKey);
        state_ = State::kEscape;
        escape(byte, keys);
      }
      return;
    case State::kCsi:
    case State::kSs3:
      if (!sequence_byte(byte, keys)) {
        abandon_sequence(keys);
        ground(byte, keys);
      }
      return;
    case State::kLinuxFunction:
      state_ = State::kGround;
      if (byte < 0x20 || byte >= 0x7F) {
        ground(byte, keys);
      } else if (byte >= 'A' && byte <= 'E') {
        function_key(byte - 'A', alt_ ? kAlt : 0, keys);
      }
      return;
    case State::kMouse:
      if (--mouse_bytes_left_ == 0) state_ = State::kGround;
      return;
    case State::kUtf8:
      utf8_byte(byte, keys);
      return;
    case State::kStringIntroducer:
      state_ = State::kControlString;
      string_length_ = 0;
      control_string_byte(byte, keys);
      return;
    case State::kControlString:
    case State::kControlStringEscape:
      control_string_byte(byte, keys);
      return;
  }
}

void KeyDecoder::time_out(std::vector<PcKey>& keys) {
  switch (state_) {
    case State::kEscape:
      keys.push_back(kEscKey);
      break;
    case State::kEscapeEscape:
      keys.push_back(kEscKey);
      keys.push_back(kEscKey);
      break;
    case State::kCsi:
    case State::kSs3:
      abandon_sequence(keys);
      break;
    case State::kStringIntroducer:
      // The introducer with nothing after it: typed with Alt (Alt-P and Alt-X have codes).
      state_ = State::kGround;
      alt_key(string_kind_, keys);
      break;
    default:
      // A Linux console function key, a mouse report or a UTF-8 character cut
      // short means nothing.
      break;
  }
  state_ = State::kGround;
}

void KeyDecoder::ground(std::uint8_t byte, std::vector<PcKey>& keys) {
  if (byte == kEsc) {
    state_ = State::kEscape;
    return;
  }
  if (byte == 0x7F || byte == 0x08 || byte == erase_byte_) {
    keys.push_back(kBackspaceKey);
  } else if (byte == 0x00) {
    keys.push_back(extended(scan::kCtrl2));
  } else if (byte < 0x20) {
    keys.push_back(control_key(byte));
  } else if (byte < 0x7F) {
    keys.push_back(PcKey{byte, 0});
  } else {
    start_utf8(byte, false);
  }
}

// ESC and a byte that does not start a sequence is Alt with that key. Alt with a
// letter, a digit, "-" or "=" has a PC code. Alt with any other key yields no
// character on the PC and has no use here, so ESC and that key are dropped
// together (a quick Esc followed by such a key within one read is lost with it):
// Alt-Enter must not become Esc and Enter, which would empty and send the answer.
// Ctrl-C stays the break key even after an ESC.
void KeyDecoder::escape(std::uint8_t byte, std::vector<PcKey>& keys) {
  state_ = State::kGround;
  if (byte == '[') {
    start_sequence(State::kCsi, false);
  } else if (byte == 'O') {
    start_sequence(State::kSs3, false);
  } else if (byte == kEsc) {
    state_ = State::kEscapeEscape;
  } else if (starts_control_string(byte)) {
    // A terminal's reply, or Alt with that key when nothing follows in time.
    state_ = State::kStringIntroducer;
    string_kind_ = byte;
  } else {
    alt_key(byte, keys);
  }
}

void KeyDecoder::alt_key(std::uint8_t byte, std::vector<PcKey>& keys) {
  if (is_letter(byte)) {
    keys.push_back(extended(alt_letter_scan(byte)));
  } else if (byte >= '1' && byte <= '9') {
    keys.push_back(extended(static_cast<std::uint8_t>(scan::kAlt1 + (byte - '1'))));
  } else if (byte == '0') {
    keys.push_back(extended(static_cast<std::uint8_t>(scan::kAlt1 + 9)));
  } else if (byte == '-') {
    keys.push_back(extended(scan::kAltMinus));
  } else if (byte == '=') {
    keys.push_back(extended(scan::kAltEquals));
  } else if (byte == 0x03) {
    keys.push_back(control_key(byte));
  } else if (byte >= 0x80) {
    start_utf8(byte, true);
  }
}

// Inside a control string: ST (ESC and a backslash) ends it, and BEL ends an OSC. An ESC with
// anything else after it breaks the string off, and that ESC starts afresh; so
// does the byte past the longest string taken.
void KeyDecoder::control_string_byte(std::uint8_t byte, std::vector<PcKey>& keys) {
  if (state_ == State::kControlStringEscape) {
    if (byte == '\\') {
      finish_control_string();
      return;
    }
    string_ended_ = true;
    state_ = State::kEscape;
    escape(byte, keys);
    return;
  }
  if (byte == kEsc) {
    state_ = State::kControlStringEscape;
    return;
  }
  if (byte == 0x07 && string_kind_ == ']') {
    finish_control_string();
    return;
  }
  if (string_length_ >= kMaxControlStringLength) {
    string_ended_ = true;
    state_ = State::kGround;
    ground(byte, keys);
    return;
  }
  if (string_length_ < kReplyHead) reply_[string_length_] = static_cast<char>(byte);
  ++string_length_;
}

// A cursor style reply is "ESC P", a digit (which terminals use differently),
// "$r", the style's number and " q", then ST.
void KeyDecoder::finish_control_string() {
  state_ = State::kGround;
  string_ended_ = true;
  if (string_kind_ != 'P' || string_length_ > kReplyHead || string_length_ < 6) return;
  const std::string_view reply(reply_, static_cast<std::size_t>(string_length_));
  if (reply[0] < '0' || reply[0] > '9' || reply.substr(1, 2) != "$r" || !reply.ends_with(" q"))
    return;
  const std::string_view number = reply.substr(3, reply.size() - 5);
  if (number.empty() || number.size() > 3) return;
  int style = 0;
  for (const char digit : number) {
    if (digit < '0' || digit > '9') return;
    style = style * 10 + (digit - '0');
  }
  cursor_style_ = style;
}

void KeyDecoder::start_sequence(State state, bool alt) {
  state_ = state;
  alt_ = alt;
  meaningless_ = false;
  sequence_started_ = false;
  length_ = 0;
  for (int& value : parameters_) value = -1;
  parameter_index_ = 0;
  has_parameters_ = false;
}

bool KeyDecoder::sequence_byte(std::uint8_t byte, std::vector<PcKey>& keys) {
  // Control bytes and bytes above 7Eh break a sequence off.
  if (byte < 0x20 || byte >= 0x7F) return false;
  if (++length_ > kMaxSequenceLength) {
    length_ = kMaxSequenceLength + 1;  // stays bounded however long the sequence runs
    meaningless_ = true;
  }
  bool first = !sequence_started_;
  sequence_started_ = true;
  if (state_ == State::kCsi && first && byte == '[') {
    state_ = State::kLinuxFunction;
    return true;
  }
  if (byte >= '0' && byte <= '9') {
    int& value = parameters_[parameter_index_];
    value = value < 0 ? 0 : value;
    if (value < 10000) value = value * 10 + (byte - '0');
    has_parameters_ = true;
    return true;
  }
  if (byte == ';') {
    has_parameters_ = true;
    if (parameter_index_ + 1 < kMaxParameters) {
      ++parameter_index_;
    } else {
      meaningless_ = true;
    }
    return true;
  }
  // rxvt ends its Shift forms of the editing keys with "$".
  bool rxvt_shift = state_ == State::kCsi && byte == '$';
  if (byte < 0x40 && !rxvt_shift) {
    // A sub-parameter, a private marker (mouse reports, terminal replies) or an
    // intermediate byte: no key sequence used here has one.
    meaningless_ = true;
    return true;
  }
  if (state_ == State::kCsi && byte == 'M' && !has_parameters_ && !meaningless_) {
    mouse_bytes_left_ = 3;
    state_ = State::kMouse;
    return true;
  }
  State was = state_;
  state_ = State::kGround;
  if (meaningless_) return true;
  if (was == State::kCsi) {
    finish_csi(byte, keys);
  } else {
    finish_ss3(byte, keys);
  }
  return true;
}

// ESC [ or ESC O with no byte after it is Alt with "[" or "O": Alt-[ has no use
// here and is dropped; Alt-O is Alt with a letter. A sequence broken off after
// its introducer means nothing.
void KeyDecoder::abandon_sequence(std::vector<PcKey>& keys) {
  State was = state_;
  state_ = State::kGround;
  if (sequence_started_) return;
  if (alt_) keys.push_back(kEscKey);
  if (was == State::kSs3) keys.push_back(extended(alt_letter_scan('O')));
}

int KeyDecoder::parameter(int index, int absent) const {
  if (index > parameter_index_ || parameters_[index] < 0) return absent;
  return parameters_[index];
}

int KeyDecoder::letter_modifier() const {
  if (parameter_index_ >= 1) return parameter(1, 1);
  return parameter(0, 1);
}

int KeyDecoder::modifier_bits(int value) const {
  int bits = value >= 1 ? (value - 1) & (kShift | kAlt | kCtrl) : 0;
  return alt_ ? bits | kAlt : bits;
}

// The finals that CSI and SS3 share: the arrows, Home, End and F1 to F4.
bool KeyDecoder::finish_cursor_key(std::uint8_t final_byte, int bits, std::vector<PcKey>& keys) {
  if (final_byte >= 'P' && final_byte <= 'S') {
    function_key(final_byte - 'P', bits, keys);
    return true;
  }
  switch (final_byte) {
    case 'A':
      editing_key(kUp, bits, keys);
      return true;
    case 'B':
      editing_key(kDown, bits, keys);
      return true;
    case 'C':
      editing_key(kRight, bits, keys);
      return true;
    case 'D':
      editing_key(kLeft, bits, keys);
      return true;
    case 'H':
      editing_key(kHome, bits, keys);
      return true;
    case 'F':
      editing_key(kEnd, bits, keys);
      return true;
    default:
      return false;
  }
}

void KeyDecoder::finish_csi(std::uint8_t final_byte, std::vector<PcKey>& keys) {
  int bits = modifier_bits(letter_modifier());
  if (finish_cursor_key(final_byte, bits, keys)) return;
  switch (final_byte) {
    case 'Z':
      keys.push_back(extended(scan::kShiftTab));
      return;
    // rxvt's Shift with the arrows: the same as the plain arrows.
    case 'a':
      return editing_key(kUp, modifier_bits(1) | kShift, keys);
    case 'b':
      return editing_key(kDown, modifier_bits(1) | kShift, keys);
    case 'c':
      return editing_key(kRight, modifier_bits(1) | kShift, keys);
    case 'd':
      return editing_key(kLeft, modifier_bits(1) | kShift, keys);
    case '~':
    case '^':
    case '$':
    case '@':
      break;
    default:
      return;  // focus reports and other finals that name no key
  }
  // Numbered keys: "~" takes the modifier parameter; rxvt marks Ctrl with "^",
  // Shift with "$" and both with "@".
  bits = modifier_bits(parameter(1, 1));
  if (final_byte == '^') bits |= kCtrl;
  if (final_byte == '$') bits |= kShift;
  if (final_byte == '@') bits |= kCtrl | kShift;
  switch (parameter(0, -1)) {
    case 1:
    case 7:
      return editing_key(kHome, bits, keys);
    case 2:
      return editing_key(kInsert, bits, keys);
    case 3:
      return editing_key(kDelete, bits, keys);
    case 4:
    case 8:
      return editing_key(kEnd, bits, keys);
    case 5:
      return editing_key(kPageUp, bits, keys);
    case 6:
      return editing_key(kPageDown, bits, keys);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return function_key(parameter(0, -1) - 11, bits, keys);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return function_key(parameter(0, -1) - 17 + 5, bits, keys);
    case 23:
    case 24:
      return function_key(parameter(0, -1) - 23 + 10, bits, keys);
    default:
      return;
  }
}

void KeyDecoder::finish_ss3(std::uint8_t final_byte, std::vector<PcKey>& keys) {
  int bits = modifier_bits(letter_modifier());
  if (finish_cursor_key(final_byte, bits, keys)) return;
  switch (final_byte) {
    // rxvt's Ctrl with the arrows.
    case 'a':
      return editing_key(kUp, bits | kCtrl, keys);
    case 'b':
      return editing_key(kDown, bits | kCtrl, keys);
    case 'c':
      return editing_key(kRight, bits | kCtrl, keys);
    case 'd':
      return editing_key(kLeft, bits | kCtrl, keys);
    // The numeric keypad in application mode, left on by another program.
    case 'M':
      keys.push_back(control_key(0x0D));
      return;
    case 'X':
      keys.push_back(PcKey{'=', 0});
      return;
    default:
      if (final_byte >= 'j' && final_byte <= 'y') {
        // j k l m n o and p to y: * + , - . / and 0 to 9
        keys.push_back(PcKey{static_cast<std::uint8_t>('*' + (final_byte - 'j')), 0});
      }
      return;
  }
}

void KeyDecoder::start_utf8(std::uint8_t byte, bool alt) {
  state_ = State::kGround;
  if (byte >= 0xC2 && byte <= 0xDF) {
    continuation_left_ = 1;
    smallest_ = 0x80;
    code_point_ = byte & 0x1F;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    continuation_left_ = 2;
    smallest_ = 0x800;
    code_point_ = byte & 0x0F;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    continuation_left_ = 3;
    smallest_ = 0x10000;
    code_point_ = byte & 0x07;
  } else {
    return;  // a stray continuation byte or a byte that never leads: malformed
  }
  alt_ = alt;
  state_ = State::kUtf8;
}

void KeyDecoder::utf8_byte(std::uint8_t byte, std::vector<PcKey>& keys) {
  if ((byte & 0xC0) != 0x80) {
    // The character is cut short: it is dropped and the byte read afresh.
    state_ = State::kGround;
    ground(byte, keys);
    return;
  }
  code_point_ = (code_point_ << 6) | (byte & 0x3F);
  if (--continuation_left_ > 0) return;
  state_ = State::kGround;
  bool well_formed = code_point_ >= smallest_ && code_point_ <= 0x10FFFF &&
                     !(code_point_ >= 0xD800 && code_point_ <= 0xDFFF);
  if (!well_formed || alt_) return;
  int high = unicode_to_cp437_high(code_point_);
  if (high >= 0) keys.push_back(PcKey{static_cast<std::uint8_t>(high), 0});
}

}  // namespace slotput::terminal
