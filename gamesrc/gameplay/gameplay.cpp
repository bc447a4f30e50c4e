#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/entity/shadow.h"

#include "g_solid/face_group.h"
#include "g_solid/g_decal.h"
#include "g_solid/render_walk.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/clutter/monitor.h"
#include "gamesrc/effects/bolt_emitter.h"
#include "gamesrc/entity/blood.h"
#include "gamesrc/entity/burn.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_damage.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_frame.h"
#include "gamesrc/effects/delvecut_debris.h"
#include "gamesrc/effects/glare.h"
#include "gamesrc/effects/emitter_sound_list.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/hud/hud_status.h"
#include "gamesrc/effects/glass.h"
#include "gamesrc/effects/glowball.h"
#include "gamesrc/event/event.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/gameplay/game_level.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/interface/mainmenu.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/menu_gadget.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/event/cutscene_player.h"
#include "gamesrc/level/level_sound.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_light.h"
#include "gamesrc/multi_game/multi_session.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_game/multi_chat.h"
#include "gamesrc/multi_game/multi_join.h"
#include "gamesrc/multi_rules/multi_ctf.h"
#include "gamesrc/multi_game/net_motion.h"
#include "gamesrc/object/obj_frame.h"
#include "gamesrc/object/obj_render.h"
#include "gamesrc/object/object.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_cockpit.h"
#include "gamesrc/player/player_frame.h"
#include "gamesrc/player/player_view.h"
#include "gamesrc/save_restore/save_slots.h"
#include "gamesrc/trigger/trigger.h"
#include "gamesrc/weapon/weapon_obj.h"
#include "gamesrc/weapon/weapon_trail.h"
#include "gamesrc/particle/explosion.h"
#include "gamesrc/particle/particle.h"
#include "gamesrc/particle/particle_emitter.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_controls.h"
#include "gamesrc/player/player_fpgun.h"
#include "gamesrc/yclip/yclip.h"
#include "gamesrc/gamewide/startup.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/gr/gr_font.h"
#include "ysdk/gr/gr_light.h"
#include "ysdk/input/key.h"
#include "ysdk/input/mouse.h"
#include "ysdk/net/net_ft.h"
#include "ysdk/sound/eax.h"
#include "ysdk/sound/snd.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/timer/timestamp.h"

#include <algorithm>
#include <cmath>

float gameplay_second_counter = 0.0f;
void (*game_world_trace)(const char *step) = nullptr;

namespace {

// Without a local player (a dedicated server) the view's own field of view.
constexpr float VIEW_FOV_DEGREES = 90.0f;
constexpr float SCANNER_FOV_DEGREES = 30.0f;
// The eye sits this far behind the camera.
constexpr float EYE_BACK = 0.14f;
constexpr int UNDERWATER_SOUND = 16;

// The view as the level keeps it; only the setters below change it.
const gameplay_camera &view = level_get_camera();
snd_handle underwater_sound = -1;

const vector zero{0, 0, 0};

void advance_level_clocks() {
    level.level_time += frametime;
    // The campaign's clock: saves keep it and their lists show it.
    level.play_time += frametime;
    gameplay_second_counter += frametime;
    if (level.countdown > 0.0f) {
        level.countdown -= frametime;
        if (level.countdown <= 0.0f) {
            level.countdown = 0.0f;
            level.flags |= LEVEL_COUNTDOWN_EXPIRED;
        }
    }
}

} // namespace

void gameplay_move_objects() {
    // Networked bodies' playback clocks advance before anything moves, and
    // their snaps end once everything has.
    multi_motion_pre_step();
    obj_move_updates(camera_body_of_slot(0), camera_body_of_slot(1));
    entity_inherit_support_velocity();
    obj_move_passes();
    glass_process_broken();
    obj_post_move();
    ctf_frame();
    obj_post_move_late();
    multi_motion_post_step();
    obj_move_rooms();
}

