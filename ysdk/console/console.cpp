/*
 * Runs a command console that takes lines from an on-screen overlay or, in dedicated mode, from a
 * text terminal, and dispatches them to registered commands. Commands enter a sorted table through
 * their constructors; console_execute copies a line, then run_line and the command's handler pull
 * tokens from it one by one with console_get_arg, which leaves each in the console_arg globals. A
 * token of the wrong type ends the line by an exception that console_execute catches. Output goes
 * to a ring of lines that the overlay draws, or straight to the terminal. All of this is shared
 * state without locks, so it has to be used from one thread at a time.
 */
#include "ysdk/console/console.h"

#include "platform/console/plat_textconsole.h"
#include "ysdk/gr/gr_font.h"
#include "ysdk/input/key.h"
#include "ysdk/os/os.h"
#include "ysdk/parse/parse.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/strings/string.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/timer/timestamp.h"
#include "ysdk/yfile/yfile.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Set before each handler call: a plain run sets console_run and console_status, "?" sets
// console_status alone, and "help" sets console_help alone. A handler can so run and then report
// its state in one call.
bool console_run = false;
bool console_status = false;
bool console_help = false;
// The current token in lower case; console_arg_raw keeps it as typed. The next console_get_arg
// overwrites both, so a handler that needs a token later must copy it.
char console_arg[200];
char console_arg_raw[200];
unsigned console_arg_type = 0;
float console_arg_float = 0.0f;
int console_arg_int = 0;
// What follows the current token. It points into line_copy, so it holds the line's text only while
// that line runs.
const char *console_rest = "";

