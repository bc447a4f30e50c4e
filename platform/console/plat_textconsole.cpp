#include "platform/console/plat_textconsole.h"

#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

bool raw_mode = false;
bool input_ended = false;
termios saved_mode;

void restore_at_exit() {
    plat_textconsole_close();
}

} // namespace

void plat_textconsole_open() {
    if (raw_mode || !isatty(STDIN_FILENO)) return;
    if (tcgetattr(STDIN_FILENO, &saved_mode) != 0) return;
    termios t = saved_mode;
    t.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &t) != 0) return;
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(restore_at_exit);
    }
    raw_mode = true;
}

void plat_textconsole_close() {
    if (!raw_mode) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    raw_mode = false;
}

bool plat_textconsole_key_waiting() {
    if (input_ended) return false;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    if (p.revents & POLLIN) return true;
    // Hang-up or error without data: nothing will ever come.
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) input_ended = true;
    return false;
}

int plat_textconsole_read_key() {
    if (!plat_textconsole_key_waiting()) return -1;
    unsigned char c;
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n <= 0) {
        input_ended = true;
        return -1;
    }
    if (c == '\n') return '\r';
    if (c == 127) return '\b';
    return c;
}

void plat_textconsole_put(char c) {
    std::fputc(c, stdout);
}

void plat_textconsole_flush() {
    std::fflush(stdout);
}