namespace {

void lights_do_frame() {
    for (level_light *l : level.lights)
        level_light_do_frame(l, frametime);
}

const game_world_step world_steps[] = {
    {"level_time", advance_level_clocks},
    {"obj_move_all", gameplay_move_objects},
    {"level_light_do_frame", lights_do_frame},
    {"g_face_group_do_frame",
     [] {
         if (level.solid) g_face_group_do_frame(level.solid, frametime);
     }},
    {"level_emitters_do_frame", emitter_level_do_frame},
    {"emitter_sound_list_do_frame", [] { emitter_sound_list_do_frame(&emitter_sound_list_game); }},
    {"weapon_do_frame_all", weapons_do_frame},
    // Hidden items come back (not on a netgame client), then the oldest
    // dropped one beyond the limit fades.
    {"item_do_frame_all", item_respawn_do_frame},
    {"camera_do_frame", camera_do_frame},
    {"item_do_frame_late", item_expire_do_frame},
    {"event_do_frame_all", event_do_frame_all},
    // Delayed level sounds start in any game, not only split-screen.
    {"level_sound_update_all", level_sound_update_all},
    {"yclip_do_frame", yclip_do_frame},
    {"level_do_timers", level_do_timers},
    {"trigger_do_frame", trigger_do_frame},
    {"monitor_do_frame", monitor_do_frame},
    {"youfired_emitters_do_frame", youfired_emitters_do_frame},
    {"blood_do_frame", blood_do_frame},
    {"weapon_trail_do_frame", weapon_trail_do_frame},
    {"explosion_do_frame", explosion_do_frame},
    {"burning_do_frame", burn_do_frame},
    // A server draws nothing: its particles never move.
    {"particle_do_frame",
     [] {
         if (!zq_dedicated) particle_do_frame(frametime);
     }},
    {"glass_do_frame",
     [] {
         if (!zq_dedicated) glass_do_frame();
     }},
    {"delvecut_debris_do_frame",
     [] {
         if (!zq_dedicated) delvecut_debris_do_frame();
     }},
    {"player_do_frame_all", player_do_frame_all},
    {"emitter_update_bounds_all", emitter_update_bounds_all},
    // The level's emitters step twice a frame.
    {"level_emitters_again", emitter_level_do_frame},
    {"bolt_emitter_do_frame", bolt_emitter_do_frame_all},
    {"level_sky_rotate", level_do_sky},
};

// The view starts out of the local player's body: its position raised by
// its class's eye offset, along its eye orientation.
bool view_from_local_player() {
    const entity *e = player_get_entity(local_player);
    if (!e) return false;
    vector eye_offset;
    vector_unrotate(eye_offset, entity_class_of(e)->eye_offset, e->orient);
    level_set_camera(e->pos + eye_offset, e->eye_orient);
    return true;
}

} // namespace

void gameplay_view_from_camera() {
    if (!local_player || !local_player->camera || !local_player->camera->entity) return;
    vector pos;
    matrix orient;
    camera_get_pos(pos, local_player->camera);
    camera_get_orient(orient, local_player->camera);
    // A driller's rider may look out through its external views.
    const entity *body = player_get_entity(local_player);
    entity *host = body ? entity_from_handle(body->host_handle) : nullptr;
    if (host && local_player->camera->mode == CAMERA_FIRST_PERSON &&
        (entity_class_of(host)->flags & ECF_DRILLER))
        player_external_view_apply(local_player, host, pos, orient);
    level_set_camera(pos, orient);
}

