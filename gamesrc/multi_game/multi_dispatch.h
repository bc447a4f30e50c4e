#pragma once

// The receive pass of the netgame: every message that comes is checked
// against its type's row (multi_net/multi_msg.h) and handed to its
// handler. A new message type's handler joins by naming its function in
// the table in multi_dispatch.cpp (one row per type); the dispatcher has
// already checked the type's direction and channel and, where the row asks
// for it, the sender; the handler reads its payload through the bounded
// reader and acts only when the reader is still good.

#include "gamesrc/multi_net/multi_msg.h"

#include <cstdint>

struct player;

struct multi_handler_row {
    int type;
    multi_handler handler; // null: the type is ignored
};
extern const multi_handler_row multi_message_handlers[];

// Splits a buffer into messages and dispatches them; the bytes consumed.
// came_after: the earliest the buffer can have come.
int multi_process_packet(const uint8_t *buf, int length, const net_addr &from, player *sender,
                         bool reliable, int32_t came_after = MULTI_CAME_NOW);
// The per-frame receive pass: the reliable layer's work, the game channel,
// then every player's reliable packets.
void multi_receive_packets();
