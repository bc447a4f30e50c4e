/*
 * Reads text tables from memory with a cursor that moves forward token by token. parse_open takes
 * the text from a preloaded pack or from a file, parse_open_string copies a string, and the
 * readers then look at characters through at(), which gives 0 outside the text. Key and value
 * readers first skip blanks and comments with parse_skip_white, which also keeps the line number
 * for messages. A malformed value ends the program through parse_error, whereas the optional,
 * look-ahead, skipping and line-reading calls answer with false.
 */
#include "ysdk/parse/parse.h"

#include "ysdk/os/error.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/strings/string.h"
#include "ysdk/yfile/packfile.h"
#include "ysdk/yfile/yfile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

// The pack held in memory for parse_open. The buffer belongs to the caller of parse_preload and is
// not freed here; a null buffer means that nothing is preloaded.
struct preload_state {
    char *buffer;
    int size;
    char pack_name[16];
};

preload_state preload;

// The text ends at its first NUL or after size bytes.
char at(const parse_ctx &ctx, int offset = 0) {
    if (!ctx.text) return 0;
    const char *p = ctx.cursor + offset;
    // Offsets may be negative, as in starts_line_end, or run past the end. Both give 0, so callers
    // can look around the cursor without checking bounds themselves.
    return p >= ctx.text && p < ctx.text + ctx.size ? *p : 0;
}

bool is_blank(char c) {
    return c == ' ' || (c >= 9 && c <= 12);
}

