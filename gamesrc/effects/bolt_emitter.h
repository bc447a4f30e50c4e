#pragma once

// Lightning bolts: a level-placed emitter that every so often starts a bolt,
// a cubic Bezier curve from the emitter to a target object whose two middle
// control points drift, drawn as a jagged strip (or plain lines) through
// points taken on the curve and pushed off it at random. Up to four bolts of
// one emitter overlap. The level reader makes the emitters (level record
// list level.bolt_emitters), events switch them on and off, the world step
// steps those whose room the last view reached, and the room renderer and
// the security monitors draw them:
//
//   bolt_emitter *e = bolt_emitter_init(target_uid, record, on);
//   varray_push(level.bolt_emitters, e);
//   ...after the load: bolt_emitter_post_load(e);

#include <cstdint>
#include <vector>

#include "gamesrc/object/object.h"
#include "ysdk/math/curve.h"
#include "ysdk/timer/timestamp.h"

struct g_room;

constexpr int BOLT_COUNT = 4;
// Points a bolt may hold between its ends; a file asking for more gets
// this many.
constexpr int BOLT_MAX_POINTS = 256;
constexpr int BOLT_SAVE_RECORD_SIZE = 8;

// Emitter flags.
enum : uint32_t {
    BOLT_FIRST_AT_ONCE = 0x1,
    BOLT_FADE = 0x2,
    BOLT_ALT_BLEND = 0x4,
    BOLT_FIXED_START = 0x8, // the start control offset is the start offset itself
    BOLT_FIXED_END = 0x10,  // likewise at the end, turning with the target
};

// What a level record gives an emitter.
struct bolt_emitter_record {
    int32_t uid = 0;
    vector pos{0, 0, 0};
    matrix orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; // the up row is the bolt's way out
    float length = 1.0f;                            // of the start offset
    float end_offset = 0.0f;                        // the end offset is (0, this, 0)
    float width = 0.1f;
    float jitter = 0.0f;
    int32_t points = 8;
    float delay = 1.0f, delay_variance = 0.0f; // seconds
    float life = 0.2f, life_variance = 0.0f;
    uint8_t color[4] = {255, 255, 255, 255};
    int bitmap = -1; // -1: plain lines
    int frames = 1;
    uint32_t flags = 0;
};

struct bolt {
    float life = 0.0f; // 0 or less: free
    bezier curve;
    // P0, the points drawn between the ends, P3.
    std::vector<vector> strand;
    vector start_offset{0, 0, 0}, end_offset{0, 0, 0};
    vector start_velocity{0, 0, 0}, end_velocity{0, 0, 0};
};

struct bolt_emitter {
    int32_t uid = 0;
    int32_t target_uid = -1;
    obj_handle target = -1;
    vector start{0, 0, 0};
    vector start_offset{0, 0, 0};
    float start_offset_length = 0.0f;
    vector end_point{0, 0, 0}; // in the target's frame
    vector end_offset{0, 0, 0};
    float end_offset_length = 0.0f;
    float width = 0.0f;
    float min_delay = 0.0f, max_delay = 0.0f;
    float min_life = 0.0f, max_life = 0.0f;
    float jitter = 0.0f;
    uint8_t on = 1;
    uint32_t flags = 0;
    int bitmap = -1;
    int frames = 1;
    uint8_t color[4] = {255, 255, 255, 255};
    g_room *room = nullptr;
    int point_count = 0; // between the ends of each bolt
    bolt bolts[BOLT_COUNT];
    timestamp next_bolt;
};

// Game start: nothing is kept between levels.
void bolt_module_init();
// Start-up: the room renderer's bolt call.
void bolt_install();

// A new emitter of a level record; the first bolt waits a random delay
// unless the record asks for it at once.
bolt_emitter *bolt_emitter_init(int32_t target_uid, const bolt_emitter_record &r, bool on);
void bolt_emitter_free(bolt_emitter *e);
// After the load: the target by its uid and the room between the ends.
// Without a target the emitter gets no room and is never stepped or drawn.
void bolt_emitter_post_load(bolt_emitter *e);
void bolt_emitter_on(bolt_emitter *e);
// Every bolt goes at once.
void bolt_emitter_off(bolt_emitter *e);
void bolt_emitter_spawn(bolt_emitter *e);
bool bolt_emitter_room_visible(const bolt_emitter *e);
void bolt_emitter_do_frame(bolt_emitter *e);
// The world step: every level emitter whose room the last view reached.
void bolt_emitter_do_frame_all();
void bolt_emitter_render_room(g_room *room);
void bolt_emitter_render(bolt_emitter *e, const vector &eye);
bolt_emitter *bolt_emitter_find(int32_t uid);

// Save records, one per level emitter in list order: uid (4 bytes), on
// (1 byte), three zero bytes. Writes at most capacity and returns how many.
int bolt_emitter_save(uint8_t *records, int capacity);
// Each emitter whose uid has a record takes its on byte.
void bolt_emitter_restore(const uint8_t *records, int count);
