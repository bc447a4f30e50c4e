/*
 * Keeps the known game servers in one table sorted by address and port, and shows them through a
 * separate list of indices that is filtered and sorted for display. The table fills from the list
 * file, from tracker addresses or from answers to a LAN broadcast. A refresh marks entries as
 * queued, serverlist_ping_frame sends the requests, and serverlist_update_entry turns each awaited
 * answer into a ping; an answer or a timeout lets the next waiting server go. Inserting an entry
 * moves the ones behind it, so the view has to be rebuilt afterwards. Nearly all of this shares
 * the one state object sl.
 */
#include "gamesrc/multi_game/serverlist.h"

#include "gamesrc/multi_rules/server_options.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_game/multi_join.h"
#include "gamesrc/multi_net/multi_tracker.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_settings.h"
#include "platform/fs/plat_fs.h"
#include "ysdk/console/console.h"
#include "ysdk/net/net_wire.h"
#include "ysdk/os/registry.h"
#include "ysdk/os/stand_in.h"
#include "ysdk/yfile/yfile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

STAND_IN(serverlist_on_game_info, decltype(serverlist_on_game_info));

constexpr int TITLE_TRACKER_FAILED = 832, TITLE_PASSWORD = 837;
constexpr const char *TRACKER_FAILED_TEXT =
    "The Tarnwell online service could not be reached: the server list may not be up to date.";
constexpr const char *REG_PINGS = "ServerListSimultaneous_ping";
constexpr const char *LIST_NAME = "svrlist.adr";
constexpr const char *FAVOURITES_NAME = "favlist.adr";

// The list's whole state in one object, so that serverlist_forget can reset it by assigning a
// fresh one.
struct list_state {
    std::vector<server_entry> entries;
    // The most entries the table may hold. 0 means there is no table, and serverlist_add_entry
    // then refuses everything.
    int capacity = 0;
    // Indices into entries, in display order. They go stale when an entry is inserted, until
    // serverlist_rebuild_view runs.
    std::vector<int> view;
    // Indices into entries in the order they are to be pinged, favourites first.
    // serverlist_add_entry keeps them right when it inserts.
    std::vector<int> ping_order;
    // Sorted by address and port like entries, but kept apart from them, so a favourite survives
    // when the table is emptied.
    std::vector<server_record> favourites;
    bool favourites_allocated = false;

    int list_type = SERVERLIST_INTERNET;
    int filter = SERVERLIST_FILTER_ALL;
    int sort = SERVERLIST_SORT_PING;
    int simultaneous = SERVERLIST_DEFAULT_PINGS;
    // The selection is held twice: as a position in the view, which changes with sorting and
    // filtering, and as an entry index, from which the position is found again.
    int selected_position = 0;
    int selected_entry = 0;
    bool stopped = false, tracker_running = false, pinging = false, single_refresh = false;
    bool resort_pending = false, selection_moved = false;
    // A position in ping_order, not an entry index; -1 when no server is waiting for its turn.
    int next_ping = -1;
    int pings_done = 0;
    // When the last LAN broadcast went out. Servers first heard of through their answer have no
    // send time of their own and are timed from here.
    uint32_t broadcast_time = 0;
    int32_t action_due = 0;
    int32_t join_due = 0;
    // Kept here because a password popup may come between choosing the server and sending the
    // request.
    int join_entry = -1;
};
list_state sl;
net_addr lan_target{0xFFFFFFFFu, SERVERLIST_LAN_PORT};
// An empty first character means the names are not formed yet; see form_file_names.
char list_file[YFILE_PATH_SIZE + 16];
char favourites_file[YFILE_PATH_SIZE + 16];

uint32_t now_ms() {
    return static_cast<uint32_t>(multi_now_ms());
}
// From then to now on that clock; a then later than now reads as ever.
uint32_t elapsed_ms(uint32_t then, uint32_t now) {
    return static_cast<uint32_t>(
        multi_ms_since(static_cast<int32_t>(then), static_cast<int32_t>(now)));
}

// Cut to fit, as a server's long name is.
void copy_text(char *to, int size, const char *from) {
    // At most size - 1 characters are looked at, so the source needs no terminator within that
    // length. A 40-character name in a 32-byte field keeps 31, and a null source gives an empty
    // text.
    if (size <= 0) return;
    const size_t n = from ? strnlen(from, static_cast<size_t>(size) - 1) : 0;
    if (n) std::memcpy(to, from, n);
    to[n] = 0;
}

bool valid_entry(int i) {
    return i >= 0 && i < static_cast<int>(sl.entries.size());
}

// ---- the view's orders; negative when a goes first

int by_address(const server_entry &a, const server_entry &b) {
    if (a.address != b.address) return a.address > b.address ? -1 : 1;
    // Equal addresses give 1 whichever way round they are asked. The sort only tests for a
    // negative result, so such entries count as equal and stay in table order, which is by port.
    return 1;
}

