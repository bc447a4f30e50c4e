#pragma once

// Capture the flag: the two flags and two bases of a level, who carries a
// flag, returns, captures and the team capture counts. The server decides
// every touch and tells the clients; clients keep the same flag state and
// take the server's whole flag state four times a second.

#include "gamesrc/gamewide/ctf_carriers.h"
#include "gamesrc/multi_net/multi_msg.h"
#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

#include <cstdint>

struct item;
struct player;

constexpr int CTF_RETURN_MS = 25000;
constexpr int CTF_PICKUP_COOLDOWN_MS = 500;
constexpr int CTF_FLAG_UPDATE_MS = 250;
constexpr int CTF_CAPTURE_POINTS = 4;
constexpr int CTF_SOUND_CAPTURED = 63;
constexpr int CTF_SOUND_TAKEN = 64;
constexpr int CTF_SOUND_HOME = 65;
constexpr int CTF_SOUND_RETURNED = 66;
constexpr int CTF_SOUND_ALARM = 79;

void multi_ctf_level_init();
void multi_ctf_register_flag(item *flag, bool red);
void multi_ctf_flag_touched(player *p, item *flag);
void multi_ctf_base_touched(player *p, item *base);
void multi_ctf_do_frame();
// The flags' frame of a capture-the-flag game, between the types' work after
// the physics passes; nothing in any other game.
void ctf_frame();
void multi_ctf_drop_flag(player *p);
void multi_ctf_return_flag(uint8_t flag, bool with_sound);
void multi_ctf_set_red_carrier(player *p);
void multi_ctf_set_blue_carrier(player *p);
void multi_ctf_red_team_scores();
void multi_ctf_blue_team_scores();

bool multi_ctf_flags_present();
// True when no flags exist.
bool multi_ctf_flag_at_home(uint8_t flag);
// Zero and identity when no flags exist.
vector multi_ctf_home_pos(uint8_t flag);
int multi_ctf_red_captures();
int multi_ctf_blue_captures();
void multi_ctf_set_red_captures(int count);
void multi_ctf_set_blue_captures(int count);

void multi_send_ctf_flag_picked_up(player *p);
void multi_send_ctf_flag_captured(uint8_t flag);
// Both flags' state, when its 250 ms have passed (server frame).
void multi_send_ctf_flag_update();
void multi_send_ctf_flag_returned(uint8_t flag);
void multi_send_ctf_flag_dropped(uint8_t flag);
void multi_handle_ctf_flag_picked_up(multi_reader &r, const multi_msg_in &m);
void multi_handle_ctf_flag_captured(multi_reader &r, const multi_msg_in &m);
void multi_handle_ctf_flag_update(multi_reader &r, const multi_msg_in &m);
void multi_handle_ctf_flag_returned(multi_reader &r, const multi_msg_in &m);
void multi_handle_ctf_flag_dropped(multi_reader &r, const multi_msg_in &m);

// The item, entity, player and object hooks capture the flag answers.
void multi_ctf_install();
