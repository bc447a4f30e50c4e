/*
 * Runs a netgame from start to stop, for server and client alike. multi_start and multi_stop
 * bracket the game and are guarded by st.started, so a repeated call does nothing. In between,
 * multi_do_frame reads the waiting packets, hands over to server_frame or client_frame, then sees
 * to joins and statistics; apart from closing old connections it works only while the frame is
 * enabled. The server checks connections, ends rounds and sends timed updates, while the client
 * watches for a lost or silent server. The deadlines and flags they share live in st, and
 * multi_install hooks the module into the menus, scripts and network layer.
 */
#include "gamesrc/multi_game/multi_session.h"

#include "gamesrc/ai/ai_requests.h"
#include "gamesrc/entity/entity_class.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/weapon_class.h"
#include "gamesrc/event/script_hooks.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/gamewide/localize.h"
#include "gamesrc/gamewide/startup.h"
#include "gamesrc/interface/fe_hooks.h"
#include "gamesrc/interface/mainmenu.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi_game/multi_chat.h"
#include "gamesrc/multi_game/multi_dedicated.h"
#include "gamesrc/multi_game/multi_dispatch.h"
#include "gamesrc/multi_game/multi_entity.h"
#include "gamesrc/multi_game/multi_hooks.h"
#include "gamesrc/multi_game/multi_hud.h"
#include "gamesrc/multi_game/multi_join.h"
#include "gamesrc/multi_game/multi_obj.h"
#include "gamesrc/multi_game/multi_rate.h"
#include "gamesrc/multi_game/multi_rcon.h"
#include "gamesrc/multi_game/multi_update.h"
#include "gamesrc/multi_game/multi_weapon.h"
#include "gamesrc/multi_game/multi_world.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_net/multi_tracker.h"
#include "gamesrc/multi_rules/multi_ctf.h"
#include "gamesrc/multi_rules/multi_powerup.h"
#include "gamesrc/multi_rules/multi_team.h"
#include "gamesrc/multi_rules/server_options.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_fpgun.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/console/console.h"
#include "ysdk/geom/mesh_render.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_font.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/net/nw.h"
#include "ysdk/os/hook.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/timer/timer.h"
#include "ysdk/yfile/yfile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The deadlines are in multi_now_ms time, and a negative one is not set. For the two server
// deadlines that means the work is due at once; for server_update_due it means the watchdog is
// off.
struct multi_module_state {
    bool started = false;
    bool frame_enabled = false;
    uint8_t next_net_id = 0;
    int32_t server_update_due = -1; // client: when the server counts as silent
    bool lag = false;
    bool popup_shown = false;
    int32_t netgame_update_due = -1;
    int32_t update_interval_due = -1;
};
multi_module_state st;
// Stays -1 on a dedicated server or when the bitmap cannot be loaded, and the icon is then not
// drawn.
int lag_icon = -1;

bool multi_cheats_enabled = false;

// The players of the list, taken first: the work on each may remove others.
int snapshot(player **out, int room) {
    // The list is circular, so the walk ends on coming back to its head. Players beyond the room
    // given are passed over, and the count returned never exceeds room.
    int n = 0;
    if (!player_list) return 0;
    player *p = player_list;
    do {
        if (n < room) out[n++] = p;
        p = p->next;
    } while (p != player_list);
    return n;
}

// Which message goes out depends on is_server, so callers must still have that flag, and a client
// its open socket, when they call this.
void announce_leaving() {
    if (!netgame_mode.in_netgame) return;
    if (netgame_mode.is_server) {
        multi_writer w(MULTI_MSG_END_GAME);
        multi_broadcast_reliable(w.data(), w.finish());
    } else if (local_player && local_player->net && local_player->net->socket != -1) {
        multi_writer w(MULTI_MSG_LEFT_GAME);
        w.u8(local_player->net->net_id);
        w.u8(MULTI_LEAVE_LEFT);
        multi_send_reliable(local_player, w.data(), w.finish());
    }
    // Sent right away, because the callers go on to delete the players and close the connection
    // these messages need.
    multi_flush_all();
}

