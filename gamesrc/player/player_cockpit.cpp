/*
 * Draws the cockpit of the vehicle a player rides in and keeps its instruments, chain gun and
 * outside views up to date. The step call advances the cockpit's animation; the render call puts
 * the current bitmaps into the mesh's materials, draws it at the rider's eye or an outside view
 * point, and then adds the muzzle glare or the chain gun. Instrument bitmaps, the gun mesh and
 * point indexes are loaded or found on first use and shared by all players, while the view choice
 * and the gun's spin live in each player record.
 */
#include "gamesrc/player/player_cockpit.h"

#include "gamesrc/camera/camera.h"
#include "gamesrc/effects/glare.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_names.h"
#include "gamesrc/entity/entity_seat.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_controls.h"
#include "gamesrc/player/player_hooks.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/gr/mesh_material.h"
#include "ysdk/geom/mesh_render.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/gr/gr_3d_draw.h"
#include "ysdk/math/constants.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/os/hook.h"
#include "ysdk/sound/snd.h"
#include "ysdk/timer/frametime.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Stays -1 until player_cockpit_init, and a negative handle plays nothing.
int camera_change_sound = -1;
constexpr float JEEP_COCKPIT_POSE_S = 0.25f;
bool jeep_cockpit_posed = false;

// The fighter's chain gun: its mesh, loaded when first drawn and freed with
// the level, and the cockpit's points it turns at and fires from.
constexpr const char *CHAINGUN_MESH = "Fighter01_chaingun.y3d";
// Four turns a second.
constexpr float CHAINGUN_TOP_SPEED = 25.132742f; // 8 pi a second
// From rest the gun reaches top speed in a quarter of a second and takes one second to stop.
constexpr float CHAINGUN_SPIN_UP = 4.0f;         // times faster than it winds down
constexpr gr_mode FLASH_MODE = gr_mode_make(2, 2, 3, 2, 1, 3);
ymesh *chaingun = nullptr;
bool chaingun_tried = false;
// Indexes into the cockpit mesh, found once and then used for whichever fighter cockpit is drawn,
// so those cockpits must number these points alike.
int chaingun_prop = -1, chaingun_muzzle_prop = -1;
bool shutdown_registered = false;

// An animated instrument bitmap: its first frame's handle and frame count.
struct strip {
    int first = -1;
    int frames = 0;
};

// A strip that a vehicle kind does not have stays at -1, which slots::show passes over.
struct instrument_set {
    bool loaded = false;
    strip digits, armor, primary, secondary, left_bank, right_bank;
};
instrument_set fighter, apc, sub;

strip load_strip(const char *name) {
    strip s;
    int fps = 0;
    s.first = bm_load_anim(name, &s.frames, &fps, -1);
    // With no frames the bar calculation gives frame 1 instead of using a meaningless count.
    if (s.first < 0) s.frames = 0;
    return s;
}

// The bitmaps of a vehicle kind, loaded on first use.
const instrument_set &instruments(uint32_t kind) {
    // Whatever is neither fighter nor APC falls to the submarine's set, so the caller must rule
    // out other kinds first.
    instrument_set &set = kind == ECF_FIGHTER ? fighter : kind == ECF_APC ? apc : sub;
    if (set.loaded) return set;
    // Set before loading, so a bitmap that is missing is not looked for again on each drawn frame.
    set.loaded = true;
    if (kind == ECF_FIGHTER) {
        set.digits = load_strip("Fighter01_digits.ybm");
        set.left_bank = load_strip("fighter01_lb.ybm");
        set.right_bank = load_strip("fighter01_rb.ybm");
    } else if (kind == ECF_APC) {
        set.digits = load_strip("apc_digits.ybm");
        set.armor = load_strip("apc_armor.ybm");
        set.primary = load_strip("apc_primary.ybm");
        set.secondary = load_strip("apc_secondary.ybm");
    } else {
        set.digits = load_strip("sub_digits.ybm");
        set.armor = load_strip("sub_armor.ybm");
        set.primary = load_strip("sub_primary.ybm");
        set.left_bank = load_strip("sub_lb.ybm");
        set.right_bank = load_strip("sub_rb.ybm");
    }
    return set;
}

