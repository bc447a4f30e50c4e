// Drawing the first-person weapon in its own 3-D view in front of the
// level, with its muzzle flash, ammunition counter, silencer, charge in hand,
// rail-gun flash and smoke, and sparks; the two scope overlays drawn instead
// while zoomed; and the two 64 x 64 views, the infrared screen on the side of
// a weapon and the rail scanner.
#include "gamesrc/player/player_fpgun.h"

#include "gamesrc/entity/ai_info.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/effects/mesh_decal.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_class.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_seat.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/entity/entity_weapon_hooks.h"
#include "gamesrc/level/level_view.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/player/game_weapons.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/object/obj_render.h"
#include "gamesrc/object/object.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_controls.h"
#include "gamesrc/player/player_fpgun_internal.h"
#include "gamesrc/entity/weapon_class.h"
#include "gamesrc/weapon/weapon_query.h"
#include "g_solid/room.h"
#include "gamesrc/particle/particle.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/ca/character.h"
#include "ysdk/gr/mesh_material.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/gr/gr_3d_draw.h"
#include "ysdk/math/constants.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/timer/frametime.h"

#include <cmath>

namespace {

constexpr gr_mode SPRITE = gr_mode_make(2, 2, 3, 2, 1, 3);
constexpr gr_mode FILL = gr_mode_make(0, 0, 0, 3, 0, 3);
constexpr gr_mode OVERLAY = gr_mode_make(2, 2, 3, 3, 0, 3);
constexpr gr_mode MASK = gr_mode_make(2, 1, 1, 3, 0, 3);
constexpr gr_mode SHIELD_MARK = gr_mode_make(2, 2, 3, 2, 0, 3);
// Out of 255, so a mark covers about a quarter of what is behind it.
constexpr int SHIELD_MARK_ALPHA = 64;
// Size of the stack arrays one decal polygon is copied into; vertices past the 32nd are left out
// rather than written beyond them.
constexpr int DECAL_POLY_MAX = 32;
constexpr float DIGIT_SIZE = 0.013f;
// The render flags of the weapon mesh: lit by the caller's colour, and
// clipped at the view's edges rather than dropped.
constexpr int WEAPON_RENDER_FLAGS = 0x580;

// Everything the drawing loads, shared by all functions below. A handle of -1 or a null mesh means
// it is not there, and the drawing then leaves that part out instead of failing.
struct fp_bitmaps {
    int rifle_circle = -1, sniper_corner = -1, scope_numbers = -1, scope_light = -1;
    int rifle_numbers = -1, rocket_armed = -1, rocket_safe = -1;
    int boom = -1, boom_frames = 0;
    float boom_time = 0.0f;
    int digits = -1, digit_frames = 0;
    int rail_glow = -1, smoke = -1, interlace = -1;
    int black_circle = -1;
    int damage_overlay = -1, invuln_overlay = -1;
    ymesh *pilot = nullptr, *charge = nullptr;
    int pilot_prop = -1;
    // Three states: -2 not looked for yet, -1 looked for and not found, otherwise the index of the
    // cannon's screen material. The separate -2 keeps a failed search from being repeated.
    int cannon_material = -2;
    int shield_hit = -1;
    bool loaded = false;
} bm;

// The gate for the entry points that draw: null for any player but the local one, so callers need
// just one test before they touch the view state.
entity *view_body(player *p) {
    return p && p == local_player ? player_get_entity(p) : nullptr;
}

bool is_fixed(int w, weapon_fixed which) {
    // A weapon type the table does not define can be negative too, so without the first test "no
    // weapon" (-1) would match an undefined fixed weapon.
    return w >= 0 && w == weapon_fixed_type[which];
}

// Loaded once for the run: their data outlives every level.
ymesh *kept(ymesh *m) {
    if (m) ymesh_keep_data(m);
    return m;
}

int load(const char *name) {
    return fpgun_bitmap(name, false);
}

// The scope's quarter drawn four times about the centre, mirrored into each
// quarter, g x g2 pixels each.
void quarters(int bitmap, int d, int h, int g, int g2) {
    // The sizes start at zero, so a bitmap whose size is not filled in is refused along with a
    // negative handle. The bitmap holds the upper left quarter; the two flags mirror it across and
    // down. With d = 320, h = 240 and g = 240 the left pair covers x 80 to 320 and the right pair
    // 320 to 560.
    int bw = 0, bh = 0;
    bm_get_size(bitmap, &bw, &bh);
    if (bitmap < 0 || bw <= 0 || bh <= 0) return;
    gr_bitmap_ex(bitmap, d - g, 0, g, g2, 0, 0, bw, bh, false, false, OVERLAY);
    gr_bitmap_ex(bitmap, d, 0, g, g2, 0, 0, bw, bh, true, false, OVERLAY);
    gr_bitmap_ex(bitmap, d - g, h, g, g2, 0, 0, bw, bh, false, true, OVERLAY);
    gr_bitmap_ex(bitmap, d, h, g, g2, 0, 0, bw, bh, true, true, OVERLAY);
}

void scaled_size(int bitmap, int h, int *g, int *g2) {
    int bw = 0, bh = 0;
    bm_get_size(bitmap, &bw, &bh);
    const float k = bh > 0 ? float(h) / float(bh) : 0.0f;
    *g = int(float(bw) * k);
    *g2 = int(float(bh) * k);
}

// What both scopes start with: the view tinted, the scope's quarter four
// times about the centre at the clip's half height, black beside it.
void scope_base(int bitmap, gr_color fill, gr_color tint) {
    // In a 640 x 480 clip d is 320 and h 240; a square quarter becomes 240 x 240, which leaves a
    // bar of d - g = 80 pixels at each side. The tint goes down first so that the scope picture
    // lies over it. The draw colour is black on return, so callers set their own before drawing
    // on.
    const int W = gr_clip_width(), H = gr_clip_height();
    const int d = W / 2, h = H / 2;
    int g = 0, g2 = 0;
    scaled_size(bitmap, h, &g, &g2);
    gr_set_color_rec(fill);
    gr_rect(0, 0, W, H, FILL);
    gr_set_color_rec(tint);
    quarters(bitmap, d, h, g, g2);
    gr_set_color(0, 0, 0, 255);
    gr_rect(0, 0, d - g, H, FILL);
    gr_rect(d + g, 0, d - g, H, FILL);
}

// Places a part at a prop of another mesh, using the view's current orient and pos so that it
// moves with the hands. A missing mesh, a negative prop or a failed transform draws nothing, which
// lets callers pass optional parts unchecked.
void draw_mesh_at_prop(ymesh *mesh, ymesh *on, int prop, const ymesh_render_info &info) {
    if (!mesh || !on || prop < 0) return;
    matrix m;
    vector at;
    if (ymesh_get_prop_world_transform(on, prop, fpgun_view.orient, fpgun_view.pos, &m, &at))
        ymesh_render(mesh, at, m, info);
}

void draw_digit(ymesh *mesh, int prop, int digit) {
    matrix m;
    vector at;
    if (!ymesh_get_prop_world_transform(mesh, prop, fpgun_view.orient, fpgun_view.pos, &m, &at))
        return;
    // The digit's picture is the first frame's handle plus the digit, so the caller must pass 0 to
    // 9 and have checked that at least ten frames were loaded.
    gr_set_bitmap(bm.digits + digit, -1);
    gr_3d_oriented_bitmap(&at, &m, DIGIT_SIZE, SPRITE);
}

void muzzle_flash(player *p, entity *e, int w) {
    const weapon_info &wi = weapon_info_table[w];
    vector at;
    // The riot stick's flash follows its looping fire state, not the flash timer: the main flash
    // is drawn as long as the loop is current, and the timer decides just whether the alternate
    // one is added.
    if (is_fixed(w, WEAPON_RIOT_STICK)) {
        if (!fpgun_state_is_current(p, FPGUN_LOOP_FIRE) || !fpgun_get_muzzle_pos(p, &at, nullptr))
            return;
        // A negative timestamp means not running, so that is tested before asking whether it has
        // elapsed.
        if (fpgun_timer_running(e->muzzle_flash_timer) &&
            !timestamp_elapsed(e->muzzle_flash_timer) && wi.fp_alt_muzzle_flash_bitmap >= 0) {
            gr_set_bitmap(wi.fp_alt_muzzle_flash_bitmap, -1);
            gr_3d_marker_ex(&at, 0.0f, wi.fp_alt_muzzle_flash_radius, wi.fp_alt_muzzle_flash_radius,
                            SPRITE);
        }
        if (wi.fp_muzzle_flash_bitmap >= 0) {
            // Half as large again while the head is in liquid. Other weapons show no flash at all
            // there, see fpgun_muzzle_flash_visible().
            const float r =
                wi.fp_muzzle_flash_radius * ((e->flags & EF_HEAD_IN_LIQUID) ? 1.5f : 1.0f);
            gr_set_bitmap(wi.fp_muzzle_flash_bitmap, -1);
            gr_3d_marker_ex(&at, 0.0f, r, r, SPRITE);
        }
        // Set again on each frame the loop fires, so the idle sparks in weapon_and_parts() cannot
        // come until a random while after firing has stopped.
        timestamp_set_random(fpgun_view.spark_timer, 1000, 3000);
        return;
    }
    int bitmap = -1;
    float radius = 0.0f;
    if (!fpgun_muzzle_flash_visible(p, &bitmap, &radius) || !fpgun_get_muzzle_pos(p, &at, nullptr))
        return;
    // A new random turn each frame makes the flash flicker. While paused the same moment is drawn
    // again and again, so the angle is held at 0, as it is for weapons flagged to keep a fixed
    // flash.
    const float angle =
        game_is_paused() || (wi.flags & WIF_FIXED_MUZ_FLASH) ? 0.0f : frand() * TWO_PI;
    gr_set_bitmap(bitmap, -1);
    gr_3d_marker_ex(&at, angle, radius, radius, SPRITE);
}

// The rail gun's glow at its fork all the while; its flash there while the
// shot is young, and smoke from its cartridge later, while a fire or reload
// action plays.
void rail_gun(player *p, entity *e, int w) {
    if (!is_fixed(w, WEAPON_RAIL_GUN)) return;
    ymesh *mesh = p->fp_mesh;
    ymesh *glow = player_rail_glow_effect();
    // The mesh data is a base_character only for a character mesh; for another type the cast would
    // be wrong, so c stays null and no tags are looked up.
    base_character *c = ymesh_get_type(mesh) == YMESH_CHARACTER
                            ? static_cast<base_character *>(ymesh_get_data(mesh))
                            : nullptr;
    // The tags are looked up when first needed, and again each frame for as long as a tag, a
    // bitmap or the glow effect is lacking. The glow's action is started here as well.
    if (fpgun_view.fork_tag < 0 || fpgun_view.cart_tag < 0 || bm.rail_glow < 0 || bm.smoke < 0 ||
        !glow) {
        if (c) {
            fpgun_view.fork_tag = character_find_tag(c, "fork_1");
            fpgun_view.cart_tag = character_find_tag(c, "cart_1");
        }
        if (glow) ymesh_play_action(glow, 0, 1.0f, 0);
    }
    matrix m;
    vector at;
    if (glow && fpgun_view.fork_tag >= 0 &&
        ymesh_get_prop_world_transform(mesh, fpgun_view.fork_tag, fpgun_view.orient, fpgun_view.pos,
                                       &m, &at)) {
        // The glow is kept looping by hand: once its action has run out it is started again,
        // before the advance, so that no frame shows it ended.
        if (ymesh_get_action_time_left(glow, 0) <= 0.0f) ymesh_play_action(glow, 0, 1.0f, 0);
        ymesh_advance(glow, frametime, 0, at, m);
        ymesh_render_info info;
        info.flags = MESH_RENDER_KEEP_FLAT;
        info.flat_color = {127, 127, 127, 32};
        ymesh_render(glow, at, m, info);
    }
    // From here on it is the shot alone, timed by fp_since_shot; the glow above needs no firing.
    if (!fpgun_is_busy_firing(p)) return;
    const float t = p->fp_since_shot;
    if (t < 0.4f && bm.rail_glow >= 0 && fpgun_view.fork_tag >= 0 &&
        ymesh_get_prop_world_transform(mesh, fpgun_view.fork_tag, fpgun_view.orient, fpgun_view.pos,
                                       &m, &at)) {
        // Rises quickly and falls away: t = 0.05 gives sqrt(0.25) = 0.5, t = 0.2 gives 1 from
        // either formula, t = 0.3 gives 0.5 squared = 0.25, and t = 0.4 ends at 0. The one value
        // drives both the marker's size and the tint of the view.
        const float s = t < 0.2f ? std::sqrt(5.0f * t) : std::pow(5.0f * (0.4f - t), 2.0f);
        gr_set_color(128, 255, 255, 255);
        gr_set_bitmap(bm.rail_glow, -1);
        gr_3d_marker(&at, 0.0f, s, gr_mode_make(2, 2, 3, 1, 1, 0));
        // The whole view is tinted along with the flash, at an alpha of at most 64 when s is 1.
        gr_set_color(128, 255, 255, int(64.0f * s));
        gr_rect(0, 0, gr_clip_width(), gr_clip_height(), FILL);
        // Back to white, or the parts drawn afterwards would take on the flash's colour.
        gr_set_color(255, 255, 255, 255);
    }
    if (t > 0.85f && t < 3.5f && bm.smoke >= 0 && fpgun_view.cart_tag >= 0) {
        // Falls from 1 to 0 over the 2.65 seconds between 0.85 and 3.5, 0.3773585 being 1 / 2.65;
        // halfway, at t = 2.175, it is 0.5.
        const float u = 1.0f - (t - 0.85f) * 0.3773585f;
        // u is the chance of a puff on this frame, so the smoke thins out instead of stopping at
        // once. The same u shrinks each puff's radius below.
        if (frand() < u &&
            ymesh_get_prop_world_transform(mesh, fpgun_view.cart_tag, fpgun_view.orient,
                                           fpgun_view.pos, &m, &at)) {
            particle_spawn_info smoke;
            smoke.pos = at + vector{frand() * 0.1f, frand() * 0.1f, frand() * 0.1f};
            smoke.velocity = {0, 0.01f, 0};
            smoke.radius = 0.2f * u;
            smoke.growth = 0.01f;
            // Negative, so the puff drifts upwards.
            smoke.gravity_scale = -0.2f;
            smoke.lifetime = 0.5f;
            smoke.bitmap = bm.smoke;
            smoke.start_color = {255, 255, 255, 128};
            smoke.end_color = {255, 255, 255, 0};
            smoke.flags = 0x600220E;
            particle_create(PARTICLE_POOL_DIRECT, smoke, e->room, nullptr, e->handle, nullptr,
                            nullptr);
        }
    }
}

// Heat colour of the infrared screen: warm, then hot, in 8 bits.
gr_color heat_colour(float heat) {
    // Three straight ramps: black to warm over heat 0 to 20, warm to hot over 20 to 100, hot to
    // white over 100 to 130. The factors are 1/20, 1/80 and 1/30. Heat 60 is halfway along the
    // middle one and gives 165, 8, 108. The casts to 8 bits do not clamp, so heat has to stay
    // within 0 to 130.
    constexpr int warm[3] = {75, 0, 200}, hot[3] = {255, 16, 16};
    int c[3];
    for (int i = 0; i < 3; ++i) {
        if (heat > 100.0f)
            c[i] = hot[i] + int((heat - 100.0f) * 0.033333335f * float(255 - hot[i]));
        else if (heat > 20.0f)
            c[i] = warm[i] + int((heat - 20.0f) * 0.0125f * float(hot[i] - warm[i]));
        else
            c[i] = int(heat * 0.05f * float(warm[i]));
    }
    return {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), 255};
}

