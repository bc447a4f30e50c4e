#include "object_fixture.h"

#include "g_solid/types.h"
#include "gamesrc/object/entity_head.h"
#include "gamesrc/object/obj_render.h"
#include "g_solid/gr_level.h"
#include "g_solid/render_batch.h"
#include "g_solid/render_walk.h"
#include "tests/support/local_players.h"
#include "tests/support/owned_solid.h"
#include "tests/support/player_heads.h"
#include "tests/ysdk/gr/gr_fixture.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/gr/gr_3d.h"

namespace {

// The render walk's queue, recorded; it takes everything unless told not to.
std::vector<obj_queue_entry> queued;
bool queue_full = false;

class ObjectRender : public Objects {
  protected:
    g_room room_a, room_b;
    player *was_local = nullptr;

    void SetUp() override {
        Objects::SetUp();
        was_local = local_player;
        queued.clear();
        queue_full = false;
        obj_render_queue_use_for_tests([](const obj_queue_entry &e) {
            if (queue_full) return false;
            queued.push_back(e);
            return true;
        });
    }
    void TearDown() override {
        local_player = was_local;
        monitor_view_on = false;
        Objects::TearDown();
    }
    object *in_room(int type, g_room &room, uint32_t flags = 0, const vector &pos = {0, 0, 0}) {
        obj_create_info info;
        info.pos = pos;
        return obj_create(type, 0, -1, info, flags, &room);
    }
    static std::vector<int> queued_items() {
        std::vector<int> items;
        for (const obj_queue_entry &e : queued)
            items.push_back(e.item);
        return items;
    }
};

// A viewing player whose body is `viewer_body`, seeing through its eyes.
object *viewer_body;
int viewer_camera_mode;
player_head the_player;

void install_viewer() {
    viewer_camera_mode = 0;
    the_player = {};
    tests_set_local_players({as_player(the_player)});
    local_player = as_player(the_player);
    obj_services.player_camera_mode = [](player *) { return viewer_camera_mode; };
}

} // namespace

TEST_F(ObjectRender, ARoomQueuesItsObjectsTypeByTypeInAFixedOrder) {
    obj_services.glare_is_on = [](object *o) { return o->aux_byte == 1; };
    obj_services.glare_has_beam = [](object *) { return false; };
    obj_services.glare_mark_drawn = [](object *o) { log.push_back("drawn " + std::to_string(o->uid)); };
    object *entity = in_room(OBJ_ENTITY, room_a);
    object *glare = in_room(OBJ_GLARE, room_a);
    glare->aux_byte = 1;
    object *brush = in_room(OBJ_MOVER_BRUSH, room_a);
    object *corpse = in_room(OBJ_CORPSE, room_a);
    object *debris = in_room(OBJ_DEBRIS, room_a);
    object *clutter = in_room(OBJ_CLUTTER, room_a, OF_RENDER_FLAG);
    object *weapon = in_room(OBJ_WEAPON, room_a);
    in_room(OBJ_WEAPON, room_a, OF_NOT_QUEUED);
    object *item = in_room(OBJ_ITEM, room_a);
    in_room(OBJ_ITEM, room_b);
    in_room(OBJ_GLARE, room_a); // off
    in_room(OBJ_ENTITY, room_a, OF_HIDDEN);
    in_room(OBJ_TRIGGER, room_a);
    in_room(OBJ_MOVER, room_a);

    obj_render_room(&room_a, false);
    EXPECT_EQ(queued_items(),
              (std::vector<int>{item->handle, weapon->handle, clutter->handle, debris->handle,
                                corpse->handle, brush->handle, glare->handle, entity->handle}));
    ASSERT_EQ(queued.size(), 8u);
    struct {
        bool draws;
        int sorted, lit, static_lights;
    } want[] = {{true, 0, 1, 0}, {true, 0, 1, 0}, {true, 1, 1, 0}, {true, 0, 1, 0},
                {true, 0, 1, 0}, {true, 0, 0, 1}, {false, 0, 0, 1}, {true, 0, 1, 0}};
    for (size_t i = 0; i < queued.size(); i++) {
        const obj_queue_entry &e = queued[i];
        EXPECT_EQ(e.draw != nullptr, want[i].draws) << i;
        EXPECT_EQ(e.sorted, want[i].sorted) << i;
        EXPECT_EQ(e.lit, want[i].lit) << i;
        EXPECT_EQ(e.static_lights, want[i].static_lights) << i;
    }
    EXPECT_EQ(log, std::vector<std::string>{"drawn " + std::to_string(glare->uid)});

    // A light beam is drawn through the queue; the flat-colour view lights
    // nothing; a refused glare is not marked drawn.
    obj_services.glare_has_beam = [](object *) { return true; };
    player_head scanning{.fp_scanner_on = 1};
    local_player = as_player(scanning);
    queued.clear();
    log.clear();
    obj_render_room(&room_a, false);
    EXPECT_EQ(queued[0].lit, 0);
    EXPECT_NE(queued[6].draw, nullptr);
    EXPECT_EQ(queued[6].sorted, 1);
    queue_full = true;
    log.clear();
    obj_render_room(&room_a, false);
    EXPECT_TRUE(log.empty());
}

