/*
 * Drains the incoming network data of the netgame and turns it into handler calls. The receive
 * pass first empties the game channel, then the reliable sockets: one per remote player on the
 * server, the single server connection on a client. Each buffer goes to the splitter, which walks
 * its messages, checks them and calls the handler found by using the message type as an index into
 * the table. The buffers and the depth counter are shared by nested receive passes.
 */
#include "gamesrc/multi_game/multi_dispatch.h"

#include "gamesrc/multi_game/multi_chat.h"
#include "gamesrc/multi_game/multi_entity.h"
#include "gamesrc/multi_game/multi_join.h"
#include "gamesrc/multi_game/multi_obj.h"
#include "gamesrc/multi_game/multi_rate.h"
#include "gamesrc/multi_game/multi_rcon.h"
#include "gamesrc/multi_game/multi_update.h"
#include "gamesrc/multi_game/multi_weapon.h"
#include "gamesrc/multi_game/multi_world.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_net/multi_log.h"
#include "gamesrc/multi_rules/multi_ctf.h"
#include "gamesrc/multi_rules/multi_team.h"
#include "gamesrc/player/player.h"
#include "ysdk/net/net_wire.h"
#include "ysdk/net/nw.h"

namespace {

// Never sent; kept so that the numbers stay as they are.
void handle_mover_update(multi_reader &, const multi_msg_in &) {}

// One buffer for each nesting level: if a handler starts another receive pass, that pass fills its
// own buffer and leaves alone the messages the outer one is still reading.
uint8_t recv_buffers[MULTI_RECV_DEPTH][MULTI_RECV_BUFFER_SIZE];
uint8_t depth = 0;

} // namespace

// One row per type, in type order.
const multi_handler_row multi_message_handlers[MULTI_NUM_MESSAGE_TYPES] = {
    {0, multi_handle_game_info_request},
    {1, multi_handle_game_info},
    {2, multi_handle_join_request},
    {3, multi_handle_join_accept},
    {4, multi_handle_join_deny},
    {5, multi_handle_new_player},
    {6, multi_handle_players},
    {7, multi_handle_left_game},
    {8, multi_handle_end_game},
    {9, multi_handle_state_info_req},
    {10, multi_handle_state_info_done},
    {11, multi_handle_client_in_game},
    {12, multi_handle_chat_line},
    {13, multi_handle_name_change},
    {14, multi_handle_respawn_request},
    {15, multi_handle_trigger_activate},
    {16, multi_handle_use_key_pressed},
    {17, multi_handle_pregame_boolean},
    {18, multi_handle_pregame_glass},
    {19, multi_handle_pregame_remote_charge},
    {20, multi_handle_suicide},
    {21, multi_handle_enter_limbo},
    {22, multi_handle_leave_limbo},
    {23, multi_handle_team_change},
    {24, multi_handle_ping},
    {25, multi_handle_pong},
    {26, multi_handle_netgame_update},
    {27, multi_handle_rate_change},
    {28, multi_handle_select_weapon_request},
    {29, multi_handle_clutter_update},
    {30, multi_handle_clutter_kill},
    {31, multi_handle_ctf_flag_picked_up},
    {32, multi_handle_ctf_flag_captured},
    {33, multi_handle_ctf_flag_update},
    {34, multi_handle_ctf_flag_returned},
    {35, multi_handle_ctf_flag_dropped},
    {36, multi_handle_remote_charge_kill},
    {37, multi_handle_obj_update},
    {38, multi_handle_obj_damage},
    {39, multi_handle_obj_kill},
    {40, multi_handle_item_apply},
    {41, multi_handle_boolean},
    {42, handle_mover_update},
    {43, multi_handle_respawn},
    {44, multi_handle_entity_create},
    {45, multi_handle_item_create},
    {46, multi_handle_reload},
    {47, multi_handle_reload_request},
    {48, multi_handle_weapon_fire},
    {49, multi_handle_fall_damage},
    {50, multi_handle_rcon_request},
    {51, multi_handle_rcon},
};

