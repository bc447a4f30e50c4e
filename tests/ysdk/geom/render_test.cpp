#include "mesh_fixture.h"

#include "tests/ysdk/gr/draw3d_fixture.h"
#include "tests/ysdk/gr/gr_fixture.h"
#include "ysdk/geom/mesh_render.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/gr/directx/gr_direct3d_texture.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/gr/gr_clip.h"
#include "ysdk/gr/gr_3d_draw.h"

#include <cmath>

namespace {

mesh_lod_set three_levels() {
    mesh_lod_set set;
    set.lod_count = 3;
    set.distances[0] = 0;
    set.distances[1] = 40;
    set.distances[2] = 80;
    return set;
}

struct lod_case {
    int detail;
    uint8_t forced;
    int flags;
    float d;
    int lod;
};

TEST(MeshRender, LevelOfDetailByDistance) {
    const mesh_lod_set set = three_levels();
    const lod_case cases[] = {
        {0, 0, 0, 39.9f, 0},
        {0, 0, 0, 40.0f, 1},
        {0, 0, 0, 200.0f, 2},
        {1, 0, 0, 10.0f, 1},
        {1, 0, 0, 90.0f, 2},
        {7, 0, 0, 10.0f, 2},
        {0, 1, 0, 200.0f, 0},
        {0, 0, MESH_RENDER_UNLIT, 1.0f, 2},
        {0, 1, MESH_RENDER_UNLIT_GLOW, 1.0f, 2},
        // A character 20 away in a network game is taken as 50 away.
        {0, 0, 0, 20.0f * 2.5f, 1},
    };
    for (const lod_case &c : cases) {
        mesh_detail_level = c.detail;
        mesh_set_forced_lod(c.forced);
        EXPECT_EQ(mesh_lod_choose(&set, c.d, c.flags), c.lod)
            << c.detail << " " << (int)c.forced << " " << c.flags << " " << c.d;
    }
    mesh_lod_set one = set;
    one.lod_count = 1;
    mesh_detail_level = 1;
    EXPECT_EQ(mesh_lod_choose(&one, 500.0f, 0), 0);
    mesh_detail_level = 0;
    mesh_set_forced_lod(0);
}

// Lights the tests hand to the rig.
struct fake_light {
    vector pos;
    float radius, r, g, b;
    bool dynamic;
};
std::vector<fake_light> fake_lights;
float fake_ambient[3] = {0, 0, 0};

void use_fake_lights() {
    mesh_lighting_services s{};
    s.ambient = [](float *r, float *g, float *b) {
        *r = fake_ambient[0], *g = fake_ambient[1], *b = fake_ambient[2];
    };
    s.collected_count = [] { return (int)fake_lights.size(); };
    s.collected = [](int i, vector *pos, float *radius, float *r, float *g, float *b,
                     bool *dynamic) {
        if (i < 0 || i >= (int)fake_lights.size()) return false;
        const fake_light &l = fake_lights[(size_t)i];
        *pos = l.pos, *radius = l.radius, *r = l.r, *g = l.g, *b = l.b;
        *dynamic = l.dynamic;
        return true;
    };
    mesh_set_lighting_services(s);
}

class MeshRig : public testing::Test {
  protected:
    void SetUp() override {
        fake_lights.clear();
        fake_ambient[0] = fake_ambient[1] = fake_ambient[2] = 0;
        use_fake_lights();
    }
    void TearDown() override {
        mesh_set_lighting_services({});
        mesh_detail_level = 0;
        mesh_set_forced_lod(0);
    }
};

TEST_F(MeshRig, KeyAndFillLightFromTheLightColour) {
    ymesh_render_info info;
    info.light_r = info.light_g = info.light_b = 200;
    const vector pos = {0, 0, 0};
    mesh_light_setup(&info, &pos, &identity_matrix);
    // 1.3 x 200 is held at 255.
    EXPECT_EQ(mesh_rig.key[0], 255.0f);
    EXPECT_EQ(mesh_rig.key[2], 255.0f);
    EXPECT_NEAR(mesh_rig.key_dir.x, 0.455842f, 1e-5f);
    EXPECT_NEAR(mesh_rig.key_dir.z, 0.683763f, 1e-5f);

    info.light_r = 100, info.light_g = 50, info.light_b = 0;
    mesh_light_setup(&info, &pos, &identity_matrix);
    EXPECT_FLOAT_EQ(mesh_rig.key[0], 130.0f);
    EXPECT_FLOAT_EQ(mesh_rig.key[1], 65.0f);
    // grey = 0.33 x 100 + 0.66 x 50 = 66; (66 + 50) / 2 x 1.125, (66 + 0) / 2 x 1.125.
    EXPECT_NEAR(mesh_rig.fill[0], 65.25f, 1e-3f);
    EXPECT_NEAR(mesh_rig.fill[1], 65.25f, 1e-3f);
    EXPECT_NEAR(mesh_rig.fill[2], 37.125f, 1e-3f);
    EXPECT_NEAR(mesh_rig.fill_dir.y, -2.0f / 9.0f, 1e-6f);

    // The draw's orientation turns the fixed directions by its transpose.
    info.orient = matrix_ctor_angles(0.0f, 0.0f, 1.5707964f);
    mesh_light_setup(&info, &pos, &identity_matrix);
    vector expect = {0.455842f, 0.569802f, 0.683763f};
    vector_unrotate_in_place(expect, info.orient);
    EXPECT_NEAR(mesh_rig.key_dir.x, expect.x, 1e-5f);
    EXPECT_NEAR(mesh_rig.key_dir.z, expect.z, 1e-5f);

    // Cutscenes: a brighter key from a fixed direction.
    mesh_set_forced_lod(1);
    mesh_light_setup(&info, &pos, &identity_matrix);
    EXPECT_NEAR(mesh_rig.key[0], 195.0f, 1e-3f);
    EXPECT_NEAR(mesh_rig.key_dir.z, 0.842152f, 1e-5f);
}

TEST_F(MeshRig, AVertexNoLightReachesHasTheAmbientColour) {
    fake_ambient[0] = 0.2f, fake_ambient[1] = 0.4f, fake_ambient[2] = 0.6f;
    ymesh_render_info info;
    info.light_r = info.light_g = info.light_b = 255;
    const vector pos = {0, 0, 0};
    mesh_light_setup(&info, &pos, &identity_matrix);
    // Faces away from the key light and edge-on to the fill light.
    vector n = {1, 0, -1};
    vector_normalize(n);
    uint8_t r, g, b;
    mesh_vertex_light(&n, &r, &g, &b);
    EXPECT_EQ(r, 51);
    EXPECT_EQ(g, 102);
    EXPECT_EQ(b, 153);
    // Facing the key light: key + ambient, held at 255.
    mesh_vertex_light(&mesh_rig.key_dir, &r, &g, &b);
    EXPECT_EQ(r, 255);
}

TEST_F(MeshRig, TheNearestDynamicLightInReachJoins) {
    fake_lights = {
        {{0, 0, 10}, 20, 1, 1, 1, false}, // not dynamic
        {{0, 0, 8}, 20, 0, 1, 0, true},   // farther
        {{3, 0, 0}, 2, 1, 1, 1, true},    // nearest, out of reach
        {{0, 4, 0}, 8, 1, 0.5f, 0, true}, // the one
    };
    ymesh_render_info info;
    const vector pos = {0, 0, 0};
    const matrix turn = matrix_ctor_angles(0.0f, 0.0f, 1.5707964f);
    mesh_light_setup(&info, &pos, &turn);
    // Half its radius away: half its colour.
    EXPECT_NEAR(mesh_rig.dynamic[0], 127.5f, 1e-3f);
    EXPECT_NEAR(mesh_rig.dynamic[1], 63.75f, 1e-3f);
    EXPECT_EQ(mesh_rig.dynamic[2], 0.0f);
    // Straight up stays up whatever the turn about y.
    EXPECT_NEAR(mesh_rig.dynamic_dir.y, 1.0f, 1e-5f);

    // Flattened: the direction's height becomes 0.5 before the turn.
    fake_lights[3].pos = {4, 4, 0};
    info.flags = MESH_RENDER_FLAT_DYNAMIC;
    mesh_light_setup(&info, &pos, &turn);
    vector flat = {0.70710678f, 0.5f, 0};
    vector_normalize(flat);
    vector_rotate_in_place(flat, turn);
    EXPECT_NEAR(mesh_rig.dynamic_dir.x, flat.x, 1e-5f);
    EXPECT_NEAR(mesh_rig.dynamic_dir.y, flat.y, 1e-5f);
    EXPECT_NEAR(mesh_rig.dynamic_dir.z, flat.z, 1e-5f);

    // Below full detail there is no dynamic light.
    mesh_detail_level = 1;
    mesh_light_setup(&info, &pos, &turn);
    EXPECT_EQ(mesh_rig.dynamic[0], 0.0f);
}

// Draws on the null device, which keeps what is written to its buffers.
TEST_F(MeshNullDraw, DuplicatesShareTheirSourcesPositionFogAndLight) {
    y3m_batch b;
    b.mode = sample_mesh_mode();
    b.positions = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {50, 50, 50}};
    b.normals = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {1, 0, 0}};
    b.uvs = {0, 0, 0, 1, 1, 1, 0.9f, 0.8f};
    // Two-sided: the duplicate's own position leaves the second triangle
    // facing away, and a triangle turned away sends no vertices.
    b.triangles = {{0, 1, 2, 0}, {0, 3, 2, 0x20}};
    b.duplicates = {0, 0, 0, 2};
    // Not fitted: the duplicate's own (unused) position would move the centre.
    y3m_submesh s;
    s.name = "quad";
    s.set.lods.resize(1);
    s.set.lods[0].batches = {b};
    s.set.lods[0].textures = {{0, "box.tga"}};
    s.materials.resize(1);
    s.materials[0].texture = "box.tga";
    static_mesh *m = load("quad", {s});
    ASSERT_NE(m, nullptr);
    gr_set_fog(true, 0, 0, 0, 1.0f, 20.0f);
    start_frame();
    ASSERT_TRUE(draw(m, {0, 0, 5}, lit()));
    const gr_d3d_vertex *v = vertices();
    EXPECT_EQ(v[3].x, v[1].x);
    EXPECT_EQ(v[3].y, v[1].y);
    EXPECT_EQ(v[3].z, v[1].z);
    EXPECT_EQ(v[3].rhw, v[1].rhw);
    EXPECT_EQ(v[3].diffuse, v[1].diffuse);
    EXPECT_EQ(v[3].specular, v[1].specular);
    EXPECT_NE(v[1].specular >> 24, 255u); // fogged a little at 5 units
    // Its own texture coordinates, in the units of the texture it got.
    EXPECT_FLOAT_EQ(v[3].u0, 0.9f * v[2].u0);
    EXPECT_FLOAT_EQ(v[3].v0, 0.8f * v[2].v0);
    // Vertex 1 at (-1, 1, 5) on a 640 x 480 screen with a 90-degree view.
    EXPECT_NEAR(v[1].x, 320.0f - 320.0f / 5.0f, 0.01f);
    EXPECT_NEAR(v[1].y, 240.0f - 320.0f / 5.0f, 0.01f);
    gr_set_fog(false, 0, 0, 0, -1.0f, -1.0f);
}

