// A console over in-memory stand-ins: standard streams with fixed input, a
// display in memory and a scripted keyboard.
#pragma once

#include <string>

#include "services/console.h"
#include "support/fake_standard_streams.h"
#include "support/memory_display.h"
#include "support/scripted_keyboard.h"

namespace slotput::test_support {

struct ConsoleRig {
  explicit ConsoleRig(std::string input = "", bool input_is_console = false,
                      bool output_is_console = false, int rows = 25, int columns = 80)
      : streams(std::move(input), input_is_console, output_is_console),
        display(rows, columns),
        console(streams, display, keyboard) {}

  FakeStandardStreams streams;
  MemoryDisplay display;
  ScriptedKeyboard keyboard;
  services::Console console;
};

}  // namespace slotput::test_support