// The level drawn for a class's LOD distances at a projected size.
int heat_lod(const entity_info &c, float size) {
    // Counts the leading distances that size exceeds, then goes one level further, held to the
    // last level. With three levels and distances starting 10, 50, a size of 5 gives level 1 and a
    // size of 30 gives level 2. A class with one level or none gets 0.
    int i = 0;
    if (c.lod_count > 0 && size > c.lod_distances[0])
        while (i < c.lod_count && i < ENTITY_MAX_LODS && size > c.lod_distances[i])
            ++i;
    return std::min(i + 1, std::max(c.lod_count - 1, 0));
}

void screen_onto_weapon(player *p) {
    int count = 0;
    mesh_material *mats = nullptr;
    ymesh_get_instance_materials(p->fp_mesh, &count, &mats);
    // The material is found by its name, which stays the same when its bitmap is replaced, so
    // later calls find it again.
    for (int i = 0; i < count; ++i)
        if (str_icmp(mats[i].first.name, "screen.tga") == 0)
            mats[i].first.bitmap = fpgun_view.screen_bitmap;
}

int screen_bitmap() {
    // Made on first use and then kept in the view state. The infrared screen and the rail scanner
    // both capture into this one bitmap.
    if (fpgun_view.screen_bitmap < 0) fpgun_view.screen_bitmap = bm_create(7, 64, 64);
    return fpgun_view.screen_bitmap;
}

