/*
 * Draws the status part of the HUD from the current layout table: health and armour or the
 * vehicle's state, hit directions, the ammunition panel and the reticle. hud_status_bitmaps_load
 * must run first, since the panels draw from the handles it stores and skip those below zero. The
 * render functions take their values from the player's entity, or from its host when that carries
 * the weapon or is the vehicle. Draw colour is shared graphics state, so each panel sets it before
 * the bitmaps and numbers it applies to. Only hud_damage_indicators_decay and
 * hud_damage_indicators_clear change player data.
 */
#include "gamesrc/hud/hud_status.h"

#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_class.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_seat.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/gamewide/hud_bitmap.h"
#include "gamesrc/gamewide/localize.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/hud/hud_hooks.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/object/object.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_fpgun.h"
#include "gamesrc/player/player_view.h"
#include "gamesrc/entity/ammo.h"
#include "gamesrc/entity/weapon_class.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/gr/gr_font.h"
#include "ysdk/yfile/yfile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

constexpr int STEPS = 11;
constexpr int PANEL_ALPHA = 120;
constexpr int CHARGE_BAR_ALPHA = 50;
constexpr int PISTOL_SPECIAL_OFFSET = 45;
constexpr int BODY_TEXT_ID = 5;
// Riders other than a jeep gunner keep their reticle only if the vehicle's class has this bit.
constexpr uint32_t VEHICLE_RETICLE_FLAG = 0x200;

bm_handle health_bm[STEPS], armour_bm[STEPS];
bm_handle ammo_bar = -1, ammo_bar_power = -1, noclip_bar = -1, signal_green = -1, signal_red = -1;
bm_handle damage_bm = -1, vdamage_bm = -1, body_bm = -1, jeep_bm = -1, driller_bm = -1,
          vframe_bm = -1;

bm_handle load_plain(const char *name) {
    return bm_load(name, YFILE_ANY_PATH_TYPE, false);
}

// A handle below zero is skipped, so one image that did not load leaves the rest of its panel
// intact.
void bitmap(bm_handle bm, const hud_coord &c, int dy = 0) {
    if (bm >= 0) gr_bitmap(bm, c.x, c.y + dy, gr_mode_bitmap_point);
}

void color(const gr_color &c, int alpha) {
    gr_set_color(c.r, c.g, c.b, alpha);
}

// A number centred between the x of two entries at the y of the first.
void number_between(int value, int a, int b, int font, int dy = 0) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    int w = 0;
    gr_get_string_size(&w, nullptr, text, -1, font);
    // With entries at x 100 and 140, a number 20 wide starts at 110. One wider than the gap still
    // stays centred and sticks out equally on both sides.
    const int x = hud_coords[a].x + (hud_coords[b].x - hud_coords[a].x - w) / 2;
    gr_string(x, hud_coords[a].y + dy, text, font, gr_mode_bitmap_point);
}

entity *host_of(const entity *e) {
    return e ? entity_from_handle(e->host_handle) : nullptr;
}

bool on_turret(entity *e) {
    entity *h = host_of(e);
    return h && obj_get_use_type(h) == USE_TURRET;
}

uint32_t class_flags(const entity *e) {
    const entity_info *c = e ? entity_class_of(e) : nullptr;
    return c ? c->flags : 0;
}

int fixed(weapon_fixed which) {
    return weapon_fixed_type[which];
}

bm_handle ammo_icon(const weapon_info &w) {
    const ammo_info *a = ammo_get(w.ammo_type);
    return a ? a->hud_icon : -1;
}

