// The families of terminals by the forms their keys send: each family has a
// table of its own from a key's bytes to the key it stands for.
#pragma once

namespace slotput::terminal {

enum class KeyFamily {
  xterm,          // xterm and those that follow it: tmux, screen, VTE, konsole, kitty...
  rxvt,           // rxvt and urxvt: CSI a-d and SS3 a-d, CSI 7^ and 8^
  linux_console,  // the Linux console: CSI [A to [E for F1 to F5
  st,             // st: its own forms, with keypad-transmit mode on
};

}  // namespace slotput::terminal