// The marks hits left on the riot shield, on its prop in the hand.
void shield_hits(player *p, entity *e) {
    // While the break plays the shield itself is not drawn, so there is nothing for the marks to
    // lie on.
    if (fpgun_view.shield_break || !is_fixed(e->ai.weapon, WEAPON_RIOT_SHIELD)) return;
    const object *shield = obj_from_handle(e->riot_shield);
    // The shield is a separate object reached by handle. It may be gone, or no longer attached to
    // this entity, and in both cases its marks are not shown in the hand.
    if (!shield || shield->parent_handle != e->handle) return;
    ymesh *mesh = p->fp_mesh;
    const int prop = ymesh_find_prop(mesh, "fk-shield");
    const matrix &o = fpgun_view.orient;
    // The view's position shifted slightly up, back and left. It serves only to place the marks;
    // the weapon mesh is still drawn at fpgun_view.pos.
    const vector placed = fpgun_view.pos + o.uvec * 0.005f - o.fvec * 0.065f - o.rvec * 0.01f;
    matrix r;
    vector at;
    if (prop < 0 || !ymesh_get_prop_world_transform(mesh, prop, o, placed, &r, &at)) return;
    for (void *hit : p->fp_shield_hits) {
        const mesh_decal *d = static_cast<const mesh_decal *>(hit);
        // Hit slots may be empty, and a decal may have no polygons; the do loop below needs at
        // least one.
        mesh_decal_poly *poly = d ? d->polys : nullptr;
        if (!poly) continue;
        // The polygons form a ring, so the walk runs until it is back at the first one and not to
        // a null.
        do {
            vector points[DECAL_POLY_MAX];
            float uvs[DECAL_POLY_MAX * 2];
            int n = 0;
            for (const mesh_decal_vertex *v = poly->verts; v && n < DECAL_POLY_MAX;) {
                vector turned;
                // Decal vertices are relative to the shield's prop: turned by the prop's
                // orientation and moved to its position, they follow the hand.
                vector_unrotate(turned, v->pos, r);
                points[n] = at + turned;
                uvs[2 * n] = v->u;
                uvs[2 * n + 1] = v->v;
                ++n;
                // The vertices are a ring too; coming back to the first one is turned into null to
                // end the loop.
                v = v->next == poly->verts ? nullptr : v->next;
            }
            gr_3d_poly(d->bitmap, n, points, uvs, SHIELD_MARK, 255, 255, 255, SHIELD_MARK_ALPHA);
            poly = poly->next;
        } while (poly != d->polys);
    }
}

