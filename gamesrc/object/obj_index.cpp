#include "gamesrc/object/obj_index.h"

#include "gamesrc/object/obj_internal.h"
#include "gamesrc/object/object.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Square cells of the floor plan; a figure's box and its room to move fit
// in one or two of them along each side.
constexpr float CELL = 8.0f;
// How far an object may be moved by something that does not tell the index
// and still be found.
constexpr float SLACK = 1.0f;
constexpr int BUCKETS = 1024;
// An object, or a query, spanning more cells than this along a side goes
// to the list that every query looks at, or looks at every object.
constexpr int MOST_CELLS = 64;
constexpr uint32_t INDEXED = OBJ_INDEX_ENTITIES | OBJ_INDEX_CLUTTER | OBJ_INDEX_CORPSES;
constexpr int INDEXED_TYPES[] = {OBJ_ENTITY, OBJ_CLUTTER, OBJ_CORPSE};

struct entry {
    bool in = false, wide = false;
    int x0 = 0, z0 = 0, x1 = -1, z1 = -1;
    uint32_t rank = 0; // order of its type list
};

entry entries[OBJ_MAX_OBJECTS];
std::vector<uint16_t> buckets[BUCKETS];
std::vector<uint16_t> wide;
bool ready = false;
uint32_t next_rank = 0;
uint32_t seen[OBJ_MAX_OBJECTS];
uint32_t query_stamp = 0;
obj_index_counts counts;

int slot_of(const object *o) {
    const int slot = int(uint32_t(o->handle) & 0xFFFFu);
    return o->handle >= 0 && slot < OBJ_MAX_OBJECTS && obj_detail::obj_table[slot] == o ? slot : -1;
}

// Every object a query gathers is in the table; the guard keeps the sort's
// lookup in bounds all the same.
uint32_t rank_of(const object *o) {
    const int slot = slot_of(o);
    return slot >= 0 ? entries[slot].rank : 0;
}

bool indexed(const object *o) {
    return o->type >= 0 && o->type < 32 && (INDEXED & (1u << o->type));
}

// The cell of a coordinate; false for one that is not a number or lies
// beyond any level.
bool cell_of(float v, int &c) {
    const float f = v / CELL;
    if (!(f > -1.0e6f && f < 1.0e6f)) return false;
    c = int(std::floor(f));
    return true;
}

std::vector<uint16_t> &bucket(int x, int z) {
    const uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(z) * 19349663u;
    return buckets[h % BUCKETS];
}

void erase_from(std::vector<uint16_t> &v, uint16_t slot) {
    v.erase(std::remove(v.begin(), v.end(), slot), v.end());
}

void take_out(int slot) {
    entry &e = entries[slot];
    if (!e.in) return;
    if (e.wide) {
        erase_from(wide, uint16_t(slot));
    } else {
        for (int x = e.x0; x <= e.x1; x++)
            for (int z = e.z0; z <= e.z1; z++)
                erase_from(bucket(x, z), uint16_t(slot));
    }
    e.in = e.wide = false;
}

// Its physics box and its sphere about its position, grown by the slack.
void put_in(object *o, int slot) {
    entry &e = entries[slot];
    const physics_info &p = o->physics_info;
    const float r = std::max(o->radius, p.reach) + SLACK;
    const float x0 = std::min({p.box_min.x - SLACK, o->pos.x - r, p.cur_pos.x - r});
    const float x1 = std::max({p.box_max.x + SLACK, o->pos.x + r, p.cur_pos.x + r});
    const float z0 = std::min({p.box_min.z - SLACK, o->pos.z - r, p.cur_pos.z - r});
    const float z1 = std::max({p.box_max.z + SLACK, o->pos.z + r, p.cur_pos.z + r});
    e.in = true;
    if (!cell_of(x0, e.x0) || !cell_of(x1, e.x1) || !cell_of(z0, e.z0) || !cell_of(z1, e.z1) ||
        e.x1 - e.x0 >= MOST_CELLS || e.z1 - e.z0 >= MOST_CELLS) {
        e.wide = true;
        wide.push_back(uint16_t(slot));
        return;
    }
    for (int x = e.x0; x <= e.x1; x++)
        for (int z = e.z0; z <= e.z1; z++)
            bucket(x, z).push_back(uint16_t(slot));
}

struct gather {
    uint32_t mask;
    object **out;
    int n = 0;