// A borrowed view of one mesh instance's materials, used within a single drawing pass; it frees
// nothing.
struct slots {
    mesh_material *materials = nullptr;
    int count = 0;
    // Frames count from 1 and are clamped to the strip: first handle 200, 11 frames and frame 6
    // give bitmap 205. Only the bitmap changes. The material keeps its texture name, which is how
    // the next pass finds it again.
    void show(const char *texture, const strip &s, int frame) const {
        if (s.first < 0 || s.frames < 1) return;
        const int bitmap = s.first + std::clamp(frame, 1, s.frames) - 1;
        for (int i = 0; i < count; ++i)
            if (std::strcmp(materials[i].first.name, texture) == 0)
                materials[i].first.bitmap = bitmap;
    }
    // Digits from the highest place down, named name1, name2, ...
    void number(const char *name, const strip &digits, float value, int places) const {
        // For 125 in three places the scales are 0.01, 0.1 and 1, which pick the digits 1, 2 and 5
        // and so the frames 2, 3 and 6. A value too large for the places loses its leading digits:
        // 12345 in four places shows 2345.
        for (int i = 0; i < places; ++i) {
            char texture[40];
            std::snprintf(texture, sizeof texture, "%s%d.tga", name, i + 1);
            const float scale = std::pow(10.0f, static_cast<float>(i - places + 1));
            show(texture, digits, cockpit_digit_frame(value, scale));
        }
    }
};

// Frame numbers for slots::show, not bitmap handles.
constexpr int BANK_LIT = 1, BANK_DARK = 2;

float reserve_of(const entity *host, int weapon) {
    return weapon >= 0 ? static_cast<float>(entity_get_reserve_ammo(host, weapon)) : 0.0f;
}

float max_ammo_of(int weapon) {
    const weapon_info *w = entity_weapon_class_get(weapon);
    return w ? static_cast<float>(w->max_ammo_cur) : 0.0f;
}

// A value of -1 marks a timer that is not running, which counts as ready.
bool timer_out(const timestamp &t) {
    return t.value == -1 || timestamp_elapsed(t);
}

// The chain gun spins up while the fighter's gun fires and winds down
// after, turning at the cockpit's "chaingun_1" point; its flash shows at
// "muzzle_1" while the shot's flash is due.
void render_chaingun(player *p, entity *rider, entity *host, bool flash) {
    ymesh *cockpit = host->cockpit_fx;
    if (chaingun_prop < 0 || chaingun_muzzle_prop < 0) {
        chaingun_prop = ymesh_find_prop(cockpit, "chaingun_1");
        chaingun_muzzle_prop = ymesh_find_prop(cockpit, "muzzle_1");
    }
    if (chaingun_prop < 0 || chaingun_muzzle_prop < 0) return;
    // The spin is worked out before the mesh is loaded or placed, so a failure there does not
    // disturb it.
    const bool firing = entity_weapon_is_firing(host->handle, host->ai.weapon);
    float &speed = p->chaingun_speed;
    // Scaled by the frame time: at 0.05 seconds a frame, firing adds about 5 radians a second, and
    // idling takes off about 1.26. The clamp stops it at rest and at top speed.
    speed += (firing ? CHAINGUN_SPIN_UP : -1.0f) * CHAINGUN_TOP_SPEED * frametime;
    speed = std::clamp(speed, 0.0f, CHAINGUN_TOP_SPEED);
    // Kept within one turn, so the angle does not grow and lose precision.
    p->chaingun_angle = std::fmod(p->chaingun_angle + speed * frametime, TWO_PI);
    // One attempt until cockpit_shutdown clears the mark; otherwise a missing mesh would be
    // requested on each frame.
    if (!chaingun && !chaingun_tried) {
        chaingun_tried = true;
        chaingun = ymesh_create_static(CHAINGUN_MESH);
    }
    if (!chaingun) return;
    matrix at_orient;
    vector at;
    if (!ymesh_get_prop_world_transform(cockpit, chaingun_prop, rider->eye_orient, rider->eye_pos,
                                        &at_orient, &at))
        return;
    // Turned about its barrel.
    const float c = std::cos(p->chaingun_angle), s = std::sin(p->chaingun_angle);
    matrix turned = at_orient;
    // Turns the right and up vectors in their own plane and leaves the forward vector alone. At a
    // quarter turn, right becomes the old up and up becomes the old right reversed. Both lines
    // read at_orient, not turned, so the second is not fed the first one's result.
    turned.rvec = at_orient.rvec * c + at_orient.uvec * s;
    turned.uvec = at_orient.uvec * c - at_orient.rvec * s;
    ymesh_render_info info;
    ymesh_render(chaingun, at, turned, info);
    const weapon_info *w = entity_weapon_class_get(host->ai.weapon);
    // The transform comes last in the test, so it is computed only when a flash will be drawn; it
    // overwrites the gun's position, which is no longer needed.
    if (!flash || !w || w->fp_muzzle_flash_bitmap < 0 ||
        !ymesh_get_prop_world_transform(cockpit, chaingun_muzzle_prop, rider->eye_orient,
                                        rider->eye_pos, &at_orient, &at))
        return;
    gr_set_color(255, 255, 255, 255);
    gr_set_bitmap(w->fp_muzzle_flash_bitmap, -1);
    // A new random roll on each drawn frame keeps the flash from looking like a still picture.
    gr_3d_marker_ex(&at, frand() * TWO_PI, w->fp_muzzle_flash_radius, w->fp_muzzle_flash_radius,
                    FLASH_MODE);
}

} // namespace