// Shows loaded rounds beside the reserve. dy moves the whole panel down so that two can be
// stacked, and dimmed lowers the alpha of each part for the weapon not in hand. A weapon without a
// class returns before its number is used to index the clip array.
void clip_panel(const entity *owner, int weapon, int dy, bool dimmed) {
    const weapon_info *w = entity_weapon_class_get(weapon);
    if (!w) return;
    const auto alpha = [dimmed](int a) { return dimmed ? hud_dimmed_alpha(a) : a; };
    gr_set_color(255, 255, 255, alpha(HUD_WEAPON_BASE_ALPHA));
    bitmap(ammo_bar, hud_coords[6], dy);
    const int clip = owner ? owner->ai.clip[weapon] : 0;
    bitmap(clip >= 1 ? signal_green : signal_red, hud_coords[7], dy);
    gr_set_color(255, 255, 255, alpha(255));
    bitmap(ammo_icon(*w), hud_coords[8], dy);
    const gr_color &full = hud_colors[HUD_COLOR_FULL], &mid = hud_colors[HUD_COLOR_MID];
    color(full, alpha(full.a));
    number_between(clip, 9, 10, hud_font_big, dy);
    color(mid, alpha(mid.a));
    number_between(entity_get_reserve_ammo(owner, weapon), 11, 12, hud_font_big, dy);
}

// Shows the clip as a bar instead of a number. Entry 24 is the bar's corner, while entry 25 is its
// size: x the full width, y the height. With 30 of 120 left and a full width of 100, the bar is 25
// wide and its colour lies halfway between low and mid. The early return on clip size also
// protects both divisions below.
void charge_panel(const entity *owner, int weapon) {
    const weapon_info *w = entity_weapon_class_get(weapon);
    if (!w || w->clip_size_cur <= 0) return;
    gr_set_color(255, 255, 255, HUD_WEAPON_BASE_ALPHA);
    bitmap(ammo_bar_power, hud_coords[6]);
    const int clip = owner ? owner->ai.clip[weapon] : 0;
    bitmap(clip >= 1 ? signal_green : signal_red, hud_coords[7]);
    gr_set_color(255, 255, 255, 255);
    bitmap(ammo_icon(*w), hud_coords[8]);
    const float f = static_cast<float>(clip) / static_cast<float>(w->clip_size_cur);
    const int bar_w = static_cast<int>(static_cast<float>(hud_coords[25].x) * f);
    if (bar_w > 0) {
        const gr_color c = hud_charge_color(f);
        gr_set_color(c.r, c.g, c.b, CHARGE_BAR_ALPHA);
        gr_rect(hud_coords[24].x, hud_coords[24].y, bar_w, hud_coords[25].y, gr_mode_flat_alpha);
    }
    gr_set_color_rec(hud_colors[HUD_COLOR_MID]);
    // The reserve is counted in whole clips here: 250 units with a clip size of 100 show as 2.
    number_between(entity_get_reserve_ammo(owner, weapon) / w->clip_size_cur, 11, 12, hud_font_big);
}

// For weapons without a clip the reserve is the only supply, so it drives both the signal light
// and the number.
void noclip_panel(const entity *owner, int weapon) {
    const weapon_info *w = entity_weapon_class_get(weapon);
    if (!w) return;
    const int reserve = entity_get_reserve_ammo(owner, weapon);
    gr_set_color(255, 255, 255, HUD_WEAPON_BASE_ALPHA);
    bitmap(noclip_bar, hud_coords[14]);
    bitmap(reserve >= 1 ? signal_green : signal_red, hud_coords[15]);
    gr_set_color(255, 255, 255, 255);
    bitmap(ammo_icon(*w), hud_coords[16]);
    gr_set_color_rec(hud_colors[HUD_COLOR_MID]);
    number_between(reserve, 17, 18, hud_font_big);
}

// Uses three entries in a row from at: the health image, the frame over it and the number. The
// last caller starts at 45 and so ends on 47, the final entry of the table.
void vehicle_panel(bm_handle health, int at, const entity *vehicle) {
    gr_set_color(255, 255, 255, PANEL_ALPHA);
    bitmap(health, hud_coords[at]);
    bitmap(vframe_bm, hud_coords[at + 1]);
    char text[16];
    // Life is cut to an integer, so a remainder of 0.4 would read 0; the lower limit shows 1
    // instead.
    std::snprintf(text, sizeof text, "%d", std::max(1, static_cast<int>(vehicle->life)));
    gr_set_color_rec(hud_colors[HUD_COLOR_FULL]);
    gr_string(hud_coords[at + 2].x, hud_coords[at + 2].y, text, hud_font_small,
              gr_mode_bitmap_point);
}

} // namespace