TEST_F(MeshNullDraw, OneSidedTrianglesFacingAwayAreDropped) {
    static_mesh *m = load("box", {box_submesh()});
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(draw(m, {0, 0, 4}, lit()));
    // Of twelve triangles only the two of the face towards the eye, and
    // only its four corners.
    EXPECT_EQ(gr_direct3d_index_cursor, 6);
    EXPECT_EQ(gr_direct3d_vertex_cursor, 4);
    const uint16_t *idx = indices();
    for (int i = 0; i < 6; i++)
        EXPECT_NEAR(vertices()[idx[i]].rhw * gr_view.depth_factor, 1.0f / 3.5f, 1e-4f);

    // Two-sided triangles are kept from behind.
    y3m_submesh s = box_submesh("open");
    for (auto &t : s.set.lods[0].batches[0].triangles)
        t[3] = 0x20;
    static_mesh *open = load("open", {s});
    start_frame();
    ASSERT_TRUE(draw(open, {0, 0, 4}, lit()));
    EXPECT_EQ(gr_direct3d_index_cursor, 36);
}

TEST_F(MeshNullDraw, BatchesWithoutTextureAreNotDrawnAndPassesRepeat) {
    y3m_submesh s = box_submesh();
    s.set.lods[0].batches.push_back(y3m_box_batch({0, 0, 0}, {0.4f, 0.4f, 0.4f}, -1));
    static_mesh *m = load("box", {s});
    ASSERT_NE(m, nullptr);
    uint64_t before = plat_gfx_draw_call_count();
    ASSERT_TRUE(draw(m, {0, 0, 4}, lit()));
    EXPECT_EQ(plat_gfx_draw_call_count() - before, 1u);

    ymesh_render_info info = lit();
    info.second_pass_texture = bm_load("shine.tga", -1, true);
    info.third_pass_texture = info.second_pass_texture;
    before = plat_gfx_draw_call_count();
    ASSERT_TRUE(draw(m, {0, 0, 4}, info));
    EXPECT_EQ(plat_gfx_draw_call_count() - before, 3u);
    EXPECT_EQ(gr_direct3d_current_mode, gr_mode_make(2, 1, 2, 2, 1, 3));

    // A texture list by material index replaces the level's own.
    const int none[1] = {-1};
    info = lit();
    info.textures = none;
    before = plat_gfx_draw_call_count();
    EXPECT_FALSE(draw(m, {0, 0, 4}, info));
    EXPECT_EQ(plat_gfx_draw_call_count(), before);
}

