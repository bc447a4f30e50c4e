#pragma once

// The in-game command line and message log. Commands are global
// console_command objects; a line is split into tokens, and the command's
// handler pulls its own arguments with console_get_arg.

#include "ysdk/gr/gr.h"

constexpr int CONSOLE_MAX_COMMANDS = 300;
constexpr int CONSOLE_RING_LINES = 500;
constexpr int CONSOLE_RING_LINE_LEN = 256;
constexpr int CONSOLE_MAX_LINE = 255; // a line this long or longer is refused
constexpr int CONSOLE_EDIT_LEN = 253;
// Most keys a dedicated server takes from its input in one frame.
constexpr int CONSOLE_KEYS_PER_FRAME = 1 << 20;
constexpr int CONSOLE_HISTORY_ENTRIES = 8;
constexpr int CONSOLE_HISTORY_LEN = 256;
constexpr int CONSOLE_OPEN_HEIGHT = 192;
constexpr int CONSOLE_HIDDEN_HEIGHT = -11;

// Token type bits.
enum : unsigned {
    ARG_EOL = 0x1,
    ARG_WORD = 0x2,
    ARG_QUOTE = 0x4,
    ARG_INT = 0x8,
    ARG_FLOAT = 0x10,
    ARG_HEX = 0x20,
    ARG_TRUE = 0x40,
    ARG_FALSE = 0x80,
    ARG_PLUS = 0x100,
    ARG_MINUS = 0x200,
    ARG_COMMA = 0x400,
    ARG_ANY = 0xFFFFFFFFu,
};

using console_handler = void (*)();

struct console_command {
    const char *name;
    const char *help;
    console_handler handler;

    console_command(const char *name, const char *help, console_handler handler);
};

// Registers c unless the table is full or the name is taken (ignoring case).
void console_command_ctor(console_command &c, const char *name, const char *help,
                          console_handler handler);

// State of the line being run, read by handlers.
extern bool console_run;          // do it
extern bool console_status;       // report the current value
extern bool console_help;         // explain yourself
extern char console_arg[200];     // current token, lower-cased
extern char console_arg_raw[200]; // current token as typed
extern unsigned console_arg_type;
extern float console_arg_float;
extern int console_arg_int;
extern const char *console_rest; // what follows the current token

// Runs one line: 0, or -1 when it was refused or a command failed.
int console_execute(const char *line);
// Reads the next token; when its type misses mask the command is reported
// and abandoned (console_execute returns -1, the handler does not go on).
void console_get_arg(unsigned mask);

// Appends text in colour (null: the default text colour).
void console_output(const char *text, const gr_color *color);
void console_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void console_list_commands();

// Fills error_report_hook with the console's output (see docs/seams.md).
void console_install();
void console_init(bool save_history);
// Saves the history (when saving is on) and clears the ring.
void console_close();
void console_process(bool dedicated);
// Where output goes until the first console_process: standard output on a
// dedicated server, the ring otherwise.
void console_set_dedicated(bool dedicated);
void console_open();
bool console_is_active();
void console_run_script(const char *name);
void console_save_history();
void console_load_history();

// Ring line age (0 = newest) with its colour; null past the written lines.
const char *console_ring_line(int age, gr_color *color);
// Lines the ring has taken since the start (the newest ones are ages 0 up).
int console_lines_written();
// History entry age (0 = newest), or null.
const char *console_history_entry(int age);
// Text being typed.
const char *console_edit_line();
// Ring index of the scroll position, -1 when not scrolling.
int console_scroll_position();
// Handles one key of the open drop-down console (what console_process does
// with a key from the ring).
void console_handle_key(int code);
