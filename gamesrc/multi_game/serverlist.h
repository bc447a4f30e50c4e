#pragma once

// The server list of the multiplayer front end: every known game server,
// a filtered and sorted view of them, their pings (a game-info request and
// the time its answer takes), the tracker's list (Internet) or a broadcast
// (LAN), the favourites, and the two files that keep both lists between
// runs. Game state 29 (multi_screens/serverlist_screen.h) shows it.

#include "ysdk/net/bxnet.h"

#include <cstdint>

struct multi_game_info;

constexpr int SERVER_NAME_SIZE = 32;
constexpr int SERVER_LEVEL_SIZE = 32;
constexpr int SERVER_TYPE_TEXT_SIZE = 16;
constexpr int SERVER_RECORD_SIZE = 100;
constexpr int SERVERLIST_MAX_FAVOURITES = 512;
// Room added to a list sized from a file or the tracker's count.
constexpr int SERVERLIST_SPARE = 512;
constexpr int SERVERLIST_PING_TIMEOUT_MS = 5000;
constexpr int SERVERLIST_MAX_PINGS = 32;
constexpr int SERVERLIST_DEFAULT_PINGS = 16;
constexpr int SERVERLIST_ACTION_MS = 1000;
constexpr int SERVERLIST_JOIN_MS = 1000;
constexpr uint16_t SERVERLIST_LAN_PORT = 7755;

enum : uint32_t {
    SERVER_DEDICATED = 0x1,
    SERVER_PASSWORD = 0x2,
    SERVER_KEPT_FLAGS = 0x3, // what a record keeps
    SERVER_PING_OUTSTANDING = 1u << 29,
    SERVER_PING_QUEUED = 1u << 30,
    SERVER_FAVOURITE = 1u << 31,
};

enum { SERVERLIST_INTERNET = 0, SERVERLIST_LAN = 1 };
enum { SERVERLIST_FILTER_ALL = 2 };
enum {
    SERVERLIST_SORT_FAVOURITE,
    SERVERLIST_SORT_NAME,
    SERVERLIST_SORT_PING,
    SERVERLIST_SORT_LEVEL,
    SERVERLIST_SORT_PLAYERS,
    SERVERLIST_SORT_TYPE,
    SERVERLIST_SORTS
};

struct server_entry {
    char name[SERVER_NAME_SIZE];
    char level[SERVER_LEVEL_SIZE];
    char type_text[SERVER_TYPE_TEXT_SIZE];
    int32_t game_type;
    uint32_t address; // host order
    uint16_t port;
    uint8_t players;
    uint8_t max_players;
    int16_t ping; // negative: no answer
    uint32_t ping_send_time;
    uint32_t flags;
};

// The file and favourites form: 100 bytes, little-endian, no header.
struct server_record {
    uint32_t address = 0;
    uint16_t port = 0;
    char name[SERVER_NAME_SIZE] = {};
    char level[SERVER_LEVEL_SIZE] = {};
    char type_text[SERVER_TYPE_TEXT_SIZE] = {};
    int32_t game_type = 0;
    uint8_t players = 0;
    uint8_t max_players = 0;
    int16_t ping = -1;
    uint32_t flags = 0;
};
void server_record_pack(const server_record &r, uint8_t out[SERVER_RECORD_SIZE]);
// Texts are cut to their fields with a terminator; the reserved bytes are
// not looked at.
void server_record_unpack(const uint8_t in[SERVER_RECORD_SIZE], server_record &r);

// ---- the tables
void serverlist_alloc(int capacity);
void serverlist_free();
int serverlist_count();
const server_entry *serverlist_entry(int index);
bool serverlist_find(uint32_t address, uint16_t port, int *position);
// The entry's index, or -1 when the list is missing or full.
int serverlist_add_entry(const server_record &r, bool favourite);
void serverlist_entry_to_record(int index, server_record *out);
void serverlist_add_favourite(int index);
void serverlist_remove_favourite(int index);
void serverlist_toggle_favourite(int index);
int serverlist_favourite_count();
void serverlist_favourites_alloc();
void serverlist_favourites_free();

// ---- the view
void serverlist_rebuild_view();
int serverlist_view_count();
int serverlist_view_entry(int position);
void serverlist_set_filter(int filter);
int serverlist_get_filter();
void serverlist_set_sort(int order);
int serverlist_get_sort();
int serverlist_get_selected();
void serverlist_select(int position);

// ---- the files, in the game's folder
void serverlist_read_files();
void serverlist_write_files();
const char *serverlist_file_name();

// ---- pinging and the list actions
void serverlist_set_list_type(int type);
int serverlist_get_list_type();
void serverlist_get_servers();
void serverlist_lan_refresh();
void serverlist_refresh_all();
void serverlist_refresh_selected();
void serverlist_stop();
// Once a frame: the tracker's addresses, then the ping step.
void serverlist_tracker_frame();
void serverlist_ping_frame();
// A game-info answer; the join module hands every one to the list.
void serverlist_update_entry(uint32_t address, uint16_t port, const char *name, const char *level,
                             const char *type_text, int players, int max_players, int game_type,
                             uint32_t flags);
// Adds "a.b.c.d[:port]" (port 7755 when absent) as a favourite and pings
// it; false and nothing added for anything else.
bool serverlist_add_address(const char *text);
void serverlist_join_selected();

// ---- the join
bool serverlist_has_selection();
void serverlist_clear_selection();
bool serverlist_is_chosen_server(const net_addr &from);

// ---- what the screen reads
struct serverlist_status {
    bool stopped, tracker_running, pinging, single_refresh, resort_pending;
    int pings_done;
    int next_ping; // ping-order position, -1 when none waits
    int simultaneous;
};
serverlist_status serverlist_get_status();
void serverlist_set_simultaneous_pings(int n);
// The address the LAN query goes to (255.255.255.255:7755); tests on the
// loopback aim it at their server.
void serverlist_set_lan_target(const net_addr &to);

// For the screen: flags taken once read, the two timers, settings.
bool serverlist_take_resort();
bool serverlist_take_selection_moved();
bool serverlist_action_timer_passed();
bool serverlist_join_timer_passed();
void serverlist_timers_expire();
void serverlist_read_ping_setting();
void serverlist_tracker_query_clear();

// A server's answer to the list's question, as the join module reads it.
void serverlist_on_game_info(const multi_game_info &info);
// Everything back to the state before the first entry (tests).
void serverlist_forget();