gr_color hud_charge_color(float f) {
    const gr_color &full = hud_colors[HUD_COLOR_FULL], &mid = hud_colors[HUD_COLOR_MID],
                   &low = hud_colors[HUD_COLOR_LOW];
    const auto blend = [](const gr_color &lo, const gr_color &hi, float t) {
        const auto c = [t](int a, int b) {
            // The difference is taken as int because a channel may fall as well as rise: from 200
            // to 100 at t = 0.5 gives 150.
            return a + static_cast<int>(static_cast<float>(b - a) * t);
        };
        return gr_color{uint8_t(c(lo.r, hi.r)), uint8_t(c(lo.g, hi.g)), uint8_t(c(lo.b, hi.b)),
                        255};
    };
    // The three fixed points return the table's colours with their own alpha, while blends carry
    // 255; charge_panel takes only red, green and blue, so its bar does not change in opacity.
    if (std::fabs(f - 1.0f) < 0.0001f) return full;
    if (std::fabs(f - 0.5f) < 0.0001f) return mid;
    if (std::fabs(f) < 0.0001f || f < 0.0f) return low;
    // Each half of the range is stretched to 0..1: f = 0.75 gives t = 0.5 between mid and full,
    // and f = 0.25 gives 0.5 between low and mid.
    if (f > 0.5f) return blend(mid, full, (f - 0.5f) * 2.0f);
    return blend(low, mid, f * 2.0f);
}

int hud_dimmed_alpha(int a) {
    // Adding 0.5 rounds to the nearest value: 119 gives 35.7 and becomes 36, where cutting alone
    // would give 35.
    return static_cast<int>(static_cast<float>(a) * 0.3f + 0.5f);
}

void hud_status_bitmaps_load() {
    char name[32];
    for (int i = 0; i < STEPS; ++i) {
        // Index i holds the image for i * 10 percent; hud_health_panel_render relies on this when
        // it turns life and armour into an index from 0 to 10.
        std::snprintf(name, sizeof name, "health%d.tga", i * 10);
        health_bm[i] = hud_bitmap_load_variant0(name);
        std::snprintf(name, sizeof name, "enviro%d.tga", i * 10);
        armour_bm[i] = hud_bitmap_load_variant0(name);
    }
    ammo_bar = hud_bitmap_load_variant0("ammo_bar.tga");
    ammo_bar_power = hud_bitmap_load_variant0("ammo_bar_power.tga");
    noclip_bar = hud_bitmap_load_variant0("noclip_ammo_bar.tga");
    signal_green = hud_bitmap_load_variant0("ammo_signal_green.tga");
    signal_red = hud_bitmap_load_variant0("ammo_signal_red.tga");
    damage_bm = load_plain("damage_indicator.tga");
    vdamage_bm = load_plain("vdamage_indicator.tga");
    body_bm = load_plain("body_indicator.tga");
    jeep_bm = load_plain("health_jeep.tga");
    driller_bm = load_plain("health_driller.tga");
    vframe_bm = load_plain("health_vehicleframe.tga");
    load_plain("damage_indicator_v.tga");
    load_plain("vdamage_indicator_v.tga");
}

// A hit direction lights its indicator fully, and without a new hit it fades to zero within one
// second. Flag bits 13 to 16 match indicators 0 to 3 in order.
void hud_damage_indicators_decay(player *p, float frame_seconds) {
    for (int i = 0; i < 4; ++i) {
        const uint32_t bit = 1u << (13 + i);
        if (p->flags & bit)
            p->damage_indicators[i] = 1.0f;
        else
            p->damage_indicators[i] = std::max(0.0f, p->damage_indicators[i] - frame_seconds);
    }
    // Cleared only after the loop has read them; a bit left set would hold its indicator at full
    // strength.
    p->flags &= ~PLAYER_FLAG_HIT_DIRECTIONS;
}

