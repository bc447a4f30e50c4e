/*
 * Loads navigation points into the level solid's path_nodes and translates between a node, its
 * index and its uid. The chunk is read in two passes, all points first and then the links of each,
 * because a link may name a point further on. The lookups are linear scans that answer -1 or null
 * when there is no solid or no match.
 */
#include "gamesrc/level/level_navpoints.h"

#include "g_solid/nav.h"
#include "gamesrc/level/level.h"
#include "ysdk/yfile/yfile_record.h"
#include "ysdk/yfile/yfile_stream.h"

namespace {

// The smallest record: uid, a byte, height, position, radius, value.
constexpr int k_min_record = 4 + 1 + 4 + 12 + 4 + 4;

} // namespace

bool level_read_navpoints(yfile_stream &s) {
    const int v = yrec_version(s);
    int32_t n = yrec_int(s);
    if (!yrec_count_fits(s, n, k_min_record, "navigation points")) return false;
    // Without a level solid the records are read and dropped.
    varray<g_nav_node *> scratch;
    varray<g_nav_node *> &nodes = level.solid ? level.solid->path_nodes : scratch;
    // The list may already hold nodes; this marks where the chunk's own begin, for the link pass.
    const int before = nodes.count;
    bool ok = true;
    for (int i = 0; i < n && ok; i++) {
        int32_t uid = yrec_int(s);
        yrec_u8(s);
        float height = yrec_float(s);
        vector pos = yrec_vec(s);
        float radius = yrec_float(s);
        int32_t value = yrec_int(s);
        // Present in versions 82 to 138 and not used, but it must be read to keep the later fields
        // in place.
        if (v >= 82 && v < 139) yrec_int(s);
        bool directional = yrec_u8(s, 82, 0) != 0;
        matrix orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        if (directional) orient = yrec_matrix(s, 83);
        if (v >= 138) {
            yrec_u8(s);
            yrec_u8(s);
            yrec_u8(s);
        }
        float hold = yrec_float(s, 140, 0.0f);
        int32_t events = yrec_int(s, 147, 0);
        // The event count is checked before the node is made, so a damaged count adds no node for
        // this record.
        if (!yrec_count_fits(s, events, 4, "navigation point events")) {
            ok = false;
            break;
        }
        // The node is in the list from here on; if a later read fails, the nodes added so far stay
        // in the level solid.
        g_nav_node *node = g_nav_node_add(nodes, pos, radius, height, false);
        node->uid = uid;
        node->value = node->active_value = value;
        node->hold_time = hold;
        node->has_look_dir = directional ? 1 : 0;
        node->look_dir = orient.fvec;
        for (int k = 0; k < events; k++)
            varray_add(node->event_uids, yrec_int(s));
        ok = !yrec_failed(s, "navigation points");
    }
    for (int i = 0; i < n && ok; i++) {
        g_nav_node *node = before + i < nodes.count ? nodes.data[before + i] : nullptr;
        // The count is a signed byte: 0xFF is -1 and means no links, and 127 is the most a point
        // can have.
        int links = static_cast<int8_t>(yrec_u8(s));
        for (int k = 0; k < links; k++) {
            // Before version 140 links count from the chunk's first point: with 3 nodes already
            // there, link 2 means index 5. Later files give the list index itself. The sum is 64
            // bits wide so that a huge value can't overflow ahead of the range test, which ignores
            // bad links.
            int64_t to = int64_t(yrec_int(s)) + (v < 140 ? before : 0);
            if (node && to >= 0 && to < nodes.count) g_nav_node_link(node, nodes.data[to]);
        }
        ok = !yrec_failed(s, "navigation point links");
    }
    // Nodes read without a level solid belong to this function and are freed here, after a failed
    // read as well.
    if (&nodes == &scratch) g_nav_free_nodes(scratch);
    return ok;
}

// The inverse of level_navpoint_at; nodes are compared by address, not by uid.
int level_navpoint_index(const g_nav_node *n) {
    if (!level.solid || !n) return -1;
    const varray<g_nav_node *> &nodes = level.solid->path_nodes;
    for (int32_t i = 0; i < nodes.count; i++)
        if (nodes.data[i] == n) return int(i);
    return -1;
}

g_nav_node *level_navpoint_at(int index) {
    if (!level.solid || index < 0 || index >= level.solid->path_nodes.count) return nullptr;
    return level.solid->path_nodes.data[index];
}

// If several nodes share a uid, the first in the list is found.
int level_navpoint_index_of_uid(int32_t uid) {
    if (!level.solid) return -1;
    const varray<g_nav_node *> &nodes = level.solid->path_nodes;
    for (int32_t i = 0; i < nodes.count; i++)
        if (nodes.data[i]->uid == uid) return int(i);
    return -1;
}
