/*
 * Plays one radio message at a time from a table of speakers. hud_personas_play_message logs the
 * text, sets three timers and makes the speaker current; hud_personas_do_frame then starts the
 * voice and the closing sound when their timers run out, and hud_personas_render draws the box,
 * decides when it may close and fades it. The current index ties them together: the frame step
 * does nothing while it is -1, and rendering sets it back to -1 once the box has faded out.
 */
#include "gamesrc/hud/hud_personas.h"

#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_class.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/hud/hud_msg.h"
#include "gamesrc/level/level.h"
#include "gamesrc/player/player.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/gr/gr_font.h"
#include "ysdk/os/error.h"
#include "ysdk/parse/parse.h"
#include "ysdk/sound/snd.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/yfile/yfile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

hud_persona hud_personas[HUD_MAX_PERSONAS];
int hud_persona_count = 0;
int hud_persona_current = -1;
float hud_persona_alpha = 0.0f, hud_persona_alpha_target = 0.0f;

namespace {

timestamp radio_on_timer, radio_off_timer;

// At this rate a fully visible box is gone after about 0.75 seconds.
constexpr float FADE_PER_SECOND = 1.3333f;
constexpr uint32_t COCKPIT_FLAGS = 0x401c00;
constexpr int TEXT_LINES = 8;
constexpr int VOICE_GROUP = 2;
constexpr float VOICE_VOLUME = 0.9f;

int scaled(int a, float alpha) {
    return static_cast<int>(static_cast<float>(a) * alpha);
}

void set_color(const gr_color &c, float alpha) {
    gr_set_color(c.r, c.g, c.b, scaled(c.a, alpha));
}

// One shared bit with COCKPIT_FLAGS in the class of the ridden entity is enough. Without an
// entity, host or class the answer is false and the box stays at its normal height.
bool rides_cockpit(player *p) {
    entity *e = player_get_entity(p);
    entity *host = e ? entity_from_handle(e->host_handle) : nullptr;
    const entity_info *info = host ? entity_class_of(host) : nullptr;
    return info && (info->flags & COCKPIT_FLAGS);
}

} // namespace

void hud_personas_read_table() {
    hud_personas_free();
    parse_ctx ctx;
    if (parse_open(ctx, "hud_personas.tbl", YFILE_ANY_PATH_TYPE) < 0)
        ERROR_FATAL("Unable to open hud_personas.tbl");
    parse_required(ctx, "#Personas");
    while (!parse_optional(ctx, "#End")) {
        string name, display, image;
        parse_required(ctx, "$Name:");
        parse_string_obj(ctx, name, '"', '"');
        if (parse_optional(ctx, "$Display Name:")) parse_string_obj(ctx, display, '"', '"');
        parse_required(ctx, "$Image:");
        parse_string_obj(ctx, image, '"', '"');
        // Tested after the whole entry has been parsed: speakers past the limit are dropped but
        // still consumed, so the loop reaches #End.
        if (hud_persona_count >= HUD_MAX_PERSONAS) continue;
        hud_persona &h = hud_personas[hud_persona_count++];
        h.name = name;
        h.display_name = display;
        h.image = image;
    }
    parse_close(ctx);
}

bool hud_personas_play_message(const char *text, int persona, int voice_sound) {
    // An event may name a persona the table does not have.
    if (persona < 0 || persona >= hud_persona_count) {
        hud_msg_add("Asked to play message an undefined persona type", 0);
        return false;
    }
    // Logged before the setting is tested, so a player with messages switched off can still read
    // the text later.
    message_log_add(text, persona);
    if (!(local_player && local_player->options[PLAYER_OPT_MESSAGES]) &&
        !level_is_training(level.current_file_name))
        return false;
    hud_persona &h = hud_personas[persona];
    if (h.voice >= 0 && snd_is_playing(h.voice)) snd_stop(h.voice);
    h.voice = -1;
    snd_play(HUD_RADIO_ON_SOUND, 0, 0.0f, 1.0f);
    timestamp_set(radio_on_timer, HUD_RADIO_ON_MS);
    const float length = voice_sound >= 0 ? snd_get_length(voice_sound) : 0.0f;
    // For a voice of 2.5 seconds, the voice starts at 350 ms and ends near 2850, the closing sound
    // comes at 2900, and the display timer below runs out at 4500. The closing sound must come
    // before the box is gone, because the frame step stops once no speaker is current.
    timestamp_set(radio_off_timer, static_cast<int>(std::lround(length * 1000.0f)) + 400);
    std::snprintf(h.text, sizeof h.text, "%s", text ? text : "");
    h.voice_sound = voice_sound;
    // Loaded at the speaker's first shown message and kept for later ones; a handle still below
    // zero is tried again next time.
    if (h.portrait < 0 && h.image.c_str()[0])
        h.portrait = bm_load(h.image.c_str(), YFILE_ANY_PATH_TYPE, false);
    timestamp_set(h.display_timer, 2000 + static_cast<int>(length * 1000.0f));
    hud_persona_current = persona;
    hud_persona_alpha_target = 1.0f;
    return true;
}

