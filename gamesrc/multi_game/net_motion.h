#pragma once

// Motion of a player entity another machine drives: the samples its
// object updates bring, played back a little in the past on a curve
// through them so that it moves smoothly, and looked up again by the
// server when it judges a shot as the shooter saw it.

#include "gamesrc/entity/net_motion_record.h"
#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

#include <cstdint>

struct entity;

// An entity's body and eye angles (pitch, heading, bank) as the messages and
// the history carry them.
vector net_motion_body_angles(const entity *e);
vector net_motion_view_angles(const entity *e);
void net_motion_set_angles(entity *e, const vector &body, const vector &view);
struct object;

constexpr float NET_MOTION_DELAY = 2.2f; // mean arrival intervals behind the newest
constexpr float NET_MOTION_SNAP = 2.5f;  // a jump this long is placed, not swept

// Wrap-aware difference of two 16-bit time stamps.
int net_motion_diff(uint16_t a, uint16_t b);

// The record of an entity, null when it has none.
net_motion *net_motion_of(const object *o);
void net_motion_push(net_motion &m, entity *e, const vector &pos, const vector &body,
                     const vector &view, const vector &vel, const vector &input, uint16_t stamp);
void net_motion_advance(net_motion &m, entity *e);
bool net_motion_find_segment(const net_motion &m, uint16_t t, int *index, float *fraction,
                             float *param);
void net_motion_sample_position(entity *e, uint16_t t, vector *pos, vector *vel);
void net_motion_sample_angles(entity *e, uint16_t t, matrix *orient, vector *body, vector *view);
void net_motion_apply_position(object *e);
void net_motion_apply_angles(object *e);

// The world step's bracket: clocks advance before objects move, snaps end
// after.
void multi_motion_pre_step();
void multi_motion_post_step();

// Local clocks (ms and us) the records run on; tests step them.
int32_t net_motion_now_ms();
int64_t net_motion_now_us();