TEST_F(ObjectRender, WhatTheViewerStandsOnOrRidesIsQueuedFromTheViewersRoomOnce) {
    install_viewer();
    static object *brush, *lift;
    brush = in_room(OBJ_MOVER_BRUSH, room_b);
    lift = in_room(OBJ_MOVER_BRUSH, room_b);
    viewer_body = in_room(OBJ_ENTITY, room_a);
    the_player.entity_handle = viewer_body->handle;
    entity_head_of(viewer_body)->player = as_player(the_player);
    entity_head_of(viewer_body)->motion.standing_on = brush->handle;

    obj_render_room(&room_a, false);
    EXPECT_EQ(queued_items(), std::vector<int>{viewer_body->handle});
    queued.clear();
    obj_render_room(&room_a, true);
    EXPECT_EQ(queued_items(), (std::vector<int>{brush->handle, viewer_body->handle}));

    // Drawn once per view, however many rooms reach it.
    obj_render_by_handle(brush->handle);
    EXPECT_TRUE(brush->flags & OF_RENDERED);
    queued.clear();
    obj_render_room(&room_b, true);
    EXPECT_EQ(queued_items(), std::vector<int>{lift->handle});
    obj_clear_render_marks();
    EXPECT_FALSE(brush->flags & OF_RENDERED);

    viewer_body->host_handle = lift->handle;
    queued.clear();
    obj_render_room(&room_a, true);
    EXPECT_EQ(queued_items(), (std::vector<int>{brush->handle, lift->handle, viewer_body->handle}));
}

TEST_F(ObjectRender, EntitiesCullAtTheirTagAndQueueTheirGlaresUnlessSeenFromInside) {
    install_viewer();
    install_meshes();
    mesh_template.root_bone = 0;
    mesh_template.bone_pos = {0, 1.5f, 0};
    obj_services.glare_class_radius = [](int c) { return float(c) * 0.5f; };
    obj_services.entity_queue_glares = [](object *e) {
        obj_queue_glare(6, e->pos + vector{0, 0, 1}, e->orient, 1);
    };
    obj_create_info info;
    info.pos = {2, 0, 0};
    info.mesh_file = "soldier.y3c";
    info.mesh_kind = MESH_KIND_CHARACTER;
    viewer_body = obj_create(OBJ_ENTITY, 0, -1, info, 0, &room_a);
    ASSERT_NE(viewer_body, nullptr);
    the_player.entity_handle = viewer_body->handle;
    entity_head_of(viewer_body)->player = as_player(the_player);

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
        viewer_camera_mode = t.camera_mode;
        the_player.controlled_object = t.through;
        monitor_view_on = t.monitor;
        queued.clear();
        obj_render_room(&room_a, false);
        ASSERT_EQ(queued.size(), t.glares ? 2u : 1u);
        const obj_queue_entry &body = queued.back();
        EXPECT_EQ(body.item, viewer_body->handle);
        EXPECT_TRUE(vec3_equal(body.pos, vector{2, 0, 0}));
        EXPECT_TRUE(vec3_equal(body.test_pos, vector{2, 1.5f, 0}));
        if (!t.glares) continue;
        const obj_queue_entry &g = queued[0];
        EXPECT_EQ(g.draw, obj_render_glare_slot);
        EXPECT_EQ(g.radius, 3.0f);
        EXPECT_EQ(g.sorted, 1);
        EXPECT_EQ(g.static_lights, 1);
        EXPECT_TRUE(vec3_equal(g.pos, vector{2, 0, 1}));
    }
}

