// Who sets a trigger off and when: the activation rules as a table, the
// reset time and the count, the inside time, one-way boxes, weapon impacts,
// use-linked triggers, attachments, auto triggers and what firing does to
// each kind of link.
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/object/entity_head.h"
#include "gamesrc/object/obj_pair.h"
#include "tests/support/script_world.h"
#include "ysdk/timer/frametime.h"

namespace {

constexpr int32_t SOUND = 6001;

// What the activator is, for the table.
enum activator_kind {
    PLAYER,         // a player's entity
    NPC,            // an entity that is no player's
    PLAYER_SHOT,    // a projectile fired by the player
    NPC_SHOT,       // a projectile fired by someone else
    PLAYER_VEHICLE, // a vehicle the player drives
    RIDER,          // an entity riding a vehicle
};

class Triggers : public ScriptWorld {
  protected:
    static trigger_create_info sphere(float radius = 2.0f) {
        trigger_create_info info;
        info.radius = radius;
        return info;
    }
    static trigger_create_info box(const vector &size, bool one_way = false) {
        trigger_create_info info;
        info.shape = TRIGGER_BOX;
        info.box_size = size;
        info.one_way = one_way;
        if (one_way) info.flags |= TRIGGER_ONE_WAY;
        return info;
    }
    // A step of the object's physics from one place to the next.
    static void step(object *o, const vector &from, const vector &to) {
        obj_set_pos(o, from);
        o->physics_info.goal_pos = to;
    }
    static bool fired() { return !calls.empty(); }
    static object *make_activator(activator_kind kind) {
        switch (kind) {
        case PLAYER:
            return player(1);
        case NPC:
            return thing(OBJ_ENTITY, 2);
        case PLAYER_SHOT:
        case NPC_SHOT: {
            object *shooter = kind == PLAYER_SHOT ? player(1) : thing(OBJ_ENTITY, 2);
            object *shot = thing(OBJ_WEAPON, 3);
            shot->parent_handle = shooter->handle;
            return shot;
        }
        case PLAYER_VEHICLE: {
            object *o = thing(OBJ_ENTITY, 4, {0, 0, 0}, OF_PLAYER);
            obj_entity_head_of(o)->vehicle = true;
            return o;
        }
        case RIDER: {
            // Seated in a vehicle parked out of the trigger's reach.
            object *car = thing(OBJ_ENTITY, 6, {20, 0, 0});
            obj_entity_head_of(car)->vehicle = true;
            object *o = thing(OBJ_ENTITY, 5);
            o->host_handle = car->handle;
            return o;
        }
        }
        return nullptr;
    }
};

TEST_F(Triggers, ActivationRules) {
    struct row {
        const char *what;
        int32_t mode;
        uint32_t flags;
        activator_kind by;
        bool use, inside, fires;
    };
    const row rows[] = {
        {"player walks into a player trigger", TRIGGER_MODE_PLAYER, 0, PLAYER, false, true, true},
        {"no one else does", TRIGGER_MODE_PLAYER, 0, NPC, false, true, false},
        {"only inside", TRIGGER_MODE_PLAYER, 0, PLAYER, false, false, false},
        {"anyone", TRIGGER_MODE_ANY, 0, NPC, false, true, true},
        {"not the player", TRIGGER_MODE_NOT_PLAYER, 0, PLAYER, false, true, false},
        {"anyone but the player", TRIGGER_MODE_NOT_PLAYER, 0, NPC, false, true, true},
        {"the player's vehicle", TRIGGER_MODE_PLAYER_VEHICLE, 0, PLAYER_VEHICLE, false, true, true},
        {"not on foot", TRIGGER_MODE_PLAYER_VEHICLE, 0, PLAYER, false, true, false},
        {"use key ignores touches", TRIGGER_MODE_PLAYER, TRIGGER_USE_KEY, PLAYER, false, true,
         false},
        {"use key", TRIGGER_MODE_PLAYER, TRIGGER_USE_KEY, PLAYER, true, true, true},
        {"the player's shot", TRIGGER_MODE_PLAYER, TRIGGER_WEAPON, PLAYER_SHOT, false, true, true},
        {"someone else's shot", TRIGGER_MODE_ANY, TRIGGER_WEAPON, NPC_SHOT, false, true, false},
        {"weapon trigger ignores the player", TRIGGER_MODE_PLAYER, TRIGGER_WEAPON, PLAYER, false,
         true, false},
        {"a rider", TRIGGER_MODE_ANY, TRIGGER_VEHICLE_RIDER, RIDER, false, true, true},
        {"riders only", TRIGGER_MODE_ANY, TRIGGER_VEHICLE_RIDER, NPC, false, true, false},
        {"disabled", TRIGGER_MODE_ANY, TRIGGER_DISABLED, NPC, false, true, false},
        {"auto never by contact", TRIGGER_MODE_ANY, TRIGGER_AUTO, NPC, false, true, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        trigger_create_info info = sphere();
        info.activation_mode = r.mode;
        info.flags = r.flags;
        trigger *t = make_trigger(info, 100, {SOUND});
        object *a = make_activator(r.by);
        obj_set_pos(a, r.inside ? vector{1, 0, 0} : vector{2.5f, 0, 0});
        trigger_try_activate(t, a, r.use);
        EXPECT_EQ(fired(), r.fires);
        TearDown();
    }
}

// Mode 2 takes only its linked objects; a required clutter object must
// exist; a key item the player lacks refuses.
TEST_F(Triggers, LinkedClutterAndKeyRules) {
    object *linked = thing(OBJ_ENTITY, 2);
    object *other = thing(OBJ_ENTITY, 3);
    trigger_create_info info = sphere();
    info.activation_mode = TRIGGER_MODE_LINKED;
    trigger *t = make_trigger(info, 100, {linked->handle});
    EXPECT_FALSE(trigger_can_activate(t, other, false));
    EXPECT_TRUE(trigger_can_activate(t, linked, false));

    object *lever = thing(OBJ_CLUTTER, 9);
    t->activation_mode = TRIGGER_MODE_ANY;
    t->required_clutter = lever->handle;
    EXPECT_TRUE(trigger_can_activate(t, other, false));
    obj_delete(lever);
    EXPECT_FALSE(trigger_can_activate(t, other, false));

    t->required_clutter = -1;
    t->key_item = 4;
    script_triggers.player_lacks_item = [](obj_handle, int item) { return item == 4; };
    EXPECT_FALSE(trigger_activate(t, other->handle, false));
    script_triggers.player_lacks_item = nullptr;
    EXPECT_TRUE(trigger_activate(t, other->handle, false));
}

// After firing: not again this frame, nor before its reset time; used up at
// its count (an auto trigger never is).
TEST_F(Triggers, ResetTimeAndCount) {
    object *p = player(1);
    trigger_create_info info = sphere();
    info.reset_time = 2000;
    info.max_activations = 2;
    trigger *t = make_trigger(info, 100, {SOUND});
    EXPECT_TRUE(trigger_try_activate(t, p, false));
    EXPECT_FALSE(trigger_try_activate(t, p, false)) << "fired this frame";
    trigger_do_frame();
    advance(1999);
    trigger_try_activate(t, p, false);
    EXPECT_EQ(calls.size(), 1u);
    advance(1);
    trigger_try_activate(t, p, false);
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_TRUE(t->object::flags & OF_DEAD);

    trigger_create_info once = sphere();
    once.flags = TRIGGER_AUTO;
    once.max_activations = 1;
    trigger *a = make_trigger(once, 101, {6002});
    trigger_fire_auto_all();
    EXPECT_FALSE(a->object::flags & OF_DEAD);
    EXPECT_EQ(calls.back(), "sound 6002 on");
}

TEST_F(Triggers, InsideTimeMustBeSpentInside) {
    object *p = player(1, {1, 0, 0});
    trigger_create_info info = sphere();
    info.inside_time = 2.0f;
    trigger *t = make_trigger(info, 100, {SOUND});
    trigger_try_activate(t, p, false);
    advance(1500);
    // Out and back in: the wait starts again.
    obj_set_pos(p, {5, 0, 0});
    trigger_try_activate(t, p, false);
    obj_set_pos(p, {1, 0, 0});
    trigger_try_activate(t, p, false);
    advance(1999);
    trigger_try_activate(t, p, false);
    EXPECT_FALSE(fired());
    advance(1);
    trigger_try_activate(t, p, false);
    EXPECT_TRUE(fired());
}

// A box fires for a step that passes through it; a one-way box only for a
// step across its front face along its forward axis.
TEST_F(Triggers, BoxesAndOneWayBoxes) {
    object *p = player(1);
    struct row {
        const char *what;
        bool one_way;
        vector from, to;
        bool fires;
    };
    // Boxes 4 wide, 4 high and 2 deep about the origin, facing +z.
    const row rows[] = {
        {"through a box", false, {0, 0, -3}, {0, 0, 3}, true},
        {"standing in a box", false, {0, 0, 0}, {0, 0, 0}, true},
        {"past a box", false, {3, 0, -3}, {3, 0, 3}, false},
        {"across the front face", true, {0, 0, 0}, {0, 0, 2}, true},
        {"back across the front face", true, {0, 0, 2}, {0, 0, 0}, false},
        {"in at the back, not out at the front", true, {0, 0, -2}, {0, 0, 0.5f}, false},
        {"beside the front face", true, {3, 0, 0}, {3, 0, 2}, false},
        {"standing on the front face", true, {0, 0, 1}, {0, 0, 1}, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        calls.clear();
        trigger *t = make_trigger(box({4, 4, 2}, r.one_way), 100, {SOUND});
        step(p, r.from, r.to);
        trigger_try_activate(t, p, false);
        EXPECT_EQ(fired(), r.fires);
        obj_delete(t);
    }
}

TEST_F(Triggers, WeaponImpactFiresOnceThenDisables) {
    trigger_create_info info = box({2, 2, 2});
    info.activation_mode = TRIGGER_MODE_IMPACT;
    trigger *t = make_trigger(info, 100, {SOUND});
    make_trigger(sphere(), 101, {6002});
    EXPECT_FALSE(trigger_activate_by_impact({3, 0, 0}));
    EXPECT_TRUE(trigger_activate_by_impact({0.5f, 0.5f, 0}));
    EXPECT_TRUE(t->flags & TRIGGER_DISABLED);
    trigger_do_frame();
    EXPECT_FALSE(trigger_activate_by_impact({0.5f, 0.5f, 0}));
    EXPECT_EQ(calls, (std::vector<std::string>{"sound 6001 on"}));
}

TEST_F(Triggers, UseLinkedTriggerFiresFromItsEntity) {
    object *user = player(1);
    object *panel = thing(OBJ_ENTITY, 50);
    trigger_create_info info = sphere(0.1f);
    info.flags = TRIGGER_USE_LINKED;
    info.pos = {20, 0, 0};
    trigger *t = make_trigger(info, 100, {panel->handle, SOUND});
    EXPECT_FALSE(trigger_use_linked_object(user)) << "nobody can use anything yet";
    script_triggers.entity_can_use = [](object *, object *e) { return e->uid == 50; };
    EXPECT_FALSE(trigger_check_all(user, true)) << "not through the use key's search";
    EXPECT_TRUE(trigger_use_linked_object(user));
    EXPECT_TRUE(t->flags & TRIGGER_FIRED);
    EXPECT_EQ(calls, (std::vector<std::string>{"sound 6001 on"}));
}

TEST_F(Triggers, AttachedTriggerFollowsItsHost) {
    object *host = thing(OBJ_CLUTTER, 9, {1, 2, 3});
    trigger_create_info info = sphere();
    info.attachment = host->handle;
    info.flags = 0;
    trigger *t = make_trigger(info, 100);
    trigger_do_frame();
    EXPECT_FLOAT_EQ(t->pos.z, 3.0f);
    obj_hide(host);
    trigger_do_frame();
    EXPECT_TRUE(t->flags & TRIGGER_DISABLED);
    obj_unhide(host);
    trigger_do_frame();
    EXPECT_FALSE(t->flags & TRIGGER_DISABLED);
    obj_flag_dead(host);
    trigger_do_frame();
    EXPECT_TRUE(t->object::flags & OF_DEAD);
}

// At level start auto triggers fire; in a timedemo they fire nothing and
// only those that open a door or set gravity, a delay, a monitor or the sky
// stay armed.
TEST_F(Triggers, AutoTriggersAtLevelStart) {
    object *door = thing(OBJ_MOVER, 40);
    object *lift = thing(OBJ_MOVER, 41);
    script_movers.is_door = [](object *m) { return m->uid == 40; };
    event *gravity = make_event(EVENT_SET_GRAVITY, 60);
    trigger_create_info info = sphere();
    info.flags = TRIGGER_AUTO;
    trigger *opens_door = make_trigger(info, 1, {door->handle});
    trigger *moves_lift = make_trigger(info, 2, {lift->handle});
    trigger *sets_gravity = make_trigger(info, 3, {gravity->handle});
    info.flags |= TRIGGER_DISABLED;
    make_trigger(info, 4, {SOUND});

    trigger_activation_off();
    trigger_fire_auto_all();
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(opens_door->flags & TRIGGER_DISABLED);
    EXPECT_TRUE(moves_lift->flags & TRIGGER_DISABLED);
    EXPECT_FALSE(sets_gravity->flags & TRIGGER_DISABLED);

    trigger_activation_on();
    trigger_fire_auto_all();
    EXPECT_EQ(calls, (std::vector<std::string>{"mover 40 from 1 by -"}));
}

// What firing does to each kind of link: clutter toggles and may toggle
// back, a trigger is enabled, an event set off, a mover moved unless told
// not to, anything else a level sound.
TEST_F(Triggers, FiringLinks) {
    static std::vector<std::string> toggles;
    toggles.clear();
    script_triggers.clutter_toggle_skin = [](object *c, obj_handle, obj_handle by) {
        toggles.push_back(std::to_string(c->uid) + " by " + uid_of(by));
    };
    object *p = player(1);
    object *lever = thing(OBJ_CLUTTER, 9);
    trigger_create_info off = sphere();
    off.flags = TRIGGER_DISABLED;
    trigger *gate = make_trigger(off, 30);
    event *e = make_event(EVENT_DELAY, 20);
    object *door = thing(OBJ_MOVER, 40);
    trigger_create_info info = sphere();
    info.switch_return_time = 1.5f;
    trigger *t =
        make_trigger(info, 100, {lever->handle, gate->handle, e->handle, door->handle, SOUND});

    trigger_activate(t, p->handle, true);
    EXPECT_FALSE(gate->flags & TRIGGER_DISABLED);
    EXPECT_EQ(e->source_handle, t->handle);
    EXPECT_EQ(e->activator_handle, p->handle);
    EXPECT_EQ(calls, (std::vector<std::string>{"sound 6001 on"})) << "the mover was skipped";
    trigger_activate(t, p->handle, false);
    EXPECT_EQ(calls.back(), "sound 6001 on");
    EXPECT_EQ(calls[1], "mover 40 from 100 by 1");
    advance(1499);
    trigger_do_frame();
    EXPECT_EQ(toggles, (std::vector<std::string>{"9 by 1", "9 by 1"}));
    advance(1);
    trigger_do_frame();
    EXPECT_EQ(toggles.back(), "9 by -") << "the switch goes back";
}

// Through the real object frame: a player moving through a trigger touches
// it by the pairs, and a trigger that lets only its links in loses the pair
// of anyone else.
TEST_F(Triggers, ThePhysicsPairsTouchTriggers) {
    trigger *t = make_trigger(box({2, 4, 2}), 100, {SOUND});
    obj_create_info info;
    info.pos = {-5, 0, 0};
    info.velocity = {10, 0, 0};
    info.radius = 0.5f;
    info.physics_flags = PF_ACTIVE | PF_PAIRS;
    object *runner = obj_create(OBJ_ENTITY, 0, -1, info, OF_PLAYER, nullptr);
    ASSERT_NE(runner, nullptr);
    obj_notify_changed(runner);
    float saved = frametime;
    frametime = 0.1f;
    for (int i = 0; i < 10 && !fired(); i++) {
        obj_move_all();
        trigger_do_frame();
    }
    frametime = saved;
    EXPECT_TRUE(fired());
    EXPECT_GT(t->activation_count, 0);
}

} // namespace

namespace {

// In a netgame a client fires only triggers that call elevators (the server
// tells it the rest), and the server tells the clients what fired and sets
// off only continuous-damage events.
TEST_F(Triggers, NetgameRoles) {
    static std::vector<int32_t> told;
    told.clear();
    netgame_mode.in_netgame = true;
    script_services.broadcast_trigger_activate = [](int32_t uid, obj_handle) {
        told.push_back(uid);
    };
    script_movers.has_elevator_room = [](object *m) { return m->uid == 41; };
    object *p = player(1);
    object *lift = thing(OBJ_MOVER, 41);
    event *damage = make_event(EVENT_CONTINUOUS_DAMAGE, 60);
    event *delay = make_event(EVENT_DELAY, 61);
    trigger *plain = make_trigger(sphere(), 100, {SOUND});
    trigger *call = make_trigger(sphere(), 101, {lift->handle});
    trigger *hurt = make_trigger(sphere(), 102, {damage->handle, delay->handle});

    netgame_mode.is_server = false;
    EXPECT_FALSE(trigger_try_activate(plain, p, false));
    EXPECT_TRUE(trigger_try_activate(call, p, false));
    EXPECT_EQ(calls, (std::vector<std::string>{"mover 41 from 101 by 1"}));
    EXPECT_TRUE(told.empty());

    netgame_mode.is_server = true;
    trigger_try_activate(hurt, p, false);
    EXPECT_EQ(damage->activator_handle, p->handle);
    EXPECT_EQ(delay->activator_handle, -1);
    EXPECT_EQ(told, (std::vector<int32_t>{102}));
}

} // namespace
