#pragma once

// Characters speak to the player over the radio: a box at the top of the
// screen with the speaker's portrait, name and text while the voice plays
// between a radio-on and a radio-off sound. The speakers come from
// hud_personas.tbl; every message also goes into the message log.

#include "ysdk/strings/string.h"
#include "ysdk/timer/timestamp.h"

#include <cstdint>

struct player;

constexpr int HUD_MAX_PERSONAS = 10;
constexpr int HUD_RADIO_ON_SOUND = 3;
constexpr int HUD_RADIO_OFF_SOUND = 4;
constexpr int HUD_RADIO_ON_MS = 350;

struct hud_persona {
    string name;
    string image;
    string display_name;
    int32_t portrait = -1;
    int32_t voice = -1; // handle of the playing voice
    int32_t voice_sound = -1;
    char text[256] = {};
    timestamp display_timer;
};

extern hud_persona hud_personas[HUD_MAX_PERSONAS];
extern int hud_persona_count;
extern int hud_persona_current;
extern float hud_persona_alpha, hud_persona_alpha_target;

// Reads hud_personas.tbl; a missing file or key is fatal.
void hud_personas_read_table();
// Starts a message from a persona; false when nothing is shown (an unknown
// persona, or the setting off outside training levels). The text goes into
// the message log either way, unless the persona is unknown.
bool hud_personas_play_message(const char *text, int persona, int voice_sound);
void hud_personas_do_frame();
void hud_personas_render(player *p);
void hud_personas_clear();
void hud_personas_free();
