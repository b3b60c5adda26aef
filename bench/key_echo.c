/* The floor for the CPU per typed key: reads a key from the terminal and writes one byte
   back, nothing else. Esc ends it. */
#include <termios.h>
#include <unistd.h>

int main(void) {
  struct termios saved, raw;
  if (tcgetattr(0, &saved) != 0) return 1;
  raw = saved;
  cfmakeraw(&raw);
  tcsetattr(0, TCSANOW, &raw);
  unsigned char key;
  while (read(0, &key, 1) == 1 && key != 27) {
    if (write(1, &key, 1) != 1) break;
  }
  tcsetattr(0, TCSANOW, &saved);
  return 0;
}
