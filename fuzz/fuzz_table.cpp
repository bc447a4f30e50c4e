// Text tables: the parser on its own, and the game's readers of game.tbl
// and strings.tbl. The first byte picks which.
#include "fuzz/fuzz_common.h"

#include "gamesrc/gamewide/game_constants.h"
#include "gamesrc/gamewide/localize.h"
#include "tools/table_writer.h"
#include "ysdk/parse/parse.h"
#include "ysdk/strings/string.h"
#include "ysdk/yfile/yfile.h"

#include <fstream>
#include <sstream>

namespace {

// Reads keys the way table readers do, until the end or an error.
void walk(parse_ctx &ctx) {
    // The size of 64 goes to every reader that fills this buffer, so longer text in the input runs
    // into their limit.
    char buf[64];
    vector v;
    int rgba[4];
    // Both lists live outside the loop, so a second "$List:" or "$Floats:" key hands its reader a
    // vector that an earlier key may have filled.
    std::vector<string> strings;
    std::vector<float> floats;
    static const char *const flags[] = {"one", "two", "three"};
    // Each step tests the keys in the order written and runs one reader at most. The cap of 1000
    // steps ends the walk even if no step moves the position forward.
    for (int steps = 0; steps < 1000 && !parse_at_end(ctx); steps++) {
        if (parse_optional(ctx, "#End")) break;
        if (parse_optional(ctx, "$Int:"))
            parse_int(ctx);
        else if (parse_optional(ctx, "$Uint:"))
            parse_uint(ctx);
        else if (parse_optional(ctx, "$Float:"))
            parse_float(ctx);
        else if (parse_optional(ctx, "$Bool:"))
            parse_bool(ctx);
        else if (parse_optional(ctx, "$Vec:"))
            parse_vector(ctx, v);
        else if (parse_optional(ctx, "$Color:"))
            parse_color_values(ctx, rgba);
        else if (parse_optional(ctx, "$Str:"))
            parse_string(ctx, buf, sizeof buf, '"', '"');
        else if (parse_optional(ctx, "$Xstr:"))
            parse_xstr(ctx, buf, sizeof buf, '"', '"');
        else if (parse_optional(ctx, "$List:"))
            parse_string_list(ctx, strings);
        else if (parse_optional(ctx, "$Floats:"))
            parse_float_list(ctx, floats);
        else if (parse_optional(ctx, "$Flags:"))
            parse_flags_list(ctx, flags, 3);
        else if (parse_optional(ctx, "$Skip:"))
            parse_skip_to(ctx, "$", "#End");
        else if (!parse_skip_white_read_line(ctx, buf, sizeof buf))
            break;
    }
}

// Takes a shipped table from the source tree as bytes and passes it through table_text. A file
// that cannot be opened raises no error here: the stream stays empty and so does the text.
std::string source_table(const char *name) {
    std::ifstream in(std::string(CINDRATH_SOURCE_DIR) + "/data/tables/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return table_text(ss.str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    static const char *const names[] = {"fuzz.tbl", "game.tbl", "strings.tbl"};
    // Taking the remainder accepts every byte value: 0, 3 and 6 give fuzz.tbl, 1 and 4 game.tbl, 2
    // and 5 strings.tbl.
    const int which = data[0] % 3;
    // The file must be in place before a reader is called. An input of one byte leaves it empty.
    fuzz_put_file(names[which], data + 1, size - 1);
    // A table error the readers name ends the game there, and the input.
    if (which == 0) {
        parse_ctx ctx;
        if (parse_open(ctx, "fuzz.tbl", YFILE_ANY_PATH_TYPE) == 0) walk(ctx);
    } else if (which == 1) {
        game_constants_read();
    } else {
        // The same byte also chooses the argument, from 0 to 2: byte 2 gives 0, byte 5 gives 1 and
        // byte 8 gives 2.
        localize_init(data[0] / 3 % 3);
    }
    return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    std::vector<std::vector<uint8_t>> seeds;
    // Puts the choosing byte in front of the text, the layout that the target takes apart again.
    auto add = [&](uint8_t which, const std::string &text) {
        std::vector<uint8_t> s{which};
        s.insert(s.end(), text.begin(), text.end());
        seeds.push_back(s);
    };
    // Covers the keys that walk knows, except "$Uint:" and "$Skip:", which the fuzzer has to come
    // upon by itself.
    add(0, table_text("$Int: 5\n$Float: -1.5\n$Vec: 1, 2, 3\n$Color: {1, 2, 3, 4}\n"
                      "$Str: \"name\"\n$Xstr: (\"text\", 12)\n$List: (\"a\" \"b\")\n"
                      "$Floats: (1.0 2.0)\n$Flags: (\"one\" \"three\")\n$Bool: YES\n#End\n"));
    add(1, source_table("game.tbl"));
    add(2, source_table("strings.tbl"));
    // The same table by another route: 5 % 3 is still 2, while 5 / 3 % 3 passes 1 to localize_init
    // where the seed above passes 0.
    add(5, source_table("strings.tbl"));
    return seeds;
}