int lower(int c) {
    // Masking keeps characters above 127 in 0 to 255 where char is signed, so both sides of a
    // comparison are treated alike.
    c &= 0xFF;
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// Matches key as a prefix and does not look at what follows, so the key "name" also matches the
// text "Names". Where one key begins another, the longer one has to be tried first.
bool key_matches(const parse_ctx &ctx, const char *key) {
    for (int i = 0; key[i]; ++i) {
        char c = at(ctx, i);
        if (!c || lower(c) != lower(key[i])) return false;
    }
    return true;
}

void quoted_fatal(parse_ctx &ctx, const char *key) {
    char expected[300];
    std::snprintf(expected, sizeof expected, "\"%s\"", key);
    parse_error(ctx, expected);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Digits of an unsigned number, decimal or 0x hex; false without a digit.
bool read_digits(parse_ctx &ctx, unsigned &out) {
    unsigned v = 0;
    int digits = 0;
    // "0x1F" gives 1 * 16 + 15 = 31. A "0x" without a digit after it returns false with the cursor
    // already past the prefix, so callers put the cursor back themselves. Numbers too large for 32
    // bits wrap around.
    if (at(ctx) == '0' && (at(ctx, 1) == 'x' || at(ctx, 1) == 'X')) {
        ctx.cursor += 2;
        for (int h; (h = hex_value(at(ctx))) >= 0; ++ctx.cursor, ++digits)
            v = v * 16 + static_cast<unsigned>(h);
    } else {
        for (char c; (c = at(ctx)) >= '0' && c <= '9'; ++ctx.cursor, ++digits)
            v = v * 10 + static_cast<unsigned>(c - '0');
    }
    out = v;
    return digits > 0;
}

// A line ends at CR LF, a CR alone or an LF alone: tables written on any
// system read alike, and errors name the line an editor shows.
bool is_line_end(char c) {
    return c == '\r' || c == '\n';
}

// Whether the character at offset from the cursor starts a line end (the
// LF of a CR LF pair belongs to its CR).
bool starts_line_end(const parse_ctx &ctx, int offset) {
    const char c = at(ctx, offset);
    return c == '\r' || (c == '\n' && at(ctx, offset - 1) != '\r');
}

// Length of the rest of the line from the cursor: up to a line end or the
// end.
int line_length(const parse_ctx &ctx) {
    int n = 0;
    for (char c; (c = at(ctx, n)) != 0 && !is_line_end(c);)
        ++n;
    return n;
}

void take_line_end(parse_ctx &ctx) {
    const char c = at(ctx);
    if (!is_line_end(c)) return;
    ++ctx.cursor;
    ++ctx.line;
    // The LF of a CR LF pair is passed without a second count, in step with starts_line_end.
    if (c == '\r' && at(ctx) == '\n') ++ctx.cursor;
}

// Reads a delimited string on one line; returns its length and start.
int scan_string(parse_ctx &ctx, char open, char close, const char **start) {
    // The cursor is left on the first character of the contents, not after the string. The caller
    // adds the length plus one to get past the closing delimiter.
    if (parse_skip_white(ctx) != open) parse_error(ctx, "a string");
    ++ctx.cursor;
    int n = 0;
    for (char c; (c = at(ctx, n)) != close; ++n) {
        if (c == 0 || is_line_end(c)) parse_error(ctx, "a string terminator");
    }
    *start = ctx.cursor;
    return n;
}

} // namespace

parse_ctx::parse_ctx() {
    parse_ctx_ctor(*this);
}
parse_ctx::~parse_ctx() {
    parse_ctx_dtor(*this);
}

// Sets the fields without freeing anything, so it is for a context that holds no text of its own;
// on an open one the owned copy would be lost. Use parse_close for that.
void parse_ctx_ctor(parse_ctx &ctx) {
    ctx.text = nullptr;
    ctx.cursor = nullptr;
    ctx.file_name[0] = 0;
    ctx.line = 1;
    ctx.size = 0;
    ctx.owns_text = false;
}

void parse_ctx_dtor(parse_ctx &ctx) {
    parse_close(ctx);
}

int parse_open(parse_ctx &ctx, const char *file_name, int path_type) {
    parse_close(ctx);
    std::snprintf(ctx.file_name, sizeof ctx.file_name, "%s", file_name ? file_name : "");

    int size, offset;
    // A file is served from the preload only if it lies wholly inside the buffer. The sum is made
    // in long long so that a large offset plus size cannot overflow int and pass the test.
    if (preload.buffer && file_name &&
        packfile_find_in_pack(preload.pack_name, file_name, &size, &offset) &&
        static_cast<long long>(offset) + size <= preload.size) {
        // The context points straight into the preload buffer, which must therefore outlive it. No
        // NUL follows the text here, so ctx.size is what ends it.
        ctx.text = preload.buffer + offset;
        ctx.size = size;
        ctx.owns_text = false;
        parse_rewind(ctx);
        return 0;
    }

    yfile f;
    int r = yfile_open(f, file_name, YFILE_READ, path_type);
    // The old text is already closed by now, so after a failure the context is empty and holds
    // just the new file name.
    if (r != YFILE_OK) return r;
    size = yfile_get_slot(f)->size;
    char *text = static_cast<char *>(std::malloc(static_cast<size_t>(size) + 1));
    if (!text) std::abort();
    int got = yfile_read(f, text, size, 0);
    yfile_close(f);
    // The spare byte allocated above takes this NUL. The size kept is the number of bytes read,
    // which may be smaller than the file's size.
    text[got] = 0;
    ctx.text = text;
    ctx.size = got;
    ctx.owns_text = true;
    parse_rewind(ctx);
    return 0;
}

void parse_open_string(parse_ctx &ctx, const char *text) {
    // The old text is freed before the new one is copied, so text must not point into this
    // context's own buffer.
    parse_close(ctx);
    if (!text) text = "";
    size_t n = std::strlen(text);
    ctx.text = static_cast<char *>(std::malloc(n + 1));
    if (!ctx.text) std::abort();
    std::memcpy(ctx.text, text, n + 1);
    ctx.size = static_cast<int>(n);
    ctx.owns_text = true;
    parse_rewind(ctx);
}

void parse_close(parse_ctx &ctx) {
    if (ctx.owns_text) std::free(ctx.text);
    ctx.text = nullptr;
    ctx.cursor = nullptr;
    ctx.size = 0;
    ctx.owns_text = false;
}

void parse_rewind(parse_ctx &ctx) {
    ctx.cursor = ctx.text;
    ctx.line = 1;
}

// Line and cursor are saved as a pair, because going back with the cursor alone would count the
// lines in between twice. The position is good only while the same text stays open.
parse_pos parse_save_pos(const parse_ctx &ctx) {
    return {ctx.line, ctx.cursor};
}

void parse_restore_pos(parse_ctx &ctx, const parse_pos &pos) {
    ctx.line = pos.line;
    ctx.cursor = pos.cursor;
}

void parse_preload(void *buffer, int size, const char *pack_name) {
    if (!buffer || !pack_name) {
        preload = preload_state{};
        return;
    }
    preload.buffer = static_cast<char *>(buffer);
    preload.size = size;
    std::snprintf(preload.pack_name, sizeof preload.pack_name, "%s", pack_name);
    // Only the pack's own bytes are read into the buffer; files are served
    // from that part alone.
    for (int i = 0; i < packfile_num_packs(); ++i) {
        const packfile *p = packfile_get(i);
        // If the pack is smaller than the buffer, the size shrinks to the pack's, so parse_open
        // refuses entries that would reach into bytes never filled. With a 1000-byte buffer and a
        // 600-byte pack, 600 is kept.
        if (str_icmp(p->name, pack_name) == 0 && p->pack_size < preload.size)
            preload.size = p->pack_size;
    }
    if (!packfile_read_whole(buffer, size, pack_name)) {
        std::printf("************************************************ ERROR BLASTING FILE INTO "
                    "BUFFER!\n");
        // Without this reset parse_open would serve files from a buffer whose contents did not
        // load.
        preload = preload_state{};
    }
}

// Moves past blanks, line ends and both kinds of comment, and returns the next character without
// consuming it, or 0 at the end. An unclosed block comment runs to the end of the text.
char parse_skip_white(parse_ctx &ctx) {
    for (;;) {
        char c = at(ctx);
        if (is_line_end(c)) {
            // In CR LF the CR raises the line number and the LF is passed without counting.
            if (starts_line_end(ctx, 0)) ++ctx.line;
            ++ctx.cursor;
        } else if (is_blank(c)) {
            ++ctx.cursor;
        } else if (c == '/' && at(ctx, 1) == '/') {
            ctx.cursor += 2;
            // Stops in front of the line end, so that the next round of the loop counts it.
            while (at(ctx) && !is_line_end(at(ctx)))
                ++ctx.cursor;
        } else if (c == '/' && at(ctx, 1) == '*') {
            ctx.cursor += 2;
            while (at(ctx) && !(at(ctx) == '*' && at(ctx, 1) == '/')) {
                if (starts_line_end(ctx, 0)) ++ctx.line;
                ++ctx.cursor;
            }
            if (at(ctx)) ctx.cursor += 2;
        } else {
            return c;
        }
    }
}

// Looks at the cursor as it stands, without skipping blanks. Text that has nothing left but blanks
// or comments is not at its end until parse_skip_white has run.
bool parse_at_end(parse_ctx &ctx) {
    return at(ctx) == 0;
}

// On a mismatch the cursor still moves past blanks and comments, but not past any of the key, so
// several keys can be tried one after another.
bool parse_optional(parse_ctx &ctx, const char *key) {
    if (!parse_skip_white(ctx) || !key_matches(ctx, key)) return false;
    ctx.cursor += std::strlen(key);
    return true;
}

bool parse_peek(parse_ctx &ctx, const char *key) {
    return parse_skip_white(ctx) && key_matches(ctx, key);
}

void parse_required(parse_ctx &ctx, const char *key) {
    if (!parse_optional(ctx, key)) quoted_fatal(ctx, key);
}

namespace {

// Offset of the next occurrence of what starting before limit (-1: anywhere)
// from the cursor, or -1.
int find_from_cursor(const parse_ctx &ctx, const char *what, int limit) {
    // Compares exactly, case included, unlike the key readers. The limit bounds where a match may
    // start, not where it ends.
    for (int i = 0; at(ctx, i) && (limit < 0 || i < limit); ++i) {
        int k = 0;
        while (what[k] && at(ctx, i + k) == what[k])
            ++k;
        if (!what[k]) return i;
    }
    return -1;
}

} // namespace

bool parse_skip_to(parse_ctx &ctx, const char *text, const char *stop) {
    parse_skip_white(ctx);
    if (!ctx.text || ctx.cursor >= ctx.text + ctx.size || !text || !*text) return false;
    int pos = find_from_cursor(ctx, text, -1);
    if (pos < 0) return false;
    if (stop && *stop) {
        // The stop text is searched for only in front of the match. If it occurs there, the search
        // fails and the cursor stays where the blanks ended. Comments are not skipped in this
        // search, so a match inside one counts.
        int spos = find_from_cursor(ctx, stop, pos);
        if (spos >= 0 && spos < pos) return false;
    }
    // Line ends are counted while the cursor is still at the start, since the offsets are taken
    // from it.
    for (int i = 0; i < pos; ++i)
        if (starts_line_end(ctx, i)) ++ctx.line;
    ctx.cursor += pos;
    return true;
}

// Unlike parse_skip_to, this leaves the cursor after the text. A missing text gives false and does
// not end the program.
bool parse_skip_to_required(parse_ctx &ctx, const char *text, const char *stop) {
    if (!parse_skip_to(ctx, text, stop)) return false;
    ctx.cursor += std::strlen(text);
    return true;
}

bool parse_read_line(parse_ctx &ctx, char *buffer, int length) {
    if (parse_at_end(ctx)) return false;
    int n = line_length(ctx);
    // length includes the closing zero, so a line of 79 characters needs 80. A line that does not
    // fit gives false, as the end of the text does, and the cursor stays put in both cases.
    if (n >= length) return false;
    std::memcpy(buffer, ctx.cursor, static_cast<size_t>(n));
    buffer[n] = 0;
    ctx.cursor += n;
    take_line_end(ctx);
    return true;
}

bool parse_read_line_string(parse_ctx &ctx, string &out) {
    if (parse_at_end(ctx)) {
        string_assign_cstr(out, "");
        return false;
    }
    int n = line_length(ctx);
    // A preloaded text has no NUL after it: copy exactly the line's bytes.
    std::string line(ctx.cursor, static_cast<size_t>(n));
    string_set(out, line.c_str(), n);
    ctx.cursor += n;
    take_line_end(ctx);
    return true;
}

bool parse_skip_white_read_line(parse_ctx &ctx, char *buffer, int length) {
    parse_skip_white(ctx);
    return parse_read_line(ctx, buffer, length);
}

bool parse_bool(parse_ctx &ctx) {
    if (parse_optional(ctx, "true") || parse_optional(ctx, "yes")) return true;
    if (parse_optional(ctx, "false") || parse_optional(ctx, "no")) return false;
    parse_error(ctx, "a boolean value");
}

// Tries the same steps as parse_int and puts the position back whatever the outcome, so the line
// number is unchanged too.
bool parse_int_ahead(parse_ctx &ctx) {
    parse_pos pos = parse_save_pos(ctx);
    parse_skip_white(ctx);
    if (at(ctx) == '-') ++ctx.cursor;
    unsigned v;
    bool ok = read_digits(ctx, v);
    parse_restore_pos(ctx, pos);
    return ok;
}

bool parse_float_ahead(parse_ctx &ctx) {
    parse_pos pos = parse_save_pos(ctx);
    parse_skip_white(ctx);
    if (at(ctx) == '-') ++ctx.cursor;
    // After the sign parse_float either finds a point or hands over to parse_int, so this asks
    // exactly that. ".5" and "-.5" both count as numbers.
    bool ok = at(ctx) == '.' || parse_int_ahead(ctx);
    parse_restore_pos(ctx, pos);
    return ok;
}

int parse_int(parse_ctx &ctx) {
    parse_skip_white(ctx);
    char *start = ctx.cursor;
    bool negative = at(ctx) == '-';
    if (negative) ++ctx.cursor;
    unsigned v;
    if (!read_digits(ctx, v)) {
        // Going back to the start makes the message show the sign and prefix that were already
        // consumed.
        ctx.cursor = start;
        parse_error(ctx, "an integer");
    }
    // The negation is done unsigned, where wrapping is defined. "-5" gives 4294967291, which
    // becomes -5, and "-2147483648" works although its positive value does not fit an int.
    return static_cast<int>(negative ? 0u - v : v);
}

unsigned parse_uint(parse_ctx &ctx) {
    parse_skip_white(ctx);
    char *start = ctx.cursor;
    unsigned v;
    if (!read_digits(ctx, v)) {
        ctx.cursor = start;
        parse_error(ctx, "a uint");
    }
    return v;
}

float parse_float(parse_ctx &ctx) {
    parse_skip_white(ctx);
    // The sign is taken here and applied at the end. Left to parse_int, the "-0" of "-0.5" would
    // come back as plain 0 and the result would be positive.
    bool negative = at(ctx) == '-';
    if (negative) ++ctx.cursor;
    long double value = 0;
    // The whole part follows parse_int's rules, so it may be hexadecimal and wraps at 32 bits.
    // There is no exponent: "1e5" reads as 1 and leaves "e5" in the text.
    if (at(ctx) != '.') value = parse_int(ctx);
    if (at(ctx) == '.') {
        ++ctx.cursor;
        // This is the float nearest to 0.1 widened to long double, not 0.1 itself, so the weights
        // carry its small error. For "2.25" the digits add about 2 * 0.1 and 5 * 0.01 to the 2.
        const long double tenth = 0.1f;
        long double weight = 1;
        for (char c; (c = at(ctx)) >= '0' && c <= '9'; ++ctx.cursor) {
            weight *= tenth;
            value += (c - '0') * weight;
        }
    }
    return static_cast<float>(negative ? -value : value);
}

void parse_vector(parse_ctx &ctx, vector &out) {
    if (parse_skip_white(ctx) != '<') parse_error(ctx, "a vector");
    ++ctx.cursor;
    float v[3];
    for (int i = 0; i < 3; ++i) {
        v[i] = parse_float(ctx);
        // Commas are optional: "<1, 2, 3>" and "<1 2 3>" read alike.
        if (i < 2 && parse_skip_white(ctx) == ',') ++ctx.cursor;
    }
    if (parse_skip_white(ctx) != '>') parse_error(ctx, "a vector terminator");
    ++ctx.cursor;
    out = vector(v[0], v[1], v[2]);
}

// The components are stored as read, with no range check; the first two commas are required.
void parse_color_values(parse_ctx &ctx, int rgba[4]) {
    if (parse_skip_white(ctx) != '{') parse_error(ctx, "a color");
    ++ctx.cursor;
    rgba[3] = 0;
    for (int i = 0; i < 3; ++i) {
        rgba[i] = parse_int(ctx);
        if (i < 2) parse_required(ctx, ",");
    }
    if (parse_optional(ctx, ",")) rgba[3] = parse_int(ctx);
    if (parse_skip_white(ctx) != '}') parse_error(ctx, "a color terminator");
    ++ctx.cursor;
}

void parse_string(parse_ctx &ctx, char *buffer, int length, char open, char close) {
    const char *start;
    int n = scan_string(ctx, open, close, &start);
    // length counts the closing zero, so a buffer of 16 takes at most 15 characters. A longer
    // string ends the program and is not cut.
    if (n >= length) {
        char msg[128];
        std::snprintf(msg, sizeof msg,
                      "Not enough storage provided (%d) for parsed C string (len=%d)", length, n);
        error_fatal(__FILE__, __LINE__, msg);
    }
    std::memcpy(buffer, start, static_cast<size_t>(n));
    buffer[n] = 0;
    ctx.cursor += n + 1;
}

void parse_string_obj(parse_ctx &ctx, string &out, char open, char close) {
    // Strings read into an object are limited to 254 characters by this buffer.
    char buf[255];
    parse_string(ctx, buf, sizeof buf, open, close);
    string_assign_cstr(out, buf);
}

namespace {

// '(' items ')': item() reads one item at a time; returns their count.
template <class F> int parse_list(parse_ctx &ctx, const char *what, const char *end_what, F item) {
    if (parse_skip_white(ctx) != '(') parse_error(ctx, what);
    ++ctx.cursor;
    int count = 0;
    for (;;) {
        char c = parse_skip_white(ctx);
        if (c == ')') {
            ++ctx.cursor;
            return count;
        }
        if (c == 0) parse_error(ctx, end_what);
        // Items follow each other without separators, as in ("a" "b"). item has to consume text or
        // end the program, or this loop would not finish.
        item();
        ++count;
    }
}

} // namespace

// Appends to out and keeps what it already held; the count returned covers the new items alone.
int parse_string_list(parse_ctx &ctx, std::vector<string> &out) {
    return parse_list(ctx, "a string list", "a string list terminator", [&] {
        string s;
        parse_string_obj(ctx, s, '"', '"');
        out.push_back(s);
    });
}

int parse_float_list(parse_ctx &ctx, std::vector<float> &out) {
    return parse_list(ctx, "a float list", "a float list terminator",
                      [&] { out.push_back(parse_float(ctx)); });
}

// The position of a name in names is its bit: finding names[3] sets the value 8. Names compare
// without regard to case, and a repeated flag changes nothing.
unsigned parse_flags_list(parse_ctx &ctx, const char *const *names, int count) {
    unsigned mask = 0;
    parse_list(ctx, "a flags list", "a flags list terminator", [&] {
        char *before = ctx.cursor;
        char name[256];
        parse_string(ctx, name, sizeof name, '"', '"');
        int i = 0;
        while (i < count && str_icmp(names[i], name) != 0)
            ++i;
        if (i == count) {
            // Puts the cursor back on the opening quote so that the message shows the unknown
            // name.
            ctx.cursor = before;
            parse_error(ctx, "a valid flag name");
        }
        // Names from index 32 on are accepted but set no bit, since a shift that wide is undefined
        // for a 32-bit value.
        if (i < 32) mask |= 1u << i;
    });
    return mask;
}

// Reads XSTR(12, "Hello") with quotes as delimiters into "Hello" and returns 12. The bracket is
// part of the key, so no blank may stand before it.
int parse_xstr(parse_ctx &ctx, char *buffer, int length, char open, char close) {
    parse_required(ctx, "XSTR(");
    int id = parse_int(ctx);
    parse_required(ctx, ",");
    parse_string(ctx, buffer, length, open, close);
    parse_required(ctx, ")");
    return id;
}

// Builds a message from up to 40 characters on either side of the cursor and ends the program.
// Callers place the cursor on the offending text first, and rely on not coming back.
void parse_error(parse_ctx &ctx, const char *expected) {
    char after[41], before[41];
    int n = 0;
    for (char c; n < 40 && (c = at(ctx, n)) != 0; ++n)
        after[n] = c;
    after[n] = 0;
    int back = 0;
    if (ctx.text && ctx.cursor) {
        back = static_cast<int>(ctx.cursor - ctx.text);
        // Near the start of the text there are fewer than 40 characters to show: at offset 7 just
        // those 7 are copied.
        if (back > 40) back = 40;
        if (back < 0) back = 0;
        std::memcpy(before, ctx.cursor - back, static_cast<size_t>(back));
    }
    before[back] = 0;
    for (char *s : {after, before})
        for (char *p = s; *p; ++p)
            if (static_cast<unsigned char>(*p) < 32 || static_cast<unsigned char>(*p) > 127)
                *p = 22;
    char msg[1024];
    std::snprintf(msg, sizeof msg,
                  "Parsing file \"%s\", at line #%d\nExpected %s but found this text:\n\n[%s]\n\n"
                  "Prior text was this:\n\n[%s]\n",
                  ctx.file_name, ctx.line, expected, after, before);
    error_fatal(__FILE__, __LINE__, msg);
}
