/*
 * Judges a client's fast shot against the positions its player was seeing. multi_rewind_shot fills
 * a fixed table with the bodies in the shooter's view, each sampled from its motion history at the
 * time that view showed. multi_rewind_trace then moves those bodies back, steps a hidden copy of
 * the projectile from hit to hit, and puts the bodies where they were. The table is shared module
 * state, so one shot has to be finished before the next one resets it.
 */
#include "gamesrc/multi_game/multi_rewind.h"

#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_game/net_motion.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/object/object.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon_obj.h"

namespace {

struct rewind_entry {
    int32_t handle = -1;
    vector pos{0, 0, 0};
    matrix orient;
    // The body's own state while it stands rewound.
    vector saved_pos, saved_cur, saved_goal, saved_min, saved_max;
    matrix saved_orient, saved_cur_orient, saved_goal_orient;
    bool saved = false;
};

rewind_entry table[MULTI_REWIND_SIZE];
int count = 0;

// Current and goal positions are all set to the rewound one, so collision code finds the body
// there whichever it reads. The box is rebuilt from the radius: radius 1 at x = 10 spans 9 to 11.
void place(rewind_entry &r, entity *e) {
    physics_info &p = e->physics_info;
    r.saved_pos = e->pos, r.saved_cur = p.cur_pos, r.saved_goal = p.goal_pos;
    r.saved_min = p.box_min, r.saved_max = p.box_max;
    r.saved_orient = e->orient, r.saved_cur_orient = p.cur_orient,
    r.saved_goal_orient = p.goal_orient;
    r.saved = true;
    e->pos = p.cur_pos = p.goal_pos = r.pos;
    e->orient = p.cur_orient = p.goal_orient = r.orient;
    vector half{e->radius, e->radius, e->radius};
    p.box_min = r.pos - half;
    p.box_max = r.pos + half;
}

void restore(rewind_entry &r) {
    if (!r.saved) return;
    r.saved = false;
    // The handle is looked up again because a hit during the trace may have removed the entity.
    // Whatever the hit did to a surviving body's position or facing is overwritten here.
    entity *e = entity_from_handle(r.handle);
    if (!e) return;
    physics_info &p = e->physics_info;
    e->pos = r.saved_pos, p.cur_pos = r.saved_cur, p.goal_pos = r.saved_goal;
    p.box_min = r.saved_min, p.box_max = r.saved_max;
    e->orient = r.saved_orient, p.cur_orient = r.saved_cur_orient,
    p.goal_orient = r.saved_goal_orient;
}

} // namespace

void multi_rewind_reset() {
    count = 0;
}

void multi_rewind_add(entity *e, uint16_t time) {
    if (!e || count >= MULTI_REWIND_SIZE) return;
    // A client names any time it likes: only what the history holds counts.
    if (const net_motion *m = net_motion_of(e); m && m->count > 0) {
        // With stamps from 100 to 200, a time of 50 becomes 100 and a time of 250 becomes 200.
        if (net_motion_diff(time, m->stamp[0]) < 0) time = m->stamp[0];
        if (net_motion_diff(time, m->stamp[m->count - 1]) > 0) time = m->stamp[m->count - 1];
    }
    rewind_entry &r = table[count++];
    r.handle = e->handle;
    r.saved = false;
    vector body, view, vel;
    net_motion_sample_angles(e, time, &r.orient, &body, &view);
    net_motion_sample_position(e, time, &r.pos, &vel);
}

int multi_rewind_trace(entity *shooter, weapon_obj *trace) {
    if (!trace) return 0;
    for (int i = 0; i < count; ++i)
        if (entity *e = entity_from_handle(table[i].handle)) place(table[i], e);
    int hits = 0;
    // The direction is taken once, so the path stays straight even if a collision turns the
    // projectile.
    const vector dir = trace->orient.fvec;
    vector start = trace->pos;
    for (; hits < MULTI_REWIND_HITS; ++hits) {
        pick_info pick;
        if (!collide_ray_pick(start, start + dir * MULTI_REWIND_RANGE, shooter, pick, 0.0f)) break;
        // weapon_collide works from the projectile's own contact record, so the ray's result is
        // written there as if physics had found it. The normal points back along the shot, and a
        // negative handle stands for level geometry, which gets no inverse mass.
        collide_info &c = trace->physics_info.contact;
        c = collide_info{};
        c.pos = pick.pos;
        c.normal = dir * -1.0f;
        c.hit_handle = pick.handle;
        c.inv_mass = pick.handle >= 0 ? 1.0f : 0.0f;
        c.face = pick.face;
        trace->pos = pick.pos;
        int how = weapon_collide(trace);
        if (how == HIT_WORLD_STOP || (trace->flags & OF_DEAD)) {
            // Leaving by break skips the loop's own increment, so the stopping hit is counted
            // here.
            ++hits;
            break;
        }
        // On through what it pierced: past a body's box, or just off a face.
        start = pick.pos + dir * (pick.handle >= 0 ? 1.0f : 0.05f);
    }
    for (int i = 0; i < count; ++i)
        restore(table[i]);
    return hits;
}

void multi_rewind_shot(entity *shooter, weapon_obj *shot, int weapon, bool alternate) {
    if (!shooter || !shot) return;
    multi_rewind_reset();
    if (const net_motion *m = net_motion_of(shooter)) {
        for (int i = 0; i < m->view_count; ++i) {
            player *p = multi_player_find_by_id(m->view_ids[i]);
            entity *e = p ? entity_from_handle(p->entity_handle) : nullptr;
            // The shooter is left out: its own body stays in the present.
            if (e && e != shooter) multi_rewind_add(e, m->view_times[i]);
        }
    }
    // The visible projectile must lose its damage, or a target could be hurt by both it and the
    // trace. The flag is masked off again for the trace, which is created from the same flags.
    shot->proj_flags |= WPF_NO_DAMAGE;
    weapon_obj *trace = weapon_create(weapon, shooter->handle, shot->pos, shot->orient, alternate,
                                      shot->proj_flags & ~uint32_t(WPF_NO_DAMAGE));
    if (!trace) return;
    trace->flags |= OF_HIDDEN;
    multi_rewind_trace(shooter, trace);
    // The trace has done its work within this call; marked dead, it does not fly on as a second
    // projectile.
    trace->flags |= OF_DEAD;
}