// The client's own connection to the server goes, once what it sent last
// is through.
void close_client_socket() {
    if (!local_player || !local_player->net || local_player->net->socket == -1) return;
    // The socket is handed to the linger code, which closes it later. Setting it to -1 gives up
    // this side's hold on it, and a second call then finds nothing to do.
    multi_linger(local_player->net->socket, netgame.server_addr);
    local_player->net->socket = -1;
}

void server_connection_check() {
    player *ps[64];
    int n = snapshot(ps, 64);
    for (int i = 0; i < n; ++i) {
        player *p = ps[i];
        if (p == local_player || !player_is_valid(p) || !p->net) continue;
        net_player &np = *p->net;
        if (np.socket != -1) {
            int status = net_get_reliable_socket_status(np.socket);
            if (status == NW_FREE || status == NW_DISCONNECTED || status == 3) {
                // The message is built before the kick, while the player's name is still there to
                // read.
                multi_print_message((std::string(p->name) + multi_text(712)).c_str(), 3, "");
                multi_kick_player(p);
            }
        }
    }
    multi_join_server_frame();
}

void server_accept() {
    net_addr peer;
    int socket;
    // Takes every connection that is waiting, not one a frame. A socket the join code does not
    // admit is still owned here and has to be closed.
    while ((socket = nw_CheckListen(&peer)) >= 0)
        if (!multi_join_admit(socket, peer)) nw_NewCloseSocket(&socket, true);
}

// Says whether the running round has reached its time limit or the limit of its game type.
// Deathmatch looks at each player's score, the team games at either team's total; with max_kills
// at 20, a single player on 20 ends a deathmatch.
bool round_over() {
    if (!level_is_loaded() || !(netgame.flags & NETGAME_ROUND_RUNNING)) return false;
    if (netgame.max_time > 0.0f && level.level_time >= netgame.time_limit_end) return true;
    // A limit not set (kills -1, captures 0) ends nothing.
    if (netgame.game_type == MULTI_DEATHMATCH && netgame.max_kills > 0) {
        player *ps[64];
        int n = snapshot(ps, 64);
        for (int i = 0; i < n; ++i)
            if (ps[i]->score.score >= netgame.max_kills) return true;
    }
    if (netgame.game_type == MULTI_CAPTURE_THE_FLAG && netgame.max_captures > 0 &&
        (multi_ctf_red_captures() >= netgame.max_captures ||
         multi_ctf_blue_captures() >= netgame.max_captures))
        return true;
    if (netgame.game_type == MULTI_TEAM_DEATHMATCH && netgame.max_kills > 0 &&
        (game_team_score(0) >= netgame.max_kills || game_team_score(1) >= netgame.max_kills))
        return true;
    return false;
}

void server_frame() {
    server_connection_check();
    server_accept();
    if (round_over()) multi_level_end(nullptr);
    int32_t now = multi_now_ms();
    // multi_start leaves both deadlines at -1, so the first server frame sends the update and sets
    // the intervals without waiting. Each new deadline counts from now, so a long frame causes one
    // late update and not a burst of them.
    if (st.netgame_update_due < 0 || multi_due(st.netgame_update_due, now)) {
        multi_send_netgame_update(nullptr);
        st.netgame_update_due = multi_ms_after(now, MULTI_NETGAME_UPDATE_MS);
    }
    if (st.update_interval_due < 0 || multi_due(st.update_interval_due, now)) {
        player *ps[64];
        int n = snapshot(ps, 64);
        for (int i = 0; i < n; ++i)
            if (ps[i] != local_player) multi_set_update_interval(ps[i]);
        st.update_interval_due = multi_ms_after(now, MULTI_UPDATE_INTERVAL_MS);
    }
    if (gameseq_gameplay_on_stack()) multi_server_send_obj_updates();
    multi_send_ctf_flag_update();
    multi_powerup_do_frame();
    // Flushed last, so that what the steps above queued leaves in this same frame.
    multi_flush_all();
}

