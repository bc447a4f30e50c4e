/*
 * Owns the loaded effects in a packed array and turns node numbers into parts of an effect. A load
 * looks for the name in the cache and reads the file only when it is absent. The cache keeps
 * ownership, so callers hold borrowed pointers that die when their entry is freed. Slots below
 * cache_count are filled and the rest are null, which the loops here rely on when they dereference
 * entries without a test.
 */
#include "ysdk/geom/anim_fx.h"

#include "ysdk/geom/anim_fx_render.h"
#include "ysdk/geom/anim_fx_warp.h"
#include "ysdk/gr/gr.h"
#include "ysdk/os/error.h"

#include <algorithm>
#include <memory>
#include <strings.h>
#include <cstdio>

uint8_t anim_fx_full_bright = 0;
// Starts zeroed, so the particle hook is null until it is filled in; anim_fx_particle_draw tests
// it before the call.
anim_fx_renderers anim_fx_render = {};

anim_fx::~anim_fx() = default;

namespace {

// Load order matters to callers that walk the cache; the pointers stay put
// while others are freed.
std::unique_ptr<anim_fx> cache[ANIM_FX_CACHE_SIZE];
int cache_count = 0;

// Frees entry i and closes up the rest in order. With 4 entries and i = 1, assigning entry 2 over
// entry 1 destroys the old effect, entry 3 moves to 2, and slot 3 is reset. When i is the last
// entry, the reset does the freeing.
void close_gap(int i) {
    for (int j = i; j + 1 < cache_count; j++)
        cache[j] = std::move(cache[j + 1]);
    cache[--cache_count].reset();
}

anim_fx *cached(const char *name) {
    for (int i = 0; i < cache_count; i++)
        if (strcasecmp(cache[i]->name, name) == 0) return cache[i].get();
    return nullptr;
}

} // namespace

bool anim_fx_cache_has_room_for(const char *name) {
    return cache_count < ANIM_FX_CACHE_SIZE || cached(name);
}

anim_fx *anim_fx_try_load(const char *name, int path_type) {
    if (anim_fx *fx = cached(name)) return fx;
    // A full cache would drop an effect the game still draws: refuse loudly.
    if (cache_count >= ANIM_FX_CACHE_SIZE) ERROR_FATAL("Too many animated effects loaded.");
    // The effect is read into a local owner, so a failed read frees the partly filled object and
    // leaves the cache as it was.
    auto fx = std::make_unique<anim_fx>();
    if (!anim_fx_read(*fx, name, path_type)) return nullptr;
    cache[cache_count] = std::move(fx);
    return cache[cache_count++].get();
}

anim_fx *anim_mesh_load(const char *name, int path_type) {
    anim_fx *fx = anim_fx_try_load(name, path_type);
    if (!fx) {
        char text[256];
        // A long name is cut to fit the buffer, and the text still ends in a null.
        std::snprintf(text, sizeof text,
                      "Unable to load animated effect %s.  File doesn't exist or is corrupt.",
                      name);
        ERROR_FATAL(text);
    }
    return fx;
}

void anim_fx_free_all() {
    // ANIM_FX_KEPT is not looked at: kept effects go too.
    while (cache_count > 0)
        cache[--cache_count].reset();
}

void anim_fx_keep_all() {
    for (int i = 0; i < cache_count; i++)
        cache[i]->flags |= ANIM_FX_KEPT;
}

void anim_fx_keep(anim_fx *fx) {
    if (fx) fx->flags |= ANIM_FX_KEPT;
}

void anim_fx_free_unkept() {
    // No step after close_gap, because the next entry has just moved into slot i and still needs
    // its own test.
    for (int i = 0; i < cache_count;) {
        if (cache[i]->flags & ANIM_FX_KEPT)
            i++;
        else
            close_gap(i);
    }
}

void anim_fx_free_one(anim_fx *fx) {
    // Compares addresses without dereferencing fx, so null or a pointer the cache does not hold
    // changes nothing.
    for (int i = 0; i < cache_count; i++)
        if (cache[i].get() == fx) {
            close_gap(i);
            return;
        }
}

int anim_fx_cache_count() {
    return cache_count;
}