namespace {

constexpr int KEY_F3 = 61;
constexpr int KEY_V = 47;
constexpr int NO_CHAR = 255;
constexpr const char *HISTORY_FILE = "console_history";

// Commands whose arguments hold a secret: never kept in the history.
const char *const secret_commands[] = {"rcon_request", "connect"};

// Filled by static initialisers before main: plain zero-initialised data.
console_command *commands[CONSOLE_MAX_COMMANDS];
int command_count;

struct ring_line {
    char text[CONSOLE_RING_LINE_LEN + 1];
    gr_color color;
};
ring_line ring[CONSOLE_RING_LINES];
// The index to be written next; the newest line is the one before it, wrapped.
int ring_write = 0;
int ring_written = 0;  // lines ever written, capped at the ring size
int lines_written = 0; // every line the ring has taken
// Ring index of the lowest line shown while scrolled back; -1 follows the newest line.
int scroll_pos = -1;
// Ring lines a page shows in scroll mode when open, as last drawn (one row
// of typed text until then).
int page_lines = (CONSOLE_OPEN_HEIGHT - 30) / 10 + 1;

char edit_line[CONSOLE_EDIT_LEN + 1];
// Two characters longer than edit_line, for the "] " prompt.
char display_line[CONSOLE_EDIT_LEN + 3];

char history[CONSOLE_HISTORY_ENTRIES][CONSOLE_HISTORY_LEN];
// Entries 0 to history_newest are filled, oldest first; -1 means there are none.
int history_newest = -1;
int history_cursor = 0;
bool history_saving = false;

bool initialised = false;
bool dedicated_mode = true;
// open_flag says which way the console is heading, sliding whether height is still moving there.
// While it slides shut, open_flag is already false but the console is still drawn.
bool open_flag = false;
bool sliding = false;
float height = CONSOLE_HIDDEN_HEIGHT;
bool cursor_on = false;
timestamp_real cursor_blink;
bool text_console_open = false;

const gr_color background = {96, 92, 88, 224};
const gr_color default_text = {220, 220, 220, 255};

// Tokenizer over a copy of the line being run.
char line_copy[CONSOLE_MAX_LINE + 1];
const char *token_pos = "";
bool verbose = false;
// How many console_execute calls are nested: 1 for a typed line, 2 for a line that its command
// runs.
int execute_depth = 0;

// Carries nothing, because the error has been printed before it is thrown.
struct abandon_command {};

// The casts are needed because isalpha is undefined for negative char values. Colon and backslash
// belong to words so that c:\data stays one token.
bool is_word_char(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '\\';
}
bool is_number_char(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+';
}
bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

const char *skip_blanks(const char *p) {
    while (is_blank(*p))
        ++p;
    return p;
}

// n may be at most 199, which the callers see to. The loop runs up to and including n so that the
// terminator is copied as well.
void set_token(const char *start, int n) {
    std::memcpy(console_arg_raw, start, static_cast<size_t>(n));
    console_arg_raw[n] = 0;
    for (int i = 0; i <= n; ++i)
        console_arg[i] =
            static_cast<char>(std::tolower(static_cast<unsigned char>(console_arg_raw[i])));
}

// Number and keyword bits of a word token.
unsigned classify_word(bool quoted) {
    unsigned type = ARG_WORD;
    console_arg_float = 0.0f;
    console_arg_int = 0;
    // Quoted text is never taken as a number, so "12" in quotes is only a word.
    if (!quoted && console_arg[0]) {
        bool all_number = true;
        for (const char *p = console_arg; *p; ++p)
            if (!is_number_char(*p)) all_number = false;
        if (all_number) {
            // A number without a dot gets both bits: 12 passes as ARG_INT and as ARG_FLOAT, 1.5
            // only as ARG_FLOAT.
            type |= ARG_FLOAT;
            console_arg_float = static_cast<float>(std::atof(console_arg));
            if (!std::strchr(console_arg, '.')) {
                type |= ARG_INT;
                console_arg_int = std::atoi(console_arg);
            }
        } else if (console_arg[0] == '0' && console_arg[1] == 'x' && console_arg[2]) {
            char *end;
            // The whole rest must be hex digits: 0x1f gives 31, while 0x1g stays a plain word.
            // Going through unsigned keeps the bit pattern, so 0xffffffff becomes -1.
            unsigned long v = std::strtoul(console_arg + 2, &end, 16);
            if (*end == 0) {
                type |= ARG_INT | ARG_HEX;
                console_arg_int = static_cast<int>(static_cast<unsigned>(v));
                console_arg_float = static_cast<float>(console_arg_int);
            }
        }
    }
    if (!std::strcmp(console_arg, "on") || !std::strcmp(console_arg, "true")) type |= ARG_TRUE;
    if (!std::strcmp(console_arg, "off") || !std::strcmp(console_arg, "false")) type |= ARG_FALSE;
    // Integers double as truth values: 0 counts as false and any other as true, so 1, "on" and
    // "true" all satisfy ARG_TRUE.
    if (type & ARG_INT) type |= console_arg_int ? ARG_TRUE : ARG_FALSE;
    return type;
}

// These bits come on top of those from classify_word: a lone + consists of number characters, so
// it is also a number of value 0.
unsigned keyword_bits() {
    if (!std::strcmp(console_arg, "+")) return ARG_PLUS;
    if (!std::strcmp(console_arg, "-")) return ARG_MINUS;
    if (!std::strcmp(console_arg, ",")) return ARG_COMMA;
    return 0;
}

void read_token() {
    const char *p = skip_blanks(token_pos);
    unsigned type = 0;
    // The position does not move at the end of the line, so further reads keep giving ARG_EOL with
    // an empty token.
    if (*p == 0) {
        set_token(p, 0);
        type = ARG_EOL;
    } else if (*p == '"') {
        const char *start = ++p;
        int n = 0;
        // The limit leaves room for the terminator in the 200-byte token buffers; what is cut off
        // is read as the next token.
        while (p[n] && p[n] != '"' && n < 199)
            ++n;
        set_token(start, n);
        p += n;
        if (*p == '"') ++p;
        type = classify_word(true);
    } else if (is_word_char(*p) || is_number_char(*p)) {
        int n = 0;
        while ((is_word_char(p[n]) || is_number_char(p[n])) && n < 198)
            ++n;
        set_token(p, n);
        p += n;
        type = classify_word(false);
    } else {
        // Any other character is a token by itself. Unless keyword_bits knows it, it has no type
        // bits and only ARG_ANY takes it.
        set_token(p, 1);
        ++p;
    }
    console_arg_type = type | keyword_bits();
    token_pos = p;
    console_rest = p;
}

// The command the last typed line dispatched to (in any mode), found by the
// tokenizer itself so that quotes, "debug" or "?" in front change nothing.
const console_command *line_command = nullptr;

bool is_secret_line() {
    // line_command belongs to the last outermost line, so this is meaningful only after
    // console_execute has run that line.
    if (!line_command) return false;
    for (const char *s : secret_commands)
        if (!str_icmp(line_command->name, s)) return true;
    return false;
}

void add_history(const char *line) {
    if (is_secret_line()) return;
    if (history_newest < CONSOLE_HISTORY_ENTRIES - 1) {
        ++history_newest;
    } else {
        // When the table is full the oldest entry drops out and the others move down one place.
        std::memmove(history[0], history[1], sizeof history[0] * (CONSOLE_HISTORY_ENTRIES - 1));
    }
    std::snprintf(history[history_newest], CONSOLE_HISTORY_LEN, "%s", line);
}

void recall() {
    if (history_newest < 0) return;
    std::snprintf(edit_line, sizeof edit_line, "%s", history[history_cursor]);
}

void append_char(char c) {
    size_t n = std::strlen(edit_line);
    if (n >= CONSOLE_EDIT_LEN) return;
    edit_line[n] = c;
    edit_line[n + 1] = 0;
}

// This only starts the movement: slide() goes on drawing until the hidden height is reached.
void close_console() {
    open_flag = false;
    sliding = true;
    key_flush();
}

void complete() {
    size_t n = std::strlen(edit_line);
    console_command *match = nullptr;
    int matches = 0;
    for (int i = 0; i < command_count; ++i) {
        const char *name = commands[i]->name;
        // Only names longer than the typed text count. With commands kick and kickall, typing
        // "kick" completes to "kickall", while "ki" matches both and stays as it is.
        if (std::strlen(name) > n && !str_nicmp(name, edit_line, n)) {
            match = commands[i];
            ++matches;
        }
    }
    if (matches == 1) std::snprintf(edit_line, sizeof edit_line, "%s ", match->name);
}

void paste() {
    char clip[128];
    os_get_clipboard_text(clip, 127);
    clip[127] = 0;
    for (const char *p = clip; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        // Line breaks fall outside this range, so a pasted text of several lines joins into one
        // and nothing runs until Enter.
        if (c >= 32 && c < 128 && c != 127) append_char(static_cast<char>(c));
    }
}

void build_display_line();

void enter_line() {
    // The echo comes before the command runs, so that its output appears below it; display_line is
    // used because secret arguments are masked there.
    build_display_line();
    char shown[sizeof display_line + 1];
    std::snprintf(shown, sizeof shown, "%s\n", display_line);
    console_output(shown, nullptr);
    char line[sizeof edit_line];
    std::memcpy(line, edit_line, sizeof line);
    // A line that fails stays in edit_line to be corrected and does not enter the history.
    if (console_execute(line) == 0) {
        add_history(line);
        edit_line[0] = 0;
        history_cursor = 0;
        console_save_history();
    }
}

int wrap_ring(int i) {
    // The remainder of a negative number is negative or zero in C++, so the size is added and the
    // remainder taken again: -1 becomes CONSOLE_RING_LINES - 1.
    return ((i % CONSOLE_RING_LINES) + CONSOLE_RING_LINES) % CONSOLE_RING_LINES;
}

// Where the command word of a line ends when the command's arguments are
// secret (found past "debug", "?" and "help" in front, as the tokenizer
// reads them); 0 for any other line.
size_t secret_command_end(const char *line) {
    const char *p = line;
    // Up to three words can stand before the command, as in "debug ? help connect", so four words
    // are enough.
    for (int words = 0; words < 4; ++words) {
        p = skip_blanks(p);
        const char *start = p;
        if (*p == '"') {
            start = ++p;
            while (*p && *p != '"')
                ++p;
        } else if (is_word_char(*p) || is_number_char(*p)) {
            while (is_word_char(*p) || is_number_char(*p))
                ++p;
        } else if (*p) {
            ++p;
        } else {
            return 0;
        }
        std::string word(start, p);
        if (*p == '"') ++p;
        if (word == "?" || !str_icmp(word.c_str(), "debug") || !str_icmp(word.c_str(), "help") ||
            !str_icmp(word.c_str(), "man"))
            continue;
        // The first word that is not a prefix decides. A closing quote has been skipped by now, so
        // the returned offset lies behind it.
        for (const char *secret : secret_commands)
            if (!str_icmp(word.c_str(), secret)) return static_cast<size_t>(p - line);
        return 0;
    }
    return 0;
}

// The line as shown while typed and echoed when entered: a secret
// command's arguments show as one '*' a character.
void build_display_line() {
    std::snprintf(display_line, sizeof display_line, "%s%s", dedicated_mode ? "" : "] ", edit_line);
    size_t secret = secret_command_end(edit_line);
    if (!secret) return;
    // The offset was counted in edit_line, so the two characters of the prompt are added when it
    // is shown. Blanks stay, and the text keeps its length.
    for (char *c = display_line + (dedicated_mode ? 0 : 2) + secret; *c; ++c)
        if (!is_blank(*c)) *c = '*';
}

void dedicated_key(int c) {
    size_t n = std::strlen(edit_line);
    if (c == '\b') {
        if (n > 0) edit_line[n - 1] = 0;
        // The terminal does not erase on a backspace alone: step left, overwrite with a blank,
        // step left again.
        plat_textconsole_put('\b');
        plat_textconsole_put(' ');
        plat_textconsole_put('\b');
    } else if (c == '\r') {
        plat_textconsole_put('\n');
        plat_textconsole_flush();
        char line[sizeof edit_line];
        // The line is copied and cleared before it runs. Unlike in the overlay, a failed line is
        // not kept for correction, and no history is recorded.
        std::memcpy(line, edit_line, sizeof line);
        edit_line[0] = 0;
        console_execute(line);
    } else if (c > 127 || c < 32) {
        // Control characters would act on the terminal when echoed.
    } else if (n < CONSOLE_EDIT_LEN) {
        edit_line[n] = static_cast<char>(c);
        edit_line[n + 1] = 0;
        plat_textconsole_put(static_cast<char>(c));
    }
}

void dedicated_input() {
    // Opened at the first dedicated frame. console_close clears the flag, so a later frame opens
    // it again.
    if (!text_console_open) {
        plat_textconsole_open();
        text_console_open = true;
    }
    // Everything waiting is taken, up to a bound that keeps a frame short
    // when the input never stops.
    for (int budget = CONSOLE_KEYS_PER_FRAME; budget > 0; --budget) {
        int c = plat_textconsole_read_key();
        if (c < 0) break;
        dedicated_key(c);
    }
    plat_textconsole_flush();
}

void draw_text(int x, int y, const char *text, const gr_color &c) {
    gr_set_color(c.r, c.g, c.b, c.a);
    gr_string(x, y, text, -1, gr_mode_bitmap_point);
}

// Rows are placed upwards from the bottom edge h, 10 units apart: the typed text in up to 5
// wrapped rows, the scroll notice if there is one, then ring lines from the newest back.
void draw() {
    int h = static_cast<int>(height);
    gr_set_color(background.r, background.g, background.b, background.a);
    gr_rect(0, 0, gr_screen_width(), h + 11, gr_mode_flat_alpha);

    int lengths[5], starts[5];
    int n = gr_split_string(lengths, starts, display_line, gr_screen_width() - 20, 5, 0, -1);
    char row[sizeof display_line];
    int last_w = 0;
    for (int i = 0; i < n; ++i) {
        std::snprintf(row, sizeof row, "%.*s", lengths[i], display_line + starts[i]);
        // The last row sits at h: with 3 rows and h = 200 they land at 180, 190 and 200.
        draw_text(2, h - 10 * (n - 1 - i), row, default_text);
        if (i == n - 1) gr_get_string_size(&last_w, nullptr, row, -1, -1);
    }

    // Tells Page Up how many ring rows fit above the typed rows and the notice. It uses the open
    // height, not the sliding one, so the page size does not change in mid-slide. For a height of
    // 300 and one typed row it is 270 / 10 + 1 = 28.
    page_lines = (CONSOLE_OPEN_HEIGHT - 10 * (n + 2)) / 10 + 1;
    int y = h - 10 * (n + 1);
    int index = ring_write - 1;
    if (scroll_pos >= 0) {
        draw_text(2, y, "[in scroll mode - press END to leave scroll mode]", default_text);
        y -= 10;
        index = scroll_pos;
    }
    // Stops after one full turn of the ring, so that no line is drawn twice. Lines never written
    // are empty and leave a blank row.
    for (int drawn = 0; drawn < CONSOLE_RING_LINES && y >= 0; ++drawn, y -= 10) {
        const ring_line &l = ring[wrap_ring(index - drawn)];
        if (l.text[0]) draw_text(2, y, l.text, l.color);
    }

    if (timestamp_real_elapsed(cursor_blink)) {
        cursor_on = !cursor_on;
        timestamp_real_set(cursor_blink, 300);
    }
    if (cursor_on) draw_text(last_w + 3, h, "_", default_text);
}

void slide() {
    if (sliding) {
        // Scaled by the frame time, so the speed does not depend on the frame rate: a frametime of
        // 0.02 moves the edge by 20.
        float step = frametime * 1000.0f;
        if (open_flag) {
            height += step;
            if (height >= CONSOLE_OPEN_HEIGHT) {
                height = CONSOLE_OPEN_HEIGHT;
                sliding = false;
            }
        } else {
            height -= step;
            if (height <= CONSOLE_HIDDEN_HEIGHT) {
                height = CONSOLE_HIDDEN_HEIGHT;
                sliding = false;
            }
        }
    } else {
        // Closed and at rest: nothing is drawn.
        if (!open_flag) return;
        height = CONSOLE_OPEN_HEIGHT;
    }
    draw();
}

} // namespace

