// dedicated_server.txt: the chosen block, the limits its values are kept
// within, and the mistakes that stop a dedicated server.
#include "gamesrc/level/level.h"
#include "gamesrc/multi_game/multi_session.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_game/multi_dedicated.h"
#include "platform/fs/plat_fs.h"
#include "platform/os/plat_sysinfo.h"
#include "tests/support/temp_dir.h"
#include "tools/dedicated_config_writer.h"
#include "tools/table_writer.h"
#include "ysdk/parse/parse.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace {

// Writes the blocks out as file text and reads them back through the real parser. Settings are
// forgotten first, so no row inherits a value from the one before, and the level clock is set to 0
// so that a time limit's end equals the limit itself. A null name asks for no block in particular.
int read(const std::vector<dedicated_block> &blocks, const char *name = nullptr) {
    multi_forget();
    level.level_time = 0.0f;
    std::string text = table_text(dedicated_config_text(blocks));
    parse_ctx ctx;
    parse_open_string(ctx, text.c_str());
    return multi_read_dedicated_config_from(ctx, name);
}

TEST(DedicatedConfig, ValuesAreKeptWithinTheirLimits) {
    // Each row edits one default block, then looks at the settings that reading it produced.
    struct row {
        const char *what;
        std::function<void(dedicated_block &)> change;
        std::function<bool()> holds;
    };
    // Numbers out of range are moved to the nearest limit and the read still succeeds. Times are
    // given in minutes and kept in seconds: 2 minutes becomes 300, the least allowed, and 90
    // becomes 3600, the most. A password is not shortened: 16 characters fit, and 17 leave it
    // empty.
    const row rows[] = {
        {"40 players", [](auto &b) { b.max_players = 40; },
         [] { return netgame.max_players == 16; }},
        {"1 player", [](auto &b) { b.max_players = 1; }, [] { return netgame.max_players == 2; }},
        {"2 minutes", [](auto &b) { b.max_time = 2; }, [] { return netgame.max_time == 300.0f; }},
        {"90 minutes", [](auto &b) { b.max_time = 90; },
         [] { return netgame.max_time == 3600.0f && netgame.time_limit_end == 3600.0f; }},
        {"0 kills", [](auto &b) { b.max_kills = 0; }, [] { return netgame.max_kills == 1; }},
        {"30 captures", [](auto &b) { b.max_captures = 30; },
         [] { return netgame.max_captures == 25; }},
        {"200 craters", [](auto &b) { b.delvecut_limit = 200; },
         [] { return netgame.delvecut_limit == 128; }},
        {"a 17-character rcon password", [](auto &b) { b.rcon_password = std::string(17, 'r'); },
         [] { return netgame.rcon_password[0] == 0; }},
        {"a 16-character rcon password", [](auto &b) { b.rcon_password = std::string(16, 'r'); },
         [] { return std::string(netgame.rcon_password) == std::string(16, 'r'); }},
        {"team and fall damage",
         [](auto &b) {
             // The flags are compared for equality, so these two must be set and no others.
             b.team_damage = true;
             b.fall_damage = true;
         },
         [] { return netgame.flags == (NETGAME_TEAM_DAMAGE | NETGAME_FALL_DAMAGE); }},
        {"capture the flag",
         [](auto &b) {
             b.game_type = "ctf";
             // The map changes along with the game type, because a level that does not suit the
             // type makes the read fail.
             b.maps = {"CTF_river.zql"};
         },
         [] { return netgame.game_type == MULTI_CAPTURE_THE_FLAG && netgame.levels.size() == 1; }},
    };
    for (const row &r : rows) {
        dedicated_block b;
        r.change(b);
        EXPECT_EQ(read({b}), 0) << r.what;
        EXPECT_TRUE(r.holds()) << r.what;
    }
}

TEST(DedicatedConfig, UserNameReplacesOnlyTheMarker) {
    // The expected text follows the same rule as the server: the login name, or "unknown" when
    // there is none or it is empty.
    char user[64] = "";
    if (!plat_user_name(user, sizeof user) || !user[0]) std::snprintf(user, sizeof user, "unknown");
    dedicated_block b;
    // The comma after the marker checks that the text behind it is kept and not taken as part of
    // the marker.
    b.server_name = "Game of $ME, open";
    ASSERT_EQ(read({b}), 0);
    EXPECT_EQ(std::string(netgame.server_name), std::string("Game of ") + user + ", open");
}

TEST(DedicatedConfig, BlockIsChosenByName) {
    dedicated_block first, second;
    second.name = "Second";
    second.max_players = 3;
    second.maps = {"dm02.zql"};
    // Asked for in lower case although the block is called "Second", so case does not matter in
    // the match.
    ASSERT_EQ(read({first, second}, "second"), 0);
    EXPECT_EQ(netgame.max_players, 3);
    ASSERT_EQ(netgame.levels.size(), 1u);
    EXPECT_EQ(netgame.levels[0], "dm02.zql");

    // No block of that name: the settings stay as they were.
    multi_forget();
    // Set after the settings are forgotten, and the text is parsed here without read(), which
    // would forget them again and lose the 5 that must survive.
    netgame.max_players = 5;
    std::string text = table_text(dedicated_config_text({first, second}));
    parse_ctx ctx;
    parse_open_string(ctx, text.c_str());
    EXPECT_EQ(multi_read_dedicated_config_from(ctx, "third"), MULTI_DEDICATED_NO_BLOCK);
    EXPECT_EQ(netgame.max_players, 5);
}

// An unknown game type and a level list with one unsuitable entry both give 1. In the second case
// one wrong level is enough to refuse the whole list.
TEST(DedicatedConfig, WrongGameTypeOrLevelStopsTheServer) {
    dedicated_block unknown;
    unknown.game_type = "TDM";
    EXPECT_EQ(read({unknown}), 1);
    dedicated_block mismatch;
    mismatch.maps = {"dm01.zql", "ctf01.zql"};
    EXPECT_EQ(read({mismatch}), 1);
}

TEST(DedicatedConfig, FileHoldingPasswordsIsMadePrivate) {
    temp_dir dir("dedicated_private");
    std::string path = dir.path() + "/dedicated_server.txt";
    std::ofstream(path) << "x";
    // The mode is set outright so that the process's umask does not decide what the test starts
    // from.
    chmod(path.c_str(), 0644);
    // The result is 1 when the permissions had to be changed, here from 0644 to 0600, and 0 on the
    // second call, when the file is already private.
    EXPECT_EQ(plat_file_make_private(path.c_str()), 1);
    struct stat st {};
    stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(plat_file_make_private(path.c_str()), 0);
}

} // namespace