namespace {

// A film shows through a 16:9 band across the middle of the screen.
int film_band_rows() {
    return gr_screen_width() * 9 / 16;
}
int film_band_top() {
    return (gr_screen_height() - film_band_rows()) / 2;
}

// A black line two rows high along the band's lower edge.
void draw_film_band_edge() {
    gr_reset_clip();
    gr_set_color(0, 0, 0, 255);
    gr_rect(0, film_band_rows() + film_band_top(), gr_screen_width(), 2, gr_mode_flat);
}

// The end-of-game fade darkens the whole view.
void draw_end_fade() {
    const float dark = game_is_paused() ? 0.0f : player_end_fade_step(local_player, frametime);
    if (dark <= 0.0f) return;
    gr_set_color(0, 0, 0, static_cast<int>(std::min(dark, 1.0f) * 255.0f));
    gr_rect(0, 0, gr_clip_width(), gr_clip_height(), gr_mode_flat_alpha);
}

void stop_underwater_sound() {
    if (underwater_sound >= 0) snd_stop(underwater_sound);
    underwater_sound = -1;
}

// Fills a part of the view with a colour. A clear: the device fills the
// frame with it at a small part of a drawn rectangle's cost.
void fill_view(const uint8_t rgb[3], int x, int y, int w, int h) {
    int vx, vy, vw, vh;
    gr_get_clip(&vx, &vy, &vw, &vh);
    gr_set_clip(vx + x, vy + y, w, h);
    gr_set_color(rgb[0], rgb[1], rgb[2], 255);
    gr_clear();
    gr_set_clip(vx, vy, vw, vh);
}

// Liquid around the eye, or the level's fog.
void view_fog(const vector &eye) {
    int w = gr_clip_width(), h = gr_clip_height();
    g_room *room = view.room;
    if (room && room->has_liquid && g_room_point_in_liquid(room, eye)) {
        const g_color_rgba &c = room->liquid_color;
        gr_set_wfar(room->liquid_visibility);
        gr_set_fog(true, c.r, c.g, c.b, 0.0f, room->liquid_visibility);
        const uint8_t rgb[3] = {c.r, c.g, c.b};
        fill_view(rgb, 0, 0, w - 1, h - 1);
        if (underwater_sound < 0) {
            underwater_sound = snd_play(UNDERWATER_SOUND, 0, 0.0f, 1.0f);
            eax_set_environment("underwater");
        }
        return;
    }
    if (underwater_sound >= 0) {
        stop_underwater_sound();
        eax_set_environment("generic");
    }
    if (level.fog_far > 0.0f) {
        gr_set_wfar(level.fog_far);
        gr_set_fog(true, level.fog_color[0], level.fog_color[1], level.fog_color[2], level.fog_near,
                   level.fog_far);
        // The whole view, then its last column and row.
        fill_view(level.fog_color, 0, 0, w, h);
        const uint8_t black[3] = {0, 0, 0};
        fill_view(black, w - 1, 0, 1, h);
        fill_view(black, 0, h - 1, w, 1);
    } else {
        gr_set_fog(false, 0, 0, 0, 0.0f, 0.0f);
    }
}

} // namespace

const std::span<const game_world_step> game_world_steps{world_steps};

// ---- the state

void gameplay_enter(int previous) {
    mouse_set_cursor_hidden(true);
    mouse_capture_on();
    mouse_flush();
    mouse_flush();
    if (previous != GS_LEVEL_TRANSITION) key_flush();
    game_unpause(true);
    mainmenu_music_fade_out();
    snd_pause_all(false);
    multi_gameplay_entered();
}

void gameplay_leave(int, bool) {
    mouse_capture_off();
    mouse_set_cursor_hidden(false);
    snd_pause_all(true);
    game_pause(false);
}

int gameplay_handle_menu_key(int key) {
    if (key == (KEY_SHIFTED | KEY_ESC)) {
        gameseq_set_state(GS_QUIT, false);
    } else if ((key & 0xFF) == KEY_ESC) {
        gameseq_push_state(GS_MAIN_MENU, false, 0);
    } else if ((key & 0xFF) == KEY_PAUSE || (key & 0xFF) == 198) {
        if (game_is_paused())
            game_unpause(true);
        else
            game_pause(true);
    }
    return 0;
}

int gameplay_key_handler(int key) {
    if (key == 0) return 0;
    // An open chat line takes every key, Escape among them.
    if (chat_input_is_open()) {
        chat_input_key(key);
        return 0;
    }
    return gameplay_handle_menu_key(key);
}

void gameplay_do_frame(int arg) {
    if (zq_dedicated) {
        game_do_world_frame();
        return;
    }
    if (!popup_is_open()) game_poll_keys(gameplay_key_handler);
    // A client that hears nothing from its server only draws.
    if (game_in_netgame() && !game_is_server() && multi_lag()) arg = 1;
    // While a cutscene plays, the player's camera follows the film's and the
    // player's controls rest.
    const bool film = cutscene_is_playing();
    if (film) {
        cutscene_do_frame(arg != 0);
        if (arg == 0) game_do_world_frame();
        gameplay_view_from_camera();
    } else if (arg == 0) {
        if (!game_is_paused()) snd_do_frame(view.pos, zero, view.orient);
        if (local_player) player_update_controls(local_player);
        if (local_player && !game_is_paused()) hud_do_frame(local_player);
        game_do_world_frame();
        gameplay_view_from_camera();
    }
    gameplay_pre_render();
    gameplay_render_view(0);
    if (film) draw_film_band_edge();
}

// ---- the world