int by_text(const char *a, const char *b) {
    // Empty texts go last: a filled a against an empty b gives -1, the reverse gives 1, and two
    // empty ones give 0.
    if (!a[0] || !b[0]) return (a[0] ? -1 : 0) + (b[0] ? 1 : 0);
    return std::strcmp(a, b);
}

// The sort order comes from sl.sort, so the view must be rebuilt after that changes.
int compare(const server_entry &a, const server_entry &b) {
    switch (sl.sort) {
    case SERVERLIST_SORT_FAVOURITE: {
        bool fa = a.flags & SERVER_FAVOURITE, fb = b.flags & SERVER_FAVOURITE;
        if (fa != fb) return fa ? -1 : 1;
        return by_address(a, b);
    }
    case SERVERLIST_SORT_NAME:
        return by_text(a.name, b.name);
    case SERVERLIST_SORT_LEVEL:
        return by_text(a.level, b.level);
    case SERVERLIST_SORT_TYPE:
        return by_text(a.type_text, b.type_text);
    case SERVERLIST_SORT_PING: {
        bool ra = a.ping >= 0, rb = b.ping >= 0;
        // Servers that have answered go before those that have not. Without this test a ping of -1
        // would count as the fastest.
        if (ra != rb) return ra ? -1 : 1;
        if (ra && a.ping != b.ping) return a.ping < b.ping ? -1 : 1;
        return by_address(a, b);
    }
    // The player count order, fullest server first.
    default:
        if (a.players != b.players) return a.players > b.players ? -1 : 1;
        return by_address(a, b);
    }
}

// ---- pinging

void queue_next() {
    // Called once for each ping that ends, by answer or by timeout, which keeps the number under
    // way about constant. It only sets a flag; serverlist_ping_frame does the sending.
    if (sl.next_ping < 0) return;
    if (sl.next_ping < static_cast<int>(sl.ping_order.size())) {
        int e = sl.ping_order[static_cast<size_t>(sl.next_ping)];
        if (valid_entry(e)) sl.entries[static_cast<size_t>(e)].flags |= SERVER_PING_QUEUED;
        ++sl.next_ping;
    }
    // Ends the run as soon as the last server is handed out, so that -1 reliably means nobody
    // waits.
    if (sl.next_ping >= static_cast<int>(sl.ping_order.size())) sl.next_ping = -1;
}

void end_tracker_query() {
    sl.tracker_running = false;
}

void start_action() {
    // A new action lifts an earlier stop. While stopped is set, serverlist_ping_frame drops queued
    // pings unsent and serverlist_update_entry ignores answers.
    sl.stopped = false;
    sl.action_due = multi_ms_after(multi_now_ms(), SERVERLIST_ACTION_MS);
}

const char *type_text_of(int game_type, const char *received) {
    // Only type 3 shows the text that came with the answer; 2 and anything above 3 read as
    // unknown, and lower numbers get their name from the server options.
    if (game_type == 3) return received ? received : "";
    if (game_type >= 2) return "unknown";
    return server_options_game_type_name(game_type);
}

// ---- the files

void form_file_names() {
    // The names are formed once and then reused; serverlist_forget empties them so that the root
    // is asked for again.
    if (list_file[0]) return;
    const char *root = yfile_root();
    std::snprintf(list_file, sizeof list_file, "%s%s", root ? root : "", LIST_NAME);
    std::snprintf(favourites_file, sizeof favourites_file, "%s%s", root ? root : "",
                  FAVOURITES_NAME);
}

// The whole records of a file; a file whose size is not a whole number of
// records is read as far as it is whole, and said so. False when missing.
bool read_records(const char *path, const char *name, std::vector<server_record> &out) {
    out.clear();
    std::FILE *fp = plat_fopen(path, "rb");
    // A missing file gives false, while an empty one gives true with no records.
    // serverlist_read_files tells the two apart for the favourites: only a file that exists
    // replaces them.
    if (!fp) return false;
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, fp)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(fp);
    // With records of 100 bytes, a file of 250 bytes gives 2 records and a console line about the
    // other 50 bytes.
    size_t whole = bytes.size() / SERVER_RECORD_SIZE;
    if (bytes.size() % SERVER_RECORD_SIZE)
        console_printf("%s: %zu bytes after the last whole server record were not read.\n", name,
                       bytes.size() % SERVER_RECORD_SIZE);
    out.resize(whole);
    for (size_t i = 0; i < whole; ++i)
        server_record_unpack(bytes.data() + i * SERVER_RECORD_SIZE, out[i]);
    return true;
}

void write_records(const char *path, const char *name, const std::vector<server_record> &records) {
    // The whole file is built in memory first and handed over in one replacement.
    std::vector<uint8_t> bytes(records.size() * SERVER_RECORD_SIZE);
    for (size_t i = 0; i < records.size(); ++i)
        server_record_pack(records[i], bytes.data() + i * SERVER_RECORD_SIZE);
    if (!plat_replace_file(path, bytes.data(), bytes.size(), false))
        console_printf("%s could not be written.\n", name);
}

