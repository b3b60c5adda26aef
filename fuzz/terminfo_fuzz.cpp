// The terminal database entry parser on random bytes, and the description made from what it
// gives for each terminal family. Checked: nothing is read past the bytes (the sanitizers), the
// strings it gives fit in them, a terminal that cannot move the cursor is asked nothing and gets
// no scroll region, and the way out built from the description fits its fixed storage whole.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "terminal/description.h"
#include "terminal/renderer.h"
#include "terminal/terminfo.h"

namespace {

using slotput::fuzz::check;
using namespace slotput::terminal;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto entry = parse_terminfo(bytes);
  if (!entry) return 0;
  check(entry->names().size() <= size, "names longer than the entry");
  for (const TerminfoString name : {TerminfoString::cursor_address, TerminfoString::keypad_xmit,
                                    TerminfoString::keypad_local, TerminfoString::parm_rindex}) {
    const std::string* text = entry->text(name);
    check(text == nullptr || text->size() < size, "a string longer than the entry");
  }
  const std::string* style = entry->extended_text("Ss");
  check(style == nullptr || style->size() < size, "an extended string longer than the entry");

  for (const char* term : {"xterm", "st-256color", "linux", "screen", "dumb", "frob"}) {
    const TerminalDescription description = describe_terminal(term, &*entry);
    if (!description.moves_cursor) {
      check(!description.scroll_region && !description.reports_cursor_style &&
                !description.reports_meta_mode && description.keypad_on.empty(),
            "a terminal that cannot move the cursor is spoken to");
      continue;
    }
    TerminalRenderer renderer(5, 10, description);
    renderer.set_reported_style(-2147483647 - 1);
    renderer.meta_mode_reported(2);
    const std::string start = renderer.start();
    const std::string_view way_out = renderer.finish_sequence();
    check(way_out.ends_with(
              description.cursor_style == CursorStyleForm::none
                  ? std::string_view(description.hides_cursor ? "\x1b[?25h" : "")
                  : std::string_view(description.cursor_style == CursorStyleForm::linux_console
                                         ? "\x1b[?0c"
                                         : " q")),
          "the way out is cut short", way_out);
    check(start.find(description.keypad_on) != std::string::npos, "keypad mode not in the set-up");
  }
  return 0;
}
