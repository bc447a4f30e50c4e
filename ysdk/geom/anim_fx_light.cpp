/*
 * Keeps the shared table of scene lights and drives the lights of playing effects through it. An
 * instance claims a slot when it is created or shown again, writes its blended, world-placed
 * values into that slot on update, and gives the slot back when hidden or destroyed. A reset frees
 * the whole table and raises a generation count, so instances compare their stored generation
 * before touching a slot. With the table full an instance still computes its values but writes
 * them to no slot.
 */
#include "ysdk/geom/anim_fx_light.h"

#include "ysdk/geom/anim_fx_track.h"
#include "ysdk/geom/anim_fx_warp.h"

scene_light scene_lights[SCENE_LIGHT_COUNT];

namespace {

unsigned table_generation = 0;

} // namespace

void scene_light_reset_all() {
    for (scene_light &l : scene_lights)
        l.kind = SCENE_LIGHT_FREE;
    table_generation++;
}

int scene_light_create(const vector &pos, float intensity, float range, float r, float g, float b) {
    for (int i = 0; i < SCENE_LIGHT_COUNT; i++) {
        scene_light &l = scene_lights[i];
        if (l.kind != SCENE_LIGHT_FREE) continue;
        // Starting from the defaults clears what the previous holder left, including the rotation,
        // which the assignments below do not set.
        l = scene_light{};
        l.kind = SCENE_LIGHT_POINT;
        l.pos = pos;
        l.intensity = intensity;
        l.range = range;
        l.r = r;
        l.g = g;
        l.b = b;
        l.on = 1;
        l.spare = 0.0f;
        return i;
    }
    return -1;
}

void scene_light_free(int slot) {
    if (slot >= 0 && slot < SCENE_LIGHT_COUNT) scene_lights[slot].kind = SCENE_LIGHT_FREE;
}

int scene_light_count_used() {
    int n = 0;
    for (const scene_light &l : scene_lights)
        n += l.kind != SCENE_LIGHT_FREE;
    return n;
}

namespace {

void take_slot(anim_fx_light_instance &li) {
    const anim_fx_light *l = li.light;
    li.slot = scene_light_create(l->pos, 1.0f, l->range, l->r, l->g, l->b);
    li.generation = table_generation;
}

// The slot the instance may still write: after a reset it is another's.
bool own_slot(anim_fx_light_instance &li) {
    // A light that took slot 3 in generation 0 finds the table at 1 after a reset and forgets the
    // slot, so destroying it cannot free slot 3 under a new holder.
    if (li.slot >= 0 && li.generation != table_generation) li.slot = -1;
    return li.slot >= 0;
}

} // namespace

void anim_fx_light_instance_create(anim_fx_light_instance &li, const anim_fx_light *light) {
    // Overwrites li without freeing a slot it holds, so a live instance must be destroyed first.
    li = anim_fx_light_instance{};
    li.light = light;
    li.local_pos = light->pos;
    li.world_pos = light->pos;
    li.intensity = 1.0f;
    li.r = light->r;
    li.g = light->g;
    li.b = light->b;
    li.range = light->range;
    take_slot(li);
}

void anim_fx_light_instance_destroy(anim_fx_light_instance &li) {
    if (own_slot(li)) scene_light_free(li.slot);
    li.slot = -1;
}

void anim_fx_light_instance_set_hidden(anim_fx_light_instance &li, bool hidden) {
    if (hidden) {
        li.attach |= FX_LIGHT_HIDDEN;
        anim_fx_light_instance_destroy(li);
    } else if (li.attach & FX_LIGHT_HIDDEN) {
        li.attach &= ~FX_LIGHT_HIDDEN;
        if (li.light && !own_slot(li)) take_slot(li);
    }
}

void anim_fx_light_instance_update(anim_fx_light_instance &li, float frame, const vector *pos,
                                   const matrix *orient) {
    const anim_fx_light *l = li.light;
    if (!l || (li.attach & FX_LIGHT_HIDDEN)) return;
    if (l->key_count > 0) {
        int i;
        float w;
        int n;
        // With w = 0.25 a range going from 40 to 80 becomes 50. On and off cannot be blended and
        // follow the later key.
        if (anim_fx_table_pair(frame, l->key_count, &i, &w)) {
            n = i + 1;
        } else {
            // Past the end both sides of the blend are the last key.
            i = i < 0 ? 0 : l->key_count - 1;
            n = i;
            w = 0.0f;
        }
        const anim_fx_light_key &a = l->keys[i], &b = l->keys[n];
        if (!(li.attach & FX_LIGHT_NO_MOVE)) li.local_pos = anim_fx_lerp(a.pos, b.pos, w);
        li.intensity = anim_fx_lerp(a.intensity, b.intensity, w);
        li.range = anim_fx_lerp(a.range, b.range, w);
        li.r = anim_fx_lerp(a.r, b.r, w);
        li.g = anim_fx_lerp(a.g, b.g, w);
        li.b = anim_fx_lerp(a.b, b.b, w);
        if (b.on)
            li.attach |= FX_LIGHT_ON;
        else
            li.attach &= ~FX_LIGHT_ON;
    }
    if ((li.attach & FX_LIGHT_ON_PROP) && !(li.attach & FX_LIGHT_NO_MOVE))
        anim_fx_to_prop(li.carrier, (int)(li.attach & FX_LIGHT_PROP_MASK), &li.local_pos, nullptr);
    // A null pos keeps the last origin, so the light stays where its effect was last placed.
    if (pos) li.origin = *pos;
    vector world = li.local_pos;
    if (orient) vector_unrotate(world, li.local_pos, *orient);
    li.world_pos = world + li.origin;
    if (!own_slot(li)) return;
    scene_light &s = scene_lights[li.slot];
    s.pos = li.world_pos;
    s.intensity = li.intensity;
    s.r = li.r;
    s.g = li.g;
    s.b = li.b;
    s.range = li.range;
}
