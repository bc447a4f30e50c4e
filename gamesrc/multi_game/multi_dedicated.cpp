/*
 * Sets up a dedicated server and reports on it. One named block of the configuration file is read
 * key by key into the shared netgame settings; a file, block or level that cannot be used ends the
 * program. Starting the server then sets its roles, brings up the network and tries the game
 * tracker. The "info" command prints the state of the running netgame, walking the circular player
 * list.
 */
#include "gamesrc/multi_game/multi_dedicated.h"

#include "gamesrc/gamewide/localize.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/multi_game/multi_session.h"
#include "gamesrc/multi_rules/server_options.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_game/multi_rcon.h"
#include "gamesrc/player/player.h"
#include "gamesrc/gamewide/startup.h"
#include "platform/fs/plat_fs.h"
#include "platform/os/plat_sysinfo.h"
#include "ysdk/console/console.h"
#include "ysdk/parse/parse.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/yfile/yfile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A string-table text, then a name: table texts never serve as formats.
void print_with_name(int id, const char *name) {
    console_printf("%s%s\n", multi_text(id), name ? name : "");
}

// A number outside the range is pulled to the nearest limit without a message: 90 for a range of 5
// to 60 gives 60.
int read_int(parse_ctx &ctx, const char *key, int lo, int hi) {
    parse_required(ctx, key);
    return std::clamp(parse_int(ctx), lo, hi);
}

// Clears the bits as well as setting them, so a value left from earlier settings cannot outlast a
// false in the file.
bool read_flag(parse_ctx &ctx, const char *key, const char *label, uint32_t bits) {
    parse_required(ctx, key);
    bool on = parse_bool(ctx);
    if (on)
        netgame.flags |= bits;
    else
        netgame.flags &= ~bits;
    console_printf("%s: %s\n", label, on ? "true" : "false");
    return on;
}

// Replaces the first "$ME" with the name of the machine's user: for user "sam", "$ME's server"
// becomes "sam's server". Later ones stay as typed, and a result too long for the buffer is cut.
void expand_me(char *name, size_t size) {
    char *at = std::strstr(name, "$ME");
    if (!at) return;
    char user[64] = "";
    if (!plat_user_name(user, sizeof user) || !user[0]) std::snprintf(user, sizeof user, "unknown");
    // Built in a string of its own because its pieces come from the buffer that is overwritten
    // next; at + 3 steps over "$ME".
    std::string out = std::string(name, static_cast<size_t>(at - name)) + user + (at + 3);
    std::snprintf(name, size, "%s", out.c_str());
    console_printf("Server name = '%s'\n", name);
}

// Returns 0 when the block is accepted, 1 when its game type or a level is refused. The keys are
// required in exactly this order. Settings are written as they are read, so a refused block leaves
// netgame partly changed.
int read_block(parse_ctx &ctx) {
    char text[256];
    parse_required(ctx, "$Server Name:");
    parse_string(ctx, netgame.server_name, sizeof netgame.server_name, '"', '"');
    console_printf("Server name: %s\n", netgame.server_name);
    expand_me(netgame.server_name, sizeof netgame.server_name);

    parse_required(ctx, "$Game Type:");
    parse_string(ctx, text, sizeof text, '"', '"');
    int type = server_options_game_type_from_name(text);
    if (type < 0) {
        print_with_name(857, text);
        return 1;
    }
    netgame.game_type = type;
    console_printf("Game type: %s (%d)\n", text, netgame.game_type);

    netgame.max_players = read_int(ctx, "$Max Players:", 2, MULTI_MAX_PLAYERS);
    console_printf("Max players: %d\n", netgame.max_players);
    // The passwords are read without a word about their values.
    parse_required(ctx, "$Password:");
    parse_string(ctx, netgame.password, sizeof netgame.password, '"', '"');
    parse_required(ctx, "$Rcon Password:");
    parse_string(ctx, text, sizeof text, '"', '"');
    size_t rcon_length = std::strlen(text);
    // A password over the limit is dropped whole instead of being cut to a different one. This
    // also bounds the copy below, as memcpy checks no size.
    if (rcon_length > static_cast<size_t>(MULTI_RCON_PASSWORD_MAX)) rcon_length = 0;
    std::memcpy(netgame.rcon_password, text, rcon_length);
    netgame.rcon_password[rcon_length] = 0;
    // The same buffer takes the map names further down, so the password is wiped from it first.
    std::memset(text, 0, sizeof text);

    int minutes = read_int(ctx, "$Max Time:", 5, 60);
    // The file gives minutes, the game counts seconds: 20 becomes 1200. The end is counted from
    // the level's present time, not from zero.
    netgame.max_time = static_cast<float>(minutes * 60);
    netgame.time_limit_end = level.level_time + netgame.max_time;
    console_printf("Max Time: %d minutes\n", minutes);
    netgame.max_kills = read_int(ctx, "$Max Kills:", 1, 100);
    console_printf("Max Kills: %d\n", netgame.max_kills);
    netgame.max_captures = read_int(ctx, "$Max Captures:", 1, 25);
    console_printf("Max Captures: %d\n", netgame.max_captures);
    netgame.delvecut_limit = read_int(ctx, "$Delvecut Limit:", 0, 128);
    console_printf("Delvecut Limit: %d\n", netgame.delvecut_limit);

    read_flag(ctx, "$Team Damage:", "Team Damage", NETGAME_TEAM_DAMAGE);
    read_flag(ctx, "$Fall Damage:", "Fall Damage", NETGAME_FALL_DAMAGE);
    // Cleared whatever the file says, so that only the flag read above decides.
    netgame.flags &= ~NETGAME_FALL_DAMAGE_OLD;
    read_flag(ctx, "$Weapons Stay:", "Weapons Stay", NETGAME_WEAPONS_STAY);
    read_flag(ctx, "$Force Respawn:", "Force Respawn", NETGAME_FORCE_RESPAWN);
    read_flag(ctx, "$Balance Teams:", "Balance Teams", NETGAME_BALANCE_TEAMS);

    // The first "$Map:" replaces the level list already in netgame; a block without maps keeps it.
    // The index goes back to -1 because the old one pointed into the emptied list.
    bool first = true;
    while (parse_optional(ctx, "$Map:")) {
        if (first) {
            netgame.levels.clear();
            netgame.level_index = -1;
            first = false;
        }
        parse_string(ctx, text, sizeof text, '"', '"');
        // Relies on the game type read earlier in the block. One level that does not fit refuses
        // the whole block, not just that level.
        if (!server_options_level_matches_game_type(text, netgame.game_type)) {
            console_printf("Level %s in dedicated_server.txt doesn't match multi game type.\n",
                           text);
            return 1;
        }
        netgame.levels.emplace_back(text);
        console_printf("Level: %s\n", text);
    }
    console_printf("=======================================================\n");
    return 0;
}

