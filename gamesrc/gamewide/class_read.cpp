/*
 * Reads single values of the class tables from a parse context, each helper pairing a key check
 * with the reader for its value.
 */
#include "gamesrc/gamewide/class_read.h"

#include "gamesrc/gamewide/gamesound.h"
#include "ysdk/parse/parse.h"

string class_read_text(parse_ctx &ctx) {
    string s;
    parse_string_obj(ctx, s, '"', '"');
    return s;
}

int class_read_foley(parse_ctx &ctx) {
    return foley_find(class_read_text(ctx).c_str());
}

float class_required_float(parse_ctx &ctx, const char *key) {
    parse_required(ctx, key);
    return parse_float(ctx);
}

bool class_optional_float(parse_ctx &ctx, const char *key, float &out) {
    if (!parse_optional(ctx, key)) return false;
    out = parse_float(ctx);
    return true;
}

// Without the key the caller's default survives; with the key, a name no foley entry has
// overwrites it with -1.
void class_optional_foley(parse_ctx &ctx, const char *key, int32_t &out) {
    if (parse_optional(ctx, key)) out = class_read_foley(ctx);
}

void class_optional_text(parse_ctx &ctx, const char *key, string &out) {
    if (parse_optional(ctx, key)) parse_string_obj(ctx, out, '"', '"');
}
