#include "gamesrc/gamewide/localize.h"

#include "gamesrc/gamewide/game.h"
#include "ysdk/parse/parse.h"
#include "ysdk/yfile/yfile.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// The pack that holds the tables.
constexpr const char *TABLE_PACK = "tables.ypp";

int language = LANGUAGE_ENGLISH;
char *id_table[LOCALIZE_MAX_STRINGS];
char *literals[LOCALIZE_MAX_STRINGS];
int literal_count = 0;
char pool[LOCALIZE_POOL_SIZE];
int pool_used = 0;
// Handed out when the literal table is full, so callers always have a text.
char empty_text[1] = "";
char *empty_slot = empty_text;

// Copies src into dst resolving "\n" and "\v" plus three digits.
void copy_resolved(char *dst, const char *src) {
    while (*src) {
        if (src[0] == '\\' && src[1] == 'n') {
            *dst++ = '\n';
            src += 2;
        } else if (src[0] == '\\' && src[1] == 'v' && std::strlen(src) >= 5 &&
                   std::isdigit(static_cast<unsigned char>(src[2])) &&
                   std::isdigit(static_cast<unsigned char>(src[3])) &&
                   std::isdigit(static_cast<unsigned char>(src[4]))) {
            int code = (src[2] - '0') * 100 + (src[3] - '0') * 10 + (src[4] - '0');
            *dst++ = static_cast<char>(code);
            src += 5;
        } else {
            *dst++ = *src++;
        }
    }
    *dst = '\0';
}

} // namespace

char *localize_add_string(const char *text, int id) {
    int len = static_cast<int>(std::strlen(text));
    bool has_slot = id >= 0 && id < LOCALIZE_MAX_STRINGS;
    // A text that does not fit leaves its slot empty rather than pointing
    // at the end of the pool, where a later text could land.
    if (len + 1 > LOCALIZE_POOL_SIZE - pool_used) return nullptr;
    char *start = pool + pool_used;
    copy_resolved(start, text);
    pool_used += len + 1;
    if (has_slot) id_table[id] = start;
    return start;
}

int localize_add_literal(const char *text) {
    if (literal_count >= LOCALIZE_MAX_STRINGS) return -1;
    char *s = localize_add_string(text, -1);
    if (!s) return -1;
    literals[literal_count] = s;
    return literal_count++;
}

char **localize_get_string(const char *text, int id) {
    if (id >= 0 && id < LOCALIZE_MAX_STRINGS) return &id_table[id];
    int index = localize_add_literal(text);
    return index >= 0 ? &literals[index] : &empty_slot;
}

int localize_get_language() {
    return language;
}

void localize_parse_entry(parse_ctx &ctx) {
    static const char *const keys[3] = {"En:", "Gr:", "Fr:"};
    parse_required(ctx, "#");
    int id = parse_int(ctx);
    // Ids index a fixed table; one outside it is a table error.
    if (id < 0 || id >= LOCALIZE_MAX_STRINGS) parse_error(ctx, "a string id from 0 to 899");
    char text[1024];
    for (int lang = 0; lang < 3; ++lang) {
        parse_required(ctx, keys[lang]);
        parse_string(ctx, text, sizeof text, '"', '"');
        if (lang == language) localize_add_string(text, id);
    }
}

void localize_read_table() {
    parse_ctx ctx;
    // The first table the game reads: a root without the game's data ends
    // here, and is told which pack it lacks and where it looked.
    if (parse_open(ctx, "strings.tbl", YFILE_ANY_PATH_TYPE) < 0)
        game_missing_data("strings.tbl", TABLE_PACK);
    parse_required(ctx, "#Strings");
    while (!parse_optional(ctx, "#End"))
        localize_parse_entry(ctx);
    parse_close(ctx);
}

void localize_init(int lang) {
    for (char *&p : id_table)
        p = nullptr;
    language = lang;
    localize_read_table();
}
