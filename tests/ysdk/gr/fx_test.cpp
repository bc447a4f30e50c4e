#include "draw3d_fixture.h"

#include "ysdk/gr/directx/gr_direct3d_fx.h"
#include "ysdk/gr/gr_fx.h"

namespace {

uint32_t rgb(int r, int g, int b) {
    return (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b;
}

// A square of two triangles in the plane z, facing the eye at the origin
// (or away from it), with its material layer.
void add_square(std::vector<vector> &verts, std::vector<gr_fx_triangle> &tris, float z, float half,
                uint16_t layer, bool facing) {
    const uint16_t base = (uint16_t)verts.size();
    verts.insert(verts.end(),
                 {{-half, -half, z}, {half, -half, z}, {half, half, z}, {-half, half, z}});
    // Corners turning clockwise as the eye sees them face it.
    const uint16_t order[2][3] = {{0, 3, 2}, {0, 2, 1}};
    for (const auto &o : order) {
        gr_fx_triangle t{};
        for (int k = 0; k < 3; k++) {
            const int c = facing ? o[k] : o[2 - k];
            t.vertex[k] = (uint16_t)(base + c);
            t.point[k] = layer; // one lighting point per material
        }
        t.layer = layer;
        tris.push_back(t);
    }
}

using Effects = Draw3d;

TEST_F(Effects, MeshTrianglesFacingTheEyeDrawFarToNearInTheirMaterials) {
    std::vector<vector> verts;
    std::vector<gr_fx_triangle> tris;
    // Higher layers draw first.
    add_square(verts, tris, 4, 1, 0, true);  // near, green
    add_square(verts, tris, 6, 2, 1, true);  // far, red
    add_square(verts, tris, 3, 1, 2, false); // nearest, blue, seen from behind
    mesh_material mats[3];
    const float half = 0.5f;
    for (mesh_material &m : mats) {
        m.type = MESH_MATERIAL_FLAT;
        mesh_material_set_track(m, m.opacity, 1, &half);
    }
    mats[0].r = 0, mats[0].g = 255, mats[0].b = 0;
    mats[1].r = 255, mats[1].g = 0, mats[1].b = 0;
    mats[2].r = 0, mats[2].g = 0, mats[2].b = 255;
    gr_fx_point points[3];
    gr_fx_mesh mesh;
    mesh.vertex_count = (int)verts.size();
    mesh.vertices = verts.data();
    mesh.triangle_count = (int)tris.size();
    mesh.triangles = tris.data();
    mesh.point_count = 3;
    mesh.points = points;
    mesh.material_count = 3;
    mesh.materials = mats;
    mesh.flags = GR_FX_FULL_BRIGHT;
    EXPECT_TRUE(gr_3d_effect_mesh(&mesh, 0.0f));
    // Red at half over black, then green at half over that; no blue.
    const uint32_t c = px(32, 24);
    EXPECT_NEAR(channel(c, 16), 64, 3);
    EXPECT_NEAR(channel(c, 8), 128, 3);
    EXPECT_EQ(channel(c, 0), 0);
    // Only the far square reaches this far out.
    EXPECT_NEAR(channel(px(32 + 9, 24), 16), 128, 3);
    // Out of the view, nothing is drawn.
    mesh.placed = true;
    mesh.pos = {0, 0, -50};
    frame();
    EXPECT_FALSE(gr_3d_effect_mesh(&mesh, 0.0f));
    for (mesh_material &m : mats)
        mesh_material_destroy(m);
}

TEST_F(Effects, SpritesDrawTheirFramesAndNothingForOtherKinds) {
    const bm_handle white = solid_bitmap("white.tga", 16, 16, 255, 255, 255);
    mesh_material m;
    m.first.bitmap = m.second.bitmap = white;
    gr_fx_sprite s;
    s.pos = {0, 0, 4};
    s.radius = 1;
    s.material = &m;
    struct {
        int kind;
        bool drawn;
    } cases[] = {{0, true}, {1, true}, {2, false}, {3, false}};
    for (const auto &k : cases) {
        frame();
        m.type = k.kind;
        EXPECT_EQ(gr_3d_effect_sprites(&s, 0.0f), k.drawn) << k.kind;
        EXPECT_EQ(px(32, 24) != 0, k.drawn) << k.kind;
    }
}

TEST_F(Effects, ParticlesGrowInAndEndWithTheirLife) {
    const bm_handle white = solid_bitmap("white.tga", 16, 16, 255, 255, 255);
    gr_fx_particle p{0, 2, 0, {0, 0, 4}, {0, 0, 0}};
    mesh_material m;
    gr_fx_emitter e;
    e.bitmap = white;
    e.fade_in_end = 0.25f;
    e.size = 0.5f;
    e.flags = GR_FX_EMITTER_FULL_BRIGHT;
    e.material = &m;
    e.particles = &p;
    e.particle_count = 1;
    struct {
        float age;
        bool lit;
    } cases[] = {{0.0f, false}, {1.0f, true}, {2.0f, false}, {-0.1f, false}};
    for (const auto &k : cases) {
        frame();
        p.age = k.age;
        gr_3d_emitter(&e, 0, 0.0f);
        EXPECT_EQ(px(32, 24) != 0, k.lit) << k.age;
    }
    EXPECT_FALSE(gr_3d_emitter(&e, 1, 0.0f));
    // A spark stretches back along its flight.
    frame();
    p = {1, 2, 0, {0, 0, 4}, {15, 0, 0}};
    e.flags |= GR_FX_EMITTER_SPARKS;
    EXPECT_TRUE(gr_3d_emitter(&e, 0, 0.0f));
    EXPECT_NE(px(32 - 8, 24), 0u);
    EXPECT_EQ(px(32 + 8, 24), 0u);
}

TEST_F(Effects, AShapeIsAStripAlongItsPointsFacingTheEye) {
    const bm_handle white = solid_bitmap("white.tga", 16, 16, 255, 255, 255);
    // A bend: along x, then up; half a unit wide at distance 4 is 4 pixels.
    const vector pts[3] = {{-2, 0, 4}, {0, 0, 4}, {0, 2, 4}};
    gr_fx_shape shape{3, pts, 1.0f};
    EXPECT_TRUE(gr_3d_effect_shape(&shape, white));
    EXPECT_NE(px(32 - 12, 24), 0u);
    EXPECT_NE(px(32, 24 - 12), 0u);
    EXPECT_EQ(px(32 - 12, 24 - 6), 0u);
    EXPECT_EQ(px(32 + 6, 24 - 12), 0u);
    shape.count = 1;
    EXPECT_FALSE(gr_3d_effect_shape(&shape, white));
}

TEST_F(Effects, ASteadyBoltShinesAtHalfAndThreeQuartersOfItsWidth) {
    const bm_handle white = solid_bitmap("white.tga", 16, 16, 255, 255, 255);
    const vector pts[2] = {{0, -2, 4}, {0, 2, 4}};
    gr_fx_bolt bolt;
    bolt.strands[0] = {true, 2, pts};
    bolt.bitmap = white;
    bolt.width = 1;
    bolt.r = 200, bolt.g = 101, bolt.b = 50;
    const vector eye{0, 0, 0};
    for (int i = 0; i < 2; i++) {
        frame();
        EXPECT_TRUE(gr_3d_bolt(&bolt, &eye, true));
        EXPECT_EQ(px(32, 24), rgb(100, 51, 25));
        // 0.75 to each side at distance 4: 6 pixels.
        EXPECT_EQ(px(32 + 5, 24), rgb(100, 51, 25));
        EXPECT_EQ(px(32 + 7, 24), 0u);
    }
    // Without a bitmap it is drawn as lines.
    frame();
    bolt.bitmap = -1;
    EXPECT_TRUE(gr_3d_bolt(&bolt, &eye, true));
    EXPECT_TRUE(row_near(32, 24, rgb(200, 101, 50)) || px(32, 24) != 0);
}

TEST(EffectDraw, DepthSortIsDescendingWithAToleranceOnAnyKey) {
    int a = 0, b = 1, c = 2;
    gr_sort_record r[3] = {{{0.5f, 0, 0}, &a}, {{0.9f, 0, 0}, &b}, {{0.1f, 0, 0}, &c}};
    gr_sort_by_depth(r, 3, false);
    EXPECT_EQ(r[0].item, &b);
    EXPECT_EQ(r[2].item, &c);
    gr_sort_record t[2] = {{{0.5f, 0, 0}, &a}, {{0.49f, 0.1f, 0}, &b}};
    gr_sort_by_depth(t, 2, false);
    EXPECT_EQ(t[0].item, &a);
    gr_sort_by_depth(t, 2, true);
    EXPECT_EQ(t[0].item, &b);
}

} // namespace
