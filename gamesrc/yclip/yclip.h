#pragma once

// Clips: named one-shot impact effects from "yclip.tbl". A clip plays a
// foley sound, an animated bitmap once as a sprite, an animated effect mesh,
// a burst of particles described like an emitter type, and optionally an
// explosion. Weapons start them where they hit, dying clutter its explode
// clip, and anything falling into liquid a splash clip:
//
//   int t = yclip_lookup("bullet_impact");
//   yclip_create(t, room, nullptr, &hit_point, 1.0f, shooter, &normal, true);
//   yclip_create(yclip_splash_small, room, nullptr, &surface_point, 0.5f, -1, nullptr, true);

#include <cstdint>

#include "gamesrc/particle/particle_emitter.h"
#include "ysdk/math/matrix.h"

struct g_room;
struct ymesh;

constexpr int YCLIP_MAX_TYPES = 64;
constexpr int YCLIP_MAX_INSTANCES = 128;
constexpr int YCLIP_NAME_SIZE = 64;
constexpr int YCLIP_FILE_SIZE = 64;

// Clip flags ("$Flags:").
enum : uint32_t {
    YCLIP_LIQUID_SURFACE = 0x1,      // no sprite
    YCLIP_RADIUS_IN_MULTIPLES = 0x2, // particle radii times the size
    YCLIP_NO_Z_CHECK = 0x4,          // for clips of a player's own entity
    YCLIP_CODE_EXPLODE = 0x8,        // the explosion is started
};

struct yclip_info {
    char name[YCLIP_NAME_SIZE];
    float damage;
    char bitmap_file[YCLIP_FILE_SIZE];
    int bitmap; // first frame, -1 until paged in
    int32_t frames, fps;
    uint8_t glow;
    char effect_file[YCLIP_FILE_SIZE];
    int32_t foley;
    uint32_t flags;
    int32_t particle_count; // per unit of size
    emitter_info particles;
    float effect_radius;
    char explosion_name[32];
};

struct yclip_instance {
    yclip_instance *next, *prev;
    ymesh *mesh;
    vector pos;
    matrix orient;
    uint8_t in_use;
    float radius;
    g_room *room;
};

extern yclip_info yclip_types[YCLIP_MAX_TYPES];
extern int yclip_num_types;
// The splash clips, -1 when the table lacks them.
extern int yclip_splash_small, yclip_splash_medium, yclip_splash_large, yclip_splash_huge,
    yclip_bullet_splash;

// Start-up: the level renderer draws the clips and particles falling into
// liquid splash.
void yclip_install();
// Game start: reads "yclip.tbl" (fatal when missing) and finds the splashes.
void yclip_init();
void yclip_read_table();
int yclip_lookup(const char *name);

// Starts a clip: 0, or -1 when the type is outside 0..63, the position
// lies in no room, or the type has an effect and all 128 instances play.
// room, prev_pos and dir may be null; dir null points the effect along +z
// and the particles along the type's own direction.
int yclip_create(int type, g_room *room, const vector *prev_pos, const vector *pos, float size,
                 int32_t owner, const vector *dir, bool play_sound);

float yclip_get_damage(int type);
int yclip_get_particle_count(int type);
void yclip_page_in(int type);
// Level start: the five splash clips when the level has liquid.
void yclip_page_in_splashes();
void yclip_load_effect(int type);

void yclip_do_frame();
void yclip_render(g_room *room);
// Level init and close: every effect instance ends.
void yclip_level_init();
void yclip_kill_all();
