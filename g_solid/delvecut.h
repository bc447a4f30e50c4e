#pragma once

// Terrain destruction: crater requests, the table of the craters made in the
// running level, the queue of waiting craters, and the driver that cuts one
// crater at a time, one step per frame, through the CSG engine.
//
// The game's services (the netgame, the level's surface finder, rubble,
// smoke, sounds, debris objects, disturbing objects) are reached through
// delvecut_hook; a null hook is an absent service and the driver does
// without it.

#include <cstdint>

#include "g_solid/types.h"
#include "ysdk/math/matrix.h"

enum : uint32_t {
    DELVECUT_QUIET = 0x01,     // no smoke, loose pieces destroyed
    DELVECUT_ADD = 0x02,       // the cutter is added to the level
    DELVECUT_NO_SCORCH = 0x04, // no scorch decal
    DELVECUT_DRILLER = 0x08,   // driller smoke, no stretch
    DELVECUT_ICE = 0x10,       // ice texture and sounds
};

// Flags of the callers of delvecut_create_crater.
enum : uint32_t {
    DELVECUT_CALL_QUIET = 0x01,
    DELVECUT_CALL_VEHICLE = 0x02, // passed by drills and vehicles; no effect
    DELVECUT_CALL_SOURCE_ORIENT = 0x04,
    DELVECUT_CALL_FIXED_SCALE = 0x08,
    DELVECUT_CALL_NO_SCORCH = 0x10,
    DELVECUT_CALL_DRILLER = 0x20,
};

// One crater to be made.
struct delvecut_request {
    int32_t shape = 0; // cutter shape index
    int32_t room = -1; // index in the level solid's list of all rooms
    vector pos{0, 0, 0};
    matrix orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    uint32_t flags = 0;
    float scale = 1.0f; // crater radius = scale x the cutter's bounding radius
    vector normal{0, 0, 0};
    vector stretch_a{0, 0, 0}, stretch_b{0, 0, 0}; // zero: none
};

// A crater already made, as save games store it.
struct delvecut_crater {
    uint16_t shape = 0;
    uint16_t flags = DELVECUT_QUIET;
    int32_t room = -1;
    uint16_t pos[3] = {0, 0, 0};
    int16_t normal[3] = {0, 0, 0};
    int16_t orient[4] = {0, 0, 0, 16383};
    float scale = 1.0f;
};

// An orientation as a stored crater keeps it: a quaternion, components
// times 16383.
void delvecut_pack_orient(const matrix &m, int16_t out[4]);

// What the crater became once placed (not saved; recomputed on replay).
struct delvecut_crater_fit {
    vector pos{0, 0, 0};
    vector stretch_a{0, 0, 0}, stretch_b{0, 0, 0};
};

constexpr int DELVECUT_MAX_CRATERS = 128;
constexpr int DELVECUT_MAX_WAITING = 6;
constexpr int DELVECUT_SMOKE_PER_CRATER = 6;
constexpr int DELVECUT_MAX_CHUNKS = 32;
constexpr int DELVECUT_MAX_BREAKS = 10;
constexpr int DELVECUT_MAX_CUTTERS = 16;

extern delvecut_crater delvecut_craters[DELVECUT_MAX_CRATERS];
extern delvecut_crater_fit delvecut_crater_fits[DELVECUT_MAX_CRATERS];
extern int delvecut_num_craters;

// The game's services, filled by delvecut_game_init (the netgame's, rubble,
// smoke, debris and disturbing members by their modules, see
// gamesrc/zq/zq_seams.cpp). A null member is skipped.
struct delvecut_services {
    // 0 outside a netgame, 1 a netgame client, 2 a netgame server.
    int (*net_role)();
    // The server's crater limit.
    int (*crater_limit)();
    bool (*dedicated)();
    void (*send_boolean)(const delvecut_request &req);
    // The level solid, null without a level.
    g_solid *(*level_solid)();
    // Places a crater: sets the request's position, stretch, ice flag and
    // (with hardness) scale; false refuses it.
    bool (*find_surface)(const vector &p, delvecut_request *req, bool hardness);
    // A position packed in a box and back (the save-game packers).
    void (*pack_pos)(const vector &box_min, const vector &box_max, const vector &p,
                     uint16_t out[3]);
    void (*unpack_pos)(const vector &box_min, const vector &box_max, const uint16_t in[3],
                       vector &out);
    // The orientation of a live object; false when the handle names none.
    bool (*object_orient)(int handle, matrix *out);
    // The level's default crater texture (a bitmap handle, -1 none).
    int (*crater_texture)();
    // Rubble thrown out of a new crater.
    void (*rubble)(const vector &pos, float size, const vector &normal, int texture, g_room *room);
    // The crater's sound at the caller's position.
    void (*sound)(const vector &pos, uint32_t flags, int source);
    // Smoke over waiting craters: the emitter type of a name (-1 none), an
    // emitter started at a place with one particle out, its frame, its end.
    int (*smoke_type)(const char *name);
    void *(*smoke_start)(int type, g_room *room, const vector &pos, float radius_min,
                         float radius_max);
    void (*smoke_do_frame)(void *emitter);
    void (*smoke_delete)(void *emitter);
    // A loose piece becomes a debris object at a world position; true when
    // the object took the solid. The radius picks the bouncy material.
    bool (*debris_from_chunk)(g_solid *chunk, const vector &pos, float radius);
    // Objects, debris and glass near the finished crater; the boxes are
    // where loose pieces were.
    void (*disturb_area)(const vector &pos, float radius, const vector *box_min,
                         const vector *box_max, int boxes);
    // Rubble lying within the radius of the finished crater fades, and loose
    // glass shards there go.
    void (*rubble_settle)(const vector &pos, float radius);
};
extern delvecut_services delvecut_hook;

// --- cutter shapes
// Game start: the four shapes in their order.
void delvecut_init_cutters();
// Shape index of a name (case ignored), -1 when not in the table.
int delvecut_find_cutter(const char *name);
// Index of the name, appended with its built solid when new; -1 when full.
int delvecut_add_cutter(const char *name);
// The cutter solid of a shape index, or null.
g_solid *delvecut_get_cutter(int shape);

// --- lifecycle
void delvecut_queue_init();
void delvecut_made_list_init();
void delvecut_level_init();
void delvecut_level_init_made();
void delvecut_level_init_scorch();

// --- requests
bool delvecut_create_crater(float size, int source, g_room *room, const vector *pos,
                            const vector *normal, int shape, uint32_t caller_flags);
void delvecut_queue_crater(const delvecut_request &req);
int delvecut_get_num_queued();
void delvecut_remember_crater(const delvecut_request &req);
int delvecut_get_num_made();
// The server's made list, oldest first.
const delvecut_request *delvecut_get_made(int i);

// --- the driver
void delvecut_do_frame(float frametime);
void delvecut_start_crater(const delvecut_request &req);
bool delvecut_do_crater_step();
// Whether the engine kept the crater last run through its steps (one that
// removed nothing counts as kept); false for one it refused or gave up.
bool delvecut_last_crater_made();
// Runs a crater in progress to its end (before the level goes).
void delvecut_finish_crater();
// 0..3 while a crater is being made, -1 idle.
int delvecut_get_step();
bool delvecut_is_busy();
// Re-makes every stored crater at once.
void delvecut_replay_craters();

