/*
 * Packs the common state of an object into a fixed little-endian record and brings an existing
 * object back to it. Handles are written as uids, because a handle names a table slot; the restore
 * queues the address of each handle field, and save_resolve_handle_fixups fills those in once the
 * objects can be found by uid. Positions are packed within the level solid's box, so packing and
 * unpacking a place both need the level. A separate fixed list holds the objects that go along
 * into the next level.
 */
#include "gamesrc/object/obj_save.h"

#include "g_solid/types.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/save_restore/save_bytes.h"
#include "gamesrc/save_restore/save_pack.h"
#include "gamesrc/save_restore/save_restore.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/math/quat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A NaN is the one value unequal to itself; it becomes 0 here because std::clamp would let it
// through. The limit also keeps pack_x8 in range: 4095 * 8 = 32760, just under the 16-bit maximum
// of 32767.
float clamp_life(float v) {
    if (!(v == v)) return 0.0f;
    return std::clamp(v, -OBJ_SAVE_LIFE_LIMIT, OBJ_SAVE_LIFE_LIMIT);
}

// Life and armour in steps of 1/8, rounded.
uint16_t pack_x8(float v) {
    // The sign survives as two's complement: -1.5 becomes -12, stored as 0xFFF4, and the restore
    // casts back to int16_t and divides by 8. The value must already be clamped.
    return uint16_t(int16_t(std::lround(v * 8.0f)));
}

// A body resting on the level's lowest floor sinks a little below its box;
// it is kept at the box's face rather than packed as the box's corner.
vector resting_in_box(const g_solid *s, const vector &p) {
    // The margin applies per axis. With a box floor at -10, a coordinate of -10.3 becomes -10, but
    // -10.6 returns the whole point unchanged, including axes already clamped.
    constexpr float margin = 0.5f;
    vector out = p;
    for (int i = 0; i < 3; i++) {
        if (!std::isfinite(p[i]) || p[i] < s->bbox_min[i] - margin ||
            p[i] > s->bbox_max[i] + margin)
            return p;
        out[i] = std::clamp(p[i], s->bbox_min[i], s->bbox_max[i]);
    }
    return out;
}

} // namespace

// The byte offsets used here are the format: obj_save_place and obj_restore_unpack read the same
// ones, so a change has to be made in all three.
void obj_save_pack(object *o, obj_save_record &rec) {
    if (!o) return;
    uint8_t *b = rec.bytes;
    physics_info &pi = o->physics_info;
    o->life = clamp_life(o->life);
    o->armor = clamp_life(o->armor);
    save_put32(b + 0, uint32_t(o->uid));
    save_put32(b + 4, uint32_t(obj_handle_to_uid(o->parent_handle)));
    save_put16(b + 8, pack_x8(o->life));
    save_put16(b + 10, pack_x8(o->armor));
    uint16_t pos[3] = {0, 0, 0};
    if (g_solid *s = level_solid()) save_pack_pos(s, resting_in_box(s, pi.cur_pos), pos);
    for (int i = 0; i < 3; i++)
        save_put16(b + 12 + 2 * i, pos[i]);
    // A NaN speed fails the comparison too, so it is also stored as zeros.
    int16_t vel[3] = {0, 0, 0};
    // Anything this fast is saved at rest.
    if (vector_length(pi.velocity) < OBJ_SAVE_SPEED_LIMIT) save_pack_vector(pi.velocity, vel);
    for (int i = 0; i < 3; i++)
        save_put16(b + 18 + 2 * i, uint16_t(vel[i]));
    b[24] = uint8_t(o->team);
    // Byte 255 stands for "no tag" (-1), which leaves 0 to 254 for real tags.
    b[25] = o->host_tag == -1 ? 255 : uint8_t(o->host_tag);
    quat q;
    cquat c;
    cquat_from_quat(c, quat_from_matrix(q, pi.cur_orient));
    save_put16(b + 26, uint16_t(c.x));
    save_put16(b + 28, uint16_t(c.y));
    save_put16(b + 30, uint16_t(c.z));
    save_put16(b + 32, uint16_t(c.w));
    // Fills the two bytes between the turn and the flags, so the record holds no leftover memory
    // and the 32-bit fields after it start at a multiple of four.
    save_put16(b + 34, 0);
    save_put32(b + 36, o->flags);
    save_put32(b + 40, uint32_t(obj_handle_to_uid(o->host_handle)));
    for (int i = 0; i < 3; i++)
        save_put_float(b + 44 + 4 * i, pi.ang_momentum[i]);
    save_put32(b + 56, pi.flags);
}

bool obj_save_place(const obj_save_record &rec, vector &pos, matrix &orient) {
    const uint8_t *b = rec.bytes;
    quat q{float(int16_t(save_get16(b + 26))) * cquat_unit,
           float(int16_t(save_get16(b + 28))) * cquat_unit,
           float(int16_t(save_get16(b + 30))) * cquat_unit,
           float(int16_t(save_get16(b + 32))) * cquat_unit};
    // A quaternion of nothing turns nothing.
    if (q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w < 1e-6f)
        matrix_identity(orient);
    else
        quat_to_matrix(orient, q);
    // Rounding each component to 16 bits leaves the quaternion slightly off unit length, so the
    // axes are squared up again.
    matrix_orthonormalize(orient);
    pos = {0, 0, 0};
    g_solid *s = level_solid();
    if (!s) return false;
    uint16_t packed[3] = {save_get16(b + 12), save_get16(b + 14), save_get16(b + 16)};
    save_unpack_pos(s, packed, pos);
    return true;
}