// The file holds passwords: only its owner may read it.
void keep_private(const char *name) {
    yfile f;
    // A file inside a pack has no permissions of its own to change.
    if (!yfile_locate(f, name, YFILE_ANY_PATH_TYPE) || f.pack_entry) return;
    const char *path = yfile_get_path(f);
    if (path && plat_file_make_private(path) == 1)
        console_printf("%s holds passwords: it is now readable by its owner only.\n", name);
}

void info_cmd() {
    // The argument is taken before the run and help checks, so it is consumed in both cases. At
    // the end of the line there is no word to compare, hence the ARG_EOL tests. An unknown word
    // prints the plain report.
    console_get_arg(ARG_WORD | ARG_EOL);
    bool stats = !(console_arg_type & ARG_EOL) && !std::strcmp(console_arg, "stats");
    bool bodies = !(console_arg_type & ARG_EOL) && !std::strcmp(console_arg, "players");
    if (console_run) {
        multi_print_info(stats);
        if (bodies) multi_print_bodies();
    }
    if (console_help) console_printf("Usage: info [stats | players]\n");
}

console_command info_command("info", "Display netgame info", info_cmd);

} // namespace

// Reads the block with the given name, case ignored, or the first one when block is null. Returns
// 0 on success, 1 for a block that was refused and MULTI_DEDICATED_NO_BLOCK when none matched.
int multi_read_dedicated_config_from(parse_ctx &ctx, const char *block) {
    parse_required(ctx, "#Dedicated Server Options");
    bool found = false;
    std::string passed; // the names of the blocks passed over, for the operator
    while (parse_optional(ctx, "$Name:")) {
        char name[128];
        parse_string(ctx, name, sizeof name, '"', '"');
        if (!block || !str_icmp(name, block)) {
            print_with_name(855, "");
            print_with_name(856, name);
            // Leaves at once on a refused block, without looking for a later one of the same name.
            if (read_block(ctx)) return 1;
            found = true;
            break;
        }
        passed += (passed.empty() ? "" : ", ") + std::string(name);
        // Steps over the keys of an unwanted block to the next name, but not past "#End".
        if (!parse_skip_to(ctx, "$Name:", "#End")) break;
    }
    if (!found) {
        print_with_name(858, block ? block : "");
        if (passed.empty())
            console_printf("%s holds no server configuration.\n", MULTI_DEDICATED_CONFIG);
        else
            console_printf("The server configurations in %s: %s\n", MULTI_DEDICATED_CONFIG,
                           passed.c_str());
    }
    // Blocks after the chosen one are passed over unread, so mistakes in them do not stop the
    // server.
    parse_skip_to(ctx, "#End", nullptr);
    parse_required(ctx, "#End");
    return found ? 0 : MULTI_DEDICATED_NO_BLOCK;
}