console_command::console_command(const char *name, const char *help, console_handler handler) {
    console_command_ctor(*this, name, help, handler);
}

// Keeps the table sorted by name without regard to case, so listings come out in that order. The
// table stores the address of c, so the object must live as long as the console is used.
void console_command_ctor(console_command &c, const char *name, const char *help,
                          console_handler handler) {
    if (!name) return;
    // Registration runs before main, when no console exists yet: a command
    // left out is said on standard error, where a developer sees it.
    if (command_count >= CONSOLE_MAX_COMMANDS) {
        std::fprintf(stderr, "Console command '%s' left out: the table holds %d commands\n", name,
                     CONSOLE_MAX_COMMANDS);
        return;
    }
    int at = command_count;
    for (int i = 0; i < command_count; ++i) {
        int cmp = str_icmp(commands[i]->name, name);
        if (cmp == 0) {
            std::fprintf(stderr, "Console command '%s' registered twice: the first one is kept\n",
                         name);
            return;
        }
        // Only the first larger name sets the place. If there is none, at stays command_count and
        // the new command goes to the end.
        if (cmp > 0 && at == command_count) at = i;
    }
    std::memmove(&commands[at + 1], &commands[at],
                 sizeof commands[0] * static_cast<size_t>(command_count - at));
    commands[at] = &c;
    ++command_count;
    // Reached only on success: a command that was left out or is a duplicate does not get its
    // fields set here.
    c.name = name;
    c.help = help;
    c.handler = handler;
}

