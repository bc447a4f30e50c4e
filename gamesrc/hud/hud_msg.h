#pragma once

// Short centred messages over the game view, through a queue of eight: the
// newest is shown for its full time, older ones waiting behind it flash for
// at most 200 ms. "$NAME$" in a text names a control and is replaced by what
// the local player has bound to it. The message log keeps the persona radio's
// texts in a ring of 80 entries stored in the save image, so it is saved and
// restored with the game.

#include "ysdk/strings/string.h"

constexpr int HUD_MSG_SLOTS = 8;
constexpr int HUD_MSG_TEXT_SIZE = 256;
constexpr int HUD_MSG_DEFAULT_MS = 4000;
constexpr int HUD_MSG_FLUSH_MS = 200;
constexpr int MESSAGE_LOG_ENTRIES = 80;
constexpr int MESSAGE_LOG_TEXT_SIZE = 260;
constexpr const char *HUD_MSG_TOO_LONG = "String length exceeded!";

// Queues a message; ignored when empty or when eight wait. A duration of 0
// or less is 4000 ms. A "$" without a closing one is kept as text.
void hud_msg_add(const char *text, int duration_ms = 0);
void hud_msg_do_frame();
void hud_msg_render();
// What a token stands for: the binding text of its control, "?" when no
// control has that name, the empty text for an unknown token.
void hud_msg_token_text(string &out, const char *token);
// Level start: nothing queued or shown.
void hud_msg_clear();
// The text shown now, null when none (tests, the program's own checks).
const char *hud_msg_shown();

// Appends "\"text\"" wrapped into at most six lines; texts of 256
// characters or more are ignored.
void message_log_add(const char *text, int kind);