TEST_F(MeshNullDraw, UnlitDrawsUseTheFlatColourOnTheLastLevel) {
    y3m_submesh s = box_submesh();
    s.set.lods.push_back(s.set.lods[0]);
    s.set.lods[1].batches = {y3m_box_batch({0, 0, 0}, {0.25f, 0.25f, 0.25f}, 0)};
    s.set.distances = {0, 1000};
    static_mesh *m = load("two", {s});
    ASSERT_NE(m, nullptr);
    ymesh_render_info info;
    info.flags = MESH_RENDER_UNLIT;
    info.flat_color = {10, 20, 30, 255};
    info.alpha = 128;
    ASSERT_TRUE(draw(m, {0, 0, 4}, info));
    EXPECT_EQ(gr_direct3d_current_mode, gr_mode_make(0, 0, 0, 3, 4, 0));
    // The flat colour is cleared unless kept; the small box is the last level.
    EXPECT_EQ(vertices()[indices()[0]].diffuse, 128u << 24);
    EXPECT_NEAR(vertices()[indices()[0]].rhw * gr_view.depth_factor, 1.0f / 3.75f, 1e-4f);
    start_frame();
    info.flags = MESH_RENDER_UNLIT_GLOW | MESH_RENDER_KEEP_FLAT;
    ASSERT_TRUE(draw(m, {0, 0, 4}, info));
    EXPECT_EQ(gr_direct3d_current_mode, gr_mode_make(0, 0, 0, 2, 0, 0));
    EXPECT_EQ(vertices()[indices()[0]].diffuse, 128u << 24 | 10u << 16 | 20u << 8 | 30u);
}

