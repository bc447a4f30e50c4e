/*
 * Checks polygon and line clipping against the view, the vertex pools behind it, and the clipping
 * of plain point lists by planes and convex 2D windows. The Clip fixture starts a frame with a 90
 * degree view, whose left and right planes are where x equals -z and z, so cuts can be found by
 * hand. Its verts() rotates world points into that view and clip() gathers their codes before
 * clipping. New corners come from a limited pool and must be handed back, so tests also count
 * vertices in use.
 */
#include "gr_fixture.h"

#include "ysdk/gr/gr_3d.h"
#include "ysdk/gr/gr_clip.h"

#include <vector>

namespace {

class Clip : public NullScreen {
  protected:
    void SetUp() override {
        NullScreen::SetUp();
        // Aspect and far distance are set before gr_start_frame_3d() sets up the view. The far
        // plane at 100 is what cuts the points at depth 150 below.
        gr_screen.aspect = 4.0f / 3.0f;
        gr_set_wfar(100.0f);
        const vector eye = {0, 0, 0};
        gr_start_frame_3d(&identity_matrix, &eye, 90.0f, false, true);
    }
    void TearDown() override {
        gr_set_wfar(0.0f);
        NullScreen::TearDown();
    }
    // Rotated vertices of world points, with u = index for tracking.
    std::vector<gr_vertex> verts(std::initializer_list<vector> pts) {
        std::vector<gr_vertex> v;
        for (const vector &p : pts) {
            gr_vertex g{};
            gr_rotate_vertex(&g, &p);
            g.u = (float)v.size();
            // Corners get 0, 100 and 200; a fourth would be 300 and wrap to 44 in the byte, so
            // colour checks need triangles.
            g.r = (uint8_t)(v.size() * 100);
            v.push_back(g);
        }
        return v;
    }
    gr_vertex **clip(std::vector<gr_vertex> &v, int *n, uint8_t codes[2], int attr = GR_CLIP_UV) {
        // The first code is the OR of the corners' codes: zero means nothing sticks out. The
        // second is the AND: a bit left in it means every corner is outside that one plane.
        // Starting at 0 and 0xFF leaves the first corner's bits unchanged.
        codes[0] = 0;
        codes[1] = 0xFF;
        for (size_t i = 0; i < v.size(); i++) {
            list[i] = &v[i];
            codes[0] |= v[i].codes;
            codes[1] &= v[i].codes;
        }
        *n = (int)v.size();
        // The list points into v, and corners that survive come back as those same pointers, so v
        // has to outlive the result.
        return clip_poly_to_frustum(list, work, n, codes, attr);
    }
    gr_vertex *list[GR_CLIP_LIST_SIZE], *work[GR_CLIP_LIST_SIZE];
};

TEST_F(Clip, FarPlaneTurnsATriangleIntoAQuad) {
    auto v = verts({{-1, 0, 50}, {1, 0, 50}, {0, 0, 150}});
    int n;
    uint8_t codes[2];
    gr_vertex **out = clip(v, &n, codes);
    // The two corners at 50 stay, and the one at 150 gives way to a new vertex on each of its two
    // edges.
    ASSERT_EQ(n, 4);
    EXPECT_EQ(codes[0], 0);
    int fresh = 0;
    for (int i = 0; i < n; i++)
        if (out[i]->flags & GR_VERTEX_FROM_POOL) {
            fresh++;
            EXPECT_EQ(out[i]->z, gr_view.far_z);
        }
    EXPECT_EQ(fresh, 2);
    EXPECT_EQ(clip_vertex_in_use(), 2);
    clip_free_list(out, n);
    EXPECT_EQ(clip_vertex_in_use(), 0);
}

TEST_F(Clip, SidePlanesPutNewVerticesExactlyOnThePlane) {
    // Crosses the left plane; colours and u follow the edge.
    auto v = verts({{-30, 1, 10}, {2, 1, 10}, {2, -1, 12}});
    int n;
    uint8_t codes[2];
    gr_vertex **out = clip(v, &n, codes, GR_CLIP_UV | GR_CLIP_RGB);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(codes[0], 0);
    for (int i = 0; i < n; i++) {
        if (!(out[i]->flags & GR_VERTEX_FROM_POOL)) continue;
        EXPECT_EQ(out[i]->z, -out[i]->x);
        // The outside corner carries u = 0 and r = 0 and the others more, so a vertex cut between
        // them must be above zero in both.
        EXPECT_GT(out[i]->u, 0.0f); // interpolated away from the outside corner
        EXPECT_GT(out[i]->r, 0);
    }
    clip_free_list(out, n);

    // Wholly right of the view: rejected before any vertex is made.
    auto right = verts({{20, 0, 10}, {30, 0, 10}, {30, 1, 10}, {20, 1, 10}});
    out = clip(right, &n, codes);
    EXPECT_NE(codes[1] & GR_CODE_RIGHT, 0);
    EXPECT_EQ(clip_vertex_in_use(), 0);
}

TEST_F(Clip, LinesAreCutToTheView) {
    auto v = verts({{-30, 0, 10}, {0, 0, 150}});
    gr_vertex *a = &v[0], *b = &v[1];
    clip_line_to_frustum(&a, &b, a->codes | b->codes);
    EXPECT_EQ(a->codes | b->codes, 0);
    // Cut at the far plane, then at the left one from the new far end: both
    // ends are pool vertices now.
    EXPECT_EQ(clip_vertex_in_use(), 2);
    // The ends have traded places: a came in as the near left point and now lies on the far plane.
    // Callers cannot rely on which end they passed first.
    EXPECT_EQ(a->z, gr_view.far_z);
    EXPECT_EQ(b->z, -b->x);
    clip_vertex_free(a);
    clip_vertex_free(b);
    EXPECT_EQ(clip_vertex_in_use(), 0);
}

TEST_F(Clip, PoolLimitAndOverflowDropThePolygon) {
    std::vector<gr_vertex *> got;
    for (int i = 0; i < GR_CLIP_POOL_LIMIT; i++) {
        gr_vertex *v = clip_vertex_alloc();
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->flags, GR_VERTEX_FROM_POOL);
        got.push_back(v);
    }
    EXPECT_EQ(clip_vertex_alloc(), nullptr); // the 48th
    EXPECT_EQ(clip_vertex_in_use(), GR_CLIP_POOL_LIMIT);
    // Double and foreign frees change nothing.
    gr_vertex outsider{};
    // Carrying the flag does not make a vertex part of the pool, so freeing this one must leave
    // the count alone.
    outsider.flags = GR_VERTEX_FROM_POOL;
    clip_vertex_free(&outsider);
    EXPECT_EQ(clip_vertex_in_use(), GR_CLIP_POOL_LIMIT);
    for (gr_vertex *v : got)
        clip_vertex_free(v);
    clip_vertex_free(got[0]);
    EXPECT_EQ(clip_vertex_in_use(), 0);

