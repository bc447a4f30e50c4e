/*
 * Checks how objects reach the screen: the glare slots of a view, the dispatch from obj_render to
 * the render hook of each type, and the level's buffer of vertex colours. Drawing is watched
 * through stub hooks that append to a shared log, so the order of draws can be compared as well as
 * their number. The last test brings up the renderer and lets the room walk find the objects
 * itself, which needs graphics, render buffer and room hooks in place first.
 */
#include "object_fixture.h"

#include "g_solid/types.h"
#include "gamesrc/entity/room_objects.h"
#include "gamesrc/object/obj_render.h"
#include "g_solid/gr_level.h"
#include "g_solid/render_batch.h"
#include "g_solid/render_walk.h"
#include "tests/support/owned_solid.h"
#include "tests/ysdk/gr/gr_fixture.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/gr/gr_3d.h"

namespace {

using ObjectRender = Objects;

} // namespace

TEST_F(ObjectRender, EveryGlareOfAViewKeepsItsOwnSlotUntilTheNextView) {
    const int n = 40; // far more than a small ring would hold
    for (int i = 0; i < n; i++)
        ASSERT_EQ(obj_glare_slot_take(i, {float(i), 0, 0}, identity_matrix, uint8_t(i % 2)), i);
    // Read back only after all 40 are taken, so a slot reused within the view would show a later
    // class and position.
    for (int i = 0; i < n; i++) {
        const obj_glare_slot *g = obj_get_glare_slot(i);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->glare_class, i);
        EXPECT_EQ(g->pos.x, float(i));
        EXPECT_EQ(g->flag, i % 2);
    }
    // Clearing the marks starts a new view: the next glare gets slot 0 again, whatever its class.
    obj_clear_render_marks();
    EXPECT_EQ(obj_glare_slot_take(3, {0, 0, 0}, identity_matrix, 0), 0);
    EXPECT_EQ(obj_get_glare_slot(OBJ_GLARE_RING_SIZE), nullptr);
    EXPECT_EQ(obj_get_glare_slot(-1), nullptr);
}

TEST_F(ObjectRender, DrawingDispatchesByTypeAndMarksTheObject) {
    install_meshes();
    for (int type : {OBJ_CLUTTER, OBJ_TRIGGER, OBJ_GLARE})
        obj_type_table[type].render = [](object *o) {
            log.push_back("draw " + std::to_string(o->type));
        };
    object *hidden_prop = make_with_mesh(OBJ_CLUTTER, "box.y3m", MESH_KIND_STATIC, {}, OF_HIDDEN);
    object *hidden_trigger = make(OBJ_TRIGGER, {}, OF_HIDDEN);
    object *dead = make(OBJ_CLUTTER, {}, OF_DEAD);
    object *fx = make_with_mesh(OBJ_GLARE, "spark.yfx", MESH_KIND_ANIM_FX);
    // Only the handle is kept and its object is deleted at once, so the later draw by handle has
    // to find nothing.
    obj_handle gone = make(OBJ_CLUTTER)->handle;
    obj_delete(obj_from_handle(gone));
    mesh_calls.ymesh_advance = [](ymesh *m, float, const vector &, const matrix &) {
        log.push_back("advance " + m->name);
    };
    log.clear();
    for (object *o : {hidden_prop, hidden_trigger, dead, fx})
        obj_render(o);
    obj_render_by_handle(gone);
    obj_render(nullptr);
    // Being hidden stops a prop but not a trigger, and the effect mesh is advanced before its
    // object is drawn. The dead object, the stale handle and null leave no entry.
    EXPECT_EQ(log, (std::vector<std::string>{"draw 5", "advance spark.yfx", "draw 10"}));
    EXPECT_FALSE(hidden_prop->flags & OF_RENDERED);
    EXPECT_TRUE(hidden_trigger->flags & OF_RENDERED);
    EXPECT_FALSE(dead->flags & OF_RENDERED);
    EXPECT_TRUE(fx->flags & OF_RENDERED);
}

