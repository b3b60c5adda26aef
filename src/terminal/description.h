// What a terminal can do and how it says it, made once at the start from TERM
// (and the terminal database's entry for it): the renderer, the way out and the
// key decoder take their forms from it.
#pragma once

#include "terminal/key_family.h"

namespace slotput::terminal {

struct TerminalDescription {
  // The forms that its keys send.
  KeyFamily keys = KeyFamily::xterm;
};

}  // namespace slotput::terminal
