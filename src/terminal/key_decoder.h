// Turns the bytes that a terminal in raw mode delivers into PC key presses: plain
// characters, UTF-8 characters of code page 437, control keys, ESC before a key
// for Alt with it, and the escape sequences of the cursor, editing and function
// keys, read through the key table of the terminal's family. The terminal's
// replies are no keys: control strings (DCS, OSC, APC, PM, SOS) are swallowed
// whole, and the cursor style and the mode states that they report are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/pc_key.h"
#include "terminal/conversation.h"
#include "terminal/key_family.h"
#include "terminal/key_forms.h"

namespace slotput::terminal {

using platform::PcKey;
namespace scan = platform::scan;
using platform::alt_letter_scan;

class KeyDecoder {
 public:
  // The terminal's erase byte is Backspace too, when it is a control byte other
  // than 00h (the terminal's "disabled" value) or ESC (which starts sequences).
  // The replies found go to `conversation`, where there is one.
  explicit KeyDecoder(std::uint8_t erase_byte = 0x7F, KeyFamily family = KeyFamily::xterm,
                      Conversation* conversation = nullptr);

  // Appends to `keys` the key presses that `byte` completes.
  void feed(std::uint8_t byte, std::vector<PcKey>& keys);
  // Whether the bytes fed so far end inside a sequence: after an ESC, inside an
  // escape sequence, a control string or a UTF-8 character.
  bool pending() const { return state_ != State::kGround; }
  // No byte came in time: ends the pending sequence, appending what it stands
  // for. A control string cut short is no reply but typed keys: ESC P typed
  // quickly before other keys. Its bytes are the keys they are.
  void time_out(std::vector<PcKey>& keys);
  // Drops a partial sequence.
  void reset();
  // The keys typed so far are dropped: a partial sequence is dropped, but a
  // control string goes on, so that the rest of a reply is still swallowed; if
  // it turns out to be typed, its bytes so far give no keys.
  void discard_typed();

  // Whether the bytes fed so far end inside a control string, after its
  // introducer and at least one byte more.
  bool in_control_string() const {
    return state_ == State::kControlString || state_ == State::kControlStringEscape;
  }
  // The bytes of the pending sequence from its ESC on, for telling whether it
  // may still become a reply; nothing when it is longer than any reply.
  std::optional<std::string_view> pending_bytes() const;
  // How many inputs were complete so far: characters, keys and sequences; the
  // replies do not count, since no one typed them.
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

  // Longest sequence body that is taken apart; longer ones are consumed and ignored.
  static constexpr int kMaxSequenceLength = 32;
  // Longest reply kept whole for the conversation: ESC to its last byte.
  static constexpr int kMaxReplyLength = 96;

  // Keeps `byte` as part of the pending sequence's bytes.
  void remember(std::uint8_t byte);
  // A new sequence starts with this ESC.
  void restart_sequence();
  std::string_view raw() const { return {raw_, static_cast<std::size_t>(raw_length_)}; }

  void step(std::uint8_t byte, std::vector<PcKey>& keys);
  void ground(std::uint8_t byte, std::vector<PcKey>& keys);
  void escape(std::uint8_t byte, std::vector<PcKey>& keys);
  // ESC and `byte` typed as Alt with that key.
  void alt_key(std::uint8_t byte, std::vector<PcKey>& keys);
  void control_string_byte(std::uint8_t byte, std::vector<PcKey>& keys);
  // The string has ended with its terminator: a reply is taken.
  void finish_control_string();
  // The control string was typed: its introducer and bytes are given as keys.
  void replay_control_string(std::vector<PcKey>& keys);
  void start_sequence(State state, bool alt);
  // A byte inside CSI or SS3; false when the byte cannot belong to the sequence.
  bool sequence_byte(std::uint8_t byte, std::vector<PcKey>& keys);
  // Whether `byte` ends the CSI body so far as rxvt's Shift forms end ("CSI 2 $").
  bool rxvt_dollar_final(std::uint8_t byte) const;
  void finish_sequence(std::uint8_t final_byte, std::vector<PcKey>& keys);
  // Gives the key that the family's table has for the sequence, if any.
  bool give_key(Introducer introducer, std::uint8_t final_byte, std::vector<PcKey>& keys);
  // Ends a CSI or SS3 sequence that a byte broke off or that timed out.
  void abandon_sequence(std::vector<PcKey>& keys);
  void start_utf8(std::uint8_t byte, bool alt);
  void utf8_byte(std::uint8_t byte, std::vector<PcKey>& keys);

  std::uint8_t erase_byte_;
  KeyFamily family_;
  Conversation* conversation_;
  State state_ = State::kGround;
  // The pending sequence's bytes from its ESC on.
  char raw_[kMaxReplyLength] = {};
  int raw_length_ = 0;
  bool raw_overflow_ = false;

  // The sequence being taken apart.
  bool alt_ = false;               // an extra ESC came before it
  bool sequence_started_ = false;  // a byte has come after the introducer
  char body_[kMaxSequenceLength] = {};
  int body_length_ = 0;
  bool overlong_ = false;  // longer than any key's sequence: ignored
  int mouse_bytes_left_ = 0;

  // The UTF-8 character being read.
  char32_t code_point_ = 0;
  char32_t smallest_ = 0;  // smallest code point that this length may encode
  int continuation_left_ = 0;

  // The control string being swallowed: its introducer's final byte and its
  // bytes, from which a reply is read or, when it was typed, its keys.
  std::uint8_t string_kind_ = 0;
  std::uint8_t string_[kMaxControlStringLength] = {};
  int string_length_ = 0;
  int typed_from_ = 0;            // the bytes before it were discarded
  bool introducer_typed_ = true;  // the introducer was not discarded
  bool no_input_ = false;         // the byte just fed ended a reply
  std::size_t inputs_ = 0;
};

}  // namespace slotput::terminal
