// Level properties, crater regions of every record form, and where and how
// hard a crater may be made.
#include "g_solid/delvecut.h"
#include "gamesrc/level/level_props.h"
#include "gamesrc/level/material.h"
#include "gamesrc/gameplay/level_file.h"
#include "tests/gamesrc/level/level_fixture.h"
#include "tests/support/sound_root.h"
#include "ysdk/yfile/yfile_stream.h"

namespace {

// Builds level chunks in memory for a chosen file version, runs the level readers on them and
// checks what they leave in the shared level record. The crater tests skip the readers: they put
// regions straight into level.crater_regions through add_region and ask level_find_crater_surface
// whether a crater may be made at a point, and with what scale, stretch and ice. A test that needs
// an empty region list again calls level_close first. The body and the stream must be given the
// same version, because the record layout depends on it.
class LevelProps : public LevelRoot {
  protected:
    bool read(bool (*reader)(yfile_stream &), const zql_bytes &body, int version) {
        yfile_stream s;
        yfile_stream_init_memory(s, body.data(), (int)body.size(), "test");
        yfile_stream_set_version(s, version);
        // A reader that succeeds but stops short of the end counts as failed, so a field missed in
        // one version's layout shows up here.
        return reader(s) && s.position == s.size;
    }
    crater_region *region(int i) { return level.crater_regions[i]; }
};

TEST_F(LevelProps, PropertiesSetHardnessLightAndFog) {
    zql_properties p;
    p.hardness = 0;
    // 51 of 255 is 0.2, the ambient red expected after the read.
    p.light[0] = 51;
    p.fog[1] = 80;
    p.fog_near = 5;
    p.fog_far = 90;
    ASSERT_TRUE(read(level_read_properties, zql_properties_body(p, 180), 180));
    EXPECT_EQ(level.default_hardness, 55); // a stored 0
    EXPECT_STREQ(bm_get_filename(level.crater_texture), "rock01.tga");
    float r, g, b;
    g_light_get_ambient(&r, &g, &b);
    EXPECT_FLOAT_EQ(r, 0.2f);
    EXPECT_EQ(level.fog_color[1], 80);
    EXPECT_FLOAT_EQ(level.fog_far, 90.0f);
    EXPECT_FLOAT_EQ(level.default_fog_far, 90.0f);

    // Before version 135 there is no fog: far 0 turns it off.
    ASSERT_TRUE(read(level_read_properties, zql_properties_body(p, 134), 134));
    EXPECT_FLOAT_EQ(level.fog_far, 0.0f);
    EXPECT_EQ(level.fog_color[0], 40);

    // A sun is a directional light; the ambient light stays as it was.
    p.sun = true;
    // Were this 255 taken as ambient light, red would become 1.0; it stays at 0.2 because the
    // colour goes to the sun instead.
    p.light[0] = 255;
    int lights = g_light_get_count();
    ASSERT_TRUE(read(level_read_properties, zql_properties_body(p, 180), 180));
    EXPECT_EQ(g_light_get_count(), lights + 1);
    // sun_light is used as an index into g_lights on the next line, so a negative value has to
    // stop the test here.
    ASSERT_GE(level.sun_light, 0);
    EXPECT_EQ(g_lights[level.sun_light].kind, G_LIGHT_DIRECTIONAL);
    g_light_get_ambient(&r, &g, &b);
    EXPECT_FLOAT_EQ(r, 0.2f);
}

TEST_F(LevelProps, ALevelWithoutPropertiesKeepsTheFogOfTheLoad) {
    // A leftover value that the load must replace: 100 afterwards shows that level_load sets the
    // fog itself.
    level.fog_far = 7;
    write_level("plain.zql", one_room_level());
    ASSERT_EQ(level_load("plain.zql", ""), 0) << gameplay_level_load_error();
    EXPECT_FLOAT_EQ(level.fog_far, 100.0f);
}

TEST_F(LevelProps, RegionsOfEveryRecordForm) {
    // Only the materials part is replaced; the hit sound part is cut from the minimal table. If
    // that heading were missing there, substr would throw, as find would give npos.
    const std::string counts = minimal_materials_table;
    write_table("materials.tbl", "#Materials\n$name: \"Ice\"\n$bitmap prefix: \"ice\"\n"
                                 "$elasticity: 0\n$friction: 0\n$density: 1\n$bouyancy: 0\n"
                                 "$traction: 1\n$debris bitmap: \"none\"\n#End\n" +
                                     counts.substr(counts.find("#Material Hit Sounds")));
    write_table("foley.tbl", minimal_foley_table);
    // Has to come before the regions are read: the version 162 box becomes ice through its texture
    // ice_sheet.tga, which needs the "ice" prefix from this table.
    material_init();

    zql_crater_region sphere, box, dropped, directed;
    sphere.centre = {1, 2, 3};
    sphere.radius = 4;
    sphere.hardness = 30;
    box.kind = 4;
    box.size = {2, 3, 4};
    box.hardness = 100;
    box.texture = "ice_sheet.tga";
    dropped.kind = 3;
    directed.directed = true;
    directed.strength = 2;
    directed.ice = true;
    directed.orient = matrix{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    const std::vector<zql_crater_region> regions = {sphere, box, dropped, directed};

    // At 162 ice follows from the texture, so the box has it; at 180 it is a flag of the record,
    // which just the directed region sets. The two older versions give neither ice nor direction.
    const struct {
        int version;
        bool box_ice, directed;
    } cases[] = {{66, false, false}, {98, false, false}, {162, true, false}, {180, false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        // Empties the list, so that the count of 3 below belongs to this version alone.
        level_close();
        ASSERT_TRUE(
            read(level_read_chunk_200, zql_crater_regions_body(regions, c.version), c.version));
        // The kind-3 region is dropped.
        ASSERT_EQ(level.crater_regions.count, 3);
        EXPECT_EQ(region(0)->kind, CRATER_REGION_SPHERE);
        EXPECT_FLOAT_EQ(region(0)->radius, 4.0f);
        EXPECT_EQ(region(0)->hardness, 30);
        EXPECT_EQ(region(1)->kind, CRATER_REGION_BOX);
        EXPECT_FLOAT_EQ(region(1)->size.z, 4.0f);
        EXPECT_EQ(region(1)->hardness, 100);
        EXPECT_EQ(region(1)->ice != 0, c.box_ice);
        // The directed region was written fourth, but sits at index 2 because the dropped one
        // takes no place in the list.
        EXPECT_EQ(region(2)->directed != 0, c.directed);
        EXPECT_EQ(region(2)->ice != 0, c.directed);
        if (c.directed) {
            EXPECT_FLOAT_EQ(region(2)->strength, 2.0f);
            EXPECT_FLOAT_EQ(region(2)->orient.uvec.z, 1.0f);
        }
    }
    // Old records carry the hardness as a number of its own, clamped.
    zql_crater_region hard = sphere;
    hard.hardness = 250;
    level_close();
    ASSERT_TRUE(read(level_read_chunk_200, zql_crater_regions_body({hard}, 98), 98));
    EXPECT_EQ(region(0)->hardness, 100);
}

struct surface_case {
    const char *name;
    vector point;
    // When set, the scale becomes 1 - hardness / 100, so hardness 40 gives 0.6, and hardness 100
    // leaves nothing and refuses the crater. When clear, the scale stays at 1 and even hardness
    // 100 is accepted.
    bool scale_by_hardness;
    bool made;
    float scale; // of the request, 1 before
    bool ice;
};

// The list holds the pointer itself, so a caller can still change the region through the returned
// one. Radius and size are both filled in whatever the kind is.
crater_region *add_region(int kind, vector centre, int hardness) {
    crater_region *r = new crater_region();
    r->kind = kind;
    r->centre = centre;
    r->hardness = hardness;
    r->radius = 2;
    r->size = {2, 2, 2};
    varray_add(level.crater_regions, r);
    return r;
}

TEST_F(LevelProps, CraterSurfacesFollowTheRegionsHardnessAndIce) {
    level.default_hardness = 20;
    add_region(CRATER_REGION_SPHERE, {0, 0, 0}, 100);
    add_region(CRATER_REGION_SPHERE, {10, 0, 0}, 40);
    // This box shares its centre with the sphere of hardness 40. At {10, 0.5, 0} the harder sphere
    // sets the scale, 1 - 0.4 = 0.6, while the ice still comes from the softer box.
    add_region(CRATER_REGION_BOX, {10, 0, 0}, 10)->ice = 1;
    add_region(CRATER_REGION_BOX, {20, 0, 0}, 70);
    const surface_case cases[] = {
        {"hard rock", {0, 0, 0}, true, false, 1, false},
        {"hard rock, size kept", {0, 1, 0}, false, true, 1, false},
        {"the harder of two, and ice", {10, 0.5f, 0}, true, true, 0.6f, true},
        {"on the sphere's skin", {2, 0, 0}, true, true, 0.8f, false},
        {"inside a box", {20.9f, 0.9f, -0.9f}, true, true, 0.3f, false},
        {"outside every region", {50, 0, 0}, true, true, 0.8f, false},
    };
    for (const surface_case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new request for each case, so that no scale or flag carries over from the one before.
        delvecut_request req;
        EXPECT_EQ(level_find_crater_surface(c.point, &req, c.scale_by_hardness), c.made);
        if (!c.made) continue;
        EXPECT_FLOAT_EQ(req.scale, c.scale);
        EXPECT_EQ((req.flags & DELVECUT_ICE) != 0, c.ice);
        EXPECT_TRUE(vec3_equal(req.pos, c.point));
    }
    // Without regions the level's default hardness applies everywhere.
    level_close();
    level.default_hardness = 100;
    delvecut_request req;
    EXPECT_FALSE(level_find_crater_surface({0, 0, 0}, &req, true));
}

TEST_F(LevelProps, DirectedRegionsStretchCratersUnlessTheyDisagree) {
    // Only the up vector, the second row, decides the stretch: it is -uvec times the strength. Up
    // with strength 2 gives {0, -2, 0}, sideways with 3 gives {-3, 0, 0}.
    const matrix up{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const matrix sideways{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
    const matrix down{{1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
    // Each region lies at the origin with radius 5, so all those added so far apply at the tested
    // point together.
    auto directed = [](const matrix &m, float strength) {
        crater_region *r = add_region(CRATER_REGION_SPHERE, {0, 0, 0}, 0);
        r->radius = 5;
        r->directed = 1;
        r->orient = m;
        r->strength = strength;
    };
    delvecut_request req;
    directed(up, 2);
    // The stretch stays at the first region's 2; the 9 of a later region with the same direction
    // is not used.
    directed(up, 9); // the same way: no second direction
    ASSERT_TRUE(level_find_crater_surface({0, 0, 0}, &req, false));
    EXPECT_TRUE(vec3_equal(req.stretch_a, vector{0, -2, 0}));
    EXPECT_TRUE(vector_is_zero(req.stretch_b));
    directed(sideways, 3);
    ASSERT_TRUE(level_find_crater_surface({0, 0, 0}, &req, false));
    EXPECT_TRUE(vec3_equal(req.stretch_b, vector{-3, 0, 0}));
    directed(sideways, 1); // a third direction
    EXPECT_FALSE(level_find_crater_surface({0, 0, 0}, &req, false));

    level_close();
    directed(up, 1);
    directed(down, 1); // opposite ways
    EXPECT_FALSE(level_find_crater_surface({0, 0, 0}, &req, false));
}

TEST_F(LevelProps, ADirectedCraterLinesUpWithAnEarlierOne) {
    crater_region *r = add_region(CRATER_REGION_SPHERE, {0, 0, 0}, 0);
    r->radius = 50;
    r->directed = 1;
    r->strength = 2;
    // The factor 4 is the scale given to the earlier crater below; the two must be changed
    // together.
    float reach = delvecut_get_cutter(0)->radius * 4.0f;
    // The first two points lie about 0.27 from the origin (0.1 across, 0.25 up or down), so a
    // reach above 0.3 keeps both within it.
    ASSERT_GT(reach, 0.3f);
    // An earlier crater at the origin stretched 2 units downwards.
    delvecut_num_craters = 1;
    delvecut_craters[0].scale = 4.0f;
    delvecut_crater_fits[0] = {{0, 0, 0}, {0, -2, 0}, {0, 0, 0}};
    delvecut_request req;
    // Below it and within reach: moved onto its plane.
    ASSERT_TRUE(level_find_crater_surface({0.1f, -0.25f, 0}, &req, false));
    // Just the offset along the earlier stretch is taken away, -0.25 to 0; the sideways 0.1 stays.
    EXPECT_NEAR(req.pos.y, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(req.pos.x, 0.1f);
    // Above it (the wrong side) or out of reach: left where it is.
    ASSERT_TRUE(level_find_crater_surface({0.1f, 0.25f, 0}, &req, false));
    EXPECT_FLOAT_EQ(req.pos.y, 0.25f);
    ASSERT_TRUE(level_find_crater_surface({0, -reach - 0.1f, 0}, &req, false));
    EXPECT_FLOAT_EQ(req.pos.y, -reach - 0.1f);
    // The crater count is a global that outlives the fixture's level, so it is set back for the
    // tests that follow.
    delvecut_num_craters = 0;
}

} // namespace