// A message is a type byte, a 16-bit size that counts the payload alone, then the payload. A
// 5-byte payload thus moves at on by MULTI_HEADER_SIZE + 5. A result below length means that the
// rest was dropped at a broken message.
int multi_process_packet(const uint8_t *buf, int length, const net_addr &from, player *sender,
                         bool reliable, int32_t came_after) {
    int at = 0;
    while (at < length) {
        if (length - at < MULTI_HEADER_SIZE) {
            multi_drop(&multi_drop_counts::cut_short, 0, from, "a header cut short");
            break;
        }
        uint8_t type = buf[at];
        int size = wire_get_u16(buf + at + 1);
        // Also guards the index into both tables below. The rest of the buffer goes too, since a
        // wrong type leaves no reason to trust the size beside it.
        if (type >= MULTI_NUM_MESSAGE_TYPES) {
            multi_drop(&multi_drop_counts::unknown_type, type, from, "an unknown type");
            break;
        }
        // The size is the sender's claim; without this test the reader could be given bytes beyond
        // those received.
        if (at + MULTI_HEADER_SIZE + size > length) {
            multi_drop(&multi_drop_counts::cut_short, type, from, "a payload cut short");
            break;
        }
        const multi_handler handler = multi_message_handlers[type].handler;
        // A message that is not admitted, or has no handler, is skipped alone: at still moves past
        // it and the next one is read.
        if (handler && multi_admissible(multi_message_table[type], from, sender, reliable)) {
            multi_reader r(buf + at + MULTI_HEADER_SIZE, size);
            multi_msg_in m{type, from, sender, reliable, came_after};
            handler(r, m);
        }
        // A handler may have removed its sender.
        if (sender && !player_is_valid(sender)) sender = nullptr;
        multi_count_received(sender, from, size + MULTI_HEADER_SIZE, type);
        at += MULTI_HEADER_SIZE + size;
    }
    return at;
}

void multi_receive_packets() {
    if (depth >= MULTI_RECV_DEPTH) return;
    uint8_t *buf = recv_buffers[depth++];
    nw_WorkReliable();

    net_addr from;
    int n;
    int32_t came_after = 0;
    // The sender is looked up again for each packet, because the handlers of the last one may have
    // added or removed players. An empty packet (0) does not end the loop, a negative result does.
    while ((n = bxnet_take_stamped(buf, &from, BXNET_CHANNEL_GAME, &came_after)) >= 0)
        multi_process_packet(buf, n, from, multi_player_find_by_addr(from), false, came_after);

    if (game_in_netgame() && game_is_server()) {
        // Handlers may remove any player: the list is taken first and each
        // entry checked before use.
        player *players[64];
        int count = 0;
        if (player_list) {
            player *p = player_list;
            do {
                if (p != local_player && p->net && p->net->socket != -1 && count < 64)
                    players[count++] = p;
                p = p->next;
            } while (p != player_list);
        }
        for (int i = 0; i < count; ++i) {
            player *p = players[i];
            // Validity is tested before p is touched and again after each buffer, since a handler
            // may have removed this player or closed its socket.
            while (player_is_valid(p) && p->net->socket != -1) {
                n = nw_ReceiveReliable(p->net->socket, buf, MULTI_RECV_BUFFER_SIZE);
                if (n <= 0) break;
                multi_process_packet(buf, n, p->net->addr, p, true);
            }
        }
    } else {
        // On a client all reliable data comes from the server, so the server's address goes with
        // it, while local_player stands as the sender.
        while (local_player && local_player->net && local_player->net->socket != -1) {
            n = nw_ReceiveReliable(local_player->net->socket, buf, MULTI_RECV_BUFFER_SIZE);
            if (n <= 0) break;
            multi_process_packet(buf, n, netgame.server_addr, local_player, true);
        }
    }
    // Each pass that took a buffer must get here; a return added in between would lose that
    // nesting level for good.
    --depth;
}
