// dedicated_server.txt: the block search and the reading of the chosen
// block, its values, flags and level list. The first byte picks the block
// asked for: none, "second" or a name that no block has.
#include "fuzz/fuzz_common.h"

#include "gamesrc/multi_game/multi_session.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_game/multi_dedicated.h"
#include "tools/dedicated_config_writer.h"
#include "tools/table_writer.h"
#include "ysdk/parse/parse.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    static const char *const blocks[] = {nullptr, "second", "missing"};
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    multi_forget();
    parse_ctx ctx;
    parse_open_string(ctx, text.c_str());
    multi_read_dedicated_config_from(ctx, blocks[data[0] % 3]);
    return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    dedicated_block first, second;
    second.name = "Second";
    second.server_name = "$ME's game";
    second.game_type = "CTF";
    second.maps = {"ctf01.zql"};
    second.password = "pw";
    second.rcon_password = std::string(17, 'r');
    std::vector<std::vector<uint8_t>> seeds;
    for (uint8_t pick : {0, 1, 2}) {
        std::string t = table_text(dedicated_config_text({first, second}));
        std::vector<uint8_t> s{pick};
        s.insert(s.end(), t.begin(), t.end());
        seeds.push_back(s);
    }
    dedicated_block wrong;
    wrong.maps = {"ctf01.zql"};
    std::string t = table_text(dedicated_config_text({wrong}));
    std::vector<uint8_t> s{0};
    s.insert(s.end(), t.begin(), t.end());
    seeds.push_back(s);
    return seeds;
}