// ---- the join

void send_join(const char *password) {
    // The index was stored by serverlist_join_selected, perhaps some time ago when a password was
    // asked for, so it is checked again here.
    if (!valid_entry(sl.join_entry)) return;
    const server_entry &e = sl.entries[static_cast<size_t>(sl.join_entry)];
    net_addr to{e.address, e.port};
    multi_join_choose_server(&to);
    int rate = multi_local_update_rate();
    multi_send_join_request(to, local_player ? local_player->name : "Default", password, rate);
    sl.join_due = multi_ms_after(multi_now_ms(), SERVERLIST_JOIN_MS);
}

// Runs as the popup's callback, which is why the server comes from sl.join_entry and not from an
// argument.
void password_given() {
    char password[MULTI_PASSWORD_SIZE] = {};
    popup_get_input(password, sizeof password);
    send_join(password);
    std::memset(password, 0, sizeof password);
}

} // namespace

// ---- records

void server_record_pack(const server_record &r, uint8_t out[SERVER_RECORD_SIZE]) {
    // Clearing first gives the unused bytes 6 and 7 a fixed value. The fields then start at 0
    // address, 4 port, 8 name, 40 level, 72 type text, 88 game type, 92 and 93 players, 94 ping
    // and 96 flags.
    std::memset(out, 0, SERVER_RECORD_SIZE);
    wire_put_u32(out, r.address);
    wire_put_u16(out + 4, r.port);
    std::memcpy(out + 8, r.name, SERVER_NAME_SIZE);
    std::memcpy(out + 40, r.level, SERVER_LEVEL_SIZE);
    std::memcpy(out + 72, r.type_text, SERVER_TYPE_TEXT_SIZE);
    // The last byte of each text field, at 39, 71 and 87, is forced to zero, so a text that fills
    // its field loses its last character but always ends.
    out[8 + SERVER_NAME_SIZE - 1] = out[40 + SERVER_LEVEL_SIZE - 1] =
        out[72 + SERVER_TYPE_TEXT_SIZE - 1] = 0;
    wire_put_u32(out + 88, static_cast<uint32_t>(r.game_type));
    out[92] = r.players;
    out[93] = r.max_players;
    wire_put_u16(out + 94, static_cast<uint16_t>(r.ping));
    wire_put_u32(out + 96, r.flags & SERVER_KEPT_FLAGS);
}

void server_record_unpack(const uint8_t in[SERVER_RECORD_SIZE], server_record &r) {
    r.address = wire_get_u32(in);
    r.port = wire_get_u16(in + 4);
    auto text = [](char *to, const uint8_t *from, int size) {
        std::memcpy(to, from, static_cast<size_t>(size));
        to[size - 1] = 0;
    };
    text(r.name, in + 8, SERVER_NAME_SIZE);
    text(r.level, in + 40, SERVER_LEVEL_SIZE);
    text(r.type_text, in + 72, SERVER_TYPE_TEXT_SIZE);
    r.game_type = static_cast<int32_t>(wire_get_u32(in + 88));
    r.players = in[92];
    r.max_players = in[93];
    // The cast through int16_t restores the sign: a ping of -1 is stored as 0xFFFF and must come
    // back as -1, not 65535.
    r.ping = static_cast<int16_t>(wire_get_u16(in + 94));
    // The flags are taken as stored; serverlist_add_entry masks them before they reach the table.
    r.flags = wire_get_u32(in + 96);
}

// ---- the tables

void serverlist_alloc(int capacity) {
    // Any existing entries are dropped, so this is not a way to enlarge a list while keeping it.
    serverlist_free();
    sl.capacity = std::max(capacity, 2);
    sl.entries.reserve(static_cast<size_t>(sl.capacity));
}

void serverlist_free() {
    sl.entries.clear();
    sl.entries.shrink_to_fit();
    sl.view.clear();
    sl.ping_order.clear();
    sl.capacity = 0;
    // ping_order is now empty, so a position in it would mean nothing. The selection is left
    // alone; serverlist_get_servers and serverlist_set_list_type reset it themselves.
    sl.next_ping = -1;
}

int serverlist_count() {
    return static_cast<int>(sl.entries.size());
}

const server_entry *serverlist_entry(int index) {
    return valid_entry(index) ? &sl.entries[static_cast<size_t>(index)] : nullptr;
}

bool serverlist_find(uint32_t address, uint16_t port, int *position) {
    // A binary search, which relies on the table being sorted by address and then port. Only
    // serverlist_add_entry inserts, and it does so at the place found here.
    auto it = std::lower_bound(sl.entries.begin(), sl.entries.end(), std::make_pair(address, port),
                               [](const server_entry &e, const std::pair<uint32_t, uint16_t> &k) {
                                   return std::make_pair(e.address, e.port) < k;
                               });
    // Set whether or not the server is found; when it is not, this is where it has to be inserted
    // to keep the order.
    if (position) *position = static_cast<int>(it - sl.entries.begin());
    return it != sl.entries.end() && it->address == address && it->port == port;
}

