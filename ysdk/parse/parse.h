#pragma once

#include "ysdk/math/vector.h"

#include <vector>

struct string;

// One text table in memory with a cursor. Lines are counted by carriage
// returns only; keys match case-insensitively as prefixes.
struct parse_ctx {
    char *text = nullptr;
    char *cursor = nullptr;
    char file_name[256] = {};
    int line = 1;
    int size = 0;
    bool owns_text = false;

    parse_ctx();
    ~parse_ctx();
    parse_ctx(const parse_ctx &) = delete;
    parse_ctx &operator=(const parse_ctx &) = delete;
};

struct parse_pos {
    int line;
    char *cursor;
};

void parse_ctx_ctor(parse_ctx &ctx);
void parse_ctx_dtor(parse_ctx &ctx);
int parse_open(parse_ctx &ctx, const char *file_name, int path_type);
void parse_open_string(parse_ctx &ctx, const char *text);
void parse_close(parse_ctx &ctx);
void parse_rewind(parse_ctx &ctx);
parse_pos parse_save_pos(const parse_ctx &ctx);
void parse_restore_pos(parse_ctx &ctx, const parse_pos &pos);

// Holds a whole pack in memory; files in it are served from there by
// parse_open. A null buffer ends the preload.
void parse_preload(void *buffer, int size, const char *pack_name);

char parse_skip_white(parse_ctx &ctx);
bool parse_at_end(parse_ctx &ctx);
bool parse_optional(parse_ctx &ctx, const char *key);
bool parse_peek(parse_ctx &ctx, const char *key);
void parse_required(parse_ctx &ctx, const char *key);
bool parse_skip_to(parse_ctx &ctx, const char *text, const char *stop);
bool parse_skip_to_required(parse_ctx &ctx, const char *text, const char *stop);
bool parse_read_line(parse_ctx &ctx, char *buffer, int length);
bool parse_read_line_string(parse_ctx &ctx, string &out);
bool parse_skip_white_read_line(parse_ctx &ctx, char *buffer, int length);

bool parse_bool(parse_ctx &ctx);
// True when parse_int (parse_float) would read a number next rather than
// end the program; the cursor stays where it is.
bool parse_int_ahead(parse_ctx &ctx);
bool parse_float_ahead(parse_ctx &ctx);
int parse_int(parse_ctx &ctx);
unsigned parse_uint(parse_ctx &ctx);
float parse_float(parse_ctx &ctx);
void parse_vector(parse_ctx &ctx, vector &out);
// {r, g, b[, a]}: alpha is 0 when absent.
void parse_color_values(parse_ctx &ctx, int rgba[4]);
// Sets the colour through its own setter (gr_color_set for gr_color).
template <class C> void parse_color(parse_ctx &ctx, C &out) {
    int v[4];
    parse_color_values(ctx, v);
    gr_color_set(out, v[0], v[1], v[2], v[3]);
}
void parse_string(parse_ctx &ctx, char *buffer, int length, char open, char close);
void parse_string_obj(parse_ctx &ctx, string &out, char open, char close);
int parse_string_list(parse_ctx &ctx, std::vector<string> &out);
int parse_float_list(parse_ctx &ctx, std::vector<float> &out);
unsigned parse_flags_list(parse_ctx &ctx, const char *const *names, int count);
int parse_xstr(parse_ctx &ctx, char *buffer, int length, char open, char close);

[[noreturn]] void parse_error(parse_ctx &ctx, const char *expected);