// The shield is gone from the hand: the best weapon left comes out.
void shield_break_end(player *p) {
    ymesh_free(fpgun_view.shield_break);
    // Cleared before the next weapon is selected, so that fpgun_shield_breaking() already answers
    // false by then.
    fpgun_view.shield_break = nullptr;
    entity *e = player_get_entity(p);
    if (!e) return;
    // The shield is taken out of the inventory and out of the hand before
    // player_best_usable_weapon() is asked, or it could be chosen again.
    ai_remove_weapon(e->ai, weapon_fixed_type[WEAPON_RIOT_SHIELD]);
    e->ai.weapon = -1;
    e->riot_shield = -1;
    player_select_weapon(p, player_best_usable_weapon(p), true, false);
}

// The break plays in place of the weapon while it has time left.
void shield_break(player *p) {
    ymesh *fx = fpgun_view.shield_break;
    // The effect's own action is the clock. As long as it has time left the effect is advanced and
    // drawn at an offset to the right, up and forward of the hands; the first frame after that
    // ends the break and draws nothing.
    if (ymesh_get_action_time_left(fx, 0) > 0.0f) {
        const matrix &o = fpgun_view.orient;
        const vector at = fpgun_view.pos + o.rvec * 0.35f + o.uvec * 0.15f + o.fvec * 0.25f;
        ymesh_advance(fx, frametime, 0, at, o);
        ymesh_render_info plain;
        ymesh_render(fx, at, o, plain);
        return;
    }
    shield_break_end(p);
}

// Everything drawn in the weapon's view after the flash.
void weapon_and_parts(player *p, entity *e, int w) {
    const weapon_info &wi = weapon_info_table[w];
    ymesh *mesh = p->fp_mesh;
    // Pilot light.
    if ((wi.flags2 & WIF2_HAS_PILOT_FLAME) && bm.pilot) {
        // Looked up once and then reused, because the prop's number is kept with the loaded
        // bitmaps and not with the mesh.
        if (bm.pilot_prop < 0) bm.pilot_prop = ymesh_find_prop(mesh, "pilot_light_1");
        matrix m;
        vector at;
        // The test for liquid uses the flame's own point, so the pilot light goes out when the
        // nozzle dips in, even with the head still above. An entity without a room shows no flame.
        if (bm.pilot_prop >= 0 &&
            ymesh_get_prop_world_transform(mesh, bm.pilot_prop, fpgun_view.orient, fpgun_view.pos,
                                           &m, &at) &&
            e->room && !(e->room->has_liquid && g_room_point_in_liquid(e->room, at))) {
            ymesh_render_info plain;
            ymesh_render(bm.pilot, at, m, plain);
        }
    }
    // Shoulder cannon burst.
    if (is_fixed(w, WEAPON_SHOULDER_CANNON) && bm.boom >= 0 && p->fp_since_shot < bm.boom_time &&
        bm.boom_time > 0.0f) {
        vector at;
        if (fpgun_get_muzzle_pos(p, &at, nullptr)) {
            // The condition above keeps fp_since_shot below boom_time, so the quotient is under 1
            // and the frame never passes the last. With 10 frames over 0.5 seconds, 0.25 seconds
            // after the shot shows frame 5.
            const int frame = int(p->fp_since_shot / bm.boom_time * float(bm.boom_frames));
            gr_set_bitmap(bm.boom + frame, -1);
            gr_3d_marker_ex(&at, 0.0f, wi.fp_muzzle_flash_radius, wi.fp_muzzle_flash_radius,
                            SPRITE);
        }
    }
    // The weapon.
    ymesh_render_info info;
    info.flags |= WEAPON_RENDER_FLAGS;
    // The weapon takes the colour of the floor its owner stands on, so it darkens and brightens
    // with the surroundings.
    info.light_r = e->motion.floor_color.r;
    info.light_g = e->motion.floor_color.g;
    info.light_b = e->motion.floor_color.b;
    info.orient = e->orient;
    const bool amp = (e->flags2 & EF2_DAMAGE_AMP) != 0,
               invuln = (e->flags2 & EF2_INVULNERABLE) != 0;
    // There are two overlay passes for two power-ups. The damage one has first claim on the second
    // pass; the invulnerability one uses the third when both are active and the second when it is
    // alone.
    if (amp) {
        info.second_pass_texture = bm.damage_overlay;
        if (invuln) info.third_pass_texture = bm.invuln_overlay;
    } else if (invuln) {
        info.second_pass_texture = bm.invuln_overlay;
    }
    ymesh_render(mesh, fpgun_view.pos, fpgun_view.orient, info);
    // Ammunition counter.
    if (fpgun_view.digit1_prop >= 0 && fpgun_view.digit2_prop >= 0 && bm.digits >= 0 &&
        bm.digit_frames > 9) {
        // Only the last two figures are shown: 47 gives 4 and 7, 123 gives 2 and 3. Adding 10 and
        // taking the remainder again keeps a negative count within 0 to 9, as C++ remainders keep
        // the sign: -1 becomes 9, a valid frame.
        const int n = w < MAX_WEAPON_TYPES ? e->ai.clip[w] : 0;
        gr_set_color(255, 0, 0, 255);
        draw_digit(mesh, fpgun_view.digit2_prop, ((n % 10) + 10) % 10);
        draw_digit(mesh, fpgun_view.digit1_prop, ((n / 10 % 10) + 10) % 10);
        gr_set_color(255, 255, 255, 255);
    }
    // After the weapon mesh, so that glow and flash are drawn over the fork and not under it.
    rail_gun(p, e, w);
    ymesh_render_info plain;
    // Remote charge in hand.
    if ((wi.flags & WIF_REMOTE_CHARGE) && p->fp_charge_in_hand)
        draw_mesh_at_prop(bm.charge, mesh, weapon_get_fp_weapon_prop(p, w), plain);
    // Silencer.
    if (wi.silencer_mesh && fpgun_shown.show_silencer)
        draw_mesh_at_prop(wi.silencer_mesh, mesh, weapon_get_fp_silencer_prop(p, w), plain);
    // Riot Stick sparks.
    if (is_fixed(w, WEAPON_RIOT_STICK) && !(e->flags & EF_HEAD_IN_LIQUID)) {
        // Without ammunition no new sparks start. The timer stays off until the stick's next loop
        // fire sets it in muzzle_flash().
        if (entity_get_total_ammo(e) <= 0) timestamp_invalidate(fpgun_view.spark_timer);
        const int prop = weapon_get_fp_thruster_prop(p, w);
        if (prop >= 0 && wi.spark_effect) {
            // Both tests are needed: the timer must have been set, and its time must have come. It
            // is then set anew for a longer wait, so idle sparks recur by themselves.
            if (fpgun_timer_running(fpgun_view.spark_timer) &&
                timestamp_elapsed(fpgun_view.spark_timer)) {
                timestamp_set_random(fpgun_view.spark_timer, 6000, 8000);
                ymesh_play_action(wi.spark_effect, 0, 1.0f, 0);
            }
            draw_mesh_at_prop(wi.spark_effect, mesh, prop, plain);
        }
    }
}

} // namespace

