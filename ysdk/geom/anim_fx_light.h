#pragma once

// Effect lights and the scene-light table: 50 coloured point lights that
// the lights of playing effects hold while their instances exist, written
// with the light's current values every frame.

#include "ysdk/geom/anim_fx.h"
#include "ysdk/math/matrix.h"

struct ymesh;

constexpr int SCENE_LIGHT_COUNT = 50;
enum : uint8_t { SCENE_LIGHT_FREE = 255, SCENE_LIGHT_POINT = 0 };

struct scene_light {
    uint8_t kind = SCENE_LIGHT_FREE;
    quat rot = {0, 0, 0, 1};
    vector pos = {0, 0, 0};
    float r = 0, g = 0, b = 0;
    float intensity = 1.0f;
    uint8_t on = 0;
    float spare = 0.0f;
    float range = 40.0f;
};

extern scene_light scene_lights[SCENE_LIGHT_COUNT];

// Frees every slot (each level initialisation).
void scene_light_reset_all();
// The first free slot, filled; -1 when all are taken.
int scene_light_create(const vector &pos, float intensity, float range, float r, float g, float b);
void scene_light_free(int slot);
// Slots in use.
int scene_light_count_used();

// Attach flags of a light instance.
enum : uint32_t {
    FX_LIGHT_HIDDEN = 1u << 31,
    FX_LIGHT_ON = 1u << 30,
    FX_LIGHT_NO_MOVE = 1u << 29,
    FX_LIGHT_ON_PROP = 1u << 28,
    FX_LIGHT_PROP_MASK = (1u << 28) - 1,
};

struct anim_fx_light_instance {
    const anim_fx_light *light = nullptr;
    ymesh *carrier = nullptr;
    uint32_t attach = 0;
    vector local_pos = {0, 0, 0};
    vector origin = {0, 0, 0}; // the last position given
    vector world_pos = {0, 0, 0};
    float intensity = 1.0f, r = 0, g = 0, b = 0, range = 0;
    int slot = -1;
    // The table's reset count when the slot was taken: a reset hands every
    // slot out again, and an instance must not write into another's light.
    unsigned generation = 0;
};

void anim_fx_light_instance_create(anim_fx_light_instance &li, const anim_fx_light *light);
void anim_fx_light_instance_destroy(anim_fx_light_instance &li);
void anim_fx_light_instance_update(anim_fx_light_instance &li, float frame, const vector *pos,
                                   const matrix *orient);
// Hides (giving up its slot) or shows (taking one again) a light.
void anim_fx_light_instance_set_hidden(anim_fx_light_instance &li, bool hidden);