// Clearing the pointer keeps the exit handler from freeing the mesh a second time, and clearing
// the mark lets the gun load again when next drawn.
void cockpit_shutdown() {
    ymesh_free(chaingun);
    chaingun = nullptr;
    chaingun_tried = false;
}

// Must run before the cockpit is drawn, since it works by changing the bitmaps in that mesh's
// materials. A host with none of the three vehicle flags, or with more than one, is left alone.
void cockpit_swap_instruments(entity *host) {
    const entity_info *c = host ? entity_class_of(host) : nullptr;
    if (!c || !host->cockpit_fx) return;
    const uint32_t kind = c->flags & (ECF_FIGHTER | ECF_APC | ECF_SUB);
    if (kind != ECF_FIGHTER && kind != ECF_APC && kind != ECF_SUB) return;
    slots m;
    ymesh_get_instance_materials(host->cockpit_fx, &m.count, &m.materials);
    if (!m.materials) return;
    const instrument_set &own = instruments(kind);
    // The fighter's and the APC's bars are the APC's.
    const instrument_set &bars = kind == ECF_SUB ? own : instruments(ECF_APC);
    const float life = host->life, max_life = c->life;
    const float primary = reserve_of(host, c->default_primary);
    const float secondary = reserve_of(host, c->default_secondary);
    m.show("cockpit_armor.tga", bars.armor, cockpit_bar_frame(life, max_life, bars.armor.frames));
    m.show("cockpit_primary.tga", bars.primary,
           cockpit_bar_frame(primary, max_ammo_of(c->default_primary), bars.primary.frames));
    // The texture names are compared exactly, so their spelling has to stay the same as in the
    // meshes. Life is cut to a whole number: 57.9 reads 057.
    m.number("cocpit_armor_digit", own.digits, std::trunc(life), 3);
    if (kind == ECF_SUB) {
        m.number("cocpit_primary_digit", own.digits, primary, 3);
        // At most one bank lamp is lit, for the side that fires next; both are dark while the gun
        // waits or has no reserve.
        const bool ready = timer_out(host->ai.next_shot_timer) && primary > 0.0f;
        const bool right = ready && host->ai.muzzle_index == 1;
        m.show("cocpit_armor_L_Bank.tga", own.left_bank, ready && !right ? BANK_LIT : BANK_DARK);
        m.show("cocpit_armor_R_Bank.tga", own.right_bank, right ? BANK_LIT : BANK_DARK);
        return;
    }
    m.show("cockpit_secondary.tga", bars.secondary,
           cockpit_bar_frame(secondary, max_ammo_of(c->default_secondary), bars.secondary.frames));
    m.number("cocpit_primary_digit", own.digits, primary, 4);
    m.number("cocpit_second_digit", own.digits, secondary, 3);
    if (kind == ECF_FIGHTER) {
        // The fighter's lamps follow its alternate weapon, and here muzzle 0 is the right side,
        // where the submarine's right side is 1.
        const bool ready =
            timer_out(host->ai.next_alt_shot_timer) && reserve_of(host, host->ai.alt_weapon) > 0.0f;
        const bool right = ready && host->ai.muzzle_prop == 0;
        m.show("cocpit_armor_L_Bank.tga", own.left_bank, ready && !right ? BANK_LIT : BANK_DARK);
        m.show("cocpit_armor_R_Bank.tga", own.right_bank, right ? BANK_LIT : BANK_DARK);
    }
}

// Digit d is on frame d + 1, and a negative value shows 0. The small addition keeps a product that
// falls just short of a whole number, as tenths and hundredths can in floating point, from showing
// the digit below.
int cockpit_digit_frame(float value, float scale) {
    if (value < 0.0f) return 1;
    return static_cast<int>(std::fmod(std::floor(value * scale + 0.0001f), 10.0f)) + 1;
}

