// The objects of a room queued for the render walk: the order of the
// types, what each entry asks of the walk, the glares that are on, what the
// viewer stands on or rides, and the glares of the viewer's own body, which
// its first-person view shows itself.
#include "gamesrc/effects/glare.h"
#include "gamesrc/entity/entity_class.h"
#include "gamesrc/entity/room_objects.h"
#include "gamesrc/object/obj_render.h"
#include "gamesrc/player/player.h"
#include "tests/gamesrc/entity/entity_fixture.h"
#include "tests/support/stand_ins.h"
#include "ysdk/geom/ymesh.h"

#include <vector>

namespace {

// room_objects_queue passes its entries to obj_render_queue, which SetUp replaces with a recorder,
// so the tests see what would be drawn, and in what order, without rendering. Objects are placed
// in one of two rooms, a room is queued, and the recorded handles and settings are compared. The
// second argument, when true, also brings in what the viewer stands on or rides. Entries pile up
// from call to call, so a test clears them before a pass it wants to read alone. The viewer is
// installed as the local player, and its camera and controlled object decide whose eyes the view
// belongs to.
std::vector<obj_queue_entry> queued;
// Kept at file scope, like the list above, because the recorder is a lambda without captures and
// can reach only such variables.
bool queue_full = false;

class RoomObjects : public Entities {
  protected:
    g_room room_a, room_b;
    static inline player viewer;
    static inline camera viewer_camera;
    player *was_local = nullptr;