// Any one bit of the mask is enough, so ARG_INT | ARG_EOL makes an integer optional. While a line
// runs, this returns only with a token that fits, and handlers need no check of their own.
void console_get_arg(unsigned mask) {
    read_token();
    if (verbose) {
        console_printf("next arg is '%s', was originally '%s'\n", console_arg, console_arg_raw);
        console_output("Rest of the command line is ", nullptr);
        console_output(console_rest, nullptr);
        console_output("\n", nullptr);
        if (console_arg_type & ARG_HEX)
            console_printf("Found hex number! %x\n", static_cast<unsigned>(console_arg_int));
        else if (console_arg_type & ARG_INT)
            console_printf("Found int number! %f\n", static_cast<double>(console_arg_int));
        else if (console_arg_type & ARG_FLOAT)
            console_printf("Found float number! %f\n", static_cast<double>(console_arg_float));
    }
    // Punctuation carries no type bits; "any" takes it all the same.
    if ((console_arg_type & mask) || mask == ARG_ANY) return;
    if (console_arg_type & ARG_EOL)
        console_output("Error: Not enough parameters.\n", nullptr);
    else
        console_printf("Error: '%s' invalid type\n", console_arg_raw);
    // Outside console_execute nothing would catch the exception, so the call returns instead and
    // the caller has to look at console_arg_type.
    if (execute_depth > 0) throw abandon_command{};
}

