#pragma once

// What the readers of the class tables share: values read as these tables
// write them, and the lookup of a class by name.

#include "ysdk/strings/string.h"

#include <cstdint>

struct parse_ctx;

// A quoted text.
string class_read_text(parse_ctx &ctx);
// A quoted foley entry name: its entry, -1 when none has it.
int class_read_foley(parse_ctx &ctx);
float class_required_float(parse_ctx &ctx, const char *key);
// Each reads its value when the key comes next; otherwise out stays.
bool class_optional_float(parse_ctx &ctx, const char *key, float &out);
void class_optional_foley(parse_ctx &ctx, const char *key, int32_t &out);
void class_optional_text(parse_ctx &ctx, const char *key, string &out);

// Index of the first of count records whose name is name (case ignored),
// -1 when none is.
template <class T> int class_find_by_name(const T *records, int count, const char *name) {
    if (!name) return -1;
    for (int i = 0; i < count; ++i)
        if (string_equal_cstr(records[i].name, name)) return i;
    return -1;
}