int serverlist_add_entry(const server_record &r, bool favourite) {
    if (sl.capacity == 0) return -1;
    int at = 0;
    // A server already listed keeps its data and can only gain the favourite mark. This comes
    // before the test for a full table, so known servers are still found when there is no room.
    if (serverlist_find(r.address, r.port, &at)) {
        if (favourite) sl.entries[static_cast<size_t>(at)].flags |= SERVER_FAVOURITE;
        return at;
    }
    if (serverlist_count() >= sl.capacity) return -1;
    server_entry e{};
    copy_text(e.name, SERVER_NAME_SIZE, r.name);
    copy_text(e.level, SERVER_LEVEL_SIZE, r.level);
    copy_text(e.type_text, SERVER_TYPE_TEXT_SIZE, r.type_text);
    e.game_type = r.game_type;
    e.address = r.address;
    e.port = r.port;
    e.players = r.players;
    e.max_players = r.max_players;
    e.ping = r.ping;
    // Only the password and dedicated bits are taken from the record, so a stored record cannot
    // bring in a ping state or a favourite mark.
    e.flags = (r.flags & SERVER_KEPT_FLAGS) | (favourite ? SERVER_FAVOURITE : 0u);
    sl.entries.insert(sl.entries.begin() + at, e);
    // Indices after the new one move up by one.
    for (int *list : {&sl.selected_entry, &sl.join_entry})
        if (*list >= at) ++*list;
    // Inserting at 3 turns a stored 5 into 6 and leaves 2 as it is. next_ping needs no change
    // because it counts positions in this list, and the new entry itself is not in the list until
    // the next serverlist_refresh_all.
    for (int &i : sl.ping_order)
        if (i >= at) ++i;
    return at;
}

void serverlist_entry_to_record(int index, server_record *out) {
    if (!valid_entry(index) || !out) return;
    const server_entry &e = sl.entries[static_cast<size_t>(index)];
    *out = server_record{};
    out->address = e.address;
    out->port = e.port;
    copy_text(out->name, SERVER_NAME_SIZE, e.name);
    copy_text(out->level, SERVER_LEVEL_SIZE, e.level);
    copy_text(out->type_text, SERVER_TYPE_TEXT_SIZE, e.type_text);
    out->game_type = e.game_type;
    out->players = e.players;
    out->max_players = e.max_players;
    out->ping = e.ping;
    // The favourite mark is left out too; which file a record is in says whether it is a
    // favourite.
    out->flags = e.flags & SERVER_KEPT_FLAGS;
}

namespace {
// The iterator is the record itself or the place to insert it, and holds only until the favourites
// change.
std::vector<server_record>::iterator favourite_place(uint32_t address, uint16_t port, bool *found) {
    auto it =
        std::lower_bound(sl.favourites.begin(), sl.favourites.end(), std::make_pair(address, port),
                         [](const server_record &r, const std::pair<uint32_t, uint16_t> &k) {
                             return std::make_pair(r.address, r.port) < k;
                         });
    *found = it != sl.favourites.end() && it->address == address && it->port == port;
    return it;
}
} // namespace

void serverlist_add_favourite(int index) {
    if (!valid_entry(index)) return;
    server_entry &e = sl.entries[static_cast<size_t>(index)];
    e.flags |= SERVER_FAVOURITE;
    bool found = false;
    auto it = favourite_place(e.address, e.port, &found);
    if (found || static_cast<int>(sl.favourites.size()) >= SERVERLIST_MAX_FAVOURITES) return;
    server_record r;
    serverlist_entry_to_record(index, &r);
    sl.favourites.insert(it, r);
}

void serverlist_remove_favourite(int index) {
    if (!valid_entry(index)) return;
    server_entry &e = sl.entries[static_cast<size_t>(index)];
    e.flags &= ~SERVER_FAVOURITE;
    bool found = false;
    auto it = favourite_place(e.address, e.port, &found);
    if (found) sl.favourites.erase(it);
}

void serverlist_toggle_favourite(int index) {
    if (!valid_entry(index)) return;
    if (sl.entries[static_cast<size_t>(index)].flags & SERVER_FAVOURITE)
        serverlist_remove_favourite(index);
    else
        serverlist_add_favourite(index);
}

int serverlist_favourite_count() {
    return static_cast<int>(sl.favourites.size());
}

void serverlist_favourites_alloc() {
    // A second call keeps the favourites already there.
    if (sl.favourites_allocated) return;
    sl.favourites.clear();
    sl.favourites.reserve(SERVERLIST_MAX_FAVOURITES);
    sl.favourites_allocated = true;
}

void serverlist_favourites_free() {
    sl.favourites.clear();
    sl.favourites.shrink_to_fit();
    sl.favourites_allocated = false;
}

// ---- the view

