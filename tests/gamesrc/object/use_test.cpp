/*
 * Checks three steps in setting up an object: reading its use key, giving its mesh a named skin,
 * and sampling the light of the floor beneath it. Parsing runs on text held in memory, while the
 * skins need a temporary directory with the file and bitmap systems started over it. The floor
 * test builds a small solid, hangs it on the global level for the sampler to read, and takes it
 * down again. Much of the checking is of edges, where a lookup or a sweep just fails.
 */
#include "object_fixture.h"

#include "g_solid/solid.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/entity_head.h"
#include "gamesrc/object/obj_floor_light.h"
#include "gamesrc/object/obj_use.h"
#include "tests/support/temp_dir.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/parse/parse.h"
#include "ysdk/yfile/yfile.h"

#include <cmath>
#include <vector>

TEST(ObjectUseParse, TheUseKeyAndItsRadius) {
    struct {
        const char *text;
        int type;
        float radius;
        const char *next; // what follows is left for the class reader
    } cases[] = {
        {"$Use: \"Switch\" +radius: 2.5 $Next:", USE_SWITCH, 2.5f, "$Next:"},
        {"$Use: \"ai response\" +radius: 6 $Next:", USE_AI_RESPONSE, 6.0f, "$Next:"},
        {"$Use: \"PLAY_SOUND\" +radius: 1 $Next:", USE_PLAY_SOUND, 1.0f, "$Next:"},
        {"$Use: \"door\" +radius: 3 $Next:", USE_NONE, -7.0f, "+radius:"},
        {"$Next:", 42, -7.0f, "$Next:"},
    };
    for (const auto &t : cases) {
        parse_ctx ctx;
        parse_open_string(ctx, t.text);
        // Neither 42 nor -7 occurs in the texts, so an output that still holds one was not
        // written. An unknown name such as "door" sets the type to USE_NONE but leaves the radius
        // at -7 and "+radius:" unread.
        int type = 42;
        float radius = -7.0f;
        obj_parse_use(ctx, &type, &radius);
        EXPECT_EQ(type, t.type) << t.text;
        EXPECT_EQ(radius, t.radius) << t.text;
        EXPECT_TRUE(parse_optional(ctx, t.next)) << t.text;
        parse_close(ctx);
    }
}

TEST_F(Objects, SkinsReplaceTheTexturesTheyNameInOrder) {
    temp_dir dir("cindrath_skins");
    yfile_init(dir.path().c_str(), false);
    bm_init();
    install_meshes();
    mesh_template.materials = 5;
    object *o = make_with_mesh(OBJ_CLUTTER, "sign.y3m", MESH_KIND_STATIC);
    obj_skin skins[2];
    skins[0].name = "plain";
    skins[1].name = "Rusty";
    skins[1].texture_count = 3;
    for (int i = 0; i < 3; i++)
        skins[1].textures[i] = ("rust" + std::to_string(i) + ".tga").c_str();

    EXPECT_EQ(obj_find_name_in_list(o->mesh, 2, skins, "nothing"), -1);
    EXPECT_EQ(obj_find_name_in_list(o->mesh, 1, skins, "rusty"), -1); // beyond the count
    EXPECT_EQ(o->mesh->textures[0], -1);
    // A match applies the skin as well as returning its index; the two failed lookups above left
    // slot 0 at -1.
    EXPECT_EQ(obj_find_name_in_list(o->mesh, 2, skins, "rusty"), 1);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(o->mesh->textures[i], bm_load(skins[1].textures[i].c_str(), -1, true)) << i;
    EXPECT_EQ(o->mesh->textures[3], -1);
    EXPECT_EQ(o->mesh->textures[4], -1);

    // A mesh with fewer materials takes only as many.
    mesh_template.materials = 2;
    object *small = make_with_mesh(OBJ_CLUTTER, "small.y3m", MESH_KIND_STATIC);
    obj_apply_skin(small->mesh, skins[1]);
    EXPECT_NE(small->mesh->textures[1], -1);
    EXPECT_EQ(small->mesh->textures[2], -1);
    bm_close();
    yfile_shutdown();
}

// The floor light is the lightmap under an object's lowest sphere swept 25
// units down: the sphere's reach finds a ledge its centre passes beside.
TEST(ObjectFloorLight, TheLowestSphereSweepsDownForTheFloor) {
    solid_builder b;
    sb_begin(b);
    const sb_box hall{{0, 0, 0}, {20, 40, 20}, 0};
    ASSERT_TRUE(sb_add_rooms(b, &hall, 1));
    ASSERT_TRUE(sb_add_block(b, b.solid->rooms.data[0], {0, 0, 0}, {5, 5.5f, 20}));
    level.solid = sb_finish(b);
    ASSERT_NE(level.solid, nullptr);
    // 0.3 beside the ledge's edge, 24.5 above its top.
    const vector beside{5.3f, 30, 10};
    // Order matters in the second case: two spheres tie at -0.5, and the earlier one, of radius 1,
    // must be swept. From x = 5.3 it reaches to 4.3, across the ledge's edge at 5, while a radius
    // of 0.1 stops at 5.2. The room's floor, 30 below, is out of range.
    struct {
        const char *what;
        vector pos;
        std::vector<physics_sphere> spheres;
        uint8_t grey; // 255: the ledge's unlit white; 64: nothing found
    } cases[] = {
        {"no sphere: a ray beside the ledge", beside, {}, 64},
        {"the lowest sphere reaches the ledge",
         beside,
         {{{0, 1, 0}, 0.1f}, {{0, -0.5f, 0}, 1.0f}, {{0, -0.5f, 0}, 0.1f}},
         255},
        {"only a small one lowest", beside, {{{0, 1, 0}, 1.0f}, {{0, -0.5f, 0}, 0.1f}}, 64},
        {"the floor 24.9 below", {15, 24.9f, 10}, {}, 255},
        {"the floor just at the end of the reach", {15, 25, 10}, {}, 64},
    };
    for (const auto &c : cases) {
        object o;
        o.pos = c.pos;
        for (const physics_sphere &s : c.spheres)
            varray_push(o.physics_info.spheres, s);
        gr_color light;
        obj_sample_floor_light(&light, &o);
        EXPECT_EQ(light.r, c.grey) << c.what;
        EXPECT_EQ(light.g, c.grey) << c.what;
    }
    // The level is global, so its pointer must not outlive the solid.
    g_solid_delete(level.solid, 1);
    level.solid = nullptr;
}
