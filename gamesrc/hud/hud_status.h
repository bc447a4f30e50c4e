#pragma once

// The health panel (health and armour pictures and numbers, or the life of
// the vehicle ridden), the damage-direction indicators, the carried-body
// notice, the weapon panel (ammo bar, signal lamp, icon, clip and reserve
// counts, or a charge bar) and the reticle. Positions come from the HUD
// table; colours from hud.tbl.

#include "ysdk/gr/gr.h"

struct player;

constexpr int HUD_WEAPON_BASE_ALPHA = 70;

// At HUD start-up: the panels' pictures.
void hud_status_bitmaps_load();
void hud_damage_indicators_decay(player *p, float frame_seconds);
void hud_damage_indicators_render(player *p);
// Level start: every local player's four values 0.
void hud_damage_indicators_clear();
void hud_health_panel_render(player *p);
void hud_weapon_panel_render(player *p);
// Drawn by the view after the HUD.
void hud_render_reticle(player *p);

// The charge bar's colour for a fill fraction: full, mid and low at 1, 0.5
// and 0, blended in between.
gr_color hud_charge_color(float f);
// The alpha of a dimmed pistol panel.
int hud_dimmed_alpha(int a);