namespace {

// The body of console_execute; argument errors leave it by abandon_command.
int run_line(const char *line) {
    // Taken with ARG_ANY, so that a blank or odd line reaches the keyword test below instead of
    // ending here.
    console_get_arg(ARG_ANY);
    if (!std::strcmp(console_arg, "debug")) {
        // A secret line is never shown, whole or token by token.
        verbose = secret_command_end(line) == 0;
        if (verbose) {
            console_output("Command line:", nullptr);
            console_output(line, nullptr);
            console_output("\n", nullptr);
        }
        console_get_arg(ARG_ANY);
    }
    enum { RUN, STATUS, HELP } mode = RUN;
    // "?" may be followed by "help": "? help kick" asks for help on kick.
    if (!std::strcmp(console_arg, "?")) {
        mode = STATUS;
        console_get_arg(ARG_ANY);
        if (console_arg_type & ARG_EOL) {
            console_list_commands();
            return 0;
        }
    }
    if (!std::strcmp(console_arg, "help") || !std::strcmp(console_arg, "man")) {
        mode = HELP;
        console_get_arg(ARG_ANY);
        if (console_arg_type & ARG_EOL) {
            console_list_commands();
            return 0;
        }
    }
    // classify_word gives ARG_WORD to numbers and quoted text too, so this turns away punctuation
    // and an empty line, while a number goes on to fail the command search.
    if (!(console_arg_type & ARG_WORD)) {
        console_printf("Invalid keyword '%s'\n", console_arg_raw);
        return -1;
    }
    if (verbose) console_printf("Searching for command '%s'\n", console_arg_raw);
    console_command *cmd = nullptr;
    for (int i = 0; i < command_count && !cmd; ++i)
        if (!str_icmp(commands[i]->name, console_arg)) cmd = commands[i];
    if (!cmd) {
        console_printf("Unknown command '%s'\n", console_arg_raw);
        return -1;
    }
    // Only the outermost line is recorded, so that lines run by a script do not change what
    // add_history decides about the typed one.
    if (execute_depth == 1) line_command = cmd;
    console_run = mode == RUN;
    console_status = mode != HELP;
    console_help = mode == HELP;
    if (verbose)
        console_printf(mode == RUN      ? "Calling function '%s'\n"
                       : mode == STATUS ? "Checking status for '%s'\n"
                                        : "Doing help for '%s'\n",
                       cmd->name);
    // A bad argument leaves run_line from inside this call, and the tail check below is then
    // skipped. A command without a handler counts as run.
    if (cmd->handler) cmd->handler();
    if (mode == RUN) {
        // One more token is read to see whether the handler used the whole line. Leftovers are
        // only reported; the result is still 0.
        console_get_arg(ARG_ANY);
        // A secret command's tail is a secret too.
        if (!(console_arg_type & ARG_EOL) && !secret_command_end(line))
            console_printf("Ignoring the unused command line tail '%s %s'\n", console_arg_raw,
                           skip_blanks(console_rest));
    }
    return 0;
}

} // namespace

