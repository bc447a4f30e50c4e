/*
 * Keeps a fixed table of named member lists, of which the first group_count are in use. Reading
 * the chunk replaces the table, while level_group_add appends to it. Files from version 140 on
 * store uids directly. Older ones store whole waypoints, which become linked nav nodes in the
 * level solid, and the group keeps their running numbers instead.
 */
#include "gamesrc/level/level_groups.h"

#include <cstdio>
#include <cstring>

#include "g_solid/nav.h"
#include "gamesrc/level/level.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/yfile/yfile_record.h"
#include "ysdk/yfile/yfile_stream.h"

namespace {

level_group groups[LEVEL_MAX_GROUPS];
int group_count = 0;

// A waypoint of an old file becomes a nav point the size of a person.
constexpr float k_waypoint_radius = 0.5f;
constexpr float k_waypoint_height = 2.0f;

// The fields without a use are still read, to keep the stream in step. Gives null on a stream
// error or without a level solid.
g_nav_node *read_waypoint(yfile_stream &s) {
    yrec_int(s);
    vector pos = yrec_vec(s);
    if (yrec_version(s) < 67) yrec_skip_string(s);
    yrec_u8(s);
    yrec_float(s); // the waypoint's own radius has no place in a nav node
    if (s.error || !level.solid) return nullptr;
    return g_nav_node_add(level.solid->path_nodes, pos, k_waypoint_radius, k_waypoint_height,
                          false);
}

} // namespace

void level_groups_init() {
    group_count = 0;
    for (level_group &g : groups)
        g.name[0] = 0;
}

// Resetting the count is enough: the lookups stop at group_count, so old entries can't be reached.
void level_groups_level_init() {
    group_count = 0;
}

bool level_groups_read(yfile_stream &s) {
    bool uids = yrec_version(s) >= 140;
    int32_t n = yrec_int(s);
    if (!yrec_count_fits(s, n, 6, "groups")) return false;
    group_count = 0;
    int made = 0; // nav points this chunk made
    for (int i = 0; i < n; i++) {
        // Nothing past the 32nd group would be kept, so the remaining bytes are skipped in one go.
        if (i >= LEVEL_MAX_GROUPS) {
            yrec_skip(s, yrec_left(s));
            break;
        }
        level_group &g = groups[i];
        yrec_string(s, g.name, sizeof g.name);
        int32_t m = yrec_int(s);
        // A member takes 4 bytes as a uid, or 21 as a waypoint: 4 for the leading integer, 12 for
        // the position, 1 and 4 for the byte and radius.
        if (!yrec_count_fits(s, m, uids ? 4 : 21, "group members")) return false;
        g.count = 0;
        // Counted before its members are read, so the early return for an overlong group still
        // leaves this group with its first 128 members.
        group_count = i + 1;
        g_nav_node *previous = nullptr;
        for (int k = 0; k < m; k++) {
            if (k >= LEVEL_GROUP_MAX_MEMBERS) {
                yrec_skip(s, yrec_left(s));
                return !yrec_failed(s, "groups");
            }
            if (uids) {
                g.members[g.count++] = yrec_int(s);
                continue;
            }
            g_nav_node *node = read_waypoint(s);
            // The number runs on across groups: after a first group of three (0, 1, 2) the next
            // starts at 3. These match path_nodes indices if that list was empty when the chunk
            // began.
            g.members[g.count++] = made++;
            if (node && previous) {
                // Neighbours in a group are linked both ways. Since previous starts as null for
                // each group, separate paths are not joined.
                g_nav_node_link(previous, node);
                g_nav_node_link(node, previous);
            }
            previous = node;
        }
        if (yrec_failed(s, "groups")) return false;
    }
    return !yrec_failed(s, "groups");
}

// Copies the name, cut to 63 characters, and up to 128 members. Gives the new index, or -1 when
// the table is full or the name is null.
int level_group_add(const char *name, const int32_t *members, int count) {
    if (group_count >= LEVEL_MAX_GROUPS || !name) return -1;
    level_group &g = groups[group_count];
    std::snprintf(g.name, sizeof g.name, "%s", name);
    g.count = 0;
    for (int i = 0; i < count && i < LEVEL_GROUP_MAX_MEMBERS; i++)
        g.members[g.count++] = members[i];
    return group_count++;
}

int level_group_find(const char *name) {
    if (!name) return -1;
    for (int i = 0; i < group_count; i++)
        if (str_icmp(groups[i].name, name) == 0) return i;
    return -1;
}

int level_group_count() {
    return group_count;
}

// Null for an index out of range, so the -1 of a failed level_group_find can be passed straight
// in.
const level_group *level_group_get(int index) {
    return index >= 0 && index < group_count ? &groups[index] : nullptr;
}
