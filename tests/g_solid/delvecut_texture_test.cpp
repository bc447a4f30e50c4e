/*
 * Checks how texturing chooses a face's bitmap and writes u and v to its corners, first through
 * the current mode and then through explicit alignments of the selected faces. Mode, scale and the
 * three texture handles are global state, so the fixture sets them before each test and swaps in a
 * size hook with known bitmaps. Each test builds square faces in a fresh solid, applies a mapping
 * and walks the corner ring to compare it with a formula. Expected factors come from scale divided
 * by bitmap size in pixels.
 */
#include "g_solid/delvecut_texture.h"
#include "g_solid/face.h"
#include "g_solid/hooks.h"
#include "g_solid/solid.h"
#include "ysdk/math/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Bitmaps 1..3 of known sizes; anything else is unknown.
bool fake_size(int bm, int *w, int *h) {
    // Row 0 is filler so that a handle indexes its own row; the range check keeps it from being
    // read.
    static const int sizes[4][2] = {{0, 0}, {64, 64}, {128, 32}, {32, 32}};
    if (bm < 1 || bm > 3) return false;
    *w = sizes[bm][0];
    *h = sizes[bm][1];
    return true;
}

class DelvecutTexture : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = g_hooks.bitmap_size;
        // The hook is global, so the old pointer has to be saved before this line for TearDown to
        // restore it.
        g_hooks.bitmap_size = fake_size;
        delvecut_set_texture_mode(DELVECUT_TEX_AXIS);
        delvecut_set_texture_scale(32.0f);
        delvecut_set_texture(1);
        delvecut_set_floor_texture(2);
        delvecut_set_ceiling_texture(3);
        solid_ = g_solid_new();
    }
    void TearDown() override {
        g_solid_delete(solid_, 1);
        // Also repairs the hook after the planar test, which sets it to null halfway through.
        g_hooks.bitmap_size = saved_;
    }
    // A square face through the four points, texture 1, coordinates (9, 9).
    g_face *quad(const vector (&p)[4]) {
        // The value 9 marks corners that no mapping has written, and tests read it back as
        // "untouched". The plane is computed last because it depends on all four corners.
        g_face_attributes a;
        g_face_attributes_init(a);
        a.texture = 1;
        g_face *f = g_solid_new_face(solid_, a);
        for (const vector &q : p)
            g_face_add_corner(f, g_solid_add_vertex(solid_, q), 9, 9, 0, 0);
        g_face_calc_plane(f, nullptr);
        return f;
    }
    // Winding sets the facing: the first two edges here, (0, 0, 2) and (2, 0, 0), have the cross
    // product (0, 4, 0), so the normal is +y. The ceiling runs the other way round for -y, and the
    // wall faces +x.
    g_face *floor_face() { return quad({{0, 1, 0}, {0, 1, 2}, {2, 1, 2}, {2, 1, 0}}); }
    g_face *ceiling_face() { return quad({{0, 3, 0}, {2, 3, 0}, {2, 3, 2}, {0, 3, 2}}); }
    g_face *wall_face() { return quad({{5, 0, 0}, {5, 2, 0}, {5, 2, 2}, {5, 0, 2}}); }

    bool (*saved_)(int, int *, int *) = nullptr;
    g_solid *solid_ = nullptr;
};

TEST_F(DelvecutTexture, AxisModePicksTextureByFacingAndMapsOnTheOtherAxes) {
    g_face *floor = floor_face();
    ASSERT_GT(floor->pl.normal.y, 0.5f);
    delvecut_apply_texture(solid_, floor);
    EXPECT_EQ(floor->attr.texture, 2);
    g_face *ceiling = ceiling_face();
    ASSERT_LT(ceiling->pl.normal.y, -0.5f);
    delvecut_apply_texture(solid_, ceiling);
    EXPECT_EQ(ceiling->attr.texture, 3);
    // Wall texture 64 x 64 with scale 32: half a repeat per unit.
    g_face *wall = wall_face();
    delvecut_apply_texture(solid_, wall);
    EXPECT_EQ(wall->attr.texture, 1);
    int axis, ua, va;
    vector_projection_axes(wall->pl.normal, axis, ua, va);
    g_face_vertex *c = wall->corners;
    do {
        EXPECT_FLOAT_EQ(c->u, 0.5f * c->vertex->pos[ua]);
        EXPECT_FLOAT_EQ(c->v, 0.5f * c->vertex->pos[va]);
        c = c->next;
    } while (c != wall->corners);
    // The floor texture is 128 x 32: u and v scale apart.
    c = floor->corners;
    // With scale 32, u gets 32 / 128 = 0.25 and v gets 32 / 32 = 1, so swapping width and height
    // would fail here.
    vector_projection_axes(floor->pl.normal, axis, ua, va);
    do {
        EXPECT_FLOAT_EQ(c->u, 0.25f * c->vertex->pos[ua]);
        EXPECT_FLOAT_EQ(c->v, 1.0f * c->vertex->pos[va]);
        c = c->next;
    } while (c != floor->corners);
}