    // A pool that runs dry mid-clip drops the polygon and gives back what it took.
    for (int i = 0; i < GR_CLIP_POOL_LIMIT - 1; i++)
        got[i] = clip_vertex_alloc();
    // One pool vertex is left, but cutting off the single outside corner takes two, so the second
    // request fails partway.
    auto tri = verts({{-30, 0, 10}, {1, 0, 10}, {1, 1, 10}});
    int n;
    uint8_t codes[2];
    clip(tri, &n, codes);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(codes[1], 0xFF);
    EXPECT_EQ(clip_vertex_in_use(), GR_CLIP_POOL_LIMIT - 1);
    clip_vertex_pools_init();

    // More corners than the lists hold are refused, not written past them.
    std::vector<gr_vertex> big(GR_CLIP_MAX_VERTS + 1);
    for (size_t i = 0; i < big.size(); i++) {
        float a = 6.2831855f * (float)i / (float)big.size();
        // The ring surrounds the view at this depth, with corners on opposite sides, so no single
        // plane rejects it and the refusal comes from the corner count.
        const vector p = {30 * std::cos(a), 30 * std::sin(a), 10};
        gr_rotate_vertex(&big[i], &p);
    }
    gr_vertex **out = clip(big, &n, codes);
    (void)out;
    EXPECT_EQ(n, 0);
    EXPECT_EQ(clip_vertex_in_use(), 0);