void game_pre_frame() {
    multi_do_frame();
    net_ft_do_frame();
    // A netgame goes on under the menus; a client waiting for the game
    // state has no world to step yet.
    if (!game_in_netgame() || !level_is_loaded()) return;
    int state = gameseq_get_state();
    if (state == GS_GAMEPLAY || state == GS_MULTI_LEVEL_END || state == GS_MULTI_WAIT_FOR_STATE ||
        state == GS_LOAD_LEVEL)
        return;
    if (game_client_waiting()) return;
    game_do_world_frame();
}

void game_do_world_frame() {
    if (game_is_paused()) return;
    for (const game_world_step &s : game_world_steps) {
        if (game_world_trace) game_world_trace(s.name);
        s.run();
    }
}

// ---- the view

void gameplay_place_view() {
    camera_sync_all();
    if (view_from_local_player()) return;
    vector pos = level.player_start_pos;
    matrix orient = level.player_start_orient;
    // Each switch places one view, the first, and is spent.
    zq_switch_settings &s = zq_switches;
    if (s.start_pos_set) pos = s.start_pos;
    if (s.start_dir_set && !vector_is_zero(s.start_dir)) {
        vector f = s.start_dir;
        vector_normalize(f);
        matrix_from_fvec(orient, f);
    }
    s.start_pos_set = s.start_dir_set = false;
    level_set_camera(pos, orient);
}

void gameplay_pre_render() {
    gr_reset_clip();
    for (int i = 0; i < local_player_count; i++)
        monitor_render_all(local_players[i]);
    if (local_player && !cutscene_is_playing()) fpgun_render_screen(local_player);
    if (local_player && local_player->fp_scanner_on) fpgun_render_scanner(local_player);
}

namespace {

// The player whose view is drawn: the local one, or in a split screen each
// local player in turn, into its own part of the screen.
player *viewer = nullptr;

player *view_player() {
    return viewer ? viewer : local_player;
}

void start_view() {
    gr_set_wfar(view_far);
    if (cutscene_is_playing() && !splitscreen_active())
        gr_set_clip(0, film_band_top(), gr_screen_width(), film_band_rows());
    else if (viewer && viewer->view_w > 0 && viewer->view_h > 0)
        gr_set_clip(viewer->view_x, viewer->view_y, viewer->view_w, viewer->view_h);
    else
        gr_reset_clip();
    vector eye = view.pos - view.orient.fvec * EYE_BACK;
    player *vp = view_player();
    view_fov = vp ? vp->view_fov : VIEW_FOV_DEGREES;
    // A scope magnifies; the rail scanner narrows the view.
    if (const float zoom = vp ? fpgun_get_zoom_level(vp) : 0.0f; zoom > 0.0f)
        view_fov /= zoom;
    else if (vp && vp->fp_scanner_on)
        view_fov = SCANNER_FOV_DEGREES;
    gr_start_frame_3d(&view.orient, &eye, view_fov, true, true);
    view_fog(view.pos);
}

void render_rooms(int flags) {
    g_solid_clear_room_visible(level.solid);
    g_solid_render(level.solid, view.room, flags, level.has_sky_room ? &level.sky_orient : nullptr);
}

} // namespace

void gameplay_warm_view() {
    if (!level.solid || gr_get_renderer() != GR_RENDERER_DIRECT3D) return;
    start_view();
    // One pixel: the device builds its states without filling the screen.
    gr_set_clip(0, 0, 1, 1);
    gr_light_update_all();
    obj_clear_render_marks();
    render_rooms(0);
    gr_set_fog(false, 0, 0, 0, 0.0f, 0.0f);
    gr_reset_clip();
    gr_set_color(0, 0, 0, 255);
    gr_clear();
    // Waits for the device, so that none of it spills into the next frame.
    uint8_t pixel[4];
    gr_read_pixels(0, 0, 1, 1, pixel);
}