void fpgun_load_bitmaps() {
    // Mipmapping is a global switch of the bitmap manager. It is off for these pictures, which are
    // drawn on the screen or close to the eye, and the caller's setting is put back at the end.
    const bool mips = bm_get_mipmapping();
    bm_set_mipmapping(false);
    bm.interlace = load("interlace64x64.tga");
    bm.rifle_circle = load("ass2_scope_circle.tga");
    bm.sniper_corner = load("scope_zoom_corner256_red.tga");
    bm.scope_numbers = load("scope_numbers.ybm");
    bm.scope_light = load("scope_light.ybm");
    bm.rifle_numbers = load("ass2_scope_numbers.tga");
    bm.rocket_armed = load("fusion_rocket_armed.tga");
    bm.rocket_safe = load("fusion_rocket_safe.tga");
    // Frame k of an animation is its first frame's handle + k.
    int fps = 0;
    bm.boom = bm_load_anim_next("boom01.ybm", &bm.boom_frames, &fps);
    // Total running time of the burst, against which weapon_and_parts() picks its frame. It stays
    // 0 when the animation is missing, and no burst is drawn then.
    if (bm.boom >= 0) bm_get_frames(bm.boom, &bm.boom_time);
    bm.digits = bm_load_anim_next("assault_digits.ybm", &bm.digit_frames, &fps);
    bm.rail_glow = load("railrifleGlowAlpha.tga");
    bm.smoke = load("smokedark.tga");
    bm.damage_overlay = load("powerup-damage.ybm");
    bm.invuln_overlay = load("powerup-invuln.ybm");
    bm.pilot = kept(ymesh_create_static("flmthrow_pilot.y3d"));
    bm.shield_hit = load("RiotShieldHit.tga");
    // The charge in the hand uses the weapon's own mesh file, so the weapon table has to be filled
    // before this function runs.
    const int charge = weapon_fixed_type[WEAPON_REMOTE_CHARGE];
    if (charge >= 0 && !string_is_empty(weapon_info_table[charge].mesh_file))
        bm.charge = kept(ymesh_create_static(weapon_info_table[charge].mesh_file.c_str()));
    for (int w = 0; w < weapon_count; ++w) {
        weapon_info &wi = weapon_info_table[w];
        // Only what is still missing is made, so a second call does not load a weapon's meshes
        // twice and lose the first ones.
        if (!wi.silencer_mesh && !string_is_empty(wi.silencer_mesh_file))
            wi.silencer_mesh = kept(ymesh_create_static(wi.silencer_mesh_file.c_str()));
        if (!wi.spark_effect && !string_is_empty(wi.spark_effect_file))
            wi.spark_effect = kept(ymesh_create_anim_fx(wi.spark_effect_file.c_str(), 0));
    }
    bm_set_mipmapping(mips);
    bm.loaded = true;
}

void fpgun_preload_scope(int w) {
    if (!weapon_has_alt_zoom(w)) return;
    // The same choice fpgun_render() makes when zoomed: the sniper rifle has its own scope and the
    // other zoom weapons share the rifle's.
    const int b = is_fixed(w, WEAPON_SNIPER_RIFLE) ? bm.sniper_corner : bm.rifle_circle;
    if (b >= 0) gr_preload_texture(b);
}

void fpgun_cannon_screen(player *p, entity *e, int w) {
    ymesh *mesh = p->fp_mesh;
    if (!mesh) return;
    int count = 0;
    mesh_material *mats = nullptr;
    ymesh_get_instance_materials(mesh, &count, &mats);
    // Searched on the first call only; the index is kept for later meshes. If several materials
    // carry the name, the last one counts.
    if (bm.cannon_material == -2) {
        bm.cannon_material = -1;
        for (int i = 0; i < count; ++i)
            if (str_icmp(mats[i].first.name, "screen2.tga") == 0) bm.cannon_material = i;
    }
    // The index may come from an earlier mesh, so it is checked against this mesh's material count
    // before use.
    if (bm.cannon_material < 0 || bm.cannon_material >= count) return;
    // The armed picture needs a loaded clip and no reload in progress. The clip is indexed by w
    // unchecked, so callers must pass a valid weapon.
    const bool armed = !entity_is_reloading(e) && e->ai.clip[w] > 0;
    mats[bm.cannon_material].first.bitmap = armed ? bm.rocket_armed : bm.rocket_safe;
}

bool fpgun_shield_breaking() {
    return fpgun_view.shield_break != nullptr;
}

int fpgun_shield_hit_bitmap() {
    return bm.shield_hit;
}

void fpgun_shield_break_start(player *p) {
    // A break already playing is left to finish; starting over would lose the effect it holds.
    if (fpgun_view.shield_break) return;
    // The break plays only where the view draws the weapon; elsewhere it
    // would never end, and the hands would wait for it.
    const int camera = game_player_camera_mode(p);
    if (camera != 0 || !p->fp_mesh || !p->options[PLAYER_OPT_FP_WEAPON]) {
        shield_break_end(p);
        return;
    }
    // Made for this break only: it is freed as soon as it has played.
    fpgun_view.shield_break = ymesh_create_anim_fx("RiotShieldBreak.yfx", 0);
    if (!fpgun_view.shield_break) {
        shield_break_end(p);
        return;
    }
    // shield_break() goes by the time left of action 0, so without this start its first frame
    // would end the break at once.
    ymesh_play_action(fpgun_view.shield_break, 0, 1.0f, 0);
}

