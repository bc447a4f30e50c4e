#pragma once

// Glares: the visible part of a light. A glare object sits on a prop point
// of a clutter prop or an entity and shows a corona sprite that grows,
// fades and turns with the viewing angle and hides behind whatever stands
// between the eye and the light; a class with a volumetric bitmap also
// draws a beam along the light's forward axis. Standing close in front of
// a bright light flashes the screen in the light's colour. The classes are
// the "#Glares" section of "effects.tbl" (at most 64):
//
//   int c = glare_find_class("lamp");
//   glare *g = glare_create(prop->handle, ymesh_find_prop(prop->mesh, "corona_1"), c, false);
//   ...
//   glare_render_all(false);             // after the world of each view
//   glare_screen_flash_draw(local_player);
//
// Weapons and the player draw class coronas without objects (glare_draw_at,
// or glare_queue_at within the render walk).

#include <cstdint>

#include "gamesrc/object/object.h"
#include "ysdk/strings/string.h"
#include "ysdk/os/hook.h"

struct g_face;
struct g_room;
struct player;

constexpr int GLARE_MAX_CLASSES = 64;
constexpr int GLARE_LOCAL_PLAYERS = 2;

// Glare flags.
enum : uint32_t {
    GLARE_FIXED_BEAM = 0x2, // also the headlamp mark of an entity's glare
    GLARE_DRAWN = 0x80000000u,
};

struct glare_info {
    string name;
    uint8_t light_color[4] = {0, 0, 0, 0}; // of the screen flash
    int corona_bitmap = -1;                // -1: no corona
    float cone_half_angle = 0.0f;          // degrees
    float intensity = 0.0f;
    float radius_scale = 0.0f;
    float radius_distance = 0.0f;
    float diminish_distance = 0.0f;
    int volumetric_bitmap = -1; // -1: no beam
    float volumetric_height = 0.0f, volumetric_length = 0.0f;
    int reflection_bitmap = -1;
};

struct glare : object {
    uint8_t on = 1;
    uint8_t visible = 0; // the last visibility test
    // What blocked the last test, tried first next time.
    obj_handle occluder = -1;
    obj_handle occluder_brush = -1;
    g_face *blocker_face = nullptr;
    uint32_t blocker_face_stamp = 0; // g_face_free_count when it was kept
    float alpha[GLARE_LOCAL_PLAYERS] = {0, 0};
    float size[GLARE_LOCAL_PLAYERS] = {0, 0};
    int32_t class_index = -1;
    uint32_t glare_flags = 0;
    uint8_t rod = 0;
    vector rod_end[2] = {{0, 0, 0}, {0, 0, 0}};
};

// A player's full-screen flash.
struct glare_flash {
    uint8_t r = 0, g = 0, b = 0;
    int alpha = 0; // 0..255
};

// What glares ask of modules that come after them; filled by their install
// calls, which gamesrc/zq/zq_seams.cpp runs at start-up and checks.
struct glare_services {
    // The world point a fighter's beam follows: where its first occupant
    // aims when that one has no player, else where the fighter aims. False
    // (no fighter, no target; unfilled): the beam keeps its full length
    // along the light.
    bool (*beam_aim)(object *host, vector *out) = hook_answers_false;
};
extern glare_services glare_hook;

extern glare_info glare_classes[GLARE_MAX_CLASSES];
extern int glare_num_classes;

// Game start: reads the classes ("Unable to open effects.tbl" ends the
// program).
void glare_init();
void glare_read_table();
// Start-up: the hooks the object system, the entities and the class tables
// keep for glares.
void glare_install();
int glare_find_class(const char *name);

// Null for a class outside the table, a host that is not a live object or
// a full object table.
glare *glare_create(obj_handle host, int prop, int glare_class, bool fixed_beam);
// A bar between two prop points of the host, placed once (it does not
// follow the host).
glare *glare_create_rod(obj_handle host, int glare_class, int prop1, int prop2);
glare *glare_from_object(object *o);
// A headlamp's corona follows the lamp; other glares stay as they are.
void glare_switch_headlamp(object *o, bool on);
// Every glare of the host takes the class (a class outside the table
// changes nothing).
void glare_set_class_by_parent(obj_handle host, int glare_class);

// Object hooks: the update (a glare whose host is gone dies) and the beam.
void glare_move(object *o);
void glare_render(object *o);

// Whether nothing blocks the segment from the eye to the glare: the kept
// blockers first, then the level, the mover brushes and the entities near
// the local player.
bool glare_is_visible(glare *g, const vector &eye);
// After the world of a view: the coronas for the viewing player.
void glare_render_all(bool reflections);
// One glare's corona for local player p (0 or 1), from the current view.
void glare_draw_corona(glare *g, int p);
// Beam and corona of a class at a place, without an object.
void glare_draw_at(int glare_class, const vector &pos, const matrix &orient, bool random_rotation);
// The same queued for the view being drawn (an entity's weapon and class
// glares): a sorted entry, drawn from its ring slot by glare_draw_slot.
// False when the queue refused it.
bool glare_queue_at(int glare_class, const vector &pos, const matrix &orient, uint8_t flag);
void glare_draw_slot(int slot);
// The glares that are on in a room the render walk reaches: a beam is
// queued to be drawn, a plain glare only for its visibility test, and each
// one the queue takes is marked drawn.
void glare_queue_room(g_room *room);

// A player's flash: set, and drawn (and faded) once per view.
void glare_screen_flash_set(player *p, int r, int g, int b, int alpha);
void glare_screen_flash_draw(player *p);