namespace {

constexpr int DEATH_RED = 170, DEATH_GREEN = 21, DEATH_BLUE = 0;
// Opaque at the flash's start, gone at its end.
constexpr float DEATH_FLASH_ALPHA_PER_MS = 0.34f;

void death_to_main_menu() {
    gameseq_set_state(GS_LEAVE_GAME, false);
}

void open_death_popup() {
    save_slot_info quick;
    save_slot_get_info(SAVE_QUICK_SLOT, &quick);
    const char *const captions[] = {"Main Menu", "New Game", "Quick Load"};
    const popup_callback calls[] = {death_to_main_menu, gameplay_new_game, save_request_quickload};
    // The focus is on a quick load when there is one, else on the main menu.
    const int n = quick.used ? 3 : 2;
    popup_choice("You Have Died", "What now?", n, captions, calls, quick.used ? 2 : 0, nullptr);
}

// The dead or dying player's view: red bars around a 16:9 band, the band
// flashed red at first, and outside a netgame the prompt once its delay is
// over.
void draw_death(bool netgame) {
    const int w = gr_clip_width(), h = gr_clip_height();
    const int band = std::min(h, w * 9 / 16);
    const int top = (h - band) / 2;
    gr_set_color(DEATH_RED, DEATH_GREEN, DEATH_BLUE, 255);
    if (top > 0) gr_rect(0, 0, w, top, gr_mode_flat);
    if (h - top - band > 0) gr_rect(0, top + band, w, h - top - band, gr_mode_flat);
    if (death_flash_timer.value >= 0 && !timestamp_elapsed(death_flash_timer)) {
        const float alpha = timestamp_time_left(death_flash_timer) * DEATH_FLASH_ALPHA_PER_MS;
        gr_set_color(DEATH_RED, DEATH_GREEN, DEATH_BLUE, std::clamp(int(alpha), 0, 255));
        gr_rect(0, top, w, band, gr_mode_flat_alpha);
    }
    if (!netgame && death_message_timer.value >= 0 && timestamp_elapsed(death_message_timer) &&
        !popup_is_open()) {
        timestamp_reset(death_message_timer);
        open_death_popup();
    }
}

} // namespace

void gameplay_render_view(int flags) {
    start_view();

    g_decal_do_frame();
    gr_light_update_all();
    obj_clear_render_marks();
    if (level.solid) {
        render_rooms(flags);
        shadow_do_frame();
        clutter_draw_clocks();
        glare_render_all(false);
        glare_screen_flash_draw(view_player());
        glowball_render();
        if (local_player) player_cockpit_render(local_player);
    }
    weapon_trail_render();
    // The weapon in hand, in front of everything drawn so far.
    if (local_player && !fpgun_render(local_player)) fpgun_reset_idle_timer(local_player);
    trigger_render_all_debug();
    gr_set_color(255, 255, 255, 255);
    gr_set_fog(false, 0, 0, 0, 0.0f, 0.0f);
    // A picture the script shows covers the world, under the HUD.
    if (int bm = event_fullscreen_image(); bm >= 0) {
        int w = 0, h = 0;
        bm_get_size(bm, &w, &h);
        gr_bitmap_ex(bm, 0, 0, gr_screen_width(), gr_screen_height(), 0, 0, w, h, false, false,
                     gr_mode_bitmap_scaled);
    }
    if (player *p = view_player()) {
        hud_render(p);
        hud_render_reticle(p);
    }
    // The weapon-cycle display is for a player alive; death closes it.
    if (player_is_dead(local_player) || player_is_dying(local_player))
        player_weapon_cycle_close();
    else
        hud_weapon_cycle_render();
    if (player *p = view_player(); p && (player_is_dead(p) || player_is_dying(p)))
        draw_death(game_in_netgame());
    draw_end_fade();
    if (death_flash_timer.value >= 0 && timestamp_elapsed(death_flash_timer))
        timestamp_reset(death_flash_timer);
    multi_render_overlay();
    multi_render_lag_icon();
    corpse_mark_unrendered();
    if (game_is_paused()) game_draw_paused();
    // Going back to the game from the save screen: the save is being written.
    if (gameseq_get_pending_state() == GS_GOTO_GAME) menu_render_saving_notice();
}

void gameplay_render_player_view(player *p, int flags) {
    const entity *e = player_get_entity(p);
    if (e) {
        vector eye_offset;
        vector_unrotate(eye_offset, entity_class_of(e)->eye_offset, e->orient);
        level_set_camera(e->pos + eye_offset, e->eye_orient);
    }
    viewer = p;
    gameplay_render_view(flags);
    viewer = nullptr;
}

void gameplay_level_start_tail() {
    snd_stop_all();
    stop_underwater_sound();
}

void gameplay_level_closed() {
    level_forget_camera_room();
    timestamp_reset(death_flash_timer);
    timestamp_reset(death_message_timer);
    for (int i = 0; i < local_player_count; ++i)
        player_set_view_layout(local_players[i], 0, gr_screen_width(), gr_screen_height());
    stop_underwater_sound();
}

void gameplay_new_game() {
    level_request_load("l1s1.zql", "");
    game_start_level_load();
}
