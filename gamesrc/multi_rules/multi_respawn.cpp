/*
 * Holds the level's respawn points in a fixed table and chooses one for a player. Each point is
 * scored by the squared distance to the nearest other player, points that are closed or too close
 * drop out, and a random draw picks from the sorted rest. When that yields nothing, any point may
 * be drawn. The last function uses the same choice to give a split-screen slot a new body.
 */
#include "gamesrc/multi_rules/multi_respawn.h"

#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_rules/multi_splitscreen.h"
#include "gamesrc/player/player.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/math/fastmath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

multi_respawn_point points[MULTI_MAX_RESPAWN_POINTS];
int count = 0;

// Only capture the flag restricts points, and it goes by flags[0] for team 0 and flags[1] for team
// 1, not by the point's own team field.
bool open_to(const multi_respawn_point &pt, const player *p) {
    if (multi_get_game_type() != MULTI_CAPTURE_THE_FLAG) return true;
    if (p->team == 0) return pt.flags[0];
    if (p->team == 1) return pt.flags[1];
    return true;
}

void take(const multi_respawn_point &pt, vector *pos, matrix *orient) {
    if (pos) *pos = pt.pos;
    if (orient) *orient = pt.orient;
}

} // namespace

bool multi_respawn_point_add(const char *name, int32_t team, const vector &pos,
                             const matrix &orient, bool flag1, bool flag2, bool flag3) {
    if (count >= MULTI_MAX_RESPAWN_POINTS) return false;
    multi_respawn_point &p = points[count++];
    std::snprintf(p.name, sizeof p.name, "%s", name);
    p.team = team;
    p.pos = pos;
    p.orient = orient;
    p.flags[0] = flag1;
    p.flags[1] = flag2;
    p.flags[2] = flag3;
    p.score = -1.0f;
    return true;
}

void multi_respawn_points_clear() {
    // Old entries stay in the table, but nothing reads past count.
    count = 0;
}

int multi_respawn_point_count() {
    return count;
}

const multi_respawn_point *multi_respawn_point_get(int i) {
    return i >= 0 && i < count ? &points[i] : nullptr;
}

// Leaves out the local player and players without an entity. If nobody remains, the result is
// MULTI_NO_PLAYER_DIST2 and *at is not written.
float multi_nearest_other_player_dist2(const vector &pt, vector *at) {
    float best = MULTI_NO_PLAYER_DIST2;
    if (!player_list) return best;
    player *p = player_list;
    do {
        entity *e = p != local_player ? player_get_entity(p) : nullptr;
        if (e) {
            vector d = e->pos - pt;
            float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
            if (d2 < best) {
                best = d2;
                if (at) *at = e->pos;
            }
        }
        p = p->next;
    } while (p != player_list);
    return best;
}

int multi_respawn_scored_index(int n, float r) {
    if (n <= 0) return 0;
    // Index 0 is the point farthest from others. With n = 10, r = 0 gives 9, r = 0.5 gives 5 and r
    // = 1 gives 2.
    int i = static_cast<int>(std::pow(0.3333f, r) * static_cast<float>(n - 1));
    return std::clamp(i, 0, n - 1);
}

int multi_pick_respawn_point(vector *pos, matrix *orient, player *p) {
    if (count == 0) {
        if (pos) *pos = vector{0, 0, 0};
        if (orient) *orient = matrix{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        return MULTI_RESPAWN_NONE;
    }
    if (p) {
        // Three passes with limits of about 2.1, 1.1 and 0.1, compared with squared distances, so
        // crowded points are admitted step by step.
        for (float t = 2.1f; t > 0.0f; t -= 1.0f) {
            int scored[MULTI_MAX_RESPAWN_POINTS];
            int n = 0;
            for (int i = 0; i < count; ++i) {
                multi_respawn_point &pt = points[i];
                float d2 = multi_nearest_other_player_dist2(pt.pos, nullptr);
                pt.score = open_to(pt, p) && d2 > t ? d2 : -1.0f;
                if (pt.score > 0.0f) scored[n++] = i;
            }
            if (n == 0) continue;
            std::stable_sort(scored, scored + n,
                             [](int a, int b) { return points[a].score > points[b].score; });
            take(points[scored[multi_respawn_scored_index(n, frand())]], pos, orient);
            return MULTI_RESPAWN_SCORED;
        }
    }
    // Reached without a player or when no point passed; team and distance play no part here.
    take(points[crt_rand() % count], pos, orient);
    return MULTI_RESPAWN_RANDOM;
}

int multi_pick_respawn_point_for(player *p, vector *pos, matrix *orient) {
    return multi_pick_respawn_point(pos, orient, p);
}

entity *multi_respawn_registered_entity(entity *e) {
    if (!e || e->split_slot < 0 || e->split_slot >= SPLITSCREEN_TABLE_SIZE) return nullptr;
    splitscreen_slot &slot = splitscreen_table[e->split_slot];
    if (!slot.in_use) return nullptr;
    vector pos;
    matrix orient;
    multi_pick_respawn_point(&pos, &orient, nullptr);
    entity *n = entity_create_named(PLAYER_BODY_CLASS, e->name.c_str(), -1, pos, orient, 0, -1);
    // Leaves before the slot is changed, so the old entity keeps it when creation fails.
    if (!n) return nullptr;
    n->split_slot = e->split_slot;
    // The slot moves to the new body, so two entities never claim it at once.
    e->split_slot = -1;
    slot.entity_handle = n->handle;
    n->flags |= EF_RUN_WAYPOINTS;
    if (splitscreen_active() && !splitscreen_get_settings().keep_weapons)
        entity_remove_all_weapons(n);
    return n;
}