// Returns 0 when the command was found and not abandoned, or a list was shown; -1 for an empty or
// overlong line, an unknown command or a bad argument. Nested calls share line_copy, so each saves
// and restores it.
int console_execute(const char *line) {
    if (!line || !line[0] || std::strlen(line) >= CONSOLE_MAX_LINE) return -1;
    // A command may run lines itself (a script): the outer line goes on after.
    char saved_copy[sizeof line_copy];
    std::memcpy(saved_copy, line_copy, sizeof saved_copy);
    ptrdiff_t saved_offset = token_pos - line_copy;
    bool saved_in_copy = saved_offset >= 0 && saved_offset <= CONSOLE_MAX_LINE;

    std::snprintf(line_copy, sizeof line_copy, "%s", line);
    for (char *p = line_copy; *p; ++p)
        if (*p == '%') *p = '_';
    verbose = false;
    token_pos = line_copy;
    if (execute_depth == 0) line_command = nullptr;
    ++execute_depth;
    int result;
    try {
        result = run_line(line);
    } catch (abandon_command &) {
        result = -1;
    }
    --execute_depth;
    // Brings back the outer line's text and position, so that its handler's next console_get_arg
    // continues where it stopped. The console_arg globals are not restored and still hold the
    // inner line's last token.
    std::memcpy(line_copy, saved_copy, sizeof line_copy);
    token_pos = saved_in_copy ? line_copy + saved_offset : "";
    console_rest = token_pos;
    return result;
}

void console_output(const char *text, const gr_color *color) {
    if (!text) return;
    // In dedicated mode the colour is ignored and nothing enters the ring.
    if (dedicated_mode) {
        for (const char *p = text; *p; ++p)
            plat_textconsole_put(*p);
        plat_textconsole_flush();
        return;
    }
    const gr_color &c = color ? *color : default_text;
    const char *p = text;
    for (;;) {
        const char *nl = std::strchr(p, '\n');
        size_t n = nl ? static_cast<size_t>(nl - p) : std::strlen(p);
        // Long lines are cut, not wrapped. Each call begins a new ring line, even when the text
        // before it did not end in a newline.
        if (n > CONSOLE_RING_LINE_LEN) n = CONSOLE_RING_LINE_LEN;
        ring_line &l = ring[ring_write];
        std::memcpy(l.text, p, n);
        l.text[n] = 0;
        l.color = c;
        ring_write = (ring_write + 1) % CONSOLE_RING_LINES;
        if (ring_written < CONSOLE_RING_LINES) ++ring_written;
        ++lines_written;
        // A newline at the very end opens no further line: "a\n" takes one line, "a\n\nb" takes
        // three.
        if (!nl || nl[1] == 0) break;
        p = nl + 1;
    }
}

void console_printf(const char *format, ...) {
    char buf[2048];
    va_list ap;
    va_start(ap, format);
    // Text beyond 2047 characters is cut off.
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    console_output(buf, nullptr);
}