void multi_read_dedicated_server_config() {
    // An empty switch becomes null, which asks for the first block in the file.
    const char *block = zq_switches.dedicated_config[0] ? zq_switches.dedicated_config : nullptr;
    if (!block) console_printf("%s\n", multi_text(zq_switches.dedicated ? 852 : 853));
    parse_ctx ctx;
    if (parse_open(ctx, MULTI_DEDICATED_CONFIG, YFILE_ANY_PATH_TYPE) != 0) {
        console_printf("%s\n", multi_text(854));
        std::exit(1);
    }
    int result = multi_read_dedicated_config_from(ctx, block);
    parse_close(ctx);
    // A server started on a block that is not there would serve the built-in
    // settings as if asked to: the operator's typo stops it instead.
    if (result) std::exit(1);
    // Reached only once a block was accepted. The file's access is left alone when neither
    // password is set.
    if (netgame.password[0] || netgame.rcon_password[0]) keep_private(MULTI_DEDICATED_CONFIG);
}

void multi_dedicated_start() {
    // Without buffering each line shows at once, even when the output goes to a pipe or a file.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // The roles are set before the network starts, so code run by multi_start already finds a
    // dedicated server in a netgame.
    multi_set_dedicated(true);
    multi_set_in_netgame(true);
    multi_set_server(true);
    multi_start(false, nullptr);
    multi_frame_enable();
    // A failure here is only reported: the server goes on running for the local network.
    if (!multi_start_internet_game())
        console_printf("The game tracker could not be reached: this server runs in LAN-only "
                       "mode.\n");
}

void multi_print_bodies() {
    // The loop below tests its end after the first player, so an empty list has to be turned away
    // here.
    if (!game_in_netgame() || !game_is_server() || !player_list) return;
    console_printf("Bodies:\n");
    player *p = player_list;
    do {
        if (const entity *e = player_get_entity(p)) {
            // The weapon number is checked before it indexes the clips; outside the range the clip
            // prints as 0.
            const int w = e->ai.weapon;
            console_printf("%s - at %.2f %.2f %.2f, life %.0f, weapon %d, clip %d\n", p->name,
                           e->pos.x, e->pos.y, e->pos.z, e->life, w,
                           w >= 0 && w < MAX_WEAPON_TYPES ? e->ai.clip[w] : 0);
        } else {
            console_printf("%s - no body\n", p->name);
        }
        p = p->next;
    } while (p != player_list);
}

void multi_print_info(bool with_stats) {
    if (!game_in_netgame() || !game_is_server()) return;
    console_printf("Level name - %s\n", level.current_file_name);
    int t = static_cast<int>(level.level_time);
    // Each remainder drops the larger units: 93784 seconds print as 1d 2h 3m 4s.
    console_printf("Level time - %dd %dh %dm %ds\n", t / 86400, t / 3600 % 24, t / 60 % 60, t % 60);
    console_printf("framerate / fps - %.3f / %.0f\n", frametime, frame_rate);
    if (!player_list) return;
    console_printf("Clients:\n");
    player *p = player_list;
    do {
        // The local player and players without a connection have no ping to measure and show 0.
        console_printf("%s - %d\n", p->name, p == local_player || !p->net ? 0 : p->net->ping);
        p = p->next;
    } while (p != player_list);
    if (!with_stats) return;
    p = player_list;
    do {
        if (p->net && p != local_player) multi_stats_print(p->name, p->net->stats);
        p = p->next;
    } while (p != player_list);
    const multi_drop_counts &d = multi_get_drop_counts();
    console_printf("Refused: %u unknown types, %u cut short, %u wrong direction, %u wrong channel, "
                   "%u from no player, %u malformed, %u over their sender's pace\n",
                   d.unknown_type, d.cut_short, d.wrong_direction, d.wrong_channel,
                   d.unknown_sender, d.malformed, d.paced);
    const bxnet_drop_counts &nd = bxnet_get_drop_counts();
    // Two counters, queue_full and pushed_out, are added into the one "queue full" figure.
    console_printf("Network refused: %u without a channel, %u not worth reading, %u with a queue "
                   "full, %u reliable from no connection, %u reliable malformed\n",
                   nd.bad_channel, nd.not_admitted, nd.queue_full + nd.pushed_out,
                   nd.reliable_unknown_sender, nd.reliable_malformed);
    const multi_rcon_counts &rc = multi_rcon_get_counts();
    console_printf("Rcon: %u granted, %u wrong passwords, %u asked while locked out, %u lines "
                   "refused\n",
                   rc.granted, rc.wrong, rc.locked, rc.refused_lines);
}