void serverlist_rebuild_view() {
    sl.view.clear();
    // Filters 0 and 1 are compared directly with the game type. Other types, such as 3, appear
    // only under SERVERLIST_FILTER_ALL.
    for (int i = 0; i < serverlist_count(); ++i)
        if (sl.filter == SERVERLIST_FILTER_ALL ||
            sl.entries[static_cast<size_t>(i)].game_type == sl.filter)
            sl.view.push_back(i);
    // Entries the order holds equal keep their list order.
    std::stable_sort(sl.view.begin(), sl.view.end(), [](int a, int b) {
        return compare(sl.entries[static_cast<size_t>(a)], sl.entries[static_cast<size_t>(b)]) < 0;
    });
    auto it = std::find(sl.view.begin(), sl.view.end(), sl.selected_entry);
    // The selection follows its entry to the new position. If the filter hides the entry, position
    // 0 is shown, but selected_entry is kept, so the selection comes back when the filter is
    // widened.
    sl.selected_position = it == sl.view.end() ? 0 : static_cast<int>(it - sl.view.begin());
}

int serverlist_view_count() {
    return static_cast<int>(sl.view.size());
}

int serverlist_view_entry(int position) {
    return position >= 0 && position < serverlist_view_count()
               ? sl.view[static_cast<size_t>(position)]
               : -1;
}

void serverlist_set_filter(int filter) {
    sl.filter = std::clamp(filter, 0, static_cast<int>(SERVERLIST_FILTER_ALL));
    serverlist_rebuild_view();
}

int serverlist_get_filter() {
    return sl.filter;
}

void serverlist_set_sort(int order) {
    sl.sort = std::clamp(order, 0, SERVERLIST_SORTS - 1);
    serverlist_rebuild_view();
}

int serverlist_get_sort() {
    return sl.sort;
}

int serverlist_get_selected() {
    return sl.selected_position;
}

void serverlist_select(int position) {
    int e = serverlist_view_entry(position);
    // A position outside the view leaves the selection as it was.
    if (e < 0) return;
    sl.selected_position = position;
    sl.selected_entry = e;
}

// ---- the files

const char *serverlist_file_name() {
    form_file_names();
    return list_file;
}

void serverlist_read_files() {
    form_file_names();
    std::vector<server_record> records;
    // Without a stored list the servers are asked for afresh, an empty file counting as none.
    if (!read_records(list_file, LIST_NAME, records) || records.empty()) {
        serverlist_get_servers();
    } else {
        // A file of 40 records asks for room for 552, leaving space for servers added later.
        // serverlist_alloc would drop entries already there, so it is called only when the table
        // is too small.
        int need = static_cast<int>(records.size()) + SERVERLIST_SPARE;
        if (sl.capacity < need) serverlist_alloc(need);
        for (const server_record &r : records)
            if (serverlist_add_entry(r, false) < 0) break;
    }
    if (read_records(favourites_file, FAVOURITES_NAME, records)) {
        sl.favourites.clear();
        for (const server_record &r : records) {
            if (static_cast<int>(sl.favourites.size()) >= SERVERLIST_MAX_FAVOURITES) break;
            sl.favourites.push_back(r);
            // Marks the server if the list file already brought it in. Right after a newly started
            // tracker request the capacity is 0 and nothing is added; serverlist_tracker_frame
            // offers the favourites again when the query ends.
            serverlist_add_entry(r, true);
        }
        // Kept sorted, so that marking and unmarking find their record.
        std::stable_sort(sl.favourites.begin(), sl.favourites.end(),
                         [](const server_record &a, const server_record &b) {
                             return std::make_pair(a.address, a.port) <
                                    std::make_pair(b.address, b.port);
                         });
    }
}

void serverlist_write_files() {
    form_file_names();
    // Favourites are brought up to date from the table before writing, so their names, players and
    // pings are the latest known. One that is not in the table keeps its old record.
    for (server_record &f : sl.favourites) {
        int at = 0;
        if (serverlist_find(f.address, f.port, &at)) serverlist_entry_to_record(at, &f);
    }
    write_records(favourites_file, FAVOURITES_NAME, sl.favourites);
    std::vector<server_record> all(sl.entries.size());
    for (int i = 0; i < serverlist_count(); ++i)
        serverlist_entry_to_record(i, &all[static_cast<size_t>(i)]);
    write_records(list_file, LIST_NAME, all);
}

// ---- pinging and the list actions

void serverlist_set_list_type(int type) {
    int to = type == SERVERLIST_LAN ? SERVERLIST_LAN : SERVERLIST_INTERNET;
    if (to == sl.list_type) return;
    sl.list_type = to;
    // The Internet list must be saved before serverlist_alloc empties the table below; going back
    // to it reads the files again.
    if (to == SERVERLIST_LAN) serverlist_write_files();
    int capacity = std::max(sl.capacity, SERVERLIST_SPARE);
    serverlist_alloc(capacity);
    sl.selected_position = sl.selected_entry = 0;
    if (to == SERVERLIST_LAN) {
        serverlist_lan_refresh();
    } else {
        serverlist_read_files();
    }
    serverlist_rebuild_view();
}