void lag_popup_leave() {
    mainmenu_leave_netgame();
}

// Lag begins when the server's deadline passes, and the popup follows MULTI_LAG_POPUP_MS after
// that. multi_server_update_received only moves the deadline on; the lag flag is cleared here on
// the next pass. popup_shown keeps the popup to one for each silence, even after the player has
// dismissed it.
void lag_watchdog() {
    if (st.server_update_due < 0) return;
    int32_t now = multi_now_ms();
    if (!multi_due(st.server_update_due, now)) {
        st.lag = false;
        st.popup_shown = false;
        return;
    }
    st.lag = true;
    if (!st.popup_shown && multi_ms_since(st.server_update_due, now) >= MULTI_LAG_POPUP_MS) {
        const char *captions[2] = {multi_text(859), multi_text(860)};
        // The first button has no callback and the second leaves the netgame.
        const popup_callback callbacks[2] = {nullptr, lag_popup_leave};
        popup_choice(multi_text(861), multi_text(862), 2, captions, callbacks, 0, nullptr);
        st.popup_shown = true;
    }
}

void client_frame() {
    net_player *n = multi_local_net();
    if (n && n->socket != -1) {
        int status = net_get_reliable_socket_status(n->socket);
        if (status == NW_FREE || status == NW_DISCONNECTED || status == 3) {
            console_printf("The connection to the server was lost.\n");
            // multi_stop clears the netgame state and the player's socket, so nothing below may
            // run in this frame.
            multi_stop();
            gameseq_set_state(GS_LEAVE_GAME, true);
            return;
        }
    }
    if (gameseq_gameplay_on_stack()) {
        lag_watchdog();
        multi_send_obj_update();
        multi_body_request_frame();
    }
    multi_flush_all();
}

void multi_cheats_cmd() {
    console_get_arg(ARG_TRUE | ARG_FALSE | ARG_EOL);
    if (console_run) {
        if (console_arg_type & ARG_TRUE)
            multi_cheats_enabled = true;
        else if (console_arg_type & ARG_FALSE)
            multi_cheats_enabled = false;
        else
            multi_cheats_enabled = !multi_cheats_enabled;
    }
    if (console_help)
        console_printf("Usage: %s [bool]\nSets %s to true or false. If nothing passed, then "
                       "toggles it\n",
                       "multi_cheats", "Multi_cheats_enabled");
    if (console_status)
        console_printf("%s is %s\n", "multi_cheats", multi_cheats_enabled ? "TRUE" : "FALSE");
}

console_command multi_cheats_command("multi_cheats", "Toggles Multi_cheats_enabled",
                                     multi_cheats_cmd);

} // namespace

// ---- life

void multi_init() {
    // A static initializer runs once, so calling multi_init again does not register the exit
    // handler twice.
    static const int at_exit = std::atexit(multi_reset_server_name);
    (void)at_exit;
    // These mean no limit: round_over heeds only limits above zero. They are set before the
    // configuration is read, so that its commands can replace them.
    netgame.max_time = -1.0f;
    netgame.time_limit_end = -1.0f;
    netgame.extra_time = -1.0f;
    netgame.max_kills = -1;
    netgame.delvecut_limit = -1;
    netgame.max_captures = 0;
    netgame.level_index = -1;
    netgame.levels.clear();
    if (zq_switches.server_cfg[0]) {
        std::vector<uint8_t> text;
        if (yfile_read_all(zq_switches.server_cfg, YFILE_ANY_PATH_TYPE, text)) {
            std::string all(text.begin(), text.end());
            for (size_t at = 0; at < all.size();) {
                // Either line-end character ends a line. A "\r\n" pair therefore gives an empty
                // piece between its two characters, which is skipped along with blank lines.
                size_t end = all.find_first_of("\r\n", at);
                if (end == std::string::npos) end = all.size();
                std::string line = all.substr(at, end - at);
                if (!line.empty()) console_execute(line.c_str());
                at = end + 1;
            }
        } else {
            console_printf("Cannot open the server configuration %s.\n", zq_switches.server_cfg);
        }
    }
    if (!zq_dedicated && bm_can_load("RedJack.ybm", -1))
        lag_icon = bm_load("RedJack.ybm", -1, false);
    multi_characters_init();
    multi_teams_init();
    multi_powerup_init();
    multi_rate_init();
    if (!zq_dedicated) multi_hud_init();
}