void hud_damage_indicators_render(player *p) {
    const bm_handle bm = entity_in_vehicle(player_get_entity(p)) ? vdamage_bm : damage_bm;
    if (bm < 0) return;
    // One image serves all four directions, turned by 0, 270, 180 and 90 degrees for entries 20 to
    // 23.
    const float angles[4] = {0.0f, 3.0f * std::numbers::pi_v<float> / 2.0f,
                             std::numbers::pi_v<float>, std::numbers::pi_v<float> / 2.0f};
    int w = 0, h = 0;
    bm_get_info(bm, &w, &h, nullptr, nullptr);
    for (int i = 0; i < 4; ++i) {
        // The remaining strength becomes the alpha: 0.25 seconds after a hit, 0.75 gives 191.
        const int a = static_cast<int>(p->damage_indicators[i] * 255.0f);
        if (a <= 0) continue;
        gr_set_color(255, 255, 255, a);
        const hud_coord &c = hud_coords[20 + i];
        // The layout stores the top left corner but the rotated draw gets a centre, so half the
        // unrotated size is added.
        gr_bitmap_rotated(bm, float(c.x) + float(w) / 2.0f, float(c.y) + float(h) / 2.0f, 1.0f,
                          angles[i], gr_mode_bitmap_point);
    }
}

void hud_damage_indicators_clear() {
    for (player *p : local_players)
        if (p) std::fill(std::begin(p->damage_indicators), std::end(p->damage_indicators), 0.0f);
}

void hud_health_panel_render(player *p) {
    entity *e = player_get_entity(p);
    if (!e) return;
    if (entity_in_vehicle(e)) {
        entity *v = host_of(e);
        hud_damage_indicators_render(p);
        if (entity_is_jeep_gunner(e) || (class_flags(v) & ECF_JEEP))
            vehicle_panel(jeep_bm, 42, v);
        else if (class_flags(v) & ECF_DRILLER)
            vehicle_panel(driller_bm, 45, v);
        // A rider's own health, armour and carried body are not drawn; the vehicle's panel takes
        // their place.
        return;
    }
    if (gameseq_in_game()) {
        gr_set_color(255, 255, 255, PANEL_ALPHA);
        // Life 57 picks image 5, and the clamp keeps life above 100 on image 10.
        const int hi = std::clamp(static_cast<int>(e->life * 0.1f), 0, 10);
        const entity_info *c = entity_class_of(e);
        // Armour is measured against the class's own suit value, or 100 if it has none: 30 of 60
        // picks image 5.
        const float max_armour = c && c->envirosuit > 0.0f ? c->envirosuit : 100.0f;
        const int ai = std::clamp(static_cast<int>(e->armor / max_armour * 10.0f), 0, 10);
        bitmap(health_bm[hi], hud_coords[0]);
        bitmap(armour_bm[ai], hud_coords[3]);
        gr_set_color_rec(hud_colors[HUD_COLOR_FULL]);
        number_between(std::max(1, static_cast<int>(e->life)), 1, 2, hud_font_small);
        gr_set_color_rec(hud_colors[HUD_COLOR_MID]);
        number_between(static_cast<int>(e->armor), 4, 5, hud_font_small);
    }
    hud_damage_indicators_render(p);
    if (entity_carries_corpse(e)) {
        gr_set_color(255, 255, 255, 255);
        bitmap(body_bm, hud_coords[40]);
        char **s = localize_get_string("Carrying body", BODY_TEXT_ID);
        gr_set_color_rec(hud_colors[HUD_COLOR_BODY_MSG]);
        gr_string(hud_coords[41].x, hud_coords[41].y, s && *s ? *s : "", hud_font_default,
                  gr_mode_bitmap_point);
    }
}

