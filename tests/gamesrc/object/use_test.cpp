#include "object_fixture.h"

#include "gamesrc/object/entity_head.h"
#include "gamesrc/object/obj_use.h"
#include "tests/support/temp_dir.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/parse/parse.h"
#include "ysdk/yfile/yfile.h"

#include <cmath>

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