// The caller sets is_server and dedicated beforehand, as both choose the path taken here. The
// order matters at the start: any earlier connection is told goodbye, then the remote players go,
// then the client's socket is closed, and only after that is the local net record reset.
void multi_start(bool connect, const net_addr *server) {
    if (st.started) return;
    bxnet_flush_queues();
    // announce_leaving does nothing outside a netgame, so this has to be set before it is called.
    netgame_mode.in_netgame = true;
    st.next_net_id = 0;
    announce_leaving();
    player_delete_all_remote();
    if (!netgame_mode.is_server) close_client_socket();
    st.lag = false;
    st.server_update_due = -1;
    bxnet_get_local_addr(&netgame.server_addr);
    if (netgame_mode.dedicated) {
        multi_read_dedicated_server_config();
        // The configuration comes first because multi_next_map picks from netgame.levels and does
        // nothing while that list is empty.
        multi_next_map();
    } else {
        netgame.password[0] = 0;
        netgame.flags = 0;
        netgame.max_players = MULTI_MAX_PLAYERS;
        if (net_player *n = multi_local_net()) {
            n->flags = 0;
            n->state_step = MULTI_STATE_NONE;
            n->net_id = multi_get_next_net_id();
            n->socket = -1;
        }
    }
    if (net_player *n = multi_local_net()) n->flags &= ~NETPLAYER_HOST;
    if (connect && server && local_player && local_player->net) {
        // A connection to this server still closing would take the new
        // one's packets.
        multi_close_connections_of(*server);
        nw_ConnectToServer(&local_player->net->socket, *server);
    }
    // From here the weapon, collision sphere and item values are those of multiplayer; multi_stop
    // puts the single-player ones back.
    weapon_apply_multi_values();
    entity_class_use_multi_sphere_factors();
    item_set_counts_multi();
    ai_pending_goto_clear();
    bxnet_flush_queues();
    // The local player's hands are its character's, in its team's colours.
    fpgun_free_meshes();
    fpgun_load_meshes();
    multi_characters_load();
    netgame.kill_count = 0;
    st.netgame_update_due = st.update_interval_due = -1;
    st.started = true;
}

void multi_stop() {
    if (!st.started) return;
    if (netgame_mode.in_netgame) {
        // The goodbye needs the players, the socket and is_server, so all of these are taken down
        // after it. is_server is cleared last because the two tests below still read it.
        announce_leaving();
        if (!netgame_mode.is_server) close_client_socket();
        if (netgame_mode.is_server && (netgame.flags & NETGAME_INTERNET))
            multi_tracker_server_stop();
        player_delete_all_remote();
        // The plain function is called and not the hooked multi_disable_frame, which would do
        // nothing here while in_netgame is still true.
        multi_frame_disable();
        netgame_mode.in_netgame = false;
        netgame_mode.is_server = false;
    }
    if (net_player *n = multi_local_net()) n->flags &= ~(NETPLAYER_HOST | NETPLAYER_IN_LIMBO);
    netgame.levels.clear();
    // multi_next_map adds one before it uses the index, so -1 makes the next list start at its
    // first level.
    netgame.level_index = -1;
    multi_ctf_level_init();
    multi_body_request_forget();
    st.lag = false;
    st.server_update_due = -1;
    weapon_apply_single_values();
    entity_class_reset_sphere_factors();
    item_set_counts_single();
    multi_characters_unload();
    scoreboard_render(false);
    st.started = false;
}