TEST_F(ObjectRender, StaticPropsAndItemsShareOneLevelBufferOfVertexColours) {
    install_meshes();
    make(OBJ_CLUTTER);
    obj_light_colors_alloc();
    EXPECT_EQ(obj_light_colors_size(), 0); // nothing to light, nothing allocated

    mesh_template.color_size = 6;
    object *item = make_with_mesh(OBJ_ITEM, "medkit.y3m", MESH_KIND_STATIC);
    mesh_template.color_size = 10;
    object *lamp = make_with_mesh(OBJ_CLUTTER, "lamp.y3m", MESH_KIND_STATIC);
    mesh_template.lights = false;
    mesh_template.color_size = 4;
    object *dark = make_with_mesh(OBJ_CLUTTER, "dark.y3m", MESH_KIND_STATIC);
    mesh_template.lights = true;
    object *doll = make_with_mesh(OBJ_ITEM, "doll.y3c", MESH_KIND_CHARACTER);
    object *broken = make_with_mesh(OBJ_CLUTTER, "broken.y3m", MESH_KIND_STATIC, {}, OF_DEAD);
    mesh_template.color_size = 0;
    object *bare = make_with_mesh(OBJ_CLUTTER, "bare.y3m", MESH_KIND_STATIC);

    // The slices are 10 for the lamp, 4 for the dark prop and 6 for the item, 20 in all. The doll
    // and the broken prop were made with a colour size of 4, so counting either would give at
    // least 24.
    obj_light_colors_alloc();
    EXPECT_EQ(obj_light_colors_size(), 20);
    ASSERT_NE(lamp->light_colors, nullptr);
    // Props first, then items, each a slice in that order.
    EXPECT_EQ(dark->light_colors, lamp->light_colors + 10);
    EXPECT_EQ(item->light_colors, lamp->light_colors + 14);
    EXPECT_EQ(doll->light_colors, nullptr);
    EXPECT_EQ(broken->light_colors, nullptr);
    EXPECT_EQ(bare->light_colors, nullptr); // no slice to be lit into
    // The last of the item's 6 entries is also the last of the buffer, at 14 + 5 = 19, and is zero
    // before the fill.
    EXPECT_EQ(item->light_colors[5], 0);

    obj_light_colors_fill();
    EXPECT_EQ(lamp->light_colors[0], 0xAB);
    EXPECT_EQ(dark->light_colors, nullptr); // lit by its own mesh
    obj_light_colors_free();
    EXPECT_EQ(obj_light_colors_size(), 0);
    EXPECT_EQ(lamp->light_colors, nullptr);
    EXPECT_EQ(item->light_colors, nullptr);
}

// The real walk on the null device: the objects of the rooms in view are
// queued by the room pass and drawn back through their type.
class ObjectsInTheWalk : public Objects {
  protected:
    temp_dir report{"obj_walk"};
    void SetUp() override {
        // The null device gets its capabilities before gr_init can ask for them. A failed ASSERT
        // here skips the test body, but TearDown still runs.
        Objects::SetUp();
        plat_gfx_caps card = gr_good_card();
        plat_gfx_null_caps(&card);
        gr_report_into(report);
        gr_init(640, 480, 32, GR_RENDERER_DIRECT3D, GR_WINDOW_AS_IS, nullptr, 1000.0f, 0, 0, -1);
        ASSERT_EQ(g_render_buffer_init(1 << 20), 0);
        gr_level_plug_in();
        room_objects_install();
    }
    void TearDown() override {
        g_render_buffer_free();
        gr_close();
        plat_gfx_null_caps(nullptr);
        Objects::TearDown();
    }
};

TEST_F(ObjectsInTheWalk, TheObjectsOfTheRoomsInViewAreDrawn) {
    const sb_box boxes[] = {{{0, 0, 0}, {8, 8, 8}, 0}, {{0, 0, 8}, {8, 8, 16}, 1}};
    OwnedSolid level(sb_make_rooms(boxes, 2, 1));
    g_room *near = level->rooms.data[0], *far = level->rooms.data[1];
    obj_type_table[OBJ_ITEM].render = [](object *o) {
        log.push_back("draw " + std::to_string((int)o->pos.z));
    };
    obj_create_info info;
    // The item at z = -3 is put in the near room although it lies outside that room's box, so
    // being in a drawn room is not enough to get it drawn.
    for (float z : {4.0f, 12.0f, -3.0f}) {
        info.pos = {4, 4, z};
        obj_create(OBJ_ITEM, 0, -1, info, 0, z < 8 ? near : far);
    }
    matrix orient = identity_matrix;
    const vector eye{4, 4, 1};
    gr_start_frame_3d(&orient, &eye, 90.0f, true, true);
    g_solid_render(level, near, 0, nullptr);
    // Far room first; the thing behind the eye is not in view.
    EXPECT_EQ(log, (std::vector<std::string>{"draw 12", "draw 4"}));
}