TEST_F(MeshNullDraw, TrianglesCrossingTheViewEdgeAreClipped) {
    static_mesh *m = load("box", {box_submesh("box", {2, 2, 0.5f})});
    ASSERT_NE(m, nullptr);
    // Half out to the right: the front face is cut at the edge.
    ASSERT_TRUE(draw(m, {3, 0, 4}, lit()));
    EXPECT_GT(gr_direct3d_vertex_cursor, 4);
    const gr_d3d_vertex *v = vertices();
    const uint16_t *idx = indices();
    for (int i = 0; i < gr_direct3d_index_cursor; i++) {
        EXPECT_LE(v[idx[i]].x, 640.5f);
        EXPECT_GE(v[idx[i]].x, 320.0f);
    }
    EXPECT_EQ(clip_vertex_in_use(), 0);
    // Wholly behind the eye: nothing.
    start_frame();
    EXPECT_FALSE(draw(m, {0, 0, -4}, lit()));
}

TEST_F(MeshNullDraw, WithAGuardBandEdgeTrianglesAreDroppedUnlessClippingIsAsked) {
    gr_direct3d_texture_close();
    gr_close();
    plat_gfx_caps caps = gr_good_card();
    caps.guard_left = caps.guard_top = -2000;
    caps.guard_right = caps.guard_bottom = 2000;
    plat_gfx_null_caps(&caps);
    gr_init(640, 480, 32, GR_RENDERER_DIRECT3D, GR_WINDOW_AS_IS, nullptr, 1000.0f, 0, 0, -1);
    gr_direct3d_texture_init();
    gr_screen.aspect = 1.0f;
    ASSERT_FALSE(gr_direct3d_bad_guard_band);
    start_frame();
    static_mesh *m = load("box", {box_submesh("box", {2, 2, 0.5f})});
    ASSERT_NE(m, nullptr);
    // Inside the guard band: drawn as it is, past the screen's edge.
    ASSERT_TRUE(draw(m, {3, 0, 4}, lit()));
    // The front and the left side face the eye: their eight corners.
    EXPECT_EQ(gr_direct3d_vertex_cursor, 8);
    float right = 0.0f;
    for (int i = 0; i < gr_direct3d_index_cursor; i++)
        right = std::max(right, vertices()[indices()[i]].x);
    EXPECT_GT(right, 640.0f);
    // Beyond it: dropped, or clipped when the draw asks.
    start_frame();
    EXPECT_FALSE(draw(m, {0, 0, 0.52f}, lit()));
    start_frame();
    ymesh_render_info info = lit();
    info.flags |= MESH_RENDER_MAY_CLIP;
    EXPECT_TRUE(draw(m, {0, 0, 0.52f}, info));
}