void console_list_commands() {
    console_output("Available functions:\n", nullptr);
    for (int i = 0; i < command_count; ++i) {
        if (commands[i]->help)
            console_printf(" %s - %s\n", commands[i]->name, commands[i]->help);
        else
            console_printf(" %s\n", commands[i]->name);
    }
}

void console_init(bool save_history) {
    if (initialised) return;
    initialised = true;
    history_saving = save_history;
    edit_line[0] = 0;
    history_cursor = 0;
    scroll_pos = -1;
    timestamp_real_set(cursor_blink, 300);
    console_load_history();
    // This flag outlives console_close, so that closing and starting again does not register the
    // exit call a second time.
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(console_close);
    }
}

void console_close() {
    if (!initialised) return;
    // Has to come before the clearing below, or an empty history would be written over the saved
    // one.
    console_save_history();
    std::memset(ring, 0, sizeof ring);
    ring_write = 0;
    ring_written = 0;
    std::memset(history, 0, sizeof history);
    history_newest = -1;
    open_flag = sliding = false;
    height = CONSOLE_HIDDEN_HEIGHT;
    dedicated_mode = true;
    initialised = false;
    if (text_console_open) {
        plat_textconsole_close();
        text_console_open = false;
    }
}

void console_set_dedicated(bool dedicated) {
    dedicated_mode = dedicated;
}

void console_process(bool dedicated) {
    dedicated_mode = dedicated;
    // Started on demand with history saving on; a caller who wants none must call
    // console_init(false) before the first frame.
    if (!initialised) console_init(true);
    if (dedicated) {
        dedicated_input();
        return;
    }
    // The overlay takes at most one key per call, unlike the terminal, which is drained up to a
    // limit.
    if (open_flag) {
        int code = key_inkey();
        if (code) console_handle_key(code);
    }
    // Rebuilt even without a key, because draw() shows display_line and not edit_line.
    build_display_line();
    slide();
}

void console_handle_key(int code) {
    // The low byte is the key and the bits above it are modifiers. Shift+Enter is compared as a
    // whole code and must be tested before plain Enter, whose test ignores modifiers.
    int key = code & 0xFF;
    if (key == KEY_ESC || key == KEY_GRAVE || code == (KEY_SHIFTED | KEY_ENTER)) {
        close_console();
    } else if (key == KEY_BACKSP) {
        size_t n = std::strlen(edit_line);
        if (n) edit_line[n - 1] = 0;
    } else if (key == KEY_TAB) {
        complete();
    } else if (key == KEY_ENTER) {
        enter_line();
    } else if (key == KEY_F3) {
        history_cursor = history_newest < 0 ? 0 : history_newest;
        recall();
    } else if (key == KEY_UP) {
        // Entering a line sets the cursor to 0, so the first press of Up falls below 0 and wraps
        // to the newest entry.
        if (--history_cursor < 0) history_cursor = history_newest < 0 ? 0 : history_newest;
        recall();
    } else if (key == KEY_DOWN) {
        if (++history_cursor > history_newest) history_cursor = 0;
        recall();
    } else if (key == KEY_PAGEUP) {
        if (scroll_pos < 0) {
            scroll_pos = wrap_ring(ring_write - 18);
        } else {
            scroll_pos -= 16;
            if (scroll_pos < 0) scroll_pos = CONSOLE_RING_LINES - 1;
        }
        // Never past the oldest line written: a short history keeps a full
        // page instead of showing empty rows.
        int oldest = std::max(0, ring_written - page_lines);
        // The wrapped difference is the age of the bottom line, 0 being the newest. With 40 lines
        // written and 28 to a page the greatest age allowed is 12, so a first press that reached
        // 17 is pulled back to 12.
        if (wrap_ring(ring_write - 1 - scroll_pos) > oldest)
            scroll_pos = wrap_ring(ring_write - 1 - oldest);
    } else if (key == KEY_PAGEDOWN) {
        if (scroll_pos >= 0) {
            // Leaving once the write index is reached (or passed by the step).
            int ahead = wrap_ring(ring_write - scroll_pos);
            // At a distance of 17 the step lands on the newest line and scroll mode stays on; at
            // 16 or less it ends.
            if (ahead <= 16) {
                scroll_pos = -1;
            } else {
                scroll_pos += 16;
                if (scroll_pos > CONSOLE_RING_LINES - 1) scroll_pos = 0;
            }
        }
    } else if (key == KEY_END) {
        scroll_pos = -1;
    } else if (key == KEY_HOME) {
    } else if (code == (KEY_SHIFTED | KEY_INSERT) || code == (KEY_CTRLED | KEY_V)) {
        paste();
    } else {
        int c = key_to_ascii(code);
        // Only codes 1 to 127 reach the line; NO_CHAR and other values are dropped.
        if (c != NO_CHAR && c > 0 && c < 128) append_char(static_cast<char>(c));
    }
    build_display_line();
}