    void SetUp() override {
        Entities::SetUp();
        glare_install();
        // Class 0 a plain corona, class 1 with a light beam.
        glare_num_classes = 2;
        glare_classes[0] = glare_info{};
        glare_classes[1] = glare_info{};
        // Bitmap 0 is a real index, not "none": setting it is what makes class 1 a beam, while
        // class 0 keeps its default.
        glare_classes[1].volumetric_bitmap = 0;
        glare_classes[1].radius_scale = 3.0f;
        viewer = player{};
        viewer_camera = camera{};
        viewer.camera = &viewer_camera;
        // The global is put back in TearDown, so that later tests do not find this fixture's
        // viewer as the local player.
        was_local = local_player;
        local_player = &viewer;
        queued.clear();
        queue_full = false;
        STAND_IN_SET(obj_render_queue, [](const obj_queue_entry &e) {
            if (queue_full) return false;
            queued.push_back(e);
            return true;
        });
    }
    void TearDown() override {
        STAND_IN_SET(obj_render_queue, nullptr);
        local_player = was_local;
        // One case turns the monitor view on, and a failed assertion there would leave the test
        // early, so it is reset here as well.
        monitor_view_on = false;
        glare_num_classes = 0;
        Entities::TearDown();
    }
    static object *in_room(int type, g_room &room, uint32_t flags = 0) {
        obj_create_info info;
        return obj_create(type, 0, -1, info, flags, &room);
    }
    static entity *entity_in(g_room &room, const char *cls = "soldier") {
        entity *e = make(cls);
        e->room = &room;
        return e;
    }
    static glare *glare_in(g_room &room, object *host, int glare_class) {
        glare *g = glare_create(host->handle, -1, glare_class, false);
        g->room = &room;
        return g;
    }
    static std::vector<int> queued_items() {
        std::vector<int> items;
        for (const obj_queue_entry &e : queued)
            items.push_back(e.item);
        return items;
    }
    // The viewer's body, seen through its own eyes.
    static void view_from(entity *body) {
        // The link runs both ways: the player names its body by handle, and the body points back
        // at the player.
        viewer.entity_handle = body->handle;
        body->player = &viewer;
    }
};

TEST_F(RoomObjects, ARoomQueuesItsObjectsTypeByTypeInAFixedOrder) {
    // Made first but expected last, so plain creation order cannot produce the expected queue.
    entity *body = entity_in(room_a);
    object *item = in_room(OBJ_ITEM, room_a);
    glare *light = glare_in(room_a, item, 0);
    glare *off = glare_in(room_a, item, 0);
    off->on = 0;
    object *brush = in_room(OBJ_MOVER_BRUSH, room_a);
    object *corpse = in_room(OBJ_CORPSE, room_a);
    object *debris = in_room(OBJ_DEBRIS, room_a);
    object *clutter = in_room(OBJ_CLUTTER, room_a, OF_RENDER_FLAG);
    object *weapon = in_room(OBJ_WEAPON, room_a);
    // From here on come objects that must stay out: one flagged as not queued, one in the other
    // room, one hidden, and two of types the walk skips. With the glare switched off above, that
    // leaves 8 of 14.
    in_room(OBJ_WEAPON, room_a, OF_NOT_QUEUED);
    in_room(OBJ_ITEM, room_b);
    static_cast<object *>(entity_in(room_a))->flags |= OF_HIDDEN;
    in_room(OBJ_TRIGGER, room_a);
    in_room(OBJ_MOVER, room_a);

    room_objects_queue(&room_a, false);
    EXPECT_EQ(queued_items(),
              (std::vector<int>{item->handle, weapon->handle, clutter->handle, debris->handle,
                                corpse->handle, brush->handle, light->handle, body->handle}));
    ASSERT_EQ(queued.size(), 8u);
    // Rows follow the order of the handles above. The clutter, row 2, is the sorted one; the
    // brush, row 5, takes static lights instead of being lit; and the plain corona, row 6, is
    // queued without a draw function yet still marked as drawn.
    struct {
        bool draws;
        int sorted, lit, static_lights;
    } want[] = {{true, 0, 1, 0}, {true, 0, 1, 0}, {true, 1, 1, 0},  {true, 0, 1, 0},
                {true, 0, 1, 0}, {true, 0, 0, 1}, {false, 0, 0, 1}, {true, 0, 1, 0}};
    for (size_t i = 0; i < queued.size(); i++) {
        const obj_queue_entry &e = queued[i];
        EXPECT_EQ(e.draw != nullptr, want[i].draws) << i;
        EXPECT_EQ(e.sorted, want[i].sorted) << i;
        EXPECT_EQ(e.lit, want[i].lit) << i;
        EXPECT_EQ(e.static_lights, want[i].static_lights) << i;
    }
    EXPECT_TRUE(light->glare_flags & GLARE_DRAWN);
    EXPECT_FALSE(off->glare_flags & GLARE_DRAWN);

    // A light beam is drawn through the queue; the flat-colour view lights
    // nothing; a refused glare is not marked drawn.
    light->class_index = 1;
    light->glare_flags = 0;
    viewer.fp_scanner_on = 1;
    queued.clear();
    room_objects_queue(&room_a, false);
    // The same item was lit in the first pass, so the scanner view alone accounts for the change.
    EXPECT_EQ(queued[0].lit, 0);
    EXPECT_NE(queued[6].draw, nullptr);
    EXPECT_EQ(queued[6].sorted, 1);
    // The pass before accepted this glare, so its mark has to be wiped first; otherwise the check
    // after the refusal could read a stale one.
    light->glare_flags = 0;
    queue_full = true;
    room_objects_queue(&room_a, false);
    EXPECT_FALSE(light->glare_flags & GLARE_DRAWN);
}

TEST_F(RoomObjects, WhatTheViewerStandsOnOrRidesIsQueuedFromTheViewersRoomOnce) {
    object *brush = in_room(OBJ_MOVER_BRUSH, room_b);
    object *lift = in_room(OBJ_MOVER_BRUSH, room_b);
    entity *body = entity_in(room_a);
    view_from(body);
    // The brush lies in the other room, so a walk over room_a's own objects cannot find it. It
    // appears only when the second argument is true, and then ahead of the body.
    body->motion.standing_on = brush->handle;

    room_objects_queue(&room_a, false);
    EXPECT_EQ(queued_items(), std::vector<int>{body->handle});
    queued.clear();
    room_objects_queue(&room_a, true);
    EXPECT_EQ(queued_items(), (std::vector<int>{brush->handle, body->handle}));

    // Drawn once per view, however many rooms reach it.
    obj_render_by_handle(brush->handle);
    EXPECT_TRUE(brush->flags & OF_RENDERED);
    queued.clear();
    room_objects_queue(&room_b, true);
    EXPECT_EQ(queued_items(), std::vector<int>{lift->handle});
    obj_clear_render_marks();
    EXPECT_FALSE(brush->flags & OF_RENDERED);

    // Standing on one object and riding another brings in both, the brush first. The brush is back
    // because its mark was cleared just before.
    body->host_handle = lift->handle;
    queued.clear();
    room_objects_queue(&room_a, true);
    EXPECT_EQ(queued_items(), (std::vector<int>{brush->handle, lift->handle, body->handle}));
}

TEST_F(RoomObjects, EntitiesCullAtTheirTagAndQueueTheirGlaresUnlessSeenFromInside) {
    entity *body = entity_in(room_a);
    body->pos = {2, 0, 0};
    view_from(body);
    entity_info &c = *entity_class_of(body);
    // The class record is shared by all soldiers, so the changed fields are saved here and put
    // back at the end.
    const int saved_glare = c.primary_muzzle_glare, saved_prop = c.muzzle_prop;
    // Class 1 is the beam set up with a radius scale of 3, which is where the radius of 3.0
    // expected below comes from.
    c.primary_muzzle_glare = 1;
    c.muzzle_prop = ymesh_find_prop(body->mesh, "primary_weapon_1");
    ASSERT_GE(c.muzzle_prop, 0);
    timestamp_set(body->muzzle_flash_timer, 50);
    vector tag;
    ASSERT_TRUE(obj_get_tag_pos(body, tag));
    // If the tag coincided with the body's position, the test_pos check below could not tell the
    // two apart.
    ASSERT_FALSE(vec3_equal(tag, body->pos));

    // The first row is the one view that hides the body's own glares. Each row after it changes a
    // single condition (camera mode, monitor, controlled object), and that alone must bring them
    // back.
    struct {
        int camera_mode;
        obj_handle through;
        bool monitor;
        bool glares;
    } cases[] = {
        {0, -1, false, false}, // first person
        {1, -1, false, true},  // a camera outside the body
        {0, -1, true, true},   // through a security monitor
        {0, 77, false, true},  // looking through another object
    };
    for (const auto &t : cases) {
        viewer_camera.mode = t.camera_mode;
        viewer.controlled_object = t.through;
        monitor_view_on = t.monitor;
        obj_clear_render_marks();
        queued.clear();
        room_objects_queue(&room_a, false);
        ASSERT_EQ(queued.size(), t.glares ? 2u : 1u);
        // An entity's glares go in ahead of the entity itself, so the body is the last entry in
        // both outcomes and the glare, when present, is the first.
        const obj_queue_entry &e = queued.back();
        EXPECT_EQ(e.item, body->handle);
        EXPECT_TRUE(vec3_equal(e.pos, body->pos));
        // The entry carries two positions: the body is drawn at its own but tested for visibility
        // at its tag.
        EXPECT_TRUE(vec3_equal(e.test_pos, tag));
        if (!t.glares) continue;
        const obj_queue_entry &g = queued[0];
        EXPECT_EQ(g.draw, glare_draw_slot);
        EXPECT_EQ(g.radius, 3.0f);
        EXPECT_EQ(g.sorted, 1);
        EXPECT_EQ(g.static_lights, 1);
        // For this kind of entry the item is a glare slot number, not an object handle, so it has
        // to be looked up through obj_get_glare_slot.
        ASSERT_NE(obj_get_glare_slot(g.item), nullptr);
        EXPECT_EQ(obj_get_glare_slot(g.item)->glare_class, 1);
        EXPECT_TRUE(vec3_equal(obj_get_glare_slot(g.item)->pos, g.pos));
    }
    c.primary_muzzle_glare = saved_glare;
    c.muzzle_prop = saved_prop;
}

} // namespace
