// Turns the bytes that a terminal in raw mode delivers into PC key presses: plain
// characters, UTF-8 characters of code page 437, control keys, and the escape
// sequences that xterm, tmux and screen, rxvt and the Linux console send for the
// cursor, editing and function keys and for Alt with a key. Control strings
// (DCS, OSC, APC, PM, SOS) are terminal replies, never keys: they are swallowed
// whole, and the cursor style that a DCS reply reports is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/pc_key.h"

namespace slotput::terminal {

using platform::PcKey;
namespace scan = platform::scan;
using platform::alt_letter_scan;

class KeyDecoder {
 public:
  // The terminal's erase byte is Backspace too, when it is a control byte other
  // than 00h (the terminal's "disabled" value) or ESC (which starts sequences).
  explicit KeyDecoder(std::uint8_t erase_byte = 0x7F);

  // Appends to `keys` the key presses that `byte` completes.
  void feed(std::uint8_t byte, std::vector<PcKey>& keys);
  // Whether the bytes fed so far end inside a sequence: after an ESC, inside an
  // escape sequence or inside a UTF-8 character.
  bool pending() const { return state_ != State::kGround; }
  // No byte came in time: ends the pending sequence, appending what it stands for.
  void time_out(std::vector<PcKey>& keys);
  // Drops a partial sequence.
  void reset();

  // Whether the bytes fed so far end inside a control string, after its
  // introducer: the rest of it may take longer than a key's sequence to come.
  bool in_control_string() const {
    return state_ == State::kControlString || state_ == State::kControlStringEscape;
  }
  // Gives up a control string that took too long; the next byte is decoded afresh.
  void drop_control_string();
  // The cursor style that a reply to "ESC P $ q SP q ESC \" reported since the
  // last call, if one did.
  std::optional<int> take_cursor_style() { return std::exchange(cursor_style_, std::nullopt); }
  // How many inputs were complete so far: characters, keys and sequences; the
  // control strings do not count, since no one typed them.
  std::size_t inputs() const { return inputs_; }

  // The longest control string swallowed; the byte past it is decoded afresh.
  static constexpr int kMaxControlStringLength = 512;

 private:
  enum class State {
    kGround,
    kEscape,               // after ESC
    kEscapeEscape,         // after ESC ESC: the first is Esc unless a CSI or SS3 follows
    kCsi,                  // after ESC [
    kSs3,                  // after ESC O
    kLinuxFunction,        // after ESC [ [ : the Linux console's F1 to F5
    kMouse,                // the three raw bytes of an old-style mouse report
    kUtf8,                 // inside a UTF-8 character
    kStringIntroducer,     // after ESC P, ESC ], ESC _, ESC ^ or ESC X
    kControlString,        // inside the string that one of them started
    kControlStringEscape,  // after an ESC inside it: a backslash ends it
  };

  static constexpr int kMaxParameters = 4;
  // Longest sequence that is taken apart; longer ones are consumed and ignored.
  static constexpr int kMaxSequenceLength = 32;

  void step(std::uint8_t byte, std::vector<PcKey>& keys);
  void ground(std::uint8_t byte, std::vector<PcKey>& keys);
  void escape(std::uint8_t byte, std::vector<PcKey>& keys);
  // ESC and `byte` typed as Alt with that key.
  void alt_key(std::uint8_t byte, std::vector<PcKey>& keys);
  void control_string_byte(std::uint8_t byte, std::vector<PcKey>& keys);
  // The string has ended with its terminator: a cursor style reply is taken.
  void finish_control_string();
  void start_sequence(State state, bool alt);
  // A byte inside CSI or SS3; false when the byte cannot belong to the sequence.
  bool sequence_byte(std::uint8_t byte, std::vector<PcKey>& keys);
  bool finish_cursor_key(std::uint8_t final_byte, int bits, std::vector<PcKey>& keys);
  void finish_csi(std::uint8_t final_byte, std::vector<PcKey>& keys);
  void finish_ss3(std::uint8_t final_byte, std::vector<PcKey>& keys);
  // Ends a CSI or SS3 sequence that a byte broke off or that timed out.
  void abandon_sequence(std::vector<PcKey>& keys);
  void start_utf8(std::uint8_t byte, bool alt);
  void utf8_byte(std::uint8_t byte, std::vector<PcKey>& keys);
  // Parameter `index` of the sequence, or `absent` when it was not given.
  int parameter(int index, int absent) const;
  // The modifier of a letter-final sequence: its second parameter, or its only one.
  int letter_modifier() const;
  // Shift 1, Alt 2, Ctrl 4 from the modifier parameter `value` (1: none), with Alt
  // added when an extra ESC came first.
  int modifier_bits(int value) const;

  std::uint8_t erase_byte_;
  State state_ = State::kGround;

  // The sequence being taken apart.
  bool alt_ = false;               // an extra ESC came before it
  bool meaningless_ = false;       // private marker, intermediate or sub-parameter: ignore it
  bool sequence_started_ = false;  // a byte has come after the introducer
  int length_ = 0;
  int parameters_[kMaxParameters] = {};  // -1: not given
  int parameter_index_ = 0;              // the parameter that digits go to
  bool has_parameters_ = false;
  int mouse_bytes_left_ = 0;

  // The UTF-8 character being read.
  char32_t code_point_ = 0;
  char32_t smallest_ = 0;  // smallest code point that this length may encode
  int continuation_left_ = 0;

  // The control string being swallowed: its introducer's final byte, its length,
  // and the start of a DCS string, where a cursor style reply is looked for.
  std::uint8_t string_kind_ = 0;
  int string_length_ = 0;
  static constexpr int kReplyHead = 12;
  char reply_[kReplyHead] = {};
  bool string_ended_ = false;  // the byte just fed ended a control string
  std::optional<int> cursor_style_;
  std::size_t inputs_ = 0;
};

}  // namespace slotput::terminal