void console_open() {
    open_flag = true;
    sliding = true;
}

bool console_is_active() {
    // Already false while the console is still sliding shut.
    return open_flag;
}

void console_run_script(const char *name) {
    if (!name) return;
    char file[260];
    std::snprintf(file, sizeof file, "%s", name);
    // Cuts at the first dot, not the last: "a.b.cfg" becomes "a.txt".
    if (char *dot = std::strchr(file, '.')) *dot = 0;
    std::strncat(file, ".txt", sizeof file - std::strlen(file) - 1);
    parse_ctx ctx;
    if (parse_open(ctx, file, YFILE_ANY_PATH_TYPE) != 0) return;
    console_printf("Executing script file '%s'...\n", file);
    string raw;
    int lines = 0;
    for (;;) {
        parse_skip_white(ctx);
        if (parse_at_end(ctx) || !parse_read_line_string(ctx, raw)) break;
        char line[1024];
        std::snprintf(line, sizeof line, "%s", string_cstr(raw));
        str_trim_copy(line, line);
        if (!line[0]) continue;
        // Counts the lines that are run, not those of the file: blank ones are skipped, so the
        // number in the error message can be lower than the line's place in the file.
        ++lines;
        // A bad argument inside the line comes back as -1 too, because console_execute catches it.
        // The first failure ends the script, and lines already run stay in effect.
        if (console_execute(line) != 0) {
            console_printf("Error processing script line %d: '%s'\n", lines, line);
            return;
        }
    }
}

void console_save_history() {
    if (!history_saving || !yfile_is_initialised()) return;
    yfile f;
    if (yfile_open(f, HISTORY_FILE, YFILE_WRITE, YFILE_ANY_PATH_TYPE) != YFILE_OK) return;
    // The index of the newest entry comes first, then the entries from the oldest on, in the order
    // console_load_history reads them. An empty history writes -1 and no entries.
    yfile_write_int(f, history_newest);
    for (int i = 0; i <= history_newest; ++i)
        yfile_write_string(f, history[i], static_cast<int>(std::strlen(history[i])));
    yfile_close(f);
}

void console_load_history() {
    std::memset(history, 0, sizeof history);
    history_newest = -1;
    if (!yfile_is_initialised()) return;
    yfile f;
    if (yfile_open(f, HISTORY_FILE, YFILE_READ, YFILE_ANY_PATH_TYPE) != YFILE_OK) {
        // The bare name is looked for in the current directory only, but
        // saving puts the file under the root when it is not there: look
        // there too, so the history survives a start from another folder.
        char path[YFILE_PATH_SIZE];
        if (!yfile_build_path(0, HISTORY_FILE, path, sizeof path) ||
            yfile_open(f, path, YFILE_READ, YFILE_ANY_PATH_TYPE) != YFILE_OK)
            return;
    }
    int newest = yfile_read_int(f, 0, -1);
    if (newest < 0) { // saved while empty
        yfile_close(f);
        return;
    }
    // A file with more entries than the table holds is read only up to the table's size, which
    // keeps its oldest ones.
    if (newest > CONSOLE_HISTORY_ENTRIES - 1) newest = CONSOLE_HISTORY_ENTRIES - 1;
    for (int i = 0; i <= newest; ++i)
        yfile_read_string_buf(f, history[i], CONSOLE_HISTORY_LEN, 0, "");
    history_newest = newest;
    yfile_close(f);
}

// Age 0 is the newest line. The text returned lies in the ring and is overwritten when the ring
// comes round to it.
const char *console_ring_line(int age, gr_color *color) {
    if (age < 0 || age >= ring_written) return nullptr;
    const ring_line &l = ring[wrap_ring(ring_write - 1 - age)];
    if (color) *color = l.color;
    return l.text;
}

// Does not stop at the ring size, so the difference between two readings tells how many lines came
// in between.
int console_lines_written() {
    return lines_written;
}

const char *console_history_entry(int age) {
    // Age counts back from the newest: with history_newest at 4, age 1 is entry 3.
    if (age < 0 || age > history_newest) return nullptr;
    return history[history_newest - age];
}

// The line as typed, with a secret command's arguments in the clear; only display_line masks them.
const char *console_edit_line() {
    return edit_line;
}

int console_scroll_position() {
    return scroll_pos;
}