TEST_F(MeshNullDraw, PrecomputedColoursAreReadFromABlockAtAnyByte) {
    // Two submeshes of odd vertex counts: the second block starts off any
    // alignment, as the objects' blocks do in the level's shared buffer.
    y3m_batch tri;
    tri.mode = sample_mesh_mode();
    tri.positions = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}};
    tri.normals = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
    tri.uvs = {0, 0, 0, 1, 1, 1};
    tri.triangles = {{0, 1, 2, 0}};
    y3m_submesh a = y3m_simple_submesh("a", {tri}, "box.tga");
    y3m_submesh b = y3m_simple_submesh("b", {tri}, "box.tga");
    put_mesh("tris.y3m", y3m_file_of({a, b}));
    ymesh *m = ymesh_create_static("tris");
    ASSERT_NE(m, nullptr);
    mesh_lighting_services light{};
    light.calc_color = [](uint8_t *r, uint8_t *g, uint8_t *b, bool, const vector &, const vector *,
                          float) { *r = 10, *g = 20, *b = 30; };
    mesh_set_lighting_services(light);
    const int size = ymesh_vertex_color_size(m);
    ASSERT_EQ(size, 2 * (16 + 9));
    std::vector<uint8_t> buf((size_t)size + 1);
    uint8_t *at = buf.data() + 1;
    ASSERT_TRUE(ymesh_light_vertex_colors(m, nullptr, zero_vector, identity_matrix, at));
    mesh_set_lighting_services({});
    ymesh_render_info info = lit();
    info.vertex_colors = at;
    ASSERT_TRUE(ymesh_render_ex(m, -1, {0, 0, 5}, identity_matrix, info));
    EXPECT_EQ(gr_direct3d_vertex_cursor, 6);
    for (int i = 0; i < gr_direct3d_vertex_cursor; i++)
        EXPECT_EQ(vertices()[i].diffuse & 0xFFFFFFu, 10u << 16 | 20u << 8 | 30u) << i;
    ymesh_free(m);
    ymesh_shutdown();
}

