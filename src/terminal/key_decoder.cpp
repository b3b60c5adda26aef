#include "terminal/key_decoder.h"

#include <string_view>

#include "terminal/code_page_437.h"
#include "terminal/pc_key_table.h"

namespace slotput::terminal {

namespace {

constexpr std::uint8_t kEsc = 0x1B;

// A control string's introducer: ESC and the final byte of DCS, OSC, APC, PM, SOS.
bool starts_control_string(std::uint8_t byte) {
  return byte == 'P' || byte == ']' || byte == '_' || byte == '^' || byte == 'X';
}

}  // namespace

// An erase byte that cannot be Backspace leaves DEL, which is Backspace anyway.
KeyDecoder::KeyDecoder(std::uint8_t erase_byte, KeyFamily family, Conversation* conversation)
    : erase_byte_(erase_byte != 0 && erase_byte != kEsc && (erase_byte < 0x20 || erase_byte == 0x7F)
                      ? erase_byte
                      : 0x7F),
      family_(family),
      conversation_(conversation) {}

void KeyDecoder::remember(std::uint8_t byte) {
  if (raw_length_ < kMaxReplyLength) {
    raw_[raw_length_++] = static_cast<char>(byte);
  } else {
    raw_overflow_ = true;
  }
}

void KeyDecoder::restart_sequence() {
  raw_length_ = 0;
  raw_overflow_ = false;
  remember(kEsc);
}

void KeyDecoder::reset() {
  state_ = State::kGround;
}

void KeyDecoder::discard_typed() {
  if (state_ == State::kStringIntroducer || in_control_string()) {
    typed_from_ = string_length_;
    introducer_typed_ = false;
    return;
  }
  reset();
}

// Only a sequence that began with ESC may be a reply: a UTF-8 character, a
// mouse report or a Linux console function key never is.
std::optional<std::string_view> KeyDecoder::pending_bytes() const {
  switch (state_) {
    case State::kEscape:
    case State::kEscapeEscape:
    case State::kCsi:
    case State::kSs3:
    case State::kStringIntroducer:
    case State::kControlString:
    case State::kControlStringEscape:
      if (!raw_overflow_) return raw();
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

void KeyDecoder::feed(std::uint8_t byte, std::vector<PcKey>& keys) {
  no_input_ = false;
  step(byte, keys);
  if (state_ == State::kGround && !no_input_) ++inputs_;
}

// Every sequence begins with an ESC, which starts its bytes afresh (ground()
// and escape()); the bytes after it are kept here.
void KeyDecoder::step(std::uint8_t byte, std::vector<PcKey>& keys) {
  if (state_ != State::kGround) remember(byte);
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
        keys.push_back(kPcEsc);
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
      } else {
        body_length_ = 0;
        give_key(Introducer::linux_function, byte, keys);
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
    case State::kGround:
      return;
    case State::kEscape:
      keys.push_back(kPcEsc);
      break;
    case State::kEscapeEscape:
      keys.push_back(kPcEsc);
      keys.push_back(kPcEsc);
      break;
    case State::kCsi:
    case State::kSs3:
      abandon_sequence(keys);
      break;
    case State::kStringIntroducer:
    case State::kControlString:
    case State::kControlStringEscape: {
      // The ESC that may have begun its end is an Esc typed after it.
      const bool escape_last = state_ == State::kControlStringEscape;
      replay_control_string(keys);
      if (escape_last) step(kEsc, keys);
      time_out(keys);
      return;
    }
    default:
      // A Linux console function key, a mouse report or a UTF-8 character cut
      // short means nothing.
      break;
  }
  state_ = State::kGround;
  ++inputs_;
}

void KeyDecoder::ground(std::uint8_t byte, std::vector<PcKey>& keys) {
  if (byte == kEsc) {
    restart_sequence();
    state_ = State::kEscape;
    return;
  }
  if (byte == 0x7F || byte == 0x08 || byte == erase_byte_) {
    keys.push_back(kPcBackspace);
  } else if (byte < 0x20) {
    keys.push_back(pc_control_key(byte));
  } else if (byte < 0x7F) {
    keys.push_back(PcKey{byte, 0});
  } else {
    start_utf8(byte, false);
  }
}

// ESC and a byte that starts no sequence is a key of the family's own, or Alt
// with that key. Alt with a key that has no PC code has no use here, so ESC and
// that key are dropped together (a quick Esc followed by such a key within one
// read is lost with it): Alt-Enter must not become Esc and Enter, which would
// empty and send the answer.
void KeyDecoder::escape(std::uint8_t byte, std::vector<PcKey>& keys) {
  state_ = State::kGround;
  if (byte == '[') {
    start_sequence(State::kCsi, false);
  } else if (byte == 'O') {
    start_sequence(State::kSs3, false);
  } else if (byte == kEsc) {
    // The first ESC is Esc or Alt with what follows; a reply may start at this one.
    restart_sequence();
    state_ = State::kEscapeEscape;
  } else if (starts_control_string(byte)) {
    // A terminal's reply, or Alt with that key when nothing follows in time.
    state_ = State::kStringIntroducer;
    string_kind_ = byte;
    string_length_ = 0;
    typed_from_ = 0;
    introducer_typed_ = true;
  } else {
    alt_ = false;
    body_length_ = 0;
    if (!give_key(Introducer::escape, byte, keys)) alt_key(byte, keys);
  }
}

void KeyDecoder::alt_key(std::uint8_t byte, std::vector<PcKey>& keys) {
  if (const std::optional<PcKey> key = pc_alt_key(byte)) {
    keys.push_back(*key);
  } else {
    start_utf8(byte, true);  // a UTF-8 character is swallowed whole; any other byte starts nothing
  }
}

// Inside a control string: ST (ESC and a backslash) ends it, and BEL ends an
// OSC. An ESC with anything else after it shows that the string was typed,
// since no reply holds one: its bytes are keys, and that ESC starts afresh. The
// byte past the longest string taken is decoded afresh too.
void KeyDecoder::control_string_byte(std::uint8_t byte, std::vector<PcKey>& keys) {
  if (state_ == State::kControlStringEscape) {
    if (byte == '\\') {
      finish_control_string();
      return;
    }
    replay_control_string(keys);
    step(kEsc, keys);
    step(byte, keys);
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
    state_ = State::kGround;
    ground(byte, keys);
    return;
  }
  string_[string_length_++] = byte;
}

void KeyDecoder::finish_control_string() {
  state_ = State::kGround;
  no_input_ = true;
  if (conversation_ != nullptr && !raw_overflow_) conversation_->take(raw());
}

// No ESC is among the bytes kept, so none of them starts another string.
void KeyDecoder::replay_control_string(std::vector<PcKey>& keys) {
  state_ = State::kGround;
  if (introducer_typed_) {
    alt_key(string_kind_, keys);
    ++inputs_;
  }
  for (int i = typed_from_; i < string_length_; ++i) {
    step(string_[i], keys);
    if (state_ == State::kGround) ++inputs_;
  }
}

void KeyDecoder::start_sequence(State state, bool alt) {
  state_ = state;
  alt_ = alt;
  sequence_started_ = false;
  body_length_ = 0;
  overlong_ = false;
}

bool KeyDecoder::rxvt_dollar_final(std::uint8_t byte) const {
  if (state_ != State::kCsi || byte != '$' || body_length_ == 0) return false;
  for (int i = 0; i < body_length_; ++i) {
    if (body_[i] < '0' || body_[i] > '9') return false;
  }
  return true;
}

bool KeyDecoder::sequence_byte(std::uint8_t byte, std::vector<PcKey>& keys) {
  // Control bytes and bytes above 7Eh break a sequence off.
  if (byte < 0x20 || byte >= 0x7F) return false;
  const bool first = !sequence_started_;
  sequence_started_ = true;
  if (state_ == State::kCsi && first && byte == '[') {
    state_ = State::kLinuxFunction;
    return true;
  }
  // Parameters, private markers and intermediates up to the final byte; rxvt
  // ends its Shift forms of the numbered keys with "$", which replies (a mode
  // report, "CSI ? 1036 ; 1 $ y") use as an intermediate.
  if (byte < 0x40 && !rxvt_dollar_final(byte)) {
    if (body_length_ < kMaxSequenceLength) {
      body_[body_length_++] = static_cast<char>(byte);
    } else {
      overlong_ = true;  // stays bounded however long the sequence runs
    }
    return true;
  }
  finish_sequence(byte, keys);
  return true;
}

void KeyDecoder::finish_sequence(std::uint8_t final_byte, std::vector<PcKey>& keys) {
  const State was = state_;
  state_ = State::kGround;
  // A report of a mode (CSI ? ... $ y) or of the device's attributes (CSI ? ... c)
  // is a reply, never a key, however long; an ESC typed just before it is the Esc key.
  if (was == State::kCsi && body_length_ > 0 && body_[0] == '?' &&
      (final_byte == 'y' || final_byte == 'c')) {
    if (alt_) keys.push_back(kPcEsc);
    if (conversation_ != nullptr && !raw_overflow_) conversation_->take(raw());
    no_input_ = true;
    return;
  }
  if (overlong_) return;
  if (was == State::kSs3) {
    give_key(Introducer::ss3, final_byte, keys);
    return;
  }
  if (give_key(Introducer::csi, final_byte, keys)) return;
  if (final_byte == 'M' && body_length_ == 0) {
    // An old-style mouse report: three raw bytes follow.
    mouse_bytes_left_ = 3;
    state_ = State::kMouse;
  }
}

bool KeyDecoder::give_key(Introducer introducer, std::uint8_t final_byte,
                          std::vector<PcKey>& keys) {
  const std::string_view body(body_, static_cast<std::size_t>(body_length_));
  std::optional<KeyPress> press = find_key(family_, {introducer, body, final_byte});
  if (!press) return false;
  if (alt_) press->modifiers |= modifier::kAlt;
  keys.push_back(pc_key(*press));
  return true;
}

// ESC [ or ESC O with no byte after it is Alt with "[" or "O": Alt-[ has no use
// here and is dropped; Alt-O is Alt with a letter. A sequence broken off after
// its introducer means nothing.
void KeyDecoder::abandon_sequence(std::vector<PcKey>& keys) {
  const State was = state_;
  state_ = State::kGround;
  if (sequence_started_) return;
  if (alt_) keys.push_back(kPcEsc);
  if (was == State::kSs3) alt_key('O', keys);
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
  // An overlong form is refused; a surrogate or a code point past U+10FFFF is
  // no glyph of the code page, so the lookup gives it no key.
  if (code_point_ < smallest_ || alt_) return;
  const int high = unicode_to_cp437_high(code_point_);
  if (high >= 0) keys.push_back(PcKey{static_cast<std::uint8_t>(high), 0});
}

}  // namespace slotput::terminal
