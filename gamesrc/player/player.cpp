#include "gamesrc/player/player.h"

#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_join.h"
#include "ysdk/console/console.h"
#include "ysdk/os/error.h"
#include "ysdk/strings/str_util.h"

#include <cstdio>
#include <cstring>

player *player_list = nullptr;
player *local_player = nullptr;
player *local_players[PLAYER_MAX_LOCAL] = {};
int local_player_count = 0;

namespace {

void unlink(player *p) {
    if (p->next == p) {
        player_list = nullptr;
    } else {
        p->prev->next = p->next;
        p->next->prev = p->prev;
        if (player_list == p) player_list = p->next;
    }
    p->next = p->prev = nullptr;
}

void name_cmd() {
    console_get_arg(ARG_WORD | ARG_QUOTE | ARG_EOL);
    if (console_run) {
        if (!local_player) return;
        if ((console_arg_type & ARG_EOL) || !console_arg_raw[0]) {
            console_printf("Usage: name <Your_name>\n");
            return;
        }
        if (std::strlen(console_arg_raw) > PLAYER_NAME_TYPED_MAX) {
            console_printf("Name must be %d characters or less\n", PLAYER_NAME_TYPED_MAX);
            return;
        }
        char name[PLAYER_NAME_SIZE];
        std::memcpy(name, console_arg_raw, std::strlen(console_arg_raw) + 1);
        for (char *c = name; *c; ++c)
            if (*c == '%' || *c == '\\') *c = '_';
        player_set_name(local_player, name);
        if (multi_in_netgame()) {
            multi_send_name_change();
            if (multi_is_server())
                std::snprintf(netgame.server_name, sizeof netgame.server_name, "%s's game",
                              local_player->name);
        }
    }
    if (console_help) console_printf("Usage: name <Your_name>\n");
}

console_command name_command("name", "Set player name", name_cmd);

} // namespace

void player_module_init(bool dedicated) {
    player_delete_all();
    if (!dedicated) local_player = player_create(true);
}

player *player_create(bool local) {
    if (local && local_player_count >= PLAYER_MAX_LOCAL) return nullptr;
    player *p = new (std::nothrow) player();
    if (!p) ERROR_FATAL("Failure to allocate player\n");
    if (local) {
        p->flags |= PLAYER_FLAG_LOCAL;
        local_players[local_player_count++] = p;
    }
    p->net = multi_net_player_create();
    if (!player_list) {
        player_list = p->next = p->prev = p;
    } else {
        p->next = player_list;
        p->prev = player_list->prev;
        player_list->prev->next = p;
        player_list->prev = p;
    }
    return p;
}

void player_delete(player *p) {
    if (!p || !player_is_valid(p)) return;
    unlink(p);
    multi_net_player_delete(p);
    for (int i = 0; i < local_player_count; ++i) {
        if (local_players[i] != p) continue;
        for (int j = i; j + 1 < local_player_count; ++j)
            local_players[j] = local_players[j + 1];
        local_players[--local_player_count] = nullptr;
        break;
    }
    if (local_player == p) local_player = nullptr;
    delete p;
}

void player_delete_all_remote() {
    if (!player_list) return;
    player *p = player_list;
    int n = player_count();
    for (int i = 0; i < n; ++i) {
        player *next = p->next;
        if (p != local_player) player_delete(p);
        p = next;
    }
}

void player_delete_all() {
    while (player_list)
        player_delete(player_list);
    local_player = nullptr;
}

bool player_is_valid(const player *p) {
    if (!p || !player_list) return false;
    const player *q = player_list;
    do {
        if (q == p) return true;
        q = q->next;
    } while (q != player_list);
    return false;
}

bool player_is_local(const player *p) {
    return p && (p->flags & PLAYER_FLAG_LOCAL);
}

int player_count() {
    if (!player_list) return 0;
    int n = 0;
    const player *q = player_list;
    do {
        ++n;
        q = q->next;
    } while (q != player_list);
    return n;
}

void player_set_name(player *p, const char *name) {
    if (!p) return;
    // Names reach consoles and logs: no line breaks or terminal escapes.
    if (!str_copy_printable(p->name, sizeof p->name, name))
        std::snprintf(p->name, sizeof p->name, "Default");
}
