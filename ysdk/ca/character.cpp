#include "ysdk/ca/character.h"

#include "ysdk/console/console.h"
#include "ysdk/net/net_wire.h"
#include "ysdk/os/error.h"
#include "ysdk/strings/str_util.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

base_character table[MAX_BASE_CHARACTERS];

float get_float(const uint8_t *p) {
    return std::bit_cast<float>(wire_get_u32(p));
}

void reset(base_character &c) {
    c.~base_character();
    new (&c) base_character();
}

} // namespace

void character_table_init() {
    for (base_character &c : table)
        reset(c);
}

base_character *character_get(int index) {
    return index >= 0 && index < MAX_BASE_CHARACTERS ? &table[index] : nullptr;
}

base_character *character_find(const char *name) {
    if (!name) return nullptr;
    for (base_character &c : table)
        if ((c.flags & CHARACTER_USED) && str_icmp(c.name, name) == 0) return &c;
    return nullptr;
}

bool character_read_bones(base_character &c, const uint8_t *body, int size, const char **why) {
    if (size < 4) {
        *why = "a bone chunk is cut short";
        return false;
    }
    const int count = (int32_t)wire_get_u32(body);
    if (count <= 0) return true;
    if (count > CA_MAX_BONES) {
        *why = "more than 50 bones";
        return false;
    }
    if ((int64_t)count * CA_BONE_RECORD_SIZE > size - 4) {
        *why = "a bone chunk is cut short";
        return false;
    }
    for (int i = 0; i < count; i++) {
        const uint8_t *p = body + 4 + i * CA_BONE_RECORD_SIZE;
        ca_bone &b = c.bones[i];
        std::memcpy(b.name, p, CA_BONE_NAME_LEN);
        b.name[CA_BONE_NAME_LEN] = 0;
        for (char *s = b.name; *s; s++)
            *s = (char)std::tolower((unsigned char)*s);
        quat q = {get_float(p + 24), get_float(p + 28), get_float(p + 32), get_float(p + 36)};
        const float len2 = quat_dot(q, q);
        if (!(len2 > 1e-12f) || !std::isfinite(len2)) {
            *why = "a bone's rotation has zero length";
            return false;
        }
        quat_normalize(q);
        const vector pos = {get_float(p + 40), get_float(p + 44), get_float(p + 48)};
        matrix43_from_quat_pos(b.base, q, pos);
        b.parent = (int32_t)wire_get_u32(p + 52);
        if (b.parent < -1 || b.parent >= count || b.parent == i) {
            *why = "a bone's parent is not a bone of the skeleton";
            return false;
        }
    }
    // Every chain of parents must end at a root.
    for (int i = 0; i < count; i++) {
        int steps = 0;
        for (int p = c.bones[i].parent; p >= 0; p = c.bones[p].parent)
            if (++steps > count) {
                *why = "the bones' parents form a loop";
                return false;
            }
    }
    c.bone_count = count;
    character_order_bones(c);
    return true;
}

void character_order_bones(base_character &c) {
    int depth[CA_MAX_BONES];
    int deepest = 0;
    c.root_bone = -1;
    for (int i = 0; i < c.bone_count; i++) {
        depth[i] = 0;
        for (int p = c.bones[i].parent; p >= 0 && depth[i] <= c.bone_count; p = c.bones[p].parent)
            depth[i]++;
        deepest = std::max(deepest, depth[i]);
        if (c.bones[i].parent < 0) c.root_bone = i;
    }
    int n = 0;
    for (int d = 0; d <= deepest && n < c.bone_count; d++)
        for (int i = 0; i < c.bone_count; i++)
            if (depth[i] == d) c.eval_order[n++] = (uint8_t)i;
}

int character_load_skeleton(base_character *c, const char *motion, bool is_state) {
    if (!c) return -1;
    motion_slot *slot = motion_cache_find(motion);
    if (!slot) ERROR_FATAL("Couldn't load skeleton!\n");
    for (int i = 0; i < c->motion_count; i++)
        if (c->motions[i] == slot && (c->motion_is_state[i] != 0) == is_state) return i;
    if (c->motion_count >= CA_MAX_MOTIONS) {
        console_printf("Character %s has %d motions; %s not registered\n", c->name,
                       CA_MAX_MOTIONS, motion);
        return -1;
    }
    // One reference per entry of the list, so that unloading gives back
    // exactly what registering took.
    slot->references++;
    c->motions[c->motion_count] = slot;
    c->motion_is_state[c->motion_count] = is_state ? 1 : 0;
    return c->motion_count++;
}

void character_add_event(base_character *c, int motion, const char *event, int frame) {
    if (!c || motion < 0 || motion >= c->motion_count) return;
    motion_event_add(c->motions[motion], event, frame * MOTION_TICKS_PER_FRAME);
}

int character_find_tag(const base_character *c, const char *name) {
    if (!c || !name) return -1;
    for (int i = 0; i < c->bone_count; i++)
        if (str_icmp(c->bones[i].name, name) == 0) return i;
    for (int i = 0; i < c->tag_count; i++)
        if (str_icmp(c->tags[i].name, name) == 0) return c->bone_count + i;
    const int props = character_prop_count(c);
    for (int i = 0; i < props; i++)
        if (str_icmp(character_prop_name(c, i), name) == 0)
            return c->bone_count + c->tag_count + i;
    return -1;
}

int character_find_bone_containing(const base_character *c, const char *text) {
    if (!c || !text) return -1;
    for (int i = 0; i < c->bone_count; i++)
        if (std::strstr(c->bones[i].name, text)) return i;
    return -1;
}

void character_keep(base_character *c) {
    if (c) c->flags |= CHARACTER_KEPT;
}

void character_keep_all() {
    for (base_character &c : table)
        if (c.flags & CHARACTER_USED) c.flags |= CHARACTER_KEPT;
}

int character_attach_count(const base_character *c) {
    return c ? c->bone_count + c->tag_count + character_prop_count(c) : 0;
}

int character_unload(base_character *c, bool force) {
    if (!c || !(c->flags & CHARACTER_USED)) return 0;
    const int motions = c->motion_count;
    for (int i = 0; i < motions; i++)
        motion_release(c->motions[i], force);
    reset(*c);
    return motions;
}

void character_unload_unkept() {
    for (base_character &c : table)
        if ((c.flags & CHARACTER_USED) && !(c.flags & CHARACTER_KEPT)) character_unload(&c, false);
}

void character_unload_all() {
    for (base_character &c : table)
        if (c.flags & CHARACTER_USED) character_unload(&c, true);
}

int character_prop_count(const base_character *) {
    return 0;
}

const char *character_prop_name(const base_character *, int) {
    return "";
}

bool character_prop(const base_character *, int, matrix43 *, int *) {
    return false;
}
