#pragma once

// Clutter: the world's props (furniture, crates, lamps, barrels, switches,
// screens, clocks and carried shields), objects of type OBJ_CLUTTER made
// from the classes of "clutter.tbl". A class names the mesh, life and
// damage factors, what the prop leaves when it dies (an explode clip,
// debris, glass shards, a replacement prop of a "corpse" class), emitters,
// a looping sound, a use sound, coronas, a monitor screen, clock hands and
// switch skins:
//
//   object *c = clutter_create(clutter_find_class("barrel"), "", -1, pos, orient, true);
//   obj_apply_damage(c->handle, 50.0f, shooter, DAMAGE_EXPLOSIVE, nullptr, -1, false);
//   // the next frames spend its death: clip, glass, corpse or debris
//
// Props die over one or two frames: life runs out (damage, a crushing APC,
// a scheduled kill), then the update starts the class's explode clip (one
// per class in any 50 ms), shatters a lamp hit by a bullet or a blow into
// glass, swaps in the corpse class after 75 ms, or else throws debris.

#include <cstdint>
#include <vector>

#include "gamesrc/object/clutter_head.h"
#include "gamesrc/object/obj_damage_type.h"
#include "gamesrc/object/obj_use.h"
#include "gamesrc/object/object.h"
#include "ysdk/containers/varray.h"
#include "ysdk/os/hook.h"
#include "ysdk/strings/string.h"
#include "ysdk/timer/timestamp.h"

struct collide_info;
struct player;

constexpr int CLUTTER_MAX_CLASSES = 450;
constexpr int CLUTTER_MAX_SKINS = 10;
constexpr int CLUTTER_MAX_CORONAS = 4;
constexpr int CLUTTER_MAX_LEVEL_PROPS = 3200;
constexpr int CLUTTER_MAX_CLOCKS = 32;
constexpr int CLUTTER_SAVE_RECORD_SIZE = 24;
constexpr int CLUTTER_EXPLODE_THROTTLE_MS = 50;
constexpr int CLUTTER_CORPSE_DELAY_MS = 75;
constexpr int CLUTTER_DEBRIS_LIFE_MS = 4000;
constexpr int CLUTTER_SHARDS = 16;

// Class flags ("$Flags:"); the last two are set at run time.
enum : uint32_t {
    CLUTTER_COLLECTABLE = 0x1,
    CLUTTER_COLLIDE_WEAPON = 0x2,
    CLUTTER_COLLIDE_OBJECT = 0x4,
    CLUTTER_IS_SCREEN = 0x8,
    CLUTTER_SHATTERS = 0x10,
    CLUTTER_HAS_ALPHA = 0x20,
    CLUTTER_IS_SWITCH = 0x40,
    CLUTTER_CAN_CARRY = 0x80,
    CLUTTER_IS_CLOCK = 0x100,
    CLUTTER_CORONAS_FOUND = 0x400,
    CLUTTER_LIGHT_FOUND = 0x800,
};

// Object flags clutter gives its props.
constexpr uint32_t OF_COLLECTABLE = 0x1000;

struct clutter_info {
    string name;
    string mesh_file;
    string corpse_class;
    string debris_file;
    string debris_sound_set;
    std::vector<int32_t> emitters; // emitter types, -1 for names that are none
    float emitter_life = -1.0f;    // seconds
    int32_t mesh_kind = MESH_KIND_STATIC;
    float life = 0.0f; // below 0: indestructible
    float radius = -1.0f;
    int32_t use_type = USE_NONE;
    float use_radius = 0.0f;
    uint8_t material = 0;
    int32_t sound = -1;     // foley entry, looping
    int32_t use_sound = -1; // foley entry
    int32_t explode_clip = -1;
    float explode_radius = 1.0f;
    float explode_damage = 1.0f;
    vector explode_offset{0, 0, 0};
    timestamp explode_timestamp; // one clip per class in any 50 ms
    uint32_t flags = 0;
    float debris_velocity = 8.0f;
    int32_t glare = -1;
    int32_t rod_glare = -1;
    int32_t corona_count = 0;
    int32_t corona_props[CLUTTER_MAX_CORONAS] = {-1, -1, -1, -1};
    int32_t light_prop = -1;
    float damage_factors[DAMAGE_NUM_TYPES] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::vector<obj_skin> skins;
    std::vector<int32_t> skin_glares; // one per skin, -1 none
    int32_t screen_width = 64, screen_height = 64;
};