anim_fx *anim_fx_cache_get(int i) {
    return i >= 0 && i < cache_count ? cache[i].get() : nullptr;
}

bool anim_fx_node_lookup(const anim_fx *fx, int index, int *kind, int *within, int *slot) {
    *slot = 0;
    // On a false return only *slot has been written; kind and within must not be read.
    if (!fx || index < 0) return false;
    const int meshes = (int)fx->meshes.size();
    if (index < meshes) {
        *kind = FX_NODE_MESH;
        *within = index;
        return true;
    }
    // From here the index is made relative to each group as the earlier ones are passed.
    index -= meshes;
    const std::vector<int> &start = fx->particle_start;
    // The binary search needs the table from anim_fx_index_particles; when its size does not fit
    // the emitters, the capacities are walked instead.
    if (start.size() == fx->emitters.size() + 1) {
        // Capacities 3, 0, 2 give starts 0, 3, 3, 5. Index 3 finds the 5 as the first larger start
        // and steps back to emitter 2, slot 0, passing the empty emitter 1.
        if (index < start.back()) {
            // The last emitter starting at or before the index holds it;
            // emitters of no capacity share their start with the next one.
            const auto it = std::upper_bound(start.begin(), start.end(), index) - 1;
            *kind = FX_NODE_PARTICLE;
            *within = (int)(it - start.begin());
            *slot = index - *it;
            return true;
        }
        index -= start.back();
    } else {
        for (int e = 0; e < (int)fx->emitters.size(); e++) {
            const int cap = fx->emitters[(size_t)e].capacity;
            if (index < cap) {
                *kind = FX_NODE_PARTICLE;
                *within = e;
                *slot = index;
                return true;
            }
            index -= cap;
        }
    }
    const int groups[3][2] = {{FX_NODE_LIGHT, (int)fx->lights.size()},
                              {FX_NODE_DUMMY, (int)fx->dummies.size()},
                              {FX_NODE_EMITTER, (int)fx->emitters.size()}};
    for (const auto &g : groups) {
        if (index < g[1]) {
            *kind = g[0];
            *within = index;
            return true;
        }
        index -= g[1];
    }
    return false;
}

void anim_fx_index_particles(anim_fx &fx) {
    // The extra last entry holds the total of all slots. Run this again after a capacity changes,
    // since the lookup checks only the table's size.
    fx.particle_start.assign(fx.emitters.size() + 1, 0);
    for (size_t e = 0; e < fx.emitters.size(); e++)
        fx.particle_start[e + 1] = fx.particle_start[e] + fx.emitters[e].capacity;
}

int anim_fx_node_count(const anim_fx *fx) {
    // An emitter counts once as a whole and again for each slot, to match the lookup: 2 meshes, 1
    // light and emitters of 3 and 5 slots make 13. Unlike the lookup, this needs a non-null fx.
    int n = (int)(fx->meshes.size() + fx->lights.size() + fx->dummies.size() + fx->emitters.size());
    for (const auto &e : fx->emitters)
        n += e.capacity;
    return n;
}

const char *anim_fx_node_name(const anim_fx *fx, int index) {
    int kind, within, slot;
    if (!anim_fx_node_lookup(fx, index, &kind, &within, &slot)) return nullptr;
    switch (kind) {
    case FX_NODE_MESH:
        return fx->meshes[(size_t)within].name;
    case FX_NODE_LIGHT:
        return fx->lights[(size_t)within].name;
    case FX_NODE_DUMMY:
        return fx->dummies[(size_t)within].name;
    case FX_NODE_EMITTER:
        return fx->emitters[(size_t)within].name;
    default:
        return nullptr;
    }
}

void anim_fx_preload_textures(const anim_fx *fx) {
    for (int i = 0; i < fx->material_count; i++) {
        const mesh_material &m = fx->materials[i];
        // A negative bitmap number means the material has no such texture.
        if (m.first.bitmap >= 0) gr_preload_texture(m.first.bitmap);
        if (m.second.bitmap >= 0) gr_preload_texture(m.second.bitmap);
    }
}

void anim_fx_module_init() {
    anim_fx_warp_ring_init();
}
