/*
 * Splits a command line into a fixed table of tokens and matches them against the declared
 * options, which sit in a circular list linked by their own constructors. A parse marks each match
 * as found and copies the following token as its argument where the option takes one. Tokens no
 * option claimed stay unmarked, and cmdline_unused reports those. The token table and the list are
 * shared static state without a lock.
 */
#include "ysdk/os/cmdline.h"

#include "platform/os/plat_sysinfo.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Constant initialisation puts the head in place before any constructor runs, so options in other
// source files can link themselves in whatever the order of start-up.
constinit cmdline_option option_list(nullptr);

struct token {
    char *text;
    bool used;
};
token tokens[CMDLINE_MAX_TOKENS];
int token_count = 0;

char *dup_text(const char *s) {
    size_t n = std::strlen(s) + 1;
    char *d = static_cast<char *>(std::malloc(n));
    std::memcpy(d, s, n);
    return d;
}

bool same_ignoring_case(const char *a, const char *b) {
    for (;; ++a, ++b) {
        int ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z') ca += 32;
        if (cb >= 'A' && cb <= 'Z') cb += 32;
        if (ca != cb) return false;
        if (!ca) return true;
    }
}

// The head starts with null links; whichever comes first, an option's constructor, a parse or a
// shutdown, closes the ring, and later calls change nothing.
void list_init() {
    if (!option_list.next) {
        option_list.next = &option_list;
        option_list.prev = &option_list;
    }
}

void clear_tokens() {
    for (int i = 0; i < token_count; ++i)
        std::free(tokens[i].text);
    token_count = 0;
}

void add_token(const char *text) {
    // Tokens past the table are dropped rather than written past its end.
    if (token_count >= CMDLINE_MAX_TOKENS) return;
    tokens[token_count].text = dup_text(text);
    tokens[token_count].used = false;
    ++token_count;
}

// Quotes group words into one token; they are not part of its text.
void drop_quotes(char *text) {
    char *out = text;
    for (const char *in = text; *in; ++in)
        if (*in != '"') *out++ = *in;
    *out = 0;
}

// Cuts src so that dst never exceeds 511 characters plus the terminator: with 510 already there,
// only one more is copied.
void append_bounded(char *dst, const char *src) {
    size_t len = std::strlen(dst);
    size_t room = CMDLINE_JOIN_SIZE - 1 - len;
    size_t n = std::strlen(src);
    if (n > room) n = room;
    std::memcpy(dst + len, src, n);
    dst[len + n] = 0;
}

void cmdline_tokenize(char *text, bool skip_first) {
    clear_tokens();
    char pending[CMDLINE_JOIN_SIZE] = "";
    bool in_quotes = false;
    char *piece = std::strtok(text, " \t");
    if (piece && skip_first) piece = std::strtok(nullptr, " \t");
    for (; piece; piece = std::strtok(nullptr, " \t")) {
        if (!in_quotes) {
            pending[0] = 0;
        } else {
            append_bounded(pending, " ");
        }
        append_bounded(pending, piece);
        const char *first = std::strchr(piece, '"');
        // A piece with a single quote opens or closes a group, while one quoted on both sides
        // leaves the state alone. So `"a` and `b"` are joined and stored as `a b`, with one space
        // however many blanks stood between them.
        if (first && first == std::strrchr(piece, '"')) in_quotes = !in_quotes;
        if (!in_quotes) {
            drop_quotes(pending);
            add_token(pending);
        }
    }
}

} // namespace

cmdline_option::cmdline_option(const char *name_, const char *help_, bool takes_argument_)
    : next(nullptr), prev(nullptr), name(name_), help(help_), argument(nullptr), found(false),
      takes_argument(takes_argument_) {
    if (!name) return;
    list_init();
    prev = option_list.prev;
    next = &option_list;
    option_list.prev->next = this;
    option_list.prev = this;
}

cmdline_option::~cmdline_option() {
    std::free(argument);
    argument = nullptr;
    // The list head has a null name and must not unlink itself.
    if (name && next && prev) {
        prev->next = next;
        next->prev = prev;
        next = prev = nullptr;
    }
}

int cmdline_option::get_int() const {
    return argument ? std::atoi(argument) : 0;
}

void cmdline_parse(char *text, bool skip_first) {
    list_init();
    cmdline_tokenize(text, skip_first);
    for (cmdline_option *o = option_list.next; o != &option_list; o = o->next) {
        for (int i = 0; i < token_count; ++i) {
            if (!same_ignoring_case(tokens[i].text, o->name)) continue;
            o->found = true;
            tokens[i].used = true;
            // A following token that starts with '-' or is empty is not taken, so `-x -y` leaves
            // -x found but without an argument. When an option is repeated, the last argument
            // wins.
            if (!o->takes_argument || i + 1 >= token_count) continue;
            token &arg = tokens[i + 1];
            if (arg.text[0] == '-' || arg.text[0] == 0) continue;
            std::free(o->argument);
            o->argument = dup_text(arg.text);
            arg.used = true;
        }
    }
}

void cmdline_shutdown() {
    clear_tokens();
    list_init();
    for (cmdline_option *o = option_list.next; o != &option_list; o = o->next) {
        std::free(o->argument);
        o->argument = nullptr;
        o->found = false;
    }
}

// The pointers lead into the token table and hold only until the next parse or shutdown.
int cmdline_unused(const char **out, int max) {
    int n = 0;
    for (int i = 0; i < token_count && n < max; ++i)
        if (!tokens[i].used) out[n++] = tokens[i].text;
    return n;
}

void cmdline_init() {
    std::string line = plat_command_line();
    cmdline_parse(line.data(), false);
    std::atexit(cmdline_shutdown);
}