// The sample crate on the GL device, lit by its light colour.
class MeshPixels : public Draw3d {
  protected:
    void SetUp() override {
        Draw3d::SetUp();
        mesh_cache_free_all();
        std::string error;
        ASSERT_TRUE(sample_meshes_write(dir.string(), &error)) << error;
        rescan();
        yfile_add_path_type("", ".y3m", true);
    }
    void TearDown() override {
        mesh_cache_free_all();
        Draw3d::TearDown();
    }
    // The box of lit pixels.
    void lit_box(int &l, int &t, int &r, int &b) {
        l = W, t = H, r = -1, b = -1;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                if (px(x, y) != 0) {
                    l = std::min(l, x), r = std::max(r, x);
                    t = std::min(t, y), b = std::max(b, y);
                }
    }
};

TEST_F(MeshPixels, TheCrateShowsWhereTheProjectionPutsIt) {
    static_mesh *crate = mesh_load("crate", 0, 0);
    ASSERT_NE(crate, nullptr);
    ymesh_render_info info;
    info.flags = MESH_RENDER_KEEP_LIGHT;
    info.light_r = info.light_g = info.light_b = 200;
    // The crate stands on its base: its centre half a unit up.
    const vector pos = {0, -0.5f, 4};
    ASSERT_TRUE(
        mesh_render_instance(crate->submeshes[0].lod_set, nullptr, &pos, &identity_matrix, &info));
    // Its front face spans x and y from -0.5 to 0.5 at z 3.5.
    float x1, y1, x2, y2;
    const vector lo = {-0.5f, 0.5f, 3.5f}, hi = {0.5f, -0.5f, 3.5f};
    ASSERT_TRUE(gr_point_to_screen(&lo, &x1, &y1));
    ASSERT_TRUE(gr_point_to_screen(&hi, &x2, &y2));
    int l, t, r, b;
    lit_box(l, t, r, b);
    EXPECT_NEAR(l, x1, 1.0f);
    EXPECT_NEAR(r, x2, 1.0f);
    EXPECT_NEAR(t, y1, 1.0f);
    EXPECT_NEAR(b, y2, 1.0f);
    // Wood-coloured: more red than blue.
    const uint32_t c = px(32, 24);
    EXPECT_GT(channel(c, 16), channel(c, 0));

    // Turned a quarter about y and moved left: the same square, elsewhere.
    frame();
    const vector left = {-1.5f, -0.5f, 4};
    const matrix turn = matrix_ctor_angles(0.0f, 0.0f, 1.5707964f);
    ASSERT_TRUE(mesh_render_instance(crate->submeshes[0].lod_set, nullptr, &left, &turn, &info));
    lit_box(l, t, r, b);
    EXPECT_LT(r, 32);
    EXPECT_NEAR(t, y1, 1.0f);
}

} // namespace

namespace {

class MeshMorph : public MeshRoot {};

// Moves LOD vertex 4 to (9, 9, 9), as a motion's morph key would.
void move_vertex_four(void *, vector *out, int count, const int16_t *map) {
    const int i = map ? map[4] : 4;
    if (i >= 0 && i < count) out[i] = {9, 9, 9};
}

TEST_F(MeshMorph, MorphKeysReachTheBatchVertexThroughTheMap) {
    y3m_submesh s = box_submesh();
    y3m_lod &lod = s.set.lods[0];
    lod.flags |= 0x1;
    lod.vertex_count = 5;
    lod.batches[0].morph = {-1, 0, -1, -1, 3};
    static_mesh m;
    const std::vector<uint8_t> bytes = y3m_build(y3m_file_of({s}));
    ASSERT_EQ(mesh_read_memory(m, bytes.data(), (int)bytes.size(), "morph.y3m"), 0);
    const mesh_lod *l = m.submeshes[0].lod_set->lods[0];
    const vector *p = mesh_morph_batch(l, 0, move_vertex_four, nullptr);
    EXPECT_EQ(p[3].x, 9.0f);
    EXPECT_EQ(p[4].x, l->batches[0].positions[4].x);
    // The batch itself is untouched.
    EXPECT_NE(l->batches[0].positions[3].x, 9.0f);
}

} // namespace