    // The level pool has the same limit.
    for (int i = 0; i < GR_CLIP_POOL_LIMIT; i++)
        ASSERT_NE(clip_level_vertex_alloc(), nullptr);
    EXPECT_EQ(clip_level_vertex_alloc(), nullptr);
    clip_level_vertex_pool_init();
}

TEST_F(Clip, LevelVerticesCarryAllTheirCoordinatePairs) {
    clip_level_vertex_pool_init();
    gr_level_vertex a{}, b{};
    // With z = 0.5 the right plane is met at x = 0.5, a sixth of the way from 0 to 3. The third u
    // runs from 0 to 30, so it should be 5 there.
    a.x = 0, a.z = 0.5f, b.x = 3, b.z = 0.5f;
    a.n = b.n = 3;
    for (int i = 0; i < 3; i++)
        a.u[i] = 0, b.u[i] = 10.0f * (i + 1);
    a.codes = gr_codes_of(a.x, a.y, a.z);
    b.codes = gr_codes_of(b.x, b.y, b.z);
    ASSERT_EQ(b.codes, GR_CODE_RIGHT);
    gr_level_vertex *m = clip_level_vertex_interpolate(GR_CODE_RIGHT, &a, &b, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->n, 3);
    EXPECT_FLOAT_EQ(m->x, m->z);
    EXPECT_NEAR(m->u[2], 30.0f * m->x / 3.0f, 1e-4f);
}