// Rounds up, so with two or more frames the bar looks empty only at zero: of 11 frames, 50 of 100
// gives frame 6, 1 of 100 gives frame 2 and a full value gives frame 11. Values over the maximum
// stay on the last frame.
int cockpit_bar_frame(float value, float max, int frames) {
    if (frames < 1) return 1;
    if (max <= 0.0f) return 1; // a class without the maximum shows an empty bar
    const int f = static_cast<int>(std::ceil(value / max * static_cast<float>(frames - 1))) + 1;
    return std::clamp(f, 1, frames);
}

void player_cockpit_init() {
    camera_change_sound = foley_get_sound(foley_find("Camera Change"), 0);
    // Registered once, however often the module is started.
    if (!shutdown_registered) std::atexit(cockpit_shutdown);
    shutdown_registered = true;
}

// Steps through the cockpit view and the three outside views, then back to the cockpit.
void player_external_view_next(player *p) {
    p->external_view = (p->external_view + 1) % 4;
    if (player_sound_trace) player_sound_trace("camera change");
    if (camera_change_sound >= 0) snd_play(camera_change_sound, 0, 0.0f, 1.0f);
}

// Stops the chain gun as well, so a spin from an earlier ride does not carry over.
void player_external_view_reset(player *p) {
    p->external_view = EXTERNAL_VIEW_COCKPIT;
    p->chaingun_angle = 0.0f;
    p->chaingun_speed = 0.0f;
}

void player_cockpit_step(player *p) {
    entity *e = player_get_entity(p);
    entity *host = e ? entity_from_handle(e->host_handle) : nullptr;
    if (!host || !host->cockpit_fx) return;
    // The jeep's dashboard holds one pose for the whole run.
    if (entity_is_jeep_driver(e)) {
        if (jeep_cockpit_posed) return;
        jeep_cockpit_posed = true;
        ymesh_advance(host->cockpit_fx, JEEP_COCKPIT_POSE_S, 0, e->eye_pos, e->eye_orient);
        return;
    }
    ymesh_advance(host->cockpit_fx, frametime, 0, e->eye_pos, e->eye_orient);
}

// On false, pos and orient are untouched, so the caller can pass in its default view and ignore
// the result. The cockpit view, 0, returns false too.
bool player_external_view_apply(player *p, entity *host, vector &pos, matrix &orient) {
    static const char *const props[] = {nullptr, "view_left", "view_rear", "view_right"};
    static int found[4] = {-1, -1, -1, -1};
    const int v = p ? p->external_view : 0;
    if (v < 1 || v > 3 || !host || !host->mesh) return false;
    // The point's index is kept per view, not per host; an index of 0 or below is looked up again
    // on each call.
    if (found[v] <= 0) found[v] = ymesh_find_prop(host->mesh, props[v]);
    matrix m;
    vector at;
    if (found[v] < 0 ||
        !ymesh_get_prop_world_transform(host->mesh, found[v], host->orient, host->pos, &m, &at))
        return false;
    pos = at;
    orient = m;
    return true;
}

void player_cockpit_render(player *p) {
    entity *e = player_get_entity(p);
    entity *host = e ? entity_from_handle(e->host_handle) : nullptr;
    if (!host || !host->cockpit_fx || !p->camera || p->camera->mode != CAMERA_FIRST_PERSON) return;
    cockpit_swap_instruments(host);
    vector pos = e->eye_pos;
    matrix orient = e->eye_orient;
    const entity_info *c = entity_class_of(host);
    // Only a driller's cockpit moves to the outside view point; for other hosts it stays at the
    // rider's eye.
    if (c && (c->flags & ECF_DRILLER)) player_external_view_apply(p, host, pos, orient);
    ymesh_render_info info;
    ymesh_render(host->cockpit_fx, pos, orient, info);
    // The gun's glare while its shot's flash lasts: at the host's muzzle,
    // or, for a fighter, as the chain gun's flash in the cockpit.
    const weapon_info *w = entity_weapon_class_get(host->ai.weapon);
    const bool flash = w && w->tp_muzzle_glare >= 0 && host->muzzle_flash_timer.value >= 0 &&
                       !timestamp_elapsed(host->muzzle_flash_timer);
    const bool fighter = c && (c->flags & ECF_FIGHTER);
    if (flash && !fighter && c && host->mesh) {
        matrix m;
        vector at;
        if (ymesh_get_prop_world_transform(host->mesh, c->muzzle_prop, host->orient, host->pos, &m,
                                           &at))
            glare_draw_at(w->tp_muzzle_glare, at, m, true);
    }
    // Called without a flash too, because the gun's winding down happens inside. The spin
    // therefore changes only on frames where the cockpit is drawn.
    if (fighter) render_chaingun(p, e, host, flash);
}
