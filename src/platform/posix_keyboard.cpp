/*
 * Puts the terminal of standard input into single-key mode for the length of one wait and then
 * restores the settings it saved. Without a terminal, waiting and discarding return at once.
 */
#include "platform/posix_keyboard.h"

#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/stop.h"

namespace slotput::platform {

PcKey PosixKeyboard::read_key() {
  raise_error(62);
}

void PosixKeyboard::pause_briefly() {
  timespec pause{0, 250'000'000};
  // nanosleep writes the time left back into `pause`, so after a signal only the remainder of the
  // quarter second is slept.
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

void PosixKeyboard::discard_waiting_keys() {
  if (isatty(STDIN_FILENO)) tcflush(STDIN_FILENO, TCIFLUSH);
}

void PosixKeyboard::wait_for_key() {
  if (!isatty(STDIN_FILENO)) return;
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
  termios single = saved;
  // Without ICANON the read returns before Enter is pressed; without ECHO the key leaves no mark
  // on the screen.
  single.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  single.c_cc[VMIN] = 1;
  single.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &single);
  unsigned char key;
  while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  tcflush(STDIN_FILENO, TCIFLUSH);  // the rest of a multi-byte key
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

}  // namespace slotput::platform