// Either output may be null. They are filled in only once the timer, liquid and muzzle tests have
// passed, so callers should read them only when the answer is true.
bool fpgun_muzzle_flash_visible(player *p, int *bitmap, float *radius) {
    entity *e = view_body(p);
    if (!e) return false;
    if (!fpgun_timer_running(e->muzzle_flash_timer) || timestamp_elapsed(e->muzzle_flash_timer))
        return false;
    const int w = e->ai.weapon;
    if ((e->flags & EF_HEAD_IN_LIQUID) || entity_weapon_toggle2_is_on(e, w)) return false;
    // Asked with no outputs, simply to learn whether the weapon has a muzzle to put the flash on.
    if (!fpgun_get_muzzle_pos(p, nullptr, nullptr)) return false;
    const weapon_info *wi = entity_weapon_class_get(w);
    if (!wi) return false;
    if (bitmap) *bitmap = wi->fp_muzzle_flash_bitmap;
    if (radius) *radius = wi->fp_muzzle_flash_radius;
    return wi->fp_muzzle_flash_bitmap != -1;
}

// True only when the weapon, or the shield's break, was really drawn. Being zoomed counts as false
// even though a scope has been put on the screen.
bool fpgun_render(player *p) {
    entity *e = view_body(p);
    if (!e) return false;
    // While the player controls some other object the view is not from these eyes, so no hands
    // belong in it.
    const obj_handle through = p->controlled_object;
    if (through != -1 && through != e->handle) return false;
    if (!p->options[PLAYER_OPT_FP_WEAPON] || p->fp_scanner_on || entity_is_dying(e)) return false;
    // A request for one frame only: it is used up here, and the next frame draws again.
    if (fpgun_view.skip_render) {
        fpgun_view.skip_render = 0;
        return false;
    }
    const int camera_mode = game_player_camera_mode(p);
    if (camera_mode != 0 || !p->fp_mesh) return false;
    // Someone manning a turret has no weapon in hand. Handles can point to any kind of object, so
    // the type is tested before the host is treated as an entity.
    if (entity *host = static_cast<entity *>(obj_from_handle(e->host_handle));
        host && host->type == OBJ_ENTITY && entity_class_of(host)->use_type == USE_TURRET)
        return false;
    const bool gunner = entity_is_jeep_gunner(e);
    // A holstered weapon, or one about to be replaced, is hidden, but not until the holster action
    // has finished, or it would vanish before it is lowered. A jeep's gunner is exempt.
    if (!fpgun_action_is_playing(p, FPGUN_HOLSTER) && !gunner &&
        (entity_weapon_holstered(e) || p->fp_pending_weapon != -1))
        return false;
    // The scope takes the place of the weapon. It is flat drawing, so this leaves before the
    // weapon's own 3-D view is opened.
    if (fpgun_get_zoom_level(p) > 0.0f) {
        if (is_fixed(e->ai.weapon, WEAPON_SNIPER_RIFLE))
            fpgun_draw_sniper_scope(p);
        else
            fpgun_draw_rifle_scope(p);
        return false;
    }
    const int w = player_get_weapon_type(p);
    if (w < 0 || !p->fp_mesh) return false;
    const weapon_info &wi = weapon_info_table[w];
    // Split screen changes the shape of the view, so each weapon has a second field of view for
    // it.
    const bool ss = splitscreen_active() && p->view_layout != 0;
    // The weapon's own view, its depth cleared so the level never cuts it.
    gr_start_frame_3d(&e->eye_orient, &e->eye_pos, ss ? wi.fp_fov_ss : wi.fp_fov, true, true);
    // The marks carry their own colour and alpha, so they need nothing from the white set on the
    // next line.
    shield_hits(p, e);
    gr_set_color(255, 255, 255, 255);
    if (is_fixed(w, WEAPON_RIOT_SHIELD) && fpgun_view.shield_break) {
        shield_break(p);
        // The level's field of view is put back before leaving. Both ways out of the weapon's view
        // have to do this, or whatever is drawn next would use the weapon's projection.
        gr_start_frame_3d(&e->eye_orient, &e->eye_pos, view_fov, false, true);
        return true;
    }
    muzzle_flash(p, e, w);
    weapon_and_parts(p, e, w);
    gr_start_frame_3d(&e->eye_orient, &e->eye_pos, view_fov, false, true);
    return true;
}

void fpgun_draw_sniper_scope(player *p) {
    if (!view_body(p)) return;
    const int W = gr_clip_width(), H = gr_clip_height();
    const int d = W / 2, h = H / 2;
    scope_base(bm.sniper_corner, {20, 0, 0, 128}, {255, 255, 255, 255});
    // Nine sixteenths of the half height. At 640 x 480 c is 135, so the thick bars run from the
    // edges up to 135 pixels from the centre: b = 105 down and up, e = 185 across.
    const int c = int(float(h) * 0.5625f);
    gr_set_color(0, 0, 0, 32);
    gr_rect(d - 1, 0, 2, H, FILL);
    gr_rect(0, h - 1, W, 2, FILL);
    const int b = h - c, e = d - c;
    gr_set_color(0, 0, 0, 92);
    gr_rect(d - 2, 0, 4, b, FILL);
    gr_rect(d - 2, H - b, 4, b, FILL);
    gr_rect(0, h - 2, e, 4, FILL);
    gr_rect(W - e, h - 2, e, 4, FILL);
    // The zoom shown as length: 0.083333336 is 1/12, with 12 the greatest zoom. With c = 135 a
    // zoom of 6 gives 67 pixels. The four bars grow from the inner ends of the thick ones and meet
    // in the centre at full zoom.
    const int L = int(p->fp_zoom * 0.083333336f * float(c));
    gr_rect(d - 1, b, 2, L, FILL);
    gr_rect(d - 1, h + c - L, 2, L, FILL);
    gr_rect(e, h - 1, L, 2, FILL);
    gr_rect(d + c - L, h - 1, L, 2, FILL);
    const bool split = splitscreen_active();
    // The narrower views of a split screen go without the two decorations.
    if (!split) {
        gr_set_color(255, 255, 255, 255);
        if (bm.scope_numbers >= 0)
            gr_bitmap(bm.scope_numbers, int(float(W) * 0.71f), h + 4, OVERLAY);
        if (bm.scope_light >= 0) gr_bitmap(bm.scope_light, int(float(W) * 0.26f), h - 3, OVERLAY);
    }
}