int serverlist_get_list_type() {
    return sl.list_type;
}

void serverlist_get_servers() {
    // A query already running is left to finish, so its partial list is not thrown away.
    if (sl.tracker_running) return;
    start_action();
    if (sl.list_type == SERVERLIST_LAN) {
        serverlist_lan_refresh();
        return;
    }
    // Leaves the capacity at 0, which tells serverlist_tracker_frame to size the table when the
    // first address arrives.
    serverlist_free();
    sl.selected_position = sl.selected_entry = 0;
    // Without the tracker's address the query ends at its first frame.
    if (multi_tracker_init())
        multi_tracker_request_list();
    else
        popup_message(menu_text(TITLE_TRACKER_FAILED), TRACKER_FAILED_TEXT, nullptr, false);
    // Set after a failure too, so that serverlist_tracker_frame still goes through its ending,
    // with the favourites and the refresh.
    sl.tracker_running = true;
}

void serverlist_tracker_frame() {
    if (!sl.tracker_running) return;
    net_addr a;
    uint32_t value = 0;
    for (;;) {
        int got = multi_tracker_next_address(&a, &value);
        // 0 means nothing more has come for now, and the query goes on next frame. A positive
        // result is an address, a negative one ends the query.
        if (got == 0) return;
        if (got > 0) {
            // Only the first address sizes the table, from the value that comes with it: 300 gives
            // room for 812, and all bits set counts as no number and gives 512. The cap of 65536
            // limits what a received number can make us reserve.
            if (sl.capacity == 0)
                serverlist_alloc(
                    (value == 0xFFFFFFFFu ? 0 : static_cast<int>(std::min(value, 65536u))) +
                    SERVERLIST_SPARE);
            server_record r;
            r.address = a.addr;
            r.port = a.port;
            serverlist_add_entry(r, false);
            continue;
        }
        sl.tracker_running = false;
        for (const server_record &f : sl.favourites)
            serverlist_add_entry(f, true);
        if (got == -2)
            popup_message("Network Error",
                          serverlist_count() == 0
                              ? "Could not connect to Game Tracker, check your internet connection."
                              : "Game Tracker request timed out before completion",
                          nullptr, false);
        sl.resort_pending = true;
        // Comes after the favourites are added, because the ping order is built from the entries
        // present at that moment.
        serverlist_refresh_all();
        return;
    }
}

void serverlist_lan_refresh() {
    // A tracker query still running would otherwise go on adding Internet servers to the LAN list.
    end_tracker_query();
    multi_send_game_info_request(&lan_target);
    sl.broadcast_time = now_ms();
    sl.pings_done = 0;
    for (server_entry &e : sl.entries) {
        e.ping_send_time = sl.broadcast_time;
        e.ping = -1;
        // Servers already listed are treated as pinged by the broadcast itself: an answer gives
        // them a ping, and silence runs into the timeout in serverlist_ping_frame.
        e.flags |= SERVER_PING_OUTSTANDING;
    }
}

void serverlist_refresh_all() {
    start_action();
    sl.ping_order.clear();
    // The first pass collects the favourites and the second the rest, so favourites are pinged
    // first.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < serverlist_count(); ++i)
            if (((sl.entries[static_cast<size_t>(i)].flags & SERVER_FAVOURITE) != 0) == (pass == 0))
                sl.ping_order.push_back(i);
    sl.pings_done = 0;
    int n = std::min(sl.simultaneous, static_cast<int>(sl.ping_order.size()));
    for (int i = 0; i < n; ++i)
        sl.entries[static_cast<size_t>(sl.ping_order[static_cast<size_t>(i)])].flags |=
            SERVER_PING_QUEUED;
    // With 40 servers and 16 at a time, positions 0 to 15 are queued and next_ping is 16. With
    // only 10 servers all are queued and next_ping is -1.
    sl.next_ping = n < static_cast<int>(sl.ping_order.size()) ? n : -1;
}

void serverlist_refresh_selected() {
    start_action();
    int e = serverlist_view_entry(sl.selected_position);
    if (e < 0) return;
    // Pinged outside ping_order, so it need not wait for a refresh that is under way.
    sl.entries[static_cast<size_t>(e)].flags |= SERVER_PING_QUEUED;
    sl.single_refresh = true;
}

void serverlist_stop() {
    multi_join_choose_server(nullptr);
    // Pings still outstanding run into their timeout, but their answers are ignored and no further
    // server is queued.
    sl.stopped = true;
    end_tracker_query();
    sl.next_ping = -1;
}