void hud_personas_do_frame() {
    if (hud_persona_current < 0) return;
    hud_persona &h = hud_personas[hud_persona_current];
    if (radio_on_timer.value >= 0 && timestamp_elapsed(radio_on_timer)) {
        // Invalidating the timer makes the sound start once instead of on each later frame.
        timestamp_invalidate(radio_on_timer);
        if (h.voice_sound >= 0)
            h.voice = snd_play_2d(h.voice_sound, VOICE_GROUP, 0.0f, VOICE_VOLUME);
    }
    if (radio_off_timer.value >= 0 && timestamp_elapsed(radio_off_timer)) {
        timestamp_invalidate(radio_off_timer);
        snd_play(HUD_RADIO_OFF_SOUND, 0, 0.0f, 1.0f);
    }
}

void hud_personas_render(player *p) {
    // Only the way down is gradual: a new message sets the target to 1 and the box is at full
    // strength in the next render, even in the middle of a fade.
    if (hud_persona_alpha > hud_persona_alpha_target)
        hud_persona_alpha =
            std::max(hud_persona_alpha_target, hud_persona_alpha - FADE_PER_SECOND * frametime);
    else
        hud_persona_alpha = hud_persona_alpha_target;
    if (hud_persona_alpha <= 0.0f || hud_persona_current < 0) {
        hud_persona_current = -1;
        return;
    }
    if (!gameseq_in_game()) return;
    hud_persona &h = hud_personas[hud_persona_current];
    const float a = hud_persona_alpha;
    const int e = rides_cockpit(p) ? hud_coords[36].y : 0;
    const int y0 = hud_coords[30].y + e;
    const int w = hud_screen_w;
    // The box waits for both the timer and the voice, so a voice that starts late or runs long is
    // not left without its text.
    if (timestamp_elapsed(h.display_timer) && !(h.voice >= 0 && snd_is_playing(h.voice)))
        hud_persona_alpha_target = 0.0f;

    set_color(hud_colors[HUD_COLOR_MSG_BG], a);
    // Rows 11, 82 and 114 count from e alone, while the others follow entry 30. With a y of 10
    // there, the bottom edge lies 104 below y0 and closes the 106 high frame.
    gr_rect(158, e + 11, 70, static_cast<int>(85.0f * a), gr_mode_flat_alpha);
    gr_set_color(255, 255, 255, scaled(77, a));
    gr_rect(157, y0, 2, 106, gr_mode_flat_alpha);
    gr_rect(w - 158, y0, 2, 106, gr_mode_flat_alpha);
    // The edge runs from 159 up to the right bar at w - 158, hence w - 317: at a width of 640 it
    // is 323 long and ends at 482.
    gr_rect(159, y0, w - 317, 2, gr_mode_flat_alpha);
    gr_rect(159, e + 114, w - 317, 2, gr_mode_flat_alpha);
    gr_set_color(0, 0, 0, scaled(128, a));
    gr_rect(159, y0 + 2, w - 317, 102, gr_mode_flat_alpha);

    const char *name = h.display_name.c_str()[0] ? h.display_name.c_str() : h.name.c_str();
    set_color(hud_colors[HUD_COLOR_MSG], a);
    int nw = 0;
    gr_get_string_size(&nw, nullptr, name, -1, hud_font_default);
    // 193 is the middle of the 70 wide backing that starts at 158.
    gr_string(193 - nw / 2, e + 82, name, hud_font_default, gr_mode_bitmap_point);

    set_color(hud_colors[HUD_COLOR_DEFAULT], a);
    int lengths[TEXT_LINES], starts[TEXT_LINES];
    const int wrap = hud_coords[33].x > 0 ? hud_coords[33].x : 100000;
    const int n = gr_split_string(lengths, starts, h.text, wrap, TEXT_LINES, 0, hud_font_default);
    const int fh = gr_get_font_height(hud_font_default);
    char line[256];
    for (int i = 0; i < n; ++i) {
        std::snprintf(line, sizeof line, "%.*s", lengths[i], h.text + starts[i]);
        gr_string(235, y0 + 6 + i * fh, line, hud_font_default, gr_mode_bitmap_point);
    }
    if (h.portrait >= 0) gr_bitmap(h.portrait, 161, y0 + 4, gr_mode_bitmap_point);
}

// Drops the message and its pending sounds but keeps the speakers and their loaded portraits,
// unlike hud_personas_free.
void hud_personas_clear() {
    hud_persona_current = -1;
    hud_persona_alpha = 0.0f;
    hud_persona_alpha_target = 0.0f;
    timestamp_invalidate(radio_on_timer);
    timestamp_invalidate(radio_off_timer);
}

void hud_personas_free() {
    for (hud_persona &h : hud_personas)
        h = hud_persona{};
    hud_persona_count = 0;
    hud_persona_current = -1;
}
