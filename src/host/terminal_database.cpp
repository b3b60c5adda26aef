/*
 * Finds and reads the compiled terminfo entry for a terminal name. The name and the environment's
 * folders become an ordered list of paths; the first file read whole is parsed, and the result
 * goes with the name to describe_terminal. A failure on the way leaves that call without an entry
 * instead of ending the lookup in an error. Nothing is kept between calls.
 */
#include "host/terminal_database.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "terminal/terminfo.h"

namespace slotput::host {

namespace {

constexpr const char* kSystemFolders[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};

// No compiled entry is longer; a file that is, is not one.
constexpr std::size_t kLongestEntry = 1 << 17;

void add_folder(std::vector<std::string>& out, std::string_view folder, std::string_view term) {
  if (folder.empty()) return;
  std::string base(folder);
  if (base.back() != '/') base += '/';
  char hex[3];
  // The cast keeps a byte above 7Fh from being sign-extended, so two digits and the ending zero
  // fit. For "xterm" the two paths end in x/xterm and 78/xterm.
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
  out.push_back(base + term[0] + "/" + std::string(term));
  out.push_back(base + hex + "/" + std::string(term));
}

}  // namespace

std::vector<std::string> terminfo_candidates(std::string_view term, const char* terminfo,
                                             const char* home, const char* terminfo_dirs) {
  std::vector<std::string> out;
  // This also guarantees add_folder a first character to read.
  if (term.empty() || term.find('/') != std::string_view::npos || term.front() == '.') return out;
  if (terminfo != nullptr) add_folder(out, terminfo, term);
  if (home != nullptr && *home != '\0') add_folder(out, std::string(home) + "/.terminfo", term);
  // The system folders are listed once, where the first empty entry stands: "/a::/b" gives /a, the
  // system's, then /b, and the last call adds nothing.
  bool system_added = false;
  auto add_system = [&] {
    if (system_added) return;
    system_added = true;
    for (const char* folder : kSystemFolders) add_folder(out, folder, term);
  };
  if (terminfo_dirs != nullptr) {
    std::string_view dirs = terminfo_dirs;
    for (;;) {
      const std::size_t colon = dirs.find(':');
      const std::string_view folder = dirs.substr(0, colon);
      if (folder.empty())
        add_system();
      else
        add_folder(out, folder, term);
      if (colon == std::string_view::npos) break;
      dirs.remove_prefix(colon + 1);
    }
  }
  add_system();
  return out;
}

std::optional<std::string> read_terminfo_file(const std::vector<std::string>& candidates) {
  for (const std::string& path : candidates) {
    // O_NONBLOCK keeps a FIFO under this name from holding up the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) continue;
    std::string bytes;
    char block[4096];
    bool whole = true;
    for (;;) {
      const ssize_t got = ::read(fd, block, sizeof block);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        // Only end of file makes the bytes count; after a read error, as on a directory, the next
        // candidate is tried.
        whole = got == 0;
        break;
      }
      bytes.append(block, static_cast<std::size_t>(got));
      if (bytes.size() > kLongestEntry) {
        whole = false;
        break;
      }
    }
    ::close(fd);
    // An empty file is whole too, and the search ends here even if the bytes then fail to parse.
    if (whole) return bytes;
  }
  return std::nullopt;
}

TerminalDescription describe_terminal_named(std::string_view term, const char* terminfo,
                                            const char* home, const char* terminfo_dirs) {
  const std::optional<std::string> bytes =
      read_terminfo_file(terminfo_candidates(term, terminfo, home, terminfo_dirs));
  const std::optional<terminal::TerminfoEntry> entry =
      bytes ? terminal::parse_terminfo(*bytes) : std::nullopt;
  return terminal::describe_terminal(term, entry ? &*entry : nullptr);
}

TerminalDescription describe_terminal_from_environment(bool any_terminal) {
  if (!any_terminal) return TerminalDescription{};
  const char* const term = std::getenv("TERM");
  // An unset TERM becomes the empty name, which has no candidates.
  return describe_terminal_named(term != nullptr ? term : "", std::getenv("TERMINFO"),
                                 std::getenv("HOME"), std::getenv("TERMINFO_DIRS"));
}

}  // namespace slotput::host