void serverlist_ping_frame() {
    uint32_t now = now_ms();
    sl.pinging = false;
    for (server_entry &e : sl.entries) {
        // Sending comes before the timeout test, so a ping sent now has waited 0 ms and counts as
        // under way in this same frame.
        if (e.flags & SERVER_PING_QUEUED) {
            e.flags &= ~SERVER_PING_QUEUED;
            if (!sl.stopped) {
                e.flags |= SERVER_PING_OUTSTANDING;
                e.ping_send_time = now;
                e.ping = -1;
                net_addr to{e.address, e.port};
                multi_send_game_info_request(&to);
                sl.pinging = true;
            }
        }
        if (e.flags & SERVER_PING_OUTSTANDING) {
            if (elapsed_ms(e.ping_send_time, now) > SERVERLIST_PING_TIMEOUT_MS) {
                ++sl.pings_done;
                e.flags &= ~SERVER_PING_OUTSTANDING;
                sl.single_refresh = false;
                // May queue an entry further on in this loop, which is then sent in this frame;
                // one already passed waits for the next frame. Only flags change, so the loop over
                // entries stays valid.
                queue_next();
            } else if (!sl.stopped) {
                sl.pinging = true;
            }
        }
    }
}

void serverlist_update_entry(uint32_t address, uint16_t port, const char *name, const char *level,
                             const char *type_text, int players, int max_players, int game_type,
                             uint32_t flags) {
    if (sl.stopped) return;
    sl.resort_pending = true;
    uint32_t now = now_ms();
    // The answer's bits are not the stored ones: 0x4 there becomes SERVER_PASSWORD, which is 0x2
    // here, while the dedicated bit is 0x1 in both.
    uint32_t kept = (flags & 0x4 ? SERVER_PASSWORD : 0u) | (flags & 0x1 ? SERVER_DEDICATED : 0u);
    const char *shown_type = type_text_of(game_type, type_text);
    int at = 0;
    if (serverlist_find(address, port, &at)) {
        server_entry &e = sl.entries[static_cast<size_t>(at)];
        copy_text(e.name, SERVER_NAME_SIZE, name);
        copy_text(e.level, SERVER_LEVEL_SIZE, level);
        e.players = static_cast<uint8_t>(players);
        e.max_players = static_cast<uint8_t>(max_players);
        e.game_type = game_type;
        copy_text(e.type_text, SERVER_TYPE_TEXT_SIZE, shown_type);
        // Only an awaited answer is timed. A second one from the same server updates its texts and
        // players but leaves the ping alone.
        if (e.flags & SERVER_PING_OUTSTANDING) {
            uint32_t ms = elapsed_ms(e.ping_send_time, now);
            // A request sent at 1000 and answered at 1085 gives 85. The limit of 0x7FFF keeps a
            // long wait from turning negative in 16 bits, which would read as no answer.
            e.ping = static_cast<int16_t>(std::min<uint32_t>(ms, 0x7FFF));
            e.flags &= ~SERVER_PING_OUTSTANDING;
            sl.pings_done = std::min(sl.pings_done + 1, serverlist_count());
            queue_next();
            sl.single_refresh = false;
        }
        // Only the two kept bits are replaced; the favourite mark and a queued ping stay.
        e.flags = (e.flags & ~SERVER_KEPT_FLAGS) | kept;
        if (at == sl.selected_entry) sl.selection_moved = true;
        return;
    }
    // In the Internet list an answer never adds a server; in the LAN list answering the broadcast
    // is how a server gets in.
    if (sl.list_type != SERVERLIST_LAN) return;
    server_record r;
    r.address = address;
    r.port = port;
    copy_text(r.name, SERVER_NAME_SIZE, name);
    copy_text(r.level, SERVER_LEVEL_SIZE, level);
    copy_text(r.type_text, SERVER_TYPE_TEXT_SIZE, shown_type);
    r.game_type = game_type;
    r.players = static_cast<uint8_t>(players);
    r.max_players = static_cast<uint8_t>(max_players);
    r.ping = static_cast<int16_t>(std::min<uint32_t>(elapsed_ms(sl.broadcast_time, now), 0x7FFF));
    r.flags = kept;
    if (serverlist_add_entry(r, false) >= 0) ++sl.pings_done;
}

bool serverlist_add_address(const char *text) {
    char copy[64];
    copy_text(copy, sizeof copy, text);
    char *port_part = std::strpbrk(copy, ": ");
    if (port_part) *port_part++ = 0;
    uint32_t address = 0;
    if (!bxnet_parse_ipv4(copy, &address)) return false;
    uint16_t port = SERVERLIST_LAN_PORT;
    if (port_part && *port_part) {
        char *end = nullptr;
        long v = std::strtol(port_part, &end, 10);
        // Anything left after the digits refuses the whole text, so "7800x" is not read as 7800.
        // Both checks come before the table is touched.
        if (*end || v < 1 || v > 65535) return false;
        port = static_cast<uint16_t>(v);
    }
    if (sl.capacity == 0) serverlist_alloc(SERVERLIST_SPARE);
    server_record r;
    r.address = address;
    r.port = port;
    int at = serverlist_add_entry(r, true);
    if (at < 0) return false;
    // serverlist_add_entry only marked the entry; this also puts its record among the favourites
    // that are saved.
    serverlist_add_favourite(at);
    sl.entries[static_cast<size_t>(at)].flags |= SERVER_PING_QUEUED;
    // Also lifts a stop, without which the ping queued above would be dropped unsent.
    start_action();
    serverlist_rebuild_view();
    return true;
}

