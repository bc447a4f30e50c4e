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

// Input is read in blocks, not a byte per call.
unsigned char input[4096];
int input_len = 0, input_pos = 0;

// Where we are inside a terminal escape sequence (an arrow or function
// key): its bytes are swallowed, never taken for typed text.
enum escape_state { TEXT, ESCAPE, CONTROL_SEQUENCE, ONE_MORE, STRING_SEQUENCE, STRING_ESCAPE };
escape_state escape = TEXT;

// True when the byte ends the sequence (or was swallowed by it).
bool swallow(unsigned char c) {
    switch (escape) {
    case TEXT:
        if (c != 0x1B) return false;
        escape = ESCAPE;
        return true;
    case ESCAPE:
        if (c == '[')
            escape = CONTROL_SEQUENCE;
        else if (c == 'O')
            escape = ONE_MORE;
        else if (c == ']' || c == 'P' || c == '_' || c == '^')
            escape = STRING_SEQUENCE;
        else if (c != 0x1B)
            escape = TEXT; // Alt with a key: both dropped
        return true;
    case CONTROL_SEQUENCE:
        if (c >= 0x40 && c <= 0x7E) escape = TEXT;
        return true;
    case ONE_MORE:
        escape = TEXT;
        return true;
    case STRING_SEQUENCE:
        if (c == 0x07) escape = TEXT;
        if (c == 0x1B) escape = STRING_ESCAPE;
        return true;
    case STRING_ESCAPE:
        escape = c == '\\' ? TEXT : STRING_SEQUENCE;
        return true;
    }
    return false;
}

// Fills the block when it is empty and input is waiting.
bool fill() {
    if (input_pos < input_len) return true;
    if (input_ended) return false;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    if (!(p.revents & POLLIN)) {
        // Hang-up or error without data: nothing will ever come.
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) input_ended = true;
        return false;
    }
    ssize_t n = read(STDIN_FILENO, input, sizeof input);
    if (n <= 0) {
        input_ended = true;
        return false;
    }
    input_len = static_cast<int>(n);
    input_pos = 0;
    return true;
}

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

int plat_textconsole_read_key() {
    while (fill()) {
        unsigned char c = input[input_pos++];
        if (swallow(c)) continue;
        if (c == '\n') return '\r';
        if (c == 127) return '\b';
        return c;
    }
    return -1;
}

bool plat_textconsole_output_is_terminal() {
    return isatty(STDOUT_FILENO) == 1;
}

void plat_textconsole_put(char c) {
    std::fputc(c, stdout);
}

void plat_textconsole_flush() {
    std::fflush(stdout);
}