void obj_restore_unpack(object *o, const obj_save_record &rec) {
    if (!o) return;
    const uint8_t *b = rec.bytes;
    physics_info &pi = o->physics_info;
    o->uid = int32_t(save_get32(b + 0));
    o->life = clamp_life(float(int16_t(save_get16(b + 8))) / 8.0f);
    o->armor = clamp_life(float(int16_t(save_get16(b + 10))) / 8.0f);

    vector p;
    matrix m;
    // Without a level the object stays where it is, but m is set either way and is applied below.
    // The place has to be in before obj_unhide, which may announce the object to the pair code.
    if (obj_save_place(rec, p, m)) o->pos = o->last_pos = pi.cur_pos = pi.goal_pos = p;
    pi.cur_orient = o->orient = m;

    o->team = b[24];
    const uint32_t saved = save_get32(b + 36);
    // Shown as the game shows it first: the kept flags are what that leaves,
    // its pairs made and no longer pending.
    if ((o->flags & OF_HIDDEN) && !(saved & OF_HIDDEN)) obj_unhide(o);
    o->flags = (saved & ~OBJ_SAVE_KEPT_FLAGS) | (o->flags & OBJ_SAVE_KEPT_FLAGS);

    // The queue keeps the address of the field, so the object must not move or be freed before the
    // fix-ups are resolved or cleared.
    save_add_handle_fixup(int32_t(save_get32(b + 4)), &o->parent_handle);
    save_add_handle_fixup(int32_t(save_get32(b + 40)), &o->host_handle);
    o->host_tag = b[25] == 255 ? -1 : b[25];

    int16_t packed_vel[3] = {int16_t(save_get16(b + 18)), int16_t(save_get16(b + 20)),
                             int16_t(save_get16(b + 22))};
    vector velocity;
    save_unpack_vector(packed_vel, velocity);
    // Taken from raw floats, unlike the packed velocity, so infinities and NaN are possible and
    // are zeroed before physics sees them.
    vector ang{save_get_float(b + 44), save_get_float(b + 48), save_get_float(b + 52)};
    for (int i = 0; i < 3; i++)
        if (!std::isfinite(ang[i])) ang[i] = 0.0f;
    uint32_t physics_flags = save_get32(b + 56);

    // The physics state is set up again from the object; it keeps its spheres.
    obj_create_info info;
    // Mass, inertia, drag and spheres are not in the record. They are copied out of the current
    // state first, since physics_init sets up that same structure.
    info.mass = pi.mass;
    info.inertia = pi.inv_inertia_body;
    info.drag = pi.drag;
    info.material = o->material;
    info.pos = pi.cur_pos;
    info.orient = pi.cur_orient;
    info.radius = o->radius;
    for (const physics_sphere &s : pi.spheres)
        varray_push(info.spheres, s);
    info.velocity = velocity;
    // A body with zero mass gets no rotation here instead of a division by zero.
    info.rot_velocity = pi.mass != 0.0f ? ang * (1.0f / pi.mass) : vector{0, 0, 0};
    info.physics_flags = physics_flags;
    physics_init(pi, info, true);

    // Written after physics_init so that the recorded values stand, whatever it derived from info.
    pi.ang_momentum = ang;
    pi.velocity = velocity;
    pi.flags = physics_flags;
    o->flags |= OF_PLACED | OF_ROOM_CHECK;
}

// ---- uid fix-ups

namespace {

struct handle_fixup {
    int32_t uid;
    int32_t *field;
};
std::vector<handle_fixup> fixups;

} // namespace

void save_add_handle_fixup(int32_t uid, int32_t *handle_field) {
    if (!handle_field) return;
    if (fixups.size() >= size_t(SAVE_MAX_HANDLE_FIXUPS)) {
        *handle_field = -1;
        return;
    }
    fixups.push_back({uid, handle_field});
}

// The list is not emptied here; obj_save_clear_handle_fixups does that. Each entry costs a walk
// over the object list in obj_find_by_uid.
void save_resolve_handle_fixups() {
    for (const handle_fixup &f : fixups) {
        object *o = f.uid == -1 ? nullptr : obj_find_by_uid(f.uid);
        *f.field = o ? o->handle : -1;
    }
}

void obj_save_clear_handle_fixups() {
    fixups.clear();
}

int obj_save_handle_fixup_count() {
    return static_cast<int>(fixups.size());
}

// ---- objects carried into the next level

namespace {

// Holds a handle, not a pointer, so an object freed in the meantime reads back as null. The mesh
// name is copied so that it can be read without the mesh.
struct carried_object {
    obj_handle handle;
    char mesh[SAVE_NAME_SIZE];
    int kind;
};
carried_object carried[SAVE_MAX_CARRIED];
int carried_count = 0;

} // namespace

bool save_carry_object(object *o) {
    if (!o || !o->mesh) return false;
    if (carried_count >= SAVE_MAX_CARRIED) {
        // It cannot be set up again over there: it stays with its level.
        o->flags &= ~OF_PERSISTENT;
        return false;
    }
    carried_object &c = carried[carried_count++];
    c.handle = o->handle;
    save_put_text(reinterpret_cast<uint8_t *>(c.mesh), o->mesh->name, SAVE_NAME_SIZE);
    c.kind = o->mesh->kind;
    return true;
}

int obj_save_carried_count() {
    return carried_count;
}

// An index out of range leaves *mesh untouched; for a valid index the name is set even when the
// object itself is gone.
object *obj_save_carried_object(int i, const char **mesh) {
    if (i < 0 || i >= carried_count) return nullptr;
    *mesh = carried[i].mesh;
    return obj_from_handle(carried[i].handle);
}

void obj_save_carried_clear() {
    carried_count = 0;
}