    void take(uint16_t slot) {
        if (seen[slot] == query_stamp) return;
        seen[slot] = query_stamp;
        object *o = obj_detail::obj_table[slot];
        if (o && (mask & (1u << o->type))) out[n++] = o;
    }
    void cell(int x, int z) {
        for (uint16_t slot : bucket(x, z))
            take(slot);
    }
    // Every indexed object, in the order of the type lists.
    void all() {
        for (int type : INDEXED_TYPES)
            for (object *o = obj_type_first(type); o; o = obj_type_next(o)) {
                const int slot = slot_of(o);
                if (slot >= 0) take(uint16_t(slot));
            }
    }
    int done() {
        for (uint16_t slot : wide)
            take(slot);
        counts.candidates += n;
        return n;
    }
};

gather begin(uint32_t mask, object **out) {
    if (++query_stamp == 0) {
        std::fill(std::begin(seen), std::end(seen), 0u);
        query_stamp = 1;
    }
    counts.queries++;
    return gather{mask, out};
}

} // namespace

void obj_index_fill() {
    for (std::vector<uint16_t> &b : buckets)
        b.clear();
    wide.clear();
    for (entry &e : entries)
        e = entry{};
    next_rank = 0;
    for (int type : INDEXED_TYPES)
        for (object *o = obj_type_first(type); o; o = obj_type_next(o)) {
            const int slot = slot_of(o);
            if (slot < 0) continue;
            entries[slot].rank = next_rank++;
            put_in(o, slot);
        }
    ready = true;
}

void obj_index_put_away() {
    ready = false;
}

bool obj_index_ready() {
    return ready;
}

void obj_index_place(object *o) {
    if (!ready || !o || !indexed(o)) return;
    const int slot = slot_of(o);
    if (slot < 0) return;
    // A new object goes at the tail of its list.
    if (!entries[slot].in) entries[slot].rank = next_rank++;
    take_out(slot);
    put_in(o, slot);
}

void obj_index_remove(object *o) {
    if (!ready || !o) return;
    const int slot = slot_of(o);
    if (slot >= 0) take_out(slot);
}

int obj_index_along(const vector &a, const vector &b, uint32_t mask, object **out) {
    gather g = begin(mask, out);
    int ix, iz, ex, ez;
    if (!cell_of(a.x, ix) || !cell_of(a.z, iz) || !cell_of(b.x, ex) || !cell_of(b.z, ez) ||
        std::abs(ex - ix) + std::abs(ez - iz) > 4 * MOST_CELLS) {
        g.all();
        return g.done();
    }
    // The cells the segment's plan crosses, in turn.
    const float dx = b.x - a.x, dz = b.z - a.z;
    const int sx = dx > 0.0f ? 1 : -1, sz = dz > 0.0f ? 1 : -1;
    constexpr float never = 1.0e30f;
    float next_x = dx != 0.0f ? ((float)(sx > 0 ? ix + 1 : ix) * CELL - a.x) / dx : never;
    float next_z = dz != 0.0f ? ((float)(sz > 0 ? iz + 1 : iz) * CELL - a.z) / dz : never;
    const float step_x = dx != 0.0f ? CELL / std::fabs(dx) : never;
    const float step_z = dz != 0.0f ? CELL / std::fabs(dz) : never;
    g.cell(ix, iz);
    for (int left = std::abs(ex - ix) + std::abs(ez - iz); left > 0; left--) {
        if ((next_x < next_z && ix != ex) || iz == ez) {
            ix += sx;
            next_x += step_x;
        } else {
            iz += sz;
            next_z += step_z;
        }
        g.cell(ix, iz);
    }
    return g.done();
}

int obj_index_near(const vector &centre, float r, uint32_t mask, object **out) {
    gather g = begin(mask, out);
    int x0, x1, z0, z1;
    const bool small = r >= 0.0f && cell_of(centre.x - r, x0) && cell_of(centre.x + r, x1) &&
                       cell_of(centre.z - r, z0) && cell_of(centre.z + r, z1) &&
                       x1 - x0 < MOST_CELLS && z1 - z0 < MOST_CELLS;
    if (!small) {
        g.all();
        return g.done();
    }
    for (int x = x0; x <= x1; x++)
        for (int z = z0; z <= z1; z++)
            g.cell(x, z);
    const int n = g.done();
    std::sort(out, out + n,
              [](const object *p, const object *q) { return rank_of(p) < rank_of(q); });
    return n;
}

const obj_index_counts &obj_index_get_counts() {
    return counts;
}
