#pragma once

// The pose instance: the animation state of one character in the world. Up
// to 16 active motions with their ticks and blend weights are advanced
// every frame; states share one phase so that blended gaits stay in step,
// actions run on their own clocks, ramp in and out per bone and take bones
// over from the states. The posed bones and skinning matrices are evaluated
// lazily: stamps tie them to the last advance.

#include "ysdk/ca/character.h"
#include "ysdk/math/matrix.h"

#include <cstdint>

constexpr int CA_MAX_ACTIVE = 16;

struct ca_active_motion {
    int motion = -1; // index into the base character's list
    int tick = 0;
    float weight = 0.0f;
};

// A bone's posed rotation (mesh space) taken toward a given one by weight;
// its children follow.
struct ca_bone_override {
    matrix rot{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float weight = 0.0f;
    uint8_t active = 0;
};

struct ca_anim_instance {
    matrix43 pose[CA_MAX_BONES]; // mesh space
    matrix43 skin[CA_MAX_BONES]; // bone base matrix then pose
    uint8_t evaluated = 0;       // toggled by draws at LOD 1 and 2
    int active_count = 0;
    ca_active_motion active[CA_MAX_ACTIVE];
    uint16_t eval_stamp[CA_MAX_BONES] = {};
    uint16_t skin_stamp[CA_MAX_BONES] = {};
    uint16_t stamp = 1;      // raised by every advance
    int primary_action = -1; // active index whose end holds the pose
    int leading_action = -1; // active index whose bone weights damp the states
    float phase = 0.0f;      // shared by the states, 0 <= phase < 1
    uint8_t event_fired[MOTION_EVENTS] = {};
    int primary_state = -1; // active index of the heaviest state
    uint8_t held = 0;       // the primary action has ended: advancing stops
    base_character *base = nullptr;
    ca_bone_override overrides[CA_MAX_BONES];
    ca_anim_instance *next = nullptr, *prev = nullptr;

    explicit ca_anim_instance(base_character *b);
    ~ca_anim_instance();
    ca_anim_instance(const ca_anim_instance &) = delete;
    ca_anim_instance &operator=(const ca_anim_instance &) = delete;
};

// Start-up and exit: the character table, the motion cache, the ring of
// instances.
void ca_init();
void ca_shutdown();

void ca_advance(ca_anim_instance *a, float dt);
void ca_set_weight(ca_anim_instance *a, int motion, float weight);
void ca_play_action(ca_anim_instance *a, int motion, float weight, int flags);
void ca_stop_action(ca_anim_instance *a, int motion);
void ca_stop_all_states(ca_anim_instance *a);
void ca_stop_all_actions(ca_anim_instance *a);
float ca_get_time_left(ca_anim_instance *a, int motion);
float ca_get_length(ca_anim_instance *a, int motion);
bool ca_check_event(ca_anim_instance *a, const char *name);

// Active index of the motion, appended at tick 0 and weight 0 when absent;
// -1 when 16 are active or the motion cannot play on this skeleton.
int ca_activate(ca_anim_instance *a, int motion);
int ca_find_active(const ca_anim_instance *a, int motion);
void ca_remove_active(ca_anim_instance *a, int index);

// Sets a bone's override; every pose is evaluated again. Bones outside the
// skeleton are ignored.
void ca_set_bone_override(ca_anim_instance *a, int bone, const matrix &rot, float weight,
                          bool active);
// The posed matrix of a bone, tag or prop; identity outside the index space.
matrix43 ca_get_bone_matrix(ca_anim_instance *a, int index);
// Every bone and skinning matrix that is not current.
void ca_evaluate(ca_anim_instance *a);
// Rotations and positions blended by weights that sum to 1.
void ca_blend(matrix43 &out, int n, const quat *q, const vector *p, const float *w);

// Skinning: the sum over a vertex's (weight, bone) pairs, until a weight of
// 0, of weight / 256 times the bone's skinning matrix applied to the
// position. Normals are turned by the same matrices without their
// translation and made unit length.
void ca_skin_point(const matrix43 *skin, const uint8_t *weights, const vector &p, vector &out);
void ca_skin_vertex(const matrix43 *skin, const uint8_t *weights, const vector &p, const vector &n,
                    vector &out_p, vector &out_n);