void serverlist_join_selected() {
    int e = serverlist_view_entry(sl.selected_position);
    if (e < 0) return;
    // Answers are ignored from here on, so they cannot add entries or change the chosen one while
    // the join is under way.
    sl.stopped = true;
    end_tracker_query();
    sl.next_ping = -1;
    // Forgets an earlier choice, so no server counts as chosen while the password is being typed;
    // send_join sets the new one.
    multi_join_choose_server(nullptr);
    const server_entry &s = sl.entries[static_cast<size_t>(e)];
    copy_text(netgame.server_name, sizeof netgame.server_name, s.name);
    sl.join_entry = e;
    if (s.flags & SERVER_PASSWORD) {
        popup_message(menu_text(TITLE_PASSWORD), "", password_given, true);
        popup_set_input_masked(true);
        return;
    }
    send_join("");
}

// ---- the join

bool serverlist_has_selection() {
    return multi_join_chosen_server(nullptr);
}

void serverlist_clear_selection() {
    multi_join_choose_server(nullptr);
}

bool serverlist_is_chosen_server(const net_addr &from) {
    net_addr chosen;
    // Only the address is compared, so a message from another port of the same machine also
    // matches.
    return multi_join_chosen_server(&chosen) && chosen.addr == from.addr;
}

// ---- the screen's reads and the settings

serverlist_status serverlist_get_status() {
    // The values must stand in the order of the fields in serverlist_status, since they are
    // assigned by position.
    return {sl.stopped,        sl.tracker_running, sl.pinging,   sl.single_refresh,
            sl.resort_pending, sl.pings_done,      sl.next_ping, sl.simultaneous};
}

void serverlist_set_simultaneous_pings(int n) {
    // Takes effect at the next serverlist_refresh_all; a run already under way keeps its number.
    sl.simultaneous = std::clamp(n, 1, SERVERLIST_MAX_PINGS);
}

void serverlist_set_lan_target(const net_addr &to) {
    lan_target = to;
}

namespace {

void simultaneous_ping_cmd() {
    console_get_arg(ARG_INT);
    if (console_run && (console_arg_type & ARG_INT)) {
        serverlist_set_simultaneous_pings(console_arg_int);
        // Stores the limited value and not the one typed: 50 is saved as 32.
        reg_write_int(nullptr, REG_PINGS, sl.simultaneous);
    }
    if (console_help) console_printf("Usage: simultaneous_ping <n>\n");
}

console_command simultaneous_ping_command("simultaneous_ping",
                                          "Number of servers to ping at a time",
                                          simultaneous_ping_cmd);

} // namespace

// Read by the screen; the frame and the join timer live here.
bool serverlist_take_resort() {
    // Reading clears the flag, so one change is reported once and to one reader only.
    bool r = sl.resort_pending;
    sl.resort_pending = false;
    return r;
}

bool serverlist_take_selection_moved() {
    bool r = sl.selection_moved;
    sl.selection_moved = false;
    return r;
}

bool serverlist_action_timer_passed() {
    return multi_waited(sl.action_due, multi_now_ms(), SERVERLIST_ACTION_MS);
}

bool serverlist_join_timer_passed() {
    return multi_waited(sl.join_due, multi_now_ms(), SERVERLIST_JOIN_MS);
}

void serverlist_timers_expire() {
    sl.action_due = sl.join_due = multi_now_ms();
}

void serverlist_read_ping_setting() {
    int v = SERVERLIST_DEFAULT_PINGS;
    reg_read_int(nullptr, REG_PINGS, &v, SERVERLIST_DEFAULT_PINGS);
    // Goes through the setter so that a stored number outside 1 to 32 is brought into range.
    serverlist_set_simultaneous_pings(v);
}

void serverlist_tracker_query_clear() {
    sl.tracker_running = false;
}

void serverlist_on_game_info(const multi_game_info &info) {
    if (auto fn = STAND_IN_OF(serverlist_on_game_info)) return fn(info);
    const char *name = info.server_name;
    // No type text is passed on, so a server of game type 3 is listed with an empty one.
    serverlist_update_entry(info.from.addr, info.from.port, name, info.level_title, "",
                            info.players, info.max_players, info.game_type, info.flags);
}

void serverlist_forget() {
    serverlist_free();
    serverlist_favourites_free();
    // Also puts the filter, sort order, list type and ping count back to their defaults, which
    // freeing the tables does not do.
    sl = list_state{};
    lan_target = {0xFFFFFFFFu, SERVERLIST_LAN_PORT};
    list_file[0] = favourites_file[0] = 0;
}