TEST_F(ObjectRender, EveryGlareOfAViewKeepsItsOwnPlaceUntilDrawn) {
    obj_services.glare_draw_at = [](int c, const vector &p, const matrix &, bool random) {
        log.push_back(std::to_string(c) + "@" + std::to_string(int(p.x)) + (random ? "r" : ""));
    };
    const int n = 40; // far more than a small ring would hold
    for (int i = 0; i < n; i++)
        ASSERT_TRUE(obj_queue_glare(i, {float(i), 0, 0}, identity_matrix, uint8_t(i % 2)));
    for (const obj_queue_entry &e : queued)
        e.draw(e.item);
    ASSERT_EQ(log.size(), size_t(n));
    for (int i = 0; i < n; i++)
        EXPECT_EQ(log[size_t(i)], std::to_string(i) + "@" + std::to_string(i) + (i % 2 ? "r" : ""));
    obj_clear_render_marks();
    queued.clear();
    obj_queue_glare(3, {0, 0, 0}, identity_matrix, 0);
    EXPECT_EQ(queued[0].item, 0);
    EXPECT_EQ(obj_get_glare_slot(OBJ_GLARE_RING_SIZE), nullptr);
}

TEST_F(ObjectRender, DrawingDispatchesByTypeAndMarksTheObject) {
    install_meshes();
    for (int type : {OBJ_CLUTTER, OBJ_TRIGGER, OBJ_GLARE})
        obj_type_table[type].render = [](object *o) { log.push_back("draw " + std::to_string(o->type)); };
    object *hidden_prop = make_with_mesh(OBJ_CLUTTER, "box.y3m", MESH_KIND_STATIC, {}, OF_HIDDEN);
    object *hidden_trigger = make(OBJ_TRIGGER, {}, OF_HIDDEN);
    object *dead = make(OBJ_CLUTTER, {}, OF_DEAD);
    object *fx = make_with_mesh(OBJ_GLARE, "spark.yfx", MESH_KIND_ANIM_FX);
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

    obj_light_colors_alloc();
    EXPECT_EQ(obj_light_colors_size(), 20);
    ASSERT_NE(lamp->light_colors, nullptr);
    // Props first, then items, each a slice in that order.
    EXPECT_EQ(dark->light_colors, lamp->light_colors + 10);
    EXPECT_EQ(item->light_colors, lamp->light_colors + 14);
    EXPECT_EQ(doll->light_colors, nullptr);
    EXPECT_EQ(broken->light_colors, nullptr);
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
// queued by obj_init's hooks and drawn back through their type.
class ObjectsInTheWalk : public Objects {
  protected:
    temp_dir report{"obj_walk"};
    void SetUp() override {
        Objects::SetUp();
        plat_gfx_caps card = gr_good_card();
        plat_gfx_null_caps(&card);
        gr_report_into(report);
        gr_init(640, 480, 32, GR_RENDERER_DIRECT3D, GR_WINDOW_AS_IS, nullptr, 1000.0f, 0, 0, -1);
        ASSERT_EQ(g_render_buffer_init(1 << 20), 0);
        gr_level_plug_in();
        obj_install();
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
