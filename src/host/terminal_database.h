// The terminal's description at the start: TERM, and its entry in the terminal
// database, found where term(5) says the files lie and read from disk.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/description.h"

namespace slotput::host {

using terminal::TerminalDescription;

// Where the database may hold the entry for `term`, in the order looked at:
// $TERMINFO, ~/.terminfo, each folder of $TERMINFO_DIRS (an empty one stands
// for the system's), then /etc/terminfo, /lib/terminfo and /usr/share/terminfo;
// each folder both by the name's first letter and by its hexadecimal code.
// An unset variable is nullptr. None for a name that could leave the folder.
std::vector<std::string> terminfo_candidates(std::string_view term, const char* terminfo,
                                             const char* home, const char* terminfo_dirs);

// The bytes of the first of `candidates` that can be read, if any.
std::optional<std::string> read_terminfo_file(const std::vector<std::string>& candidates);

// The description of `term`, its entry looked for as terminfo_candidates says.
TerminalDescription describe_terminal_named(std::string_view term, const char* terminfo,
                                            const char* home, const char* terminfo_dirs);

// The description of the terminal that TERM names in this process's environment;
// the default one, looked up nowhere, when no standard stream is a terminal
// (`any_terminal` false).
TerminalDescription describe_terminal_from_environment(bool any_terminal);

}  // namespace slotput::host
