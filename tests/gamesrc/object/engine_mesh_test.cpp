// Object code over the engine's own mesh records, made by hand: the list of
// objects carried into the next level and the skins laid on a mesh's
// materials. The rest of this folder fakes the mesh calls with a record of
// its own (object_fixture.h), so these keep apart from it.

#include "gamesrc/object/obj_save.h"
#include "gamesrc/object/obj_use.h"
#include "gamesrc/object/obj_ymesh.h"
#include "gamesrc/object/object.h"
#include "gamesrc/save_restore/save_restore.h"
#include "tests/support/obj_mesh_stand_in.h"
#include "tests/support/temp_dir.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/yfile/yfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

TEST(CarriedObjects, TheListHoldsWhatWasCarriedInOrderAndNothingPastIt) {
    obj_close();
    obj_init();
    obj_save_carried_clear();
    ymesh soldier{}, crate{};
    soldier.kind = YMESH_CHARACTER;
    std::snprintf(soldier.name, sizeof soldier.name, "soldier.y3c");
    std::snprintf(crate.name, sizeof crate.name, "crate.y3m");
    obj_create_info info;
    object *a = obj_create(OBJ_ENTITY, 0, -1, info, OF_PERSISTENT, nullptr);
    object *b = obj_create(OBJ_CLUTTER, 0, -1, info, OF_PERSISTENT, nullptr);
    object *bare = obj_create(OBJ_ENTITY, 0, -1, info, OF_PERSISTENT, nullptr);
    ASSERT_TRUE(a && b && bare);
    a->mesh = &soldier;
    b->mesh = &crate;

    EXPECT_FALSE(save_carry_object(bare)) << "no mesh";
    EXPECT_TRUE(save_carry_object(a));
    EXPECT_TRUE(save_carry_object(b));
    const char *mesh = nullptr;
    EXPECT_EQ(obj_save_carried_object(0, &mesh), a);
    EXPECT_STREQ(mesh, "soldier.y3c");
    EXPECT_EQ(obj_save_carried_object(1, &mesh), b);
    EXPECT_STREQ(mesh, "crate.y3m");
    EXPECT_EQ(obj_save_carried_object(-1, &mesh), nullptr);
    EXPECT_EQ(obj_save_carried_object(2, &mesh), nullptr);

    // A shorter list after a clear keeps nothing of the longer one.
    obj_save_carried_clear();
    EXPECT_TRUE(save_carry_object(b));
    EXPECT_EQ(obj_save_carried_object(1, &mesh), nullptr);

    // A full list leaves the next one with its level.
    for (int i = 1; i < SAVE_MAX_CARRIED; i++)
        EXPECT_TRUE(save_carry_object(a));
    EXPECT_FALSE(save_carry_object(b));
    EXPECT_FALSE(b->flags & OF_PERSISTENT);
    EXPECT_EQ(obj_save_carried_count(), SAVE_MAX_CARRIED);
    EXPECT_EQ(obj_save_carried_object(SAVE_MAX_CARRIED - 1, &mesh), a);

    obj_save_carried_clear();
    a->mesh = b->mesh = nullptr;
    obj_close();
}

TEST(EngineMeshSkins, ASkinSetsTheMeshsMaterialsFromTheFirstAndNoOthers) {
    obj_mesh_stand_in(nullptr);
    temp_dir dir("cindrath_engine_skins");
    yfile_init(dir.path().c_str(), false);
    bm_init();
    // The mesh's two materials lie inside a longer run, so that a texture
    // set beside them shows.
    mesh_material run[4];
    ymesh sign{};
    sign.instance_materials = run + 1;
    sign.instance_material_count = 2;
    obj_skin skin;
    skin.texture_count = 3;
    for (int i = 0; i < 3; i++)
        skin.textures[i] = ("rust" + std::to_string(i) + ".tga").c_str();

    obj_apply_skin(&sign, skin);
    EXPECT_EQ(run[1].first.bitmap, bm_load("rust0.tga", -1, true));
    EXPECT_EQ(run[2].first.bitmap, bm_load("rust1.tga", -1, true));
    EXPECT_NE(run[1].first.bitmap, -1);
    for (int material : {-1, 2})
        obj_mesh_set_material_texture(&sign, material, 7);
    EXPECT_EQ(run[0].first.bitmap, -1);
    EXPECT_EQ(run[3].first.bitmap, -1);
    bm_close();
    yfile_shutdown();
}