TEST_F(DelvecutTexture, SettersIgnoreNegativeHandlesButTakeAnyModeAndScale) {
    delvecut_set_texture(-1);
    delvecut_set_floor_texture(-5);
    delvecut_set_ceiling_texture(-1);
    // The handles from SetUp must survive the three rejected calls.
    EXPECT_EQ(delvecut_get_texture(), 1);
    EXPECT_EQ(delvecut_get_floor_texture(), 2);
    EXPECT_EQ(delvecut_get_ceiling_texture(), 3);
    delvecut_set_texture_mode(-7);
    delvecut_set_texture_scale(-2.5f);
    EXPECT_EQ(delvecut_get_texture_mode(), -7);
    EXPECT_EQ(delvecut_get_texture_scale(), -2.5f);
    // An unknown mode leaves the face as it is.
    g_face *f = wall_face();
    // 7 is none of the handles set in SetUp, so a write of any of them would show.
    f->attr.texture = 7;
    delvecut_apply_texture(solid_, f);
    EXPECT_EQ(f->attr.texture, 7);
    EXPECT_EQ(f->corners->u, 9.0f);
}

TEST_F(DelvecutTexture, KeepAndSetModes) {
    g_face *f = wall_face();
    // Differs from the current texture 1, which lets the same face show that KEEP leaves it and
    // SET replaces it.
    f->attr.texture = 3;
    delvecut_set_texture_mode(DELVECUT_TEX_KEEP);
    delvecut_apply_texture(solid_, f);
    EXPECT_EQ(f->attr.texture, 3);
    delvecut_set_texture_mode(DELVECUT_TEX_SET);
    delvecut_apply_texture(solid_, f);
    EXPECT_EQ(f->attr.texture, 1);
    // Checked after both modes have run, so neither may have touched the coordinates.
    EXPECT_EQ(f->corners->u, 9.0f);
    EXPECT_EQ(f->corners->v, 9.0f);
}

TEST_F(DelvecutTexture, PlanarModeMapsOnTheFacePlane) {
    delvecut_set_texture_mode(DELVECUT_TEX_PLANAR);
    g_face *f = wall_face();
    f->attr.texture = 3; // 32 x 32: one repeat per unit at scale 32
    delvecut_apply_texture(solid_, f);
    // The face ends with texture 1, yet the factor expected below is 1, from the 32 x 32 bitmap it
    // arrived with; the 64 x 64 one would give 0.5.
    EXPECT_EQ(f->attr.texture, 1);
    matrix m;
    matrix_from_fvec(m, f->pl.normal);
    vector origin;
    plane_get_point(origin, f->pl);
    g_face_vertex *c = f->corners;
    do {
        // Coordinates are measured from a point on the plane along the frame's right and up
        // vectors, with v running against up.
        vector r = c->vertex->pos - origin;
        EXPECT_NEAR(c->u, vector_dot(r, m.rvec), 1e-5f);
        EXPECT_NEAR(c->v, -vector_dot(r, m.uvec), 1e-5f);
        c = c->next;
    } while (c != f->corners);
    // No size to scale by: the corners keep their coordinates.
    g_hooks.bitmap_size = nullptr;
    g_face *g = wall_face();
    g->attr.texture = 9;
    delvecut_apply_texture(solid_, g);
    // The texture is still assigned without a size hook; only the mapping is skipped.
    EXPECT_EQ(g->attr.texture, 1);
    EXPECT_EQ(g->corners->u, 9.0f);
}

} // namespace