TEST_F(Clip, PlaneListClipper) {
    const plane p = {{1, 0, 0}, -1}; // front where x > 1
    // The signed distance is x - 1: a distance of 1 is in front (1), -1 is behind (2), and 0.00005
    // is within the tolerance and counts as on the plane (3).
    EXPECT_EQ(plane_classify_point(p, {2, 0, 0}, 0), 1);
    EXPECT_EQ(plane_classify_point(p, {1.00005f, 0, 0}, 0), 3);
    EXPECT_EQ(plane_classify_point(p, {0, 0, 0}, 0), 2);

    const vector square[4] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    vector out[POLY_CLIP_MAX_POINTS];
    // The part behind the plane is kept: the square from 0 to 2 becomes a strip with x from 0 to
    // 1.
    ASSERT_EQ(poly_clip_plane(4, square, out, &p), 4);
    for (int i = 0; i < 4; i++)
        EXPECT_LE(out[i].x, 1.0f + 1e-6f);
    // A polygon touching the plane keeps its points on it.
    const vector touching[3] = {{1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    EXPECT_EQ(poly_clip_plane(3, touching, out, &p), 3);

    std::vector<vector> ring(POLY_CLIP_MAX_POINTS);
    for (int i = 0; i < POLY_CLIP_MAX_POINTS; i++) {
        float a = 6.2831855f * (float)i / POLY_CLIP_MAX_POINTS;
        ring[i] = {std::cos(a), std::sin(a), 0};
    }
    const plane cut = {{1, 0, 0}, -0.5f};
    // With 31 points the cut goes ahead; 32 are refused with 0, the same answer as for a polygon
    // cut away entirely.
    EXPECT_GT(poly_clip_planes(31, ring.data(), out, &cut, 1), 3);
    EXPECT_EQ(poly_clip_planes(32, ring.data(), out, &cut, 1), 0);
    EXPECT_EQ(poly_clip_planes(4, square, out, nullptr, 0), 4);
    const plane away = {{-1, 0, 0}, 5}; // everything in front
    EXPECT_EQ(poly_clip_planes(4, square, out, &away, 1), 0);
}

// The list clipper gives, point for point, what one plane after another
// gives: planes the polygon lies behind, planes through it in turn, and a
// plane that takes all of it.
TEST_F(Clip, PlaneListMatchesOnePlaneAfterAnother) {
    const vector hexagon[6] = {{2, 0, 0.1f},   {1, 1.7f, 0},   {-1, 1.7f, -0.1f},
                               {-2, 0, 0.05f}, {-1, -1.7f, 0}, {1, -1.7f, 0.2f}};
    const plane behind = {{0, 0, 1}, -5}; // the hexagon lies wholly behind
    const plane right = {{1, 0, 0}, -0.5f}, up = {{0.6f, 0.8f, 0}, -0.3f};
    const plane down = {{0, -1, 0}, -1}, all = {{0, 0, -1}, 3}; // wholly in front
    const std::vector<std::vector<plane>> cases = {{behind},
                                                   {right},
                                                   {behind, right, behind},
                                                   {right, up, down},
                                                   {up, behind, down, right},
                                                   {right, all},
                                                   {all, behind}};
    for (size_t c = 0; c < cases.size(); c++) {
        const std::vector<plane> &planes = cases[c];
        std::vector<vector> want(hexagon, hexagon + 6);
        vector step[POLY_CLIP_MAX_POINTS];
        for (const plane &p : planes) {
            int m = poly_clip_plane((int)want.size(), want.data(), step, &p);
            // Fewer than three points make no polygon and count as empty, to match the 0 that
            // poly_clip_planes() must then return.
            want.assign(step, step + (m < 3 ? 0 : m));
            if (want.empty()) break;
        }
        vector got[POLY_CLIP_MAX_POINTS];
        const int n = poly_clip_planes(6, hexagon, got, planes.data(), (int)planes.size());
        ASSERT_EQ(n, (int)want.size()) << "case " << c;
        for (int i = 0; i < n; i++) {
            // Compared without tolerance, so both clippers have to arrive at the same floats, down
            // to the rounding.
            EXPECT_EQ(got[i].x, want[(size_t)i].x) << "case " << c << " point " << i;
            EXPECT_EQ(got[i].y, want[(size_t)i].y) << "case " << c << " point " << i;
            EXPECT_EQ(got[i].z, want[(size_t)i].z) << "case " << c << " point " << i;
        }
    }
}

TEST_F(Clip, ConvexTwoDimensionalClipper) {
    const vector2 window[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    vector2 inside[3] = {{1, 1}, {5, 1}, {5, 5}};
    vector2 out[POLY_CLIP_MAX_POINTS];
    vector2 *result = nullptr;
    // When nothing is cut, the result is the caller's own array and not out, so the points must be
    // read through result.
    EXPECT_EQ(poly2d_clip_convex(4, window, 3, inside, out, &result), 3);
    EXPECT_EQ(result, inside);

    vector2 across[4] = {{-5, 2}, {5, 2}, {5, 4}, {-5, 4}};
    ASSERT_EQ(poly2d_clip_convex(4, window, 4, across, out, &result), 4);
    EXPECT_EQ(result, out);
    for (int i = 0; i < 4; i++)
        EXPECT_GE(out[i].x, -1e-4f);

    vector2 away[3] = {{20, 20}, {30, 20}, {30, 30}};
    EXPECT_EQ(poly2d_clip_convex(4, window, 3, away, out, &result), 0);
    // Same answers with the window wound the other way.
    const vector2 reversed[4] = {{0, 10}, {10, 10}, {10, 0}, {0, 0}};
    // A clipper that assumed one winding would take the outside of this window for its inside and
    // get both answers wrong.
    EXPECT_EQ(poly2d_clip_convex(4, reversed, 4, across, out, &result), 4);
    EXPECT_EQ(poly2d_clip_convex(4, reversed, 3, away, out, &result), 0);
}

} // namespace