void fpgun_draw_rifle_scope(player *p) {
    if (!view_body(p)) return;
    const int W = gr_clip_width(), H = gr_clip_height();
    const int d = W / 2, h = H / 2;
    const float fw = float(W), fh = float(H), fhh = float(h);
    scope_base(bm.rifle_circle, {0, 128, 0, 48}, {0, 255, 0, 255});
    gr_set_color(0, 0, 0, 128);
    // Centred on the middle: at a height of 480 it starts at 72 and is 336 long. The sizes here
    // are fractions of the clip, so the cross scales with the view, while line widths stay in
    // pixels.
    gr_rect(d, int(fhh - 0.35f * fh), 1, int(0.7f * fh), FILL);
    gr_rect(int(float(d) - 0.1f * fw), h, int(0.2f * fw), 1, FILL);
    // Four rungs at 1, 2, 3 and 4 hundredths of the height below the centre, each two pixels
    // narrower than the last, down to the thick post that starts at 5 hundredths.
    gr_rect(d - 6, int(0.01f * fh + fhh), 13, 1, FILL);
    gr_rect(d - 5, int(0.02f * fh + fhh), 11, 1, FILL);
    gr_rect(d - 4, int(0.03f * fh + fhh), 9, 1, FILL);
    gr_rect(d - 3, int(0.04f * fh + fhh), 7, 1, FILL);
    gr_set_color(0, 0, 0, 255);
    gr_rect(d - 1, int(0.05f * fh + fhh), 3, int(0.3f * fh), FILL);
    // The thick side bars span from 3 to 10 hundredths of the width on either side, leaving the
    // middle open around the aiming point.
    const int q = int(0.07f * fw);
    gr_rect(int(float(d) - 0.1f * fw), h - 1, q, 3, FILL);
    gr_rect(int(0.03f * fw + float(d)), h - 1, q, 3, FILL);
    gr_rect(d - 7, int(0.67f * fh), 15, 3, FILL);
    // Leaving here is harmless to the clip, which is changed only after this point.
    if (bm.rifle_numbers < 0) return;
    int cx = 0, cy = 0, cw = 0, ch = 0;
    gr_get_clip(&cx, &cy, &cw, &ch);
    int nw = 0, nh = 0;
    bm_get_size(bm.rifle_numbers, &nw, &nh);
    // A window 40 pixels high, centred on the marker bar at 0.67 of the height: at 480 it starts
    // 301 below the clip's top and the bar is at 321.
    gr_set_clip(cx, cy - int(20.0f - 0.67f * fh), W, 40);
    gr_set_color(255, 255, 255, 255);
    // The tall strip of numbers slides up behind the window. 0.09090909 is 1/11, the span from
    // zoom 1 to 12: zoom 1 shows the top 40 rows, and zoom 12 moves it by about nh - 40 to show
    // the last 40.
    gr_bitmap(bm.rifle_numbers, int(0.52f * fw),
              int(-((p->fp_zoom - 1.0f) * float(nh - 40) * 0.09090909f)), OVERLAY);
    gr_set_clip(cx, cy, cw, ch);
}

void fpgun_render_screen(player *p) {
    entity *me = view_body(p);
    if (!me) return;
    const int w = me->ai.weapon;
    const weapon_info *wi = entity_weapon_class_get(w);
    entity *host = static_cast<entity *>(obj_from_handle(me->host_handle));
    if (!wi || !(wi->flags & WIF_INFRARED) || entity_in_vehicle(me) ||
        (host && host->type == OBJ_ENTITY && entity_class_of(host)->use_type == USE_TURRET)) {
        // Set to 2 so that the screen is redrawn at once when the weapon comes back into use.
        fpgun_view.screen_skip = 2;
        return;
    }
    // Every second frame.
    if (w == fpgun_view.screen_weapon) {
        ++fpgun_view.screen_skip;
    } else {
        // A new weapon starts at 2 and is drawn immediately. After a drawing the count goes back
        // to 0, so the next frame reaches 1 and is passed over, and the one after reaches 2 and
        // draws.
        fpgun_view.screen_weapon = w;
        fpgun_view.screen_skip = 2;
    }
    if (fpgun_view.screen_skip < 2) return;
    fpgun_view.screen_skip = 0;
    vector eye = me->eye_pos;
    matrix orient = me->eye_orient;
    const bool cannon = is_fixed(w, WEAPON_SHOULDER_CANNON);
    if (p->fp_mesh && fpgun_view.muzzle1_prop >= 0) {
        ymesh_get_prop_world_transform(p->fp_mesh, fpgun_view.muzzle1_prop, fpgun_view.orient,
                                       fpgun_view.pos, &orient, &eye);
        // The eye is drawn back from the muzzle along the line of fire, further for the shoulder
        // cannon. Without a mesh or a muzzle prop the player's camera is used instead.
        eye -= orient.fvec * (cannon ? 2.0f : 1.0f);
    } else {
        entity_camera_view_of_player(p, &eye, &orient);
    }
    const int H = cannon ? 64 : 48;
    // The picture is drawn in the upper left corner of the screen itself and copied from there
    // into the bitmap, overwriting what that corner held.
    gr_set_clip(0, 0, 64, H);
    gr_set_color(0, 0, 0, 255);
    gr_clear();
    gr_start_frame_3d(&orient, &eye, 45.0f, true, true);
    int drawn = 0;
    // Heat falls in a straight line to nothing at 13 units: a temperature of 37 at 6.5 gives 18.5.
    // Bodies are drawn unlit in that one flat colour. The count tells the code below whether the
    // screen has anything to show.
    auto draw_warm = [&](object *o, ymesh *mesh, const entity_info &c, float r, float temperature) {
        if (r > 13.0f) return;
        const float heat = (1.0f - r / 13.0f) * temperature;
        if (heat < 0.0f || !mesh) return;
        ymesh_render_info info;
        info.flags = MESH_RENDER_UNLIT | MESH_RENDER_KEEP_FLAT | 0x8;
        info.variant = c.lod_count > 0 ? heat_lod(c, gr_3d_size(&o->pos)) : 0;
        info.flat_color = heat_colour(heat);
        ymesh_render(mesh, o->pos, o->orient, info);
        ++drawn;
    };
    for (entity *e = entity_first(); e; e = entity_next(e)) {
        if (e == me || (e->object::flags & OF_HIDDEN)) continue;
        vector d = e->pos - eye;
        vector_normalize_safe(d);
        // A rough test before the costlier drawing: 0.17 is the cosine of about 80 degrees, so
        // things behind or well to the side are dropped while all that the 45 degree view can show
        // is kept.
        if (vector_dot(d, orient.fvec) < 0.17f) continue;
        // Measured to the body's surface, not its centre. Inside the radius this would be zero or
        // negative, so it is held at 0.001, which counts as full heat.
        float r = vector_distance(eye, e->pos) - e->radius;
        if (!(r > 0.001f)) r = 0.001f;
        const entity_info &c = *entity_class_of(e);
        draw_warm(e, e->mesh, c, r, c.body_temperature);
    }
    for (object *o = obj_type_first(OBJ_CORPSE); o; o = obj_type_next(o)) {
        corpse *k = static_cast<corpse *>(o);
        // A corpse has a temperature of its own, where the living use their class's. A negative
        // one, or a missing class, leaves it off the screen.
        if (k->temperature < 0.0f || k->class_index < 0) continue;
        vector d = k->pos - eye;
        vector_normalize_safe(d);
        if (vector_dot(d, orient.fvec) < 0.17f) continue;
        const entity_info *c = entity_class_get(k->class_index);
        if (c) draw_warm(k, k->mesh, *c, vector_distance(eye, k->pos), k->temperature);
    }
    // The level's view is restored before the flat overlay and the capture.
    gr_start_frame_3d(&me->eye_orient, &me->eye_pos, view_fov, false, true);
    if (drawn > 0) {
        gr_set_color(255, 255, 255, 255);
        if (bm.interlace >= 0)
            gr_bitmap_ex(bm.interlace, 0, 0, 64, 64, 0, 0, 64, 64, false, false,
                         gr_mode_make(1, 2, 3, 3, 0, 3));
        screen_onto_weapon(p);
        gr_capture_to_bitmap(0, 0, 64, H, screen_bitmap());
        fpgun_view.screen_blank = 0;
    } else if (!fpgun_view.screen_blank) {
        // With nothing warm in sight the screen is blanked once; screen_blank then spares the
        // repeated capture until something is drawn again.
        gr_set_color(0, 0, 0, 255);
        gr_rect(0, 0, 64, 64, gr_mode_make(0, 0, 0, 3, 0, 0));
        screen_onto_weapon(p);
        gr_capture_to_bitmap(0, 0, 64, 64, screen_bitmap());
        fpgun_view.screen_blank = 1;
    }
    gr_reset_clip();
}