struct clutter : clutter_head {
    int32_t class_index = -1;
    int32_t corpse_class = -1;
    int32_t loop_sound = -1; // sound handle
    timestamp kill_timer;
    int32_t kill_sound = -1; // sound id
    int32_t killing_damage_type = DAMAGE_NONE;
    timestamp emitter_life_timer;
    timestamp corpse_timer;
    ymesh *corpse_mesh = nullptr; // loaded at the level's post-start
    int32_t skin = -1;
    uint8_t shattered = 0;
    int32_t use_sound = -1; // sound handle
    int16_t level_index = -1;
    varray<int32_t> light_links; // light-table handles of the level lights it carries
};

// What clutter asks of modules that come after it; filled by their install
// calls, which gamesrc/zq/zq_seams.cpp runs at start-up and checks. Before
// that a member does nothing, as its comment says.
struct clutter_services {
    // A server tells its clients the prop is gone. Unfilled: nobody is told.
    void (*send_kill)(object *prop) = hook_does_nothing;
    // The HUD brackets a switch that a trigger works. Unfilled: no markers.
    void (*hud_marker_add)(obj_handle prop, obj_handle trigger) = hook_does_nothing;
    // A local player that looks through or holds the prop lets go of it.
    // Unfilled: nobody holds props.
    void (*player_release)(obj_handle prop) = hook_does_nothing;
    // A carried riot shield is spent (its carrier loses it) or takes a hit
    // its carrier's player feels when that one plays here (intact: it
    // still has life). Unfilled: the carrier does not notice.
    void (*shield_lost)(object *carrier, object *shield) = hook_does_nothing;
    void (*player_shield_hit)(player *p, object *shield, const collide_info *hit,
                              bool intact) = hook_does_nothing;
};
extern clutter_services clutter_hook;

extern clutter_info clutter_classes[CLUTTER_MAX_CLASSES];
extern int clutter_num_classes;
// The class entities carry as a riot shield, -1 when the table has none.
extern int clutter_riot_shield_class;

// Game start: the list, "clutter.tbl" ("Unable to open clutter.tbl" ends
// the program) and the clock bitmaps.
void clutter_init();
void clutter_read_table();
// Start-up: the hooks the object system, entities and the script keep for
// clutter.
void clutter_install();
int clutter_find_class(const char *name);

// Null for a class outside the table or a full object table. from_level:
// the level file placed it (it gets a level index and an alive bit).
clutter *clutter_create(int class_index, const char *name, obj_handle parent, const vector &pos,
                        const matrix &orient, bool from_level);
// A clutter object of a class by name, made in play; -1: none.
int32_t clutter_create_by_name(const char *class_name, obj_handle parent, const vector &pos,
                               const matrix &orient);
clutter *clutter_from_handle(obj_handle handle);
clutter *clutter_from_object(object *o);
const clutter_info *clutter_class_of(const clutter *c);

// Object hooks.
void clutter_delete(object *o);
void clutter_move(object *o);
float clutter_damage(object *o, float amount, obj_handle source, int damage_type,
                     const collide_info *hit, int part);
// The prop's last contact: 2 against the level, a brush or nothing live; an
// APC crushes it (life 0); 1 otherwise.
int clutter_collide(object *o);
void clutter_render(object *o);

// Level init, level start (after the player is placed) and post-start.
void clutter_level_init();
void clutter_level_start();
void clutter_page_in();

// The prop dies after the delay and plays the sound (a sound id, -1 none).
void clutter_schedule_kill(clutter *c, float seconds, int sound);
int clutter_set_skin(clutter *c, const char *skin_name);
void clutter_toggle_skin(obj_handle handle);
// The use sound in 3-D at the prop; -1 without one, 0 for no prop.
int clutter_play_sound(clutter *c);
void clutter_change_mesh(clutter *c, const char *mesh_file);
// Mesh kind of the first class with that mesh file, else 0.
int clutter_mesh_kind_of_file(const char *mesh_file);

// The hand angles of a clock at a level time, in radians: seconds, minutes
// and hours (one turn of the hour hand in 216000 s).
void clutter_clock_angles(float level_time, float out[3]);
void clutter_draw_clocks();

// Save records (24 bytes each, little-endian) of every prop but the
// persistent ones, in list order: at most capacity; returns the count.
int clutter_save(uint8_t *records, int capacity);
// Props not among the records die; the others take their saved place,
// timers, skin index and hiding.
void clutter_restore(const uint8_t *records, int count);
// A prop carried into the next level gets its mesh, room, glares and
// looping sound again.
void clutter_reinit_carried(object *o, const char *mesh_file);

// The level props' alive bits (bit i of byte i / 8) and how many indices
// were handed out.
const uint8_t *clutter_alive_bits();
int clutter_level_count();