namespace {

TEST_F(DelvecutTexture, AlignmentsMapTheSelectedFaces) {
    matrix id;
    matrix_identity(id);
    g_face *wall = wall_face(); // x = 5, texture 1 (64 x 64), scale 32
    g_face *floor = floor_face();
    floor->attr.texture = 1;
    varray_push(solid_->selected_faces, wall);
    // Planar: u and v from the frame's x and y.
    delvecut_align_textures_planar(solid_, {0, 0, 0}, id, {1, 0, 0}, id);
    g_face_vertex *c = wall->corners;
    do {
        // The second position is the mapping's origin: at x = 5 every corner gets u = 0.5 * (5 -
        // 1) = 2.
        EXPECT_FLOAT_EQ(c->u, 0.5f * (c->vertex->pos.x - 1.0f));
        EXPECT_FLOAT_EQ(c->v, 0.5f * c->vertex->pos.y);
        c = c->next;
    } while (c != wall->corners);
    // Placed: a floor looking up maps x negated and z.
    varray_clear(solid_->selected_faces);
    varray_push(solid_->selected_faces, floor);
    delvecut_align_textures_placed(solid_, {1, 0, 0}, id);
    c = floor->corners;
    do {
        // Here the position's x is added: x = 0 gives u = -0.5 and x = 2 gives -1.5.
        EXPECT_FLOAT_EQ(c->u, -0.5f * (c->vertex->pos.x + 1.0f));
        EXPECT_FLOAT_EQ(c->v, 0.5f * c->vertex->pos.z);
        c = c->next;
    } while (c != floor->corners);
    // Cylinder: the wall at x = 5 spans z = 0..2, so it touches the seam
    // only from one side; angles grow from 0 with z.
    varray_clear(solid_->selected_faces);
    varray_push(solid_->selected_faces, wall);
    delvecut_align_textures_cylinder(solid_, {0, 0, 0}, id, {0, 0, 0}, id, 1.0f);
    c = wall->corners;
    do {
        float a = std::atan2(c->vertex->pos.z, c->vertex->pos.x);
        // At z = 2 the angle is atan2(2, 5), about 0.381, so u is about 0.19; at z = 0 it is 0.
        EXPECT_NEAR(c->u, a * 0.5f, 1e-6f);
        c = c->next;
    } while (c != wall->corners);
    // A face across the seam (z on both sides, x > 0) keeps its angles
    // together: the corners at z >= 0 go round once more.
    g_face *seam = quad({{5, 0, -1}, {5, 2, -1}, {5, 2, 1}, {5, 0, 1}});
    varray_clear(solid_->selected_faces);
    varray_push(solid_->selected_faces, seam);
    delvecut_align_textures_cylinder(solid_, {0, 0, 0}, id, {0, 0, 0}, id, 1.0f);
    c = seam->corners;
    do {
        // Raw angles are about -0.197 and 0.197. Moved up a full turn they become 6.086 and 6.481,
        // so u is about 3.04 and 3.24. Without that turn the z = 1 corners would have u near 0.1
        // and fail.
        EXPECT_GT(c->u, 0.5f * 3.14159f);
        c = c->next;
    } while (c != seam->corners);
}

} // namespace

namespace {

int fake_load(const char *name) {
    return std::string(name) == "Rck_Default.tga" ? 3 : -1;
}

TEST_F(DelvecutTexture, ResetLoadsTheDefaultRockEverywhere) {
    // SetUp already leaves the default mode and scale, so both are changed first; otherwise their
    // checks would pass without a reset.
    delvecut_set_texture_mode(DELVECUT_TEX_KEEP);
    delvecut_set_texture_scale(8.0f);
    delvecut_bitmap_loader = fake_load;
    delvecut_reset_texturing();
    // The loader is global and the fixture doesn't restore it, so it is cleared here for later
    // tests.
    delvecut_bitmap_loader = nullptr;
    EXPECT_EQ(delvecut_get_texture_mode(), DELVECUT_TEX_AXIS);
    EXPECT_EQ(delvecut_get_texture_scale(), 32.0f);
    EXPECT_EQ(delvecut_get_texture(), 3);
    EXPECT_EQ(delvecut_get_floor_texture(), 3);
    EXPECT_EQ(delvecut_get_ceiling_texture(), 3);
}

} // namespace
