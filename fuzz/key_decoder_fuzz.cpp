// The key decoder on random terminal bytes with random pauses. Input: the erase byte, the key
// family (its number modulo four, in the order of KeyFamily), then the bytes as they arrive;
// FFh 00h stands for the byte FFh, FFh 01h for the decoder being reset, FFh 03h for the keys
// typed so far being discarded, FFh and any other byte for a pause long enough for a pending
// sequence to time out.
// Checked: every key is one a PC keyboard gives, the keys never outnumber the bytes, each byte
// or pause gives at most a few keys (but for a control string found to be typed, whose bytes
// then are keys), plain characters and control bytes are one key each, a reply marked complete
// has its report, and nothing stays pending after a time-out or a reset.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "platform/pc_key.h"
#include "terminal/conversation.h"
#include "terminal/key_decoder.h"

namespace {

using slotput::fuzz::check;
using slotput::platform::PcKey;
namespace scan = slotput::platform::scan;

bool in(std::uint8_t code, std::uint8_t first, std::uint8_t last) {
  return code >= first && code <= last;
}

// The codes of the keys that yield no character, as the PC keyboard names them.
bool is_known_scan(std::uint8_t code) {
  switch (code) {
    case scan::kCtrlBreak:
    case scan::kCtrl2:
    case scan::kShiftTab:
    case scan::kHome:
    case scan::kUp:
    case scan::kPageUp:
    case scan::kLeft:
    case scan::kRight:
    case scan::kEnd:
    case scan::kDown:
    case scan::kPageDown:
    case scan::kInsert:
    case scan::kDelete:
    case scan::kCtrlPrintScreen:
    case scan::kCtrlLeft:
    case scan::kCtrlRight:
    case scan::kCtrlEnd:
    case scan::kCtrlPageDown:
    case scan::kCtrlHome:
    case scan::kAltMinus:
    case scan::kAltEquals:
    case scan::kCtrlPageUp:
    case scan::kCtrlUp:
    case scan::kCtrlDown:
    case scan::kCtrlInsert:
    case scan::kCtrlDelete:
    case scan::kAltHome:
    case scan::kAltUp:
    case scan::kAltPageUp:
    case scan::kAltLeft:
    case scan::kAltRight:
    case scan::kAltEnd:
    case scan::kAltDown:
    case scan::kAltPageDown:
    case scan::kAltInsert:
    case scan::kAltDelete:
      return true;
    default:
      break;
  }
  // Alt with a letter (the three letter rows), F1 to F10 plain and with Shift, Ctrl or Alt,
  // Alt with a digit, F11 and F12 in all four forms.
  return in(code, 0x10, 0x19) || in(code, 0x1E, 0x26) || in(code, 0x2C, 0x32) ||
         in(code, scan::kF1, scan::kF10) || in(code, scan::kShiftF1, scan::kAltF1 + 9) ||
         in(code, scan::kAlt1, scan::kAlt1 + 9) || in(code, scan::kF11, scan::kAltF12);
}

bool is_keyboard_key(PcKey key) {
  if (key.character == 0) return is_known_scan(key.scan);
  if (key.character == 0x08) return key.scan == 0x0E;  // Backspace
  if (key.character == 0x1B) return key.scan == 0x01;  // Esc
  // 7Fh comes only from Ctrl-Backspace, which a terminal sends as Backspace.
  return key.character != 0x7F;
}

std::string described(PcKey key) {
  return "key " + std::to_string(key.character) + "/" + std::to_string(key.scan);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  slotput::fuzz::Input input(data, size);
  const std::uint8_t erase = input.byte();
  const auto family = static_cast<slotput::terminal::KeyFamily>(input.byte() % 4);
  // A terminal asked its cursor style and mode 1036, the replies awaited.
  slotput::terminal::TerminalDescription asked;
  asked.cursor_style = slotput::terminal::CursorStyleForm::decscusr;
  asked.reports_cursor_style = true;
  asked.reports_meta_mode = true;
  slotput::terminal::Conversation conversation(asked, true, [] { return 0LL; });
  conversation.asked();
  int replies = 0;
  conversation.on_change([&replies] { ++replies; });
  slotput::terminal::KeyDecoder decoder(erase, family, &conversation);
  // The erase byte that is Backspace besides 7Fh and 08h.
  const bool erase_counts = erase != 0 && erase != 0x1B && (erase < 0x20 || erase == 0x7F);

  std::vector<PcKey> keys;
  std::size_t bytes_fed = 0;
  std::size_t keys_given = 0;
  while (!input.empty()) {
    std::uint8_t byte = input.byte();
    keys.clear();
    if (byte == 0xFF) {
      const std::uint8_t command = input.byte();
      if (command == 0x01) {
        decoder.reset();
        check(!decoder.pending(), "nothing is pending after a discard");
        continue;
      }
      if (command == 0x03) {
        decoder.discard_typed();
        continue;
      }
      if (command != 0x00) {
        // A pause: the keyboard lets a pending sequence time out.
        const bool in_string = decoder.in_control_string();
        if (decoder.pending()) decoder.time_out(keys);
        check(!decoder.pending(), "nothing is pending after a time-out");
        check(in_string || keys.size() <= 2, "a time-out gives at most two keys");
        for (const PcKey key : keys) check(is_keyboard_key(key), "a time-out gives a PC key");
        keys_given += keys.size();
        check(keys_given <= bytes_fed, "the keys never outnumber the bytes");
        continue;
      }
    }
    const bool was_pending = decoder.pending();
    const bool in_string = decoder.in_control_string();
    const int replies_before = replies;
    decoder.feed(byte, keys);
    ++bytes_fed;
    check(in_string || keys.size() <= 3, "one byte gives at most three keys");
    if (const auto pending = decoder.pending_bytes()) {
      check(pending->starts_with('\x1b'), "a sequence that may be a reply starts with ESC");
    }
    if (replies != replies_before) {
      check(keys.size() <= 1, "a reply gives no key but an Esc typed just before it");
      check(!decoder.pending(), "a reply taken ends its sequence");
    }
    for (const PcKey key : keys) {
      check(is_keyboard_key(key), "every key is one the PC keyboard gives", described(key));
    }
    keys_given += keys.size();
    check(keys_given <= bytes_fed, "the keys never outnumber the bytes");
    if (!was_pending && byte != 0x1B && byte < 0x80) {
      check(keys.size() == 1 && !decoder.pending(),
            "a byte below 80h other than ESC is one key on its own", std::string(1, byte));
      const PcKey key = keys[0];
      if (byte == 0x7F || byte == 0x08 || (erase_counts && byte == erase)) {
        check(key == PcKey{0x08, 0x0E}, "the erase bytes are Backspace");
      } else if (byte == 0x00) {
        check(key == PcKey{0, scan::kCtrl2}, "00h is Ctrl-2");
      } else {
        check(key.character == byte, "a character or control byte is that character",
              described(key));
      }
    }
  }
  return 0;
}