void fpgun_render_scanner(player *p) {
    entity *me = view_body(p);
    if (!me || !p->fp_scanner_on) return;
    const bool wide = splitscreen_active();
    // Before the view has a size of its own, the whole screen's is used.
    const int W = p->view_w > 0 ? p->view_w : gr_screen_width();
    const int H = p->view_h > 0 ? p->view_h : gr_screen_height();
    const float D = wide ? float(int(0.9f * float(H))) : float(H / 2);
    gr_set_clip(0, 0, 64, 64);
    // The angle covered by D pixels of a view 30 degrees wide over W. At 640 x 480 D is 240, so
    // tan 15 times 0.375 is about 0.1, and the field of view comes to about 11.5 degrees. The last
    // factor turns radians into degrees.
    const float fov = 2.0f * std::atan(std::tan(15.0f * 0.017453292f) * D / float(W)) * 57.295776f;
    vector cam = me->eye_pos;
    matrix orient = me->eye_orient;
    entity_camera_view_of_player(p, &cam, &orient);
    gr_start_frame_3d(&orient, &cam, fov, true, true);
    gr_set_color(0, 0, 0, 255);
    gr_clear();
    // Squared ranges, 45 and 30 units, compared with squared distances so that no roots are
    // needed.
    const float threshold = wide ? 2025.0f : 900.0f;
    // Raised only around the two loops, with scanner_tint set anew before each obj_render(). It
    // must be lowered afterwards so that ordinary drawing does not run as a scanner pass.
    fpgun_shown.scanner_pass = 1;
    for (entity *e = entity_first(); e; e = entity_next(e)) {
        if ((e->object::flags & OF_HIDDEN) || e->material != 3) continue;
        if (gr_sphere_outside(&e->pos, e->radius)) continue;
        const float q = vector_distance_squared(cam, e->pos);
        if (q >= threshold) continue;
        // Red fades with the squared distance: at 15 units of 30, q is 225 of 900 and the value
        // 0.75 * 255, so 191.
        fpgun_shown.scanner_tint = {uint8_t(int((1.0f - q / threshold) * 255.0f)), 0, 0, 255};
        obj_render(e);
    }
    for (object *c = obj_type_first(OBJ_CORPSE); c; c = obj_type_next(c)) {
        if ((c->flags & OF_HIDDEN) || c->material != 3 || gr_sphere_outside(&c->pos, c->radius))
            continue;
        const float q = vector_distance_squared(cam, c->pos);
        if (q >= threshold) continue;
        // Corpses reach half that brightness at most, and with equal red and blue they show
        // purple, so they can be told from the living.
        const uint8_t v = uint8_t(int((1.0f - q / threshold) * 127.0f));
        fpgun_shown.scanner_tint = {v, 0, v, 255};
        obj_render(c);
    }
    fpgun_shown.scanner_pass = 0;
    // Loaded on first use, not with the other bitmaps.
    if (bm.black_circle < 0) bm.black_circle = load("128BlackCircle.tga");
    gr_set_color(255, 255, 255, 255);
    if (bm.black_circle >= 0) {
        int bw = 0, bh = 0;
        bm_get_size(bm.black_circle, &bw, &bh);
        // One quarter picture mirrored into the four 32 x 32 corners, as the scopes do, masks the
        // square to a round scanner picture. It has to be drawn after the bodies and before the
        // capture.
        gr_bitmap_ex(bm.black_circle, 0, 0, 32, 32, 0, 0, bw, bh, false, false, MASK);
        gr_bitmap_ex(bm.black_circle, 32, 0, 32, 32, 0, 0, bw, bh, true, false, MASK);
        gr_bitmap_ex(bm.black_circle, 0, 32, 32, 32, 0, 0, bw, bh, false, true, MASK);
        gr_bitmap_ex(bm.black_circle, 32, 32, 32, 32, 0, 0, bw, bh, true, true, MASK);
    }
    gr_capture_to_bitmap(0, 0, 64, 64, screen_bitmap());
    gr_reset_clip();
}