void multi_shutdown() {
    multi_stop();
    // A moment for the last messages to be acknowledged, then every
    // connection closes with word to its peer.
    for (int waited = 0; multi_lingering() && waited < MULTI_SHUTDOWN_WAIT_MS; waited += 10) {
        nw_WorkReliable();
        multi_linger_frame();
        if (multi_lingering()) timer_sleep(10);
    }
    multi_linger_end_all();
}

void multi_do_frame() {
    if (multi_lingering()) {
        // Removed players' connections still need the reliable layer's work.
        if (!st.frame_enabled) nw_WorkReliable();
        multi_linger_frame();
    }
    if (!st.frame_enabled) return;
    multi_tracker_do_frame();
    // Packets are read before the role's frame runs, so its timeouts and updates work from the
    // newest word. in_netgame is tested only afterwards, because a join waiting for its answer
    // needs packets read before there is a game.
    multi_receive_packets();
    if (netgame_mode.in_netgame) {
        if (netgame_mode.is_server)
            server_frame();
        else
            client_frame();
    }
    multi_join_frame();
    player *ps[64];
    int n = snapshot(ps, 64);
    for (int i = 0; i < n; ++i) {
        player *p = ps[i];
        if (p == local_player || !player_is_valid(p) || !p->net) continue;
        multi_stats_frame(p);
        if (netgame_mode.is_server) p->net->ping = multi_stats_ping_average(p->net->stats);
    }
    if (multi_log_uptime_due()) multi_log_uptime();
}

void multi_level_init() {
    multi_body_request_forget();
    multi_obj_level_init();
    game_teams_level_init();
    multi_ctf_level_init();
    multi_powerup_level_init();
    multi_hud_level_init();
    scoreboard_level_init();
    player *ps[64];
    int n = snapshot(ps, 64);
    for (int i = 0; i < n; ++i) {
        // The last round's score is kept in balance before the score is cleared, so these two
        // lines must stay in this order.
        player_score &s = ps[i]->score;
        s.balance = s.score;
        s.score = 0;
        s.captures = 0;
    }
}

void multi_frame_enable() {
    st.frame_enabled = true;
}
void multi_frame_disable() {
    st.frame_enabled = false;
}

// Goes on to the next level and wraps at the end: with three levels, index 2 becomes 3 and then 0.
// In random order the list is shuffled only at index 0, so a pass goes through the whole list
// before a new order is drawn.
void multi_next_map() {
    int count = static_cast<int>(netgame.levels.size());
    if (!count) return;
    ++netgame.level_index;
    if (netgame.level_index >= count || netgame.level_index < 0) netgame.level_index = 0;
    if (netgame.level_index == 0 && (netgame.flags & NETGAME_RANDOM_ORDER))
        for (int i = 0; i < count; ++i)
            std::swap(netgame.levels[i], netgame.levels[crt_rand() % count]);
    level_request_load(netgame.levels[netgame.level_index].c_str(), "");
}

// The counter is a byte and wraps from 255 to 0, so 256 tries look at every id once. Ids held by
// players or reserved for joins are passed over, and MULTI_NO_NET_ID comes back when none is free.
// Counting on from the last id also delays the reuse of one just given up.
uint8_t multi_get_next_net_id() {
    for (int tries = 0; tries < 256; ++tries) {
        uint8_t id = st.next_net_id++;
        if (id == MULTI_NO_NET_ID) continue;
        if (!multi_player_find_by_id(id) && !multi_join_net_id_reserved(id)) return id;
    }
    return MULTI_NO_NET_ID;
}

void multi_reset_server_name() {
    netgame.server_name[0] = 0;
}

// With the tracker switched off this succeeds without setting NETGAME_INTERNET. multi_stop stops
// the tracker by that flag, so it is taken back when the tracker fails to start.
bool multi_start_internet_game() {
    if (zq_switches.no_tracker) return true;
    netgame.flags |= NETGAME_INTERNET;
    if (multi_tracker_init()) {
        multi_tracker_start_heartbeat();
        return true;
    }
    netgame.flags &= ~NETGAME_INTERNET;
    return false;
}

