/*
 * Holds a level's numbered texts, each with an optional sound, loaded from a table named after the
 * level file: quarry01.zql uses quarry01_text.tbl. Loading fills a fixed array that level_text_get
 * then reads by index.
 */
#include "gamesrc/level/level_text.h"

#include <cstring>
#include <string>

#include "gamesrc/gamewide/localize.h"
#include "ysdk/os/error.h"
#include "ysdk/parse/parse.h"
#include "ysdk/sound/snd.h"
#include "ysdk/yfile/yfile.h"

namespace {

constexpr int k_text_size = 1024;

struct entry {
    std::string text;
    int sound = -1;
};

entry texts[LEVEL_TEXT_COUNT];

// An entry is an index, a quoted sound name, and either one quoted text or three tagged ones. An
// index outside the array is fatal.
void read_entry(parse_ctx &ctx) {
    int index = parse_int(ctx);
    if (index < 0 || index >= LEVEL_TEXT_COUNT) ERROR_FATAL("Invalid index in level text tbl");
    char sound[256];
    parse_string(ctx, sound, sizeof sound, '"', '"');
    entry &e = texts[index];
    // A name of fewer than five characters means no sound.
    e.sound = std::strlen(sound) < 5 ? -1 : snd_load(sound, 7.0f, 0.9f, 1.0f);
    static char text[k_text_size];
    if (parse_optional(ctx, "En:")) {
        static const char *const keys[3] = {"En:", "Gr:", "Fr:"};
        int language = localize_get_language();
        // All three texts must be parsed to reach the next entry, though only the current
        // language's is kept. The first tag was already consumed by parse_optional.
        for (int k = 0; k < 3; k++) {
            if (k > 0) parse_required(ctx, keys[k]);
            parse_string(ctx, text, sizeof text, '"', '"');
            if (k == language) e.text = text;
        }
    } else {
        parse_string(ctx, text, sizeof text, '"', '"');
        e.text = text;
    }
}

} // namespace

void level_text_init() {
    for (entry &e : texts)
        e.sound = -1;
}

void level_text_clear() {
    for (entry &e : texts)
        e = entry();
}

bool level_text_load(const char *level_file) {
    char base[YFILE_PATH_SIZE];
    if (!level_file || std::strlen(level_file) >= sizeof base) return false;
    yfile_strip_ext(base, level_file);
    std::string name = std::string(base) + "_text.tbl";
    parse_ctx ctx;
    if (parse_open(ctx, name.c_str(), YFILE_ANY_PATH_TYPE) != 0) return false;
    // Cleared only once the table is open, so a missing table leaves the earlier texts in place.
    level_text_clear();
    for (;;) {
        parse_skip_white(ctx);
        if (parse_at_end(ctx)) break;
        read_entry(ctx);
    }
    return true;
}

// The text pointer refers to the stored entry and holds until the next load or clear. A bad index
// leaves *sound untouched.
bool level_text_get(int index, const char **text, int *sound) {
    if (index < 0 || index >= LEVEL_TEXT_COUNT) {
        if (text) *text = "";
        return false;
    }
    if (text) *text = texts[index].text.c_str();
    if (sound) *sound = texts[index].sound;
    return true;
}