void hud_weapon_panel_render(player *p) {
    entity *e = player_get_entity(p);
    if (!e) return;
    const bool gunner = entity_is_jeep_gunner(e);
    // A jeep gunner fires the vehicle's weapon and goes on; other riders get no weapon panel.
    if (entity_in_vehicle(e) && !gunner) return;
    entity *owner = e;
    int w = e->ai.weapon;
    // On a turret or as a gunner, the weapon and its ammunition belong to the host, so owner and w
    // must change together.
    if (on_turret(e) || gunner) {
        owner = host_of(e);
        w = owner ? owner->ai.weapon : -1;
    }
    const weapon_info *wi = entity_weapon_class_get(w);
    if (!wi || w == fixed(WEAPON_RIOT_SHIELD) || !gameseq_in_game()) return;
    // A split-screen game that has ended shows no weapon.
    if (splitscreen_active() && splitscreen_is_game_over()) return;
    if (wi->clip_size_cur <= 0) {
        noclip_panel(owner, w);
        return;
    }
    const int pistol = fixed(WEAPON_MACHINE_PISTOL), special = fixed(WEAPON_MACHINE_PISTOL_SPECIAL);
    if (w == pistol || w == special) {
        // Both fire modes have a panel of their own outside netgames, the second 45 lower, and the
        // one not selected is dimmed. In a netgame only the first is drawn, dimmed while the
        // special is in hand.
        clip_panel(owner, pistol, 0, w != pistol);
        if (!game_in_netgame() && special >= 0)
            clip_panel(owner, special, PISTOL_SPECIAL_OFFSET, w != special);
    } else if (w == fixed(WEAPON_RIOT_STICK) || w == fixed(WEAPON_FLAMETHROWER)) {
        charge_panel(owner, w);
    } else {
        clip_panel(owner, w, 0, false);
    }
}

void hud_render_reticle(player *p) {
    if (!p || !p->options[PLAYER_OPT_HUD] || player_is_dead(p) || player_is_dying(p)) return;
    if (hud_scoreboard_shown) return;
    if (fpgun_alt_view(p) || cutscene_is_playing()) return;
    // -1 stands for a player who controls no other object. While the view sits on something other
    // than the player's own entity, the reticle is left out.
    const int32_t viewed = player_is_controlling_object(p) ? player_get_view_object(p) : -1;
    if (viewed >= 0 && viewed != p->entity_handle) return;
    entity *e = player_get_entity(p);
    if (!e) return;
    const bool gunner = entity_is_jeep_gunner(e);
    if (entity_in_vehicle(e) && !gunner && !(class_flags(host_of(e)) & VEHICLE_RETICLE_FLAG))
        return;
    const weapon_info *w =
        entity_weapon_class_get(gunner ? (host_of(e) ? host_of(e)->ai.weapon : -1) : e->ai.weapon);
    // The holstered test is skipped for a gunner, whose weapon is the host's and not the one
    // carried.
    if (!w || (entity_weapon_holstered(e) && !gunner) || !p->options[PLAYER_OPT_RETICLE]) return;
    if (fpgun_get_zoom_level(p) > 0.0f) return;
    const bool locked = fpgun_is_locked(p);
    // A weapon without a locked image keeps its normal reticle during a lock.
    const bm_handle bm =
        locked && w->hud_locked_reticle >= 0 ? w->hud_locked_reticle : w->hud_reticle;
    if (bm < 0) return;
    int bw = 0, bh = 0;
    bm_get_info(bm, &bw, &bh, nullptr, nullptr);
    gr_set_color(255, 255, 255, 255);
    // Centred on the graphics screen size and not on a layout entry: a 32 wide image on a 640 wide
    // screen starts at 304.
    gr_bitmap(bm, (gr_screen_width() - bw) / 2, (gr_screen_height() - bh) / 2,
              gr_mode_bitmap_point);
}
