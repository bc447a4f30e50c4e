#pragma once

// Chat: one-line messages to everybody or to one's own team. A line comes
// from the chat input line (opened in the game) or the console commands
// "say" and "team_say"; a client sends it to the server, which prints it
// and relays it; every receiver prints it and beeps. Message 12 chat_line
// is {uint8 sender net id (255: the server), uint8 mode, text}.

#include "gamesrc/gamewide/chat_line.h"
#include "gamesrc/multi_net/multi_msg.h"

#include <cstdint>

constexpr int CHAT_MAX_TEXT = 256;
// A player's pace of chat lines: a few at once, then one a second. The
// server neither prints nor relays a line over its sender's pace; a player's
// own machine refuses to send it (the input line beeps and keeps it).
constexpr int CHAT_BURST = 5;
constexpr int CHAT_PACE_MS = 1000;

// Sends a line (cut to 256 characters, control characters dropped) as this
// machine's side does; nothing outside a netgame. False when the local
// player's pace refuses it.
bool chat_send(const char *text, int mode);
void multi_handle_chat_line(multi_reader &r, const multi_msg_in &m);

// ---- the input line
// Opening it and asking whether it is open: chat_line.h.
// Every key of the in-game key pump while the line is open.
void chat_input_key(int key);
// The line under the message box, while it is open.
void chat_input_render();
// The text being typed (tests).
const char *chat_input_line();
// Empties the line at program end.
void chat_shutdown();

// Draws a label and a line in the chat input box with its blinking cursor.
void multi_chat_input_box_render(const char *label, const char *line);