void multi_host_start_level() {
    // The role is set before game_init, so that the hook and the level load already see it.
    netgame_mode.is_server = true;
    netgame_mode.in_netgame = true;
    if (multi_hook.game_init) multi_hook.game_init();
    gameseq_set_state(GS_LOAD_LEVEL, false);
}

void multi_client_start_level() {
    netgame_mode.is_server = false;
    netgame_mode.in_netgame = true;
    if (multi_hook.game_init) multi_hook.game_init();
    // The server's word wins over a change the menus asked for.
    gameseq_set_state(GS_LOAD_LEVEL, true);
}

bool multi_level_matches_game_type(const char *name) {
    return server_options_level_matches_game_type(name, netgame.game_type);
}

void multi_server_update_received() {
    st.server_update_due = multi_ms_after(multi_now_ms(), MULTI_SERVER_UPDATE_MS);
}

bool multi_lag() {
    return st.lag;
}

// ---- overlay

void multi_render_overlay() {
    if (netgame_mode.in_netgame && !netgame_mode.dedicated) {
        multi_hud_render();
        if (gameseq_get_state() != GS_MULTI_LEVEL_END) multi_powerup_render();
    }
    // Chat input is drawn outside the netgame test, so it does not depend on a game being in
    // progress.
    chat_input_render();
    net_player *n = multi_local_net();
    if (netgame_mode.in_netgame && !netgame_mode.is_server && n &&
        (n->flags & NETPLAYER_IN_LIMBO)) {
        gr_set_color(0, 255, 0, 128);
        gr_string(GR_FONT_CENTER, 10, "Server is loading new level...", -1, gr_mode_bitmap_point);
    }
}

void multi_render_lag_icon() {
    if (!st.lag || lag_icon < 0 || gameseq_get_state() != GS_GAMEPLAY) return;
    gr_set_color(255, 255, 255, 255);
    gr_bitmap(lag_icon, 22, 135, gr_mode_bitmap_point);
}

// ---- start-up

static void multi_disable_frame() {
    // The menus may ask for the frame to stop while a join is still waiting; that request is
    // ignored until there is neither a join nor a game.
    if (!multi_join_pending() && !netgame_mode.in_netgame) multi_frame_disable();
}

static void idle_network_or_sleep(int ms) {
    // The network is only read while the frame that handles its packets is enabled; otherwise the
    // spare time is simply slept away.
    if (st.frame_enabled)
        bxnet_idle(ms);
    else
        timer_sleep(ms);
}

void multi_install() {
    HOOK(fe_hook, multi_stop, multi_stop);
    // A join the player asked for keeps the frame that hears its answer,
    // and the game it led to keeps it too.
    HOOK(fe_hook, multi_frame_disable, multi_disable_frame);
    HOOK_PTR(mesh_network_game, game_in_netgame);
    HOOK(script_services, netgame_stop, multi_stop);
    HOOK_PTR(nw_connect_filter, multi_connect_filter);
    // Junk is dropped as it is read, and a netgame's spare frame time goes
    // on reading: a flood then neither fills the queues nor the system's
    // buffer ahead of a player's datagrams.
    HOOK_PTR(bxnet_admit, multi_admit_datagram);
    HOOK_PTR(frametime_idle, idle_network_or_sleep);
}

// Drops all state at once, without the goodbyes, the waiting or the restored single-player values
// of multi_stop. Clearing started also means that a later multi_stop does nothing until
// multi_start has run again.
void multi_forget() {
    st.started = false;
    netgame_mode = {};
    st = multi_module_state{};
    multi_linger_end_all();
    multi_join_forget();
    multi_rcon_forget();
    multi_obj_level_init();
    multi_weapon_reset();
    multi_body_request_forget();
    multi_world_forget();
    chat_shutdown();
    netgame = netgame_info{};
    multi_reset_drop_counts();
}
