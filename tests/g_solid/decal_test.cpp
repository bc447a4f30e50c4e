/*
 * Checks decals laid on the faces of a solid: how a decal box is clipped to faces, what becomes of
 * the pieces when faces are cut, split or deleted, how the caps fade and delete decals, how
 * carried decals pass to a new level, and how one looks when drawn. Most tests build a small box
 * level, create decals through the fixture's helpers and then measure the polygons. Decals and
 * their polygons live in global pools, so each fixture installs the hooks and empties the pools
 * first and shuts them down last. The main fixture also checks after the level is gone that no
 * polygon is still taken. decals_consistent ties the three views together: the decals in use, the
 * polygon ring of each decal and the list on each face.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "g_solid/face.h"
#include "g_solid/g_csg.h"
#include "g_solid/g_decal.h"
#include "g_solid/hooks.h"
#include "g_solid/lightmap_surface.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "tests/support/g_solid_check.h"
#include "tests/ysdk/gr/draw3d_fixture.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/math/matrix.h"
#include "ysdk/timer/frametime.h"

namespace {

// Gives only the forward direction and leaves the roll to matrix_from_fvec_raw. The copy is
// normalized first, so callers may pass rough vectors such as {1, 0.3, 0}.
matrix facing(const vector &fvec) {
    matrix m;
    vector f = fvec;
    vector_normalize(f);
    return matrix_from_fvec_raw(m, f);
}

// The absolute value makes the result independent of the winding. The vertex count must not exceed
// G_DECAL_POLY_MAX_VERTS, the size of the local array.
float poly_area(const g_decal_poly *p) {
    vector pts[G_DECAL_POLY_MAX_VERTS], centroid;
    for (int i = 0; i < p->count; i++)
        pts[i] = p->verts[i].pos;
    return std::fabs(polygon_area_centroid(p->count, pts, centroid));
}

// A decal's polygons form a ring, so the walk ends on returning to the first one rather than at
// null. A decal without polygons has a null head and gives an empty vector.
std::vector<g_decal_poly *> polys_of(const g_decal *d) {
    std::vector<g_decal_poly *> out;
    if (g_decal_poly *p = d->polys) {
        do {
            out.push_back(p);
            p = p->next;
        } while (p != d->polys);
    }
    return out;
}

// Overlapping pieces count twice, so a total equal to the expected area speaks against both gaps
// and overlaps.
float area_of(const g_decal *d) {
    float a = 0;
    for (g_decal_poly *p : polys_of(d))
        a += poly_area(p);
    return a;
}

// Compares addresses and never reads through f, so it can be asked about a face that may already
// be deleted.
bool in_solid(const g_solid *s, const g_face *f) {
    for (g_face *g = s->faces.first; g; g = g->solid_next)
        if (g == f) return true;
    return false;
}

// Every polygon of every decal sits on a live face of s, in that face's
// list, and the pool holds exactly the polygons the decals own.
::testing::AssertionResult decals_consistent(const g_solid *s) {
    int count = 0, owned = 0;
    g_decal *head = g_decal_get_list(&count);
    g_decal *d = head;
    // The decals in use form a ring with no null at its end, so the count bounds the walk.
    for (int i = 0; i < count; i++, d = d->next) {
        owned += d->poly_count;
        auto polys = polys_of(d);
        if ((int)polys.size() != d->poly_count)
            return ::testing::AssertionFailure() << "ring and count differ";
        for (g_decal_poly *p : polys) {
            // This has to come before the next check, which reads the face's own list and needs
            // the face to be alive.
            if (!in_solid(s, p->face)) return ::testing::AssertionFailure() << "dead face";
            bool listed = false;
            for (g_decal_poly *q = p->face->decals; q; q = q->face_next)
                listed |= q == p;
            if (!listed) return ::testing::AssertionFailure() << "not in its face's list";
            for (int k = 0; k < p->count; k++)
                if (std::fabs(plane_dist(p->face->pl, p->verts[k].pos)) > 1e-3f)
                    return ::testing::AssertionFailure() << "vertex off its face";
        }
    }
    // After exactly count steps the walk must be back at the head. With no decals in use there is
    // no ring to check.
    if (d != head && count) return ::testing::AssertionFailure() << "used ring length";
    // A surplus of taken polygons means one was dropped without being returned to the pool; a
    // shortfall means one was returned while a decal still owned it.
    if (G_DECAL_POLY_POOL_SIZE - g_decal_poly_pool_free_count() != owned)
        return ::testing::AssertionFailure()
               << "pool holds " << owned << " polygons owned, "
               << G_DECAL_POLY_POOL_SIZE - g_decal_poly_pool_free_count() << " taken";
    return ::testing::AssertionSuccess();
}

// The test body assigns level, and the fixture then owns it and deletes it. A test that deletes it
// earlier must set it to null or to a new solid.
struct DecalFixture : ::testing::Test {
    g_solid *level = nullptr;
    // frametime is a global that the ageing test changes, so its value is kept here and put back
    // in the destructor.
    float saved_frametime = frametime;

    DecalFixture() {
        g_decal_install();
        g_decal_init();
    }
    ~DecalFixture() override {
        // The level goes before the checks below, because they look at what is left once deleting
        // the solid has removed its decals.
        if (level) g_solid_delete(level, 1);
        frametime = saved_frametime;
        // Only carried decals outlive their solid, and they let go of it.
        int n;
        g_decal *d = g_decal_get_list(&n);
        for (int i = 0; i < n; i++, d = d->next) {
            EXPECT_TRUE(d->flags & GD_CARRY) << "decal " << d->tag << " outlived its solid";
            EXPECT_EQ(d->solid, nullptr);
            EXPECT_EQ(d->poly_count, 0);
        }
        // With the solid gone and carried decals holding no polygons, the whole pool must be free
        // again.
        EXPECT_EQ(g_decal_poly_pool_free_count(), G_DECAL_POLY_POOL_SIZE);
        // Shutdown comes after the checks, which still read the decal list and the pool.
        g_decal_shutdown();
    }

    g_room *room(int i = 0) { return level->rooms.data[i]; }

    // The face of room r whose plane is the given one.
    g_face *face_on(const vector &n, float d, g_room *r = nullptr) {
        for (g_face *f = level->faces.first; f; f = f->solid_next)
            if ((!r || f->room == r) && vector_nearly_equal(f->pl.normal, n) &&
                std::fabs(f->pl.d - d) < 1e-4f)
                return f;
        return nullptr;
    }

    // Without GD_KEEP_ORIENT, fvec is the normal of the surface and the decal turns itself to
    // project into it. With the flag, fvec is the direction of projection, so the same wall needs
    // the opposite sign. The fixed arguments are bitmap 5, full alpha 255 and a scale of 1; a null
    // r means the first room.
    g_decal *make(const vector &pos, const vector &fvec, float size, uint32_t flags = 0,
                  int tag = 0, g_room *r = nullptr) {
        return g_decal_create(level, r ? r : room(), nullptr, pos, facing(fvec), {size, size, size},
                              5, 255, flags, tag, 1.0f);
    }
};

using DecalClip = DecalFixture;

TEST_F(DecalClip, LaysASquareOnTheWallItFaces) {
    level = sb_make_box_room({0, 0, 0}, {10, 10, 10}, 1);
    g_face *wall = face_on({1, 0, 0}, 0);
    ASSERT_NE(wall, nullptr);
    // The creator gives the surface normal; the decal turns to project into it.
    g_decal *d = make({0, 5, 5}, {1, 0.3f, 0}, 2);
    ASSERT_NE(d, nullptr);
    // The 0.3 of tilt in the given normal is gone: the decal took its direction from the wall it
    // touches, not from the caller.
    EXPECT_LT(vector_distance(d->orient.fvec, {-1, 0, 0}), 1e-5);
    ASSERT_EQ(d->poly_count, 1);
    g_decal_poly *p = d->polys;
    EXPECT_EQ(p->face, wall);
    EXPECT_EQ(wall->decals, p);
    // The two flags tell the kinds of decal on a face apart: this one for ordinary decals,
    // GF_DECALS_CLIPPED for wrapping ones.
    EXPECT_TRUE(wall->attr.flags & GF_DECALS_PLAIN);
    EXPECT_FALSE(wall->attr.flags & GF_DECALS_CLIPPED);
    // The wall has no lightmap surface here, which a polygon records as -1.
    EXPECT_EQ(p->lightmap_bm, -1);
    EXPECT_NEAR(poly_area(p), 4.0f, 1e-4);
    // rvec is +z, uvec +y: u runs with z, v against y.
    for (int i = 0; i < p->count; i++) {
        const g_decal_vertex &v = p->verts[i];
        EXPECT_NEAR(v.pos.x, 0.0f, 1e-5);
        // The square runs from 4 to 6 both ways, so z = 4 gives u = 0 and z = 6 gives u = 1, while
        // y = 6 gives v = 0 and y = 4 gives v = 1.
        EXPECT_NEAR(v.u, 0.5f + (v.pos.z - 5) / 2, 1e-5);
        EXPECT_NEAR(v.v, 0.5f - (v.pos.y - 5) / 2, 1e-5);
    }
    EXPECT_EQ(room()->decals.count, 1);
    EXPECT_EQ(room()->decals.data[0], d);
    EXPECT_TRUE(decals_consistent(level));
    // Deleting must unlink the decal from both the face's list and the room's list.
    g_decal_delete(d);
    EXPECT_EQ(wall->decals, nullptr);
    EXPECT_EQ(room()->decals.count, 0);
}

TEST_F(DecalClip, LightmapCoordinatesFollowTheFaceSurface) {
    level = sb_make_box_room({0, 0, 0}, {10, 10, 10}, 1);
    g_face *wall = face_on({1, 0, 0}, 0);
    // Static because the surface keeps a pointer to the page, and the fixture deletes the level
    // only after the test body has returned.
    static g_lightmap_page page;
    page.width = page.height = 64;
    page.bitmap = 77;
    g_lightmap_surface *ls = g_lightmap_surface_new(level);
    ls->page = &page;
    // The axes are component indices: 2 takes u from z and 1 takes v from y.
    ls->u_axis = 2;
    ls->v_axis = 1;
    ls->u_scale = ls->v_scale = 0.1f;
    // The face must name its surface before the decal is made, since creation fills in the
    // lightmap bitmap and coordinates.
    wall->attr.lightmap = (int16_t)ls->index;
    g_decal *d = make({0, 5, 5}, {1, 0, 0}, 2);
    ASSERT_EQ(d->poly_count, 1);
    const g_decal_poly *p = d->polys;
    EXPECT_EQ(p->lightmap_bm, 77);
    for (int i = 0; i < p->count; i++) {
        EXPECT_NEAR(p->verts[i].lu, p->verts[i].pos.z * 0.1f, 1e-5);
        EXPECT_NEAR(p->verts[i].lv, p->verts[i].pos.y * 0.1f, 1e-5);
    }
    // Rebuilt lightmaps: new placement, clamped to the page.
    ls->u_offset = 0.5f;
    ls->v_scale = 0.2f;
    // The decal is not made again; only the coordinates change. At z = 4 u becomes 0.9, and at z =
    // 6 it would be 1.1 and is held at 1. At y = 6 v would be 1.2 and is held at 1 as well.
    g_decal_update_lightmap_uv();
    for (int i = 0; i < p->count; i++) {
        EXPECT_NEAR(p->verts[i].lu, std::fmin(p->verts[i].pos.z * 0.1f + 0.5f, 1.0f), 1e-5);
        EXPECT_NEAR(p->verts[i].lv, std::fmin(p->verts[i].pos.y * 0.2f, 1.0f), 1e-5);
    }
}

// A timed decal lies on the water only, and only on its upper side, though
// the floor under it faces it too.
TEST_F(DecalClip, TimedDecalLiesOnTheWaterOfItsRoom) {
    g_csg_init();
    level = sb_make_box_room({0, 0, 0}, {10, 10, 10}, 1);
    room()->has_liquid = 1;
    room()->liquid_depth = 0.5f;
    room()->liquid_waveform = -1;
    g_room_make_liquid_surface(room(), level);
    ASSERT_EQ(room()->liquid_surfaces.count, 2);
    // The box reaches from y = -0.5 to 1.5, so it contains both the water at 0.5 and the floor at
    // 0. GD_TIMED is what keeps the floor bare.
    g_decal *d = make({5, 0.5f, 5}, {0, -1, 0}, 2, GD_TIMED | GD_KEEP_ORIENT);
    ASSERT_NE(d, nullptr);
    auto polys = polys_of(d);
    ASSERT_EQ(polys.size(), 1u);
    EXPECT_TRUE(g_face_is_liquid_surface(polys[0]->face));
    // There are two liquid surfaces at this height; the polygon must be on the one whose normal
    // points up, against the downward projection.
    EXPECT_GT(polys[0]->face->pl.normal.y, 0.5f);
    EXPECT_NEAR(area_of(d), 4.0f, 1e-3f);
}

TEST_F(DecalClip, CornerDecalTurnsToTheMeanOfItsFacesAndLiesOnBoth) {
    level = sb_make_box_room({0, 0, 0}, {10, 10, 10}, 1);
    // The box spans -0.8 to 1.2 in x and y, so it crosses both the wall at x = 0 and the floor at
    // y = 0.
    g_decal *d = make({0.2f, 0.2f, 5}, {0, 1, 0}, 2);
    ASSERT_NE(d, nullptr);
    // The normals (1, 0, 0) and (0, 1, 0) average to (0.707, 0.707, 0) once normalized, and the
    // decal projects along its opposite.
    const float h = std::sqrt(0.5f);
    EXPECT_LT(vector_distance(d->orient.fvec, {-h, -h, 0}), 1e-5);
    ASSERT_EQ(d->poly_count, 2);
    g_face *wall = face_on({1, 0, 0}, 0), *floor = face_on({0, 1, 0}, 0);
    std::vector<g_face *> faces;
    for (g_decal_poly *p : polys_of(d))
        faces.push_back(p->face);
    // The order of the polygons follows the order in which faces are visited, which is no promise,
    // so both orders pass.
    EXPECT_TRUE((faces == std::vector<g_face *>{wall, floor}) ||
                (faces == std::vector<g_face *>{floor, wall}));
    EXPECT_TRUE(decals_consistent(level));
}

TEST_F(DecalClip, EachCreationTurnsByItsOwnFacesOnly) {
    level = sb_make_box_room({0, 0, 0}, {10, 10, 10}, 1);
    // Two decals in one frame: the floor's normal must not tilt the second.
    make({5, 0, 5}, {0, 1, 0}, 2);
    g_decal *wall = make({0, 5, 5}, {1, 0, 0}, 2);
    // A floor normal left over from the first decal would pull this to about (-0.707, -0.707, 0).
    EXPECT_LT(vector_distance(wall->orient.fvec, {-1, 0, 0}), 1e-6);
}

TEST_F(DecalClip, FacesItMustNotLieOn) {
    // Each row must leave the wall bare for a single reason. A face takes a decal only if the
    // projection runs against its normal steeply enough: the dot product is 0 in the first row and
    // -0.24 in the second, both too shallow.
    struct row {
        const char *what;
        uint32_t flags; // set on the wall
        bool sky;
        vector fvec;
        uint32_t decal_flags;
    } rows[] = {
        {"edge-on", 0, false, {0, 0, 1}, GD_KEEP_ORIENT},
        {"just past the limit", 0, false, {-0.24f, 0, 0.97f}, GD_KEEP_ORIENT},
        {"no decals", GF_NO_DECALS, false, {1, 0, 0}, 0},
        {"hidden", GF_HIDDEN, false, {-1, 0, 0}, GD_KEEP_ORIENT},
        {"see-through", GF_SEE_THROUGH2, false, {-1, 0, 0}, GD_KEEP_ORIENT},
        {"sky room", 0, true, {-1, 0, 0}, GD_KEEP_ORIENT},
    };
    for (const row &r : rows) {
        level = sb_make_box_room({0, 0, 0}, {10, 10, 10}, 1);
        g_face *wall = face_on({1, 0, 0}, 0);
        wall->attr.flags |= r.flags;
        room()->sky = r.sky ? 1 : 0;
        g_decal *d = make({0, 5, 5}, r.fvec, 2, r.decal_flags);
        // A decal that finds no face is still created; it just owns no polygons.
        ASSERT_NE(d, nullptr) << r.what;
        EXPECT_EQ(d->poly_count, 0) << r.what;
        EXPECT_EQ(wall->decals, nullptr) << r.what;
        g_solid_delete(level, 1);
        // Cleared so that the fixture does not delete the same solid a second time.
        level = nullptr;
    }
    // At dot -0.26 it still lies there.
    level = sb_make_box_room({0, 0, 0}, {10, 10, 10}, 1);
    // Together with the -0.24 row this pins the limit between -0.24 and -0.26.
    g_decal *d = make({0, 5, 5}, {-0.26f, 0, 0.9656f}, 2, GD_KEEP_ORIENT);
    EXPECT_EQ(d->poly_count, 1);
}

TEST_F(DecalClip, BadInputGivesNoPolygonAndNoCrash) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    level = sb_make_box_room({0, 0, 0}, {10, 10, 10}, 1);
    // No box test against a NaN position can succeed, so the decal exists but lies on nothing.
    g_decal *d = make({nan, 5, 5}, {1, 0, 0}, 2);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->poly_count, 0);
    // A flat decal box: coordinates stay numbers.
    d = g_decal_create(level, room(), nullptr, {0, 5, 5}, facing({-1, 0, 0}), {0, 0, 1}, 5, 255,
                       GD_KEEP_ORIENT, 0, 1.0f);
    for (g_decal_poly *p : polys_of(d))
        for (int i = 0; i < p->count; i++)
            EXPECT_FALSE(std::isnan(p->verts[i].u) || std::isnan(p->verts[i].v));
    // Without a solid there is nothing to lay the decal on, and creation returns null.
    EXPECT_EQ(g_decal_create(nullptr, nullptr, nullptr, {0, 0, 0}, facing({1, 0, 0}), {1, 1, 1}, 5,
                             255, 0, 0, 1.0f),
              nullptr);

    // A face of two corners in a solid without rooms.
    g_solid *loose = g_solid_new();
    g_face_attributes a;
    g_face_attributes_init(a);
    g_face *f = g_solid_new_face(loose, a);
    g_face_add_corner(f, g_solid_add_vertex(loose, {0, 0, 0}), 0, 0, 0, 0);
    g_face_add_corner(f, g_solid_add_vertex(loose, {0, 2, 0}), 0, 0, 0, 0);
    g_face_calc_bbox(f);
    // Two corners span no plane, so it is set by hand; the face then fits the decal in direction
    // and place and fails only for want of a third corner.
    f->pl = {{1, 0, 0}, 0};
    g_decal *e = g_decal_create_simple(loose, {0, 1, 0}, facing({-1, 0, 0}), {4, 4, 4}, 5,
                                       GD_KEEP_ORIENT, 1.0f);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->poly_count, 0);
    // With no room to list it, the decal is listed by the solid itself.
    EXPECT_EQ(loose->decals.count, 1);
    // A face of 30 corners is more than a polygon holds: left bare.
    g_face *round = g_solid_new_face(loose, a);
    for (int i = 0; i < 30; i++) {
        float t = 6.2831853f * (float)i / 30;
        g_face_add_corner(round, g_solid_add_vertex(loose, {5, 3 * std::cos(t), 3 * std::sin(t)}),
                          0, 0, 0, 0);
    }
    ASSERT_TRUE(g_face_calc_plane(round, nullptr));
    g_face_calc_bbox(round);
    // The circle has radius 3 and the box reaches 4 each way, so all 30 corners lie inside and
    // clipping cannot bring the number down.
    g_decal *big = g_decal_create_simple(loose, {5, 0, 0}, facing(-round->pl.normal), {8, 8, 8}, 5,
                                         GD_KEEP_ORIENT, 1.0f);
    EXPECT_EQ(big->poly_count, 0);
    // The fixture knows nothing of this solid. It has to go here with its decals, or the
    // destructor would find decals that outlived it.
    g_solid_delete(loose, 1);
}

TEST_F(DecalClip, BoxTouchingAPortalLiesOnTheRoomBeyond) {
    const sb_box boxes[2] = {{{0, 0, 0}, {10, 10, 10}, 0}, {{10, 0, 0}, {20, 10, 10}, 1}};
    level = sb_make_rooms(boxes, 2, 1);
    ASSERT_EQ(level->rooms.count, 2);
    g_decal_info info;
    // The box covers x from 8.6 to 10.6 and so crosses the portal at x = 10.
    info.pos = {9.6f, 0, 5};
    info.orient = facing({0, 1, 0});
    info.extent = {2, 2, 2};
    info.bitmap = 5;
    info.room = room(0);
    info.solid = level;
    g_decal *d = g_decal_create_from_info(info);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->room, room(0));
    EXPECT_EQ(d->room2, room(1));
    // The info was given no tag, so this is the default.
    EXPECT_EQ(d->tag, -1);
    EXPECT_EQ(room(1)->decals.count, 1);
    ASSERT_EQ(d->poly_count, 2);
    g_face *floor_b = face_on({0, 1, 0}, 0, room(1));
    bool on_b = false;
    for (g_decal_poly *p : polys_of(d))
        on_b |= p->face == floor_b;
    EXPECT_TRUE(on_b);
    // Room 0 has 1.4 x 2 and room 1 has 0.6 x 2, and 2.8 + 1.2 is the whole square.
    EXPECT_NEAR(area_of(d), 4.0f, 1e-4);
    // Far from the portal: no second room.
    info.pos = {5, 0, 5};
    g_decal *e = g_decal_create_from_info(info);
    EXPECT_EQ(e->room2, nullptr);
    EXPECT_EQ(e->poly_count, 1);
}

TEST_F(DecalClip, DetailRoomSharedByBothRoomsGetsOnePolygonAFace) {
    // A block standing across the portal, listed by both rooms.
    solid_builder b;
    sb_begin(b, 1);
    const sb_box boxes[2] = {{{0, 0, 0}, {10, 10, 10}, 0}, {{10, 0, 0}, {20, 10, 10}, 1}};
    ASSERT_TRUE(sb_add_rooms(b, boxes, 2));
    g_room *block = g_room_new(b.solid, {9, 0, 4}, {11, 2, 6});
    g_room_set_detail(block, b.solid, true);
    ASSERT_TRUE(sb_add_block(b, block, {9, 0, 4}, {11, 2, 6}));
    level = sb_finish(b);
    // The block is entered in both rooms by hand. This has to follow sb_finish, because room()
    // reads the level it returns.
    varray_add(room(0)->detail_rooms, block);
    varray_add(room(1)->detail_rooms, block);

    g_decal_info info;
    // The box touches the portal at x = 10, so both rooms are searched and the block is met twice.
    info.pos = {10, 1, 4};
    info.orient = facing({0, 0, 1}); // into the block's side facing -z
    info.extent = {1, 1, 1};
    info.flags = GD_KEEP_ORIENT;
    info.room = room(0);
    info.solid = level;
    g_decal *d = g_decal_create_from_info(info);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->room2, room(1));
    // A second visit to the block must not lay a second polygon on the same face.
    ASSERT_EQ(d->poly_count, 1);
    EXPECT_EQ(d->polys->face->room, block);
    EXPECT_EQ(block->decals.count, 1);
    EXPECT_TRUE(decals_consistent(level));
    g_decal_delete(d);
    EXPECT_EQ(block->decals.count, 0);
}

TEST_F(DecalClip, FullPolygonPoolLeavesFacesBare) {
    // Walls of 1 x 1 faces; each protected decal covers 7 x 7 of them.
    level = sb_make_box_room({0, 0, 0}, {10, 10, 10}, 10);
    std::vector<g_decal *> made;
    for (int i = 0; i < 60; i++) {
        // The square covers 2.7 to 8.3, touching the faces from 2 to 8 in each direction.
        // GD_PROTECTED keeps the caps from deleting decals, since 60 in one room is more than the
        // room cap allows.
        g_decal *d = make({0, 5.5f, 5.5f}, {-1, 0, 0}, 5.6f, GD_PROTECTED | GD_KEEP_ORIENT, i);
        ASSERT_NE(d, nullptr);
        made.push_back(d);
    }
    EXPECT_EQ(g_decal_poly_pool_free_count(), 0);
    EXPECT_EQ(made[0]->poly_count, 49);
    // The first forty take 40 x 49 = 1960 polygons and the next one gets the remainder, fewer than
    // it asks for.
    EXPECT_EQ(made[40]->poly_count, G_DECAL_POLY_POOL_SIZE - 40 * 49);
    // An empty pool does not make creation fail; the decal just covers nothing.
    EXPECT_EQ(made[59]->poly_count, 0);
    EXPECT_TRUE(decals_consistent(level));
}

using DecalCut = DecalFixture;

// A box cutter of half-size h: its faces look into the box.
g_solid *box_cutter(float h) {
    return sb_make_box_room({-h, -h, -h}, {h, h, h}, 1);
}

// Runs a whole cut at once by calling the stages until none is left. The cutter must stay alive
// until this returns, and the caller deletes it. A failed assertion here leaves this helper only,
// not the calling test.
void cut(g_solid *level, g_solid *cutter, const vector &at) {
    ASSERT_TRUE(g_csg_start(level, cutter, 3, 0, &at, nullptr, nullptr, 2, 0.0f, nullptr, 0,
                            nullptr, nullptr));
    while (g_csg_do_stage()) {
    }
}

TEST_F(DecalCut, CraterThroughADecalKeepsItOnTheSurvivingPieces) {
    // Four divisions make 2 x 2 quads, so four of them meet at y = 4, z = 4.
    level = sb_make_box_room({0, 0, 0}, {8, 8, 8}, 4);
    g_decal *d = make({0, 4, 4}, {1, 0, 0}, 3, 0, 42);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->poly_count, 4); // the four wall quads meeting at (0, 4, 4)
    EXPECT_NEAR(area_of(d), 9.0f, 1e-4);

    g_solid *cutter = box_cutter(1);
    cut(level, cutter, {0, 4, 4});
    g_solid_delete(cutter, 1);
    ASSERT_TRUE(solid_is_valid(level));

    int n;
    // The decal is the same object as before the cut, not a new one made from its data.
    ASSERT_EQ(g_decal_get_list(&n), d);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(d->tag, 42);
    // The 3 x 3 square less the 2 x 2 hole.
    EXPECT_NEAR(area_of(d), 5.0f, 1e-3);
    // How the cut wall is divided is left open, so only a lower bound is asked for; the area above
    // is the exact check.
    EXPECT_GE(d->poly_count, 4);
    for (g_decal_poly *p : polys_of(d)) {
        // The crater's own walls are new faces and must not pick up any of the decal.
        EXPECT_NEAR(p->face->pl.normal.x, 1.0f, 1e-5);
        for (int i = 0; i < p->count; i++) {
            const vector &v = p->verts[i].pos;
            // The 0.999 leaves room for vertices on the rim of the hole, which lie at distance 1.
            EXPECT_FALSE(std::fabs(v.y - 4) < 0.999f && std::fabs(v.z - 4) < 0.999f)
                << "a vertex in the hole at " << v.y << "," << v.z;
            EXPECT_LE(std::fabs(v.y - 4), 1.5f + 1e-4f);
            EXPECT_LE(std::fabs(v.z - 4), 1.5f + 1e-4f);
        }
    }
    EXPECT_TRUE(decals_consistent(level));
}

TEST_F(DecalCut, CraterSwallowingADecalTakesIt) {
    level = sb_make_box_room({0, 0, 0}, {8, 8, 8}, 4);
    make({0, 4, 4}, {1, 0, 0}, 1);
    // The hole is 3 x 3 and the decal 1 x 1, so no piece of wall under it survives.
    g_solid *cutter = box_cutter(1.5f);
    cut(level, cutter, {0, 4, 4});
    g_solid_delete(cutter, 1);
    int n;
    g_decal_get_list(&n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(g_decal_poly_pool_free_count(), G_DECAL_POLY_POOL_SIZE);
}

TEST_F(DecalCut, DeletedFaceTakesItsPolygonsAndALonelyDecal) {
    level = sb_make_box_room({0, 0, 0}, {10, 10, 10}, 1);
    g_decal *corner = make({0.2f, 0.2f, 5}, {0, 1, 0}, 2);
    g_decal *flat = make({0, 5, 5}, {1, 0, 0}, 2);
    ASSERT_EQ(corner->poly_count, 2);
    g_solid_delete_face(level, face_on({1, 0, 0}, 0), false);
    EXPECT_EQ(corner->poly_count, 1);
    // Its only polygon was on the deleted face, so the decal went too. The corner decal still has
    // the floor and stays.
    EXPECT_FALSE(flat->in_use);
    int n;
    g_decal_get_list(&n);
    EXPECT_EQ(n, 1);
    EXPECT_TRUE(decals_consistent(level));
}

TEST_F(DecalCut, HalvedFaceKeepsOrdinaryAndWrappingDecals) {
    level = sb_make_box_room({0, 0, 0}, {10, 10, 10}, 1);
    g_face *wall = face_on({1, 0, 0}, 0);
    g_decal *plain = make({0, 5, 5}, {1, 0, 0}, 4);
    g_decal *wrap = make({0, 5, 5}, {-1, 0, 0}, 4, GD_WRAP | GD_KEEP_ORIENT);
    ASSERT_EQ(plain->poly_count, 1);
    ASSERT_EQ(wrap->poly_count, 1);
    g_face *p1 = nullptr, *p2 = nullptr;
    ASSERT_TRUE(g_face_split_in_two(level, wall, &p1, &p2));
    // The split leaves the old face in the solid for the caller to delete. The counts below are
    // taken after that, when only the halves can hold polygons.
    g_solid_delete_face(level, wall, false);
    EXPECT_EQ(plain->poly_count, 2);
    EXPECT_NEAR(area_of(plain), 16.0f, 1e-3);
    EXPECT_EQ(wrap->poly_count, 2);
    for (g_decal_poly *p : polys_of(wrap)) {
        // A wrapping polygon stores one pair of coordinates for each corner of its face, so each
        // half needs its own set.
        EXPECT_EQ(p->wrap_count, g_face_num_vertices(p->face));
        EXPECT_TRUE(p->face->attr.flags & GF_DECALS_CLIPPED);
    }
    EXPECT_TRUE(decals_consistent(level));
}

TEST_F(DecalCut, WrappingCoordinatesFollowNewCorners) {
    level = sb_make_box_room({0, 0, 0}, {10, 10, 10}, 1);
    g_face *wall = face_on({1, 0, 0}, 0);
    g_decal *wrap = make({0, 5, 5}, {-1, 0, 0}, 2, GD_WRAP | GD_KEEP_ORIENT);
    ASSERT_EQ(wrap->polys->wrap_count, 4);
    // A vertex in the middle of the wall's edge along y = 0.
    g_vertex *a = nullptr, *b = nullptr;
    // The loop has no end condition of its own and relies on the wall having an edge along y = 0;
    // corners form a ring.
    for (g_face_vertex *c = wall->corners;; c = c->next) {
        if (c->vertex->pos.y == 0 && c->next->vertex->pos.y == 0) {
            a = c->vertex;
            b = c->next->vertex;
            break;
        }
    }
    ASSERT_NE(a, nullptr);
    g_vertex *x = g_solid_add_vertex(level, (a->pos + b->pos) * 0.5f);
    // Inserting the vertex only marks the wall as needing new decal polygons; the hook called
    // below does the work and clears the mark.
    g_solid_insert_edge_vertex(level, a, b, x);
    EXPECT_TRUE(wall->attr.flags & GF_DECALS_RECLIP);
    ASSERT_NE(g_hooks.face_reclip_decals, nullptr);
    g_hooks.face_reclip_decals(wall);
    EXPECT_FALSE(wall->attr.flags & GF_DECALS_RECLIP);
    const g_decal_poly *p = wrap->polys;
    ASSERT_EQ(p->wrap_count, 5);
    int k = 0;
    // The k-th stored pair belongs to the k-th corner counted from the face's first, so both
    // advance together, also past the corners that are skipped.
    for (g_face_vertex *c = wall->corners; k < 5; c = c->next, k++) {
        if (c->vertex != x) continue;
        EXPECT_NEAR(p->wrap_uv[k][0], 0.5f + (5 - 5) / 2.0f, 1e-5); // z = 5
        // v runs against y: 0.5 - (0 - 5) / 2 = 3, well outside 0 to 1, because wrapping covers
        // the whole face and not just the decal box.
        EXPECT_NEAR(p->wrap_uv[k][1], 0.5f + 5 / 2.0f, 1e-5);       // y = 0
    }
}

using DecalCaps = DecalFixture;

// Four rooms apart from each other; decals placed in their air get no
// polygons, which keeps the cap tests about counting.
g_solid *four_rooms() {
    sb_box boxes[4];
    for (int i = 0; i < 4; i++)
        boxes[i] = {{(float)i * 20, 0, 0}, {(float)i * 20 + 10, 10, 10}, i};
    return sb_make_rooms(boxes, 4, 1);
}

// The base constructor has already emptied the pools when the level is built here.
struct caps_fixture : DecalFixture {
    caps_fixture() { level = four_rooms(); }
    // With r left at -1 the tag picks the room, so 128 decals spread as 32 to a room and stay
    // below the room cap while the global cap is tested.
    g_decal *in_air(int tag, uint32_t flags = 0, int r = -1) {
        g_room *rm = room(r >= 0 ? r : tag % 4);
        // The middle of a room is 5 units from each wall and the box reaches only 0.5.
        vector pos = (rm->bbox_min + rm->bbox_max) * 0.5f;
        return g_decal_create(level, rm, nullptr, pos, facing({1, 0, 0}), {1, 1, 1}, 5, 255,
                              flags | GD_KEEP_ORIENT, tag, 1.0f);
    }
    // Tags of the decals in use, oldest first, and those fading.
    std::vector<int> tags(bool fading_only = false) {
        std::vector<int> out;
        int n;
        g_decal *d = g_decal_get_list(&n);
        for (int i = 0; i < n; i++, d = d->next)
            if (!fading_only || (d->flags & GD_FADING)) out.push_back(d->tag);
        return out;
    }
    // Half open: range(0, 32) holds 0 to 31.
    static std::vector<int> range(int a, int b) {
        std::vector<int> out;
        for (int i = a; i < b; i++)
            out.push_back(i);
        return out;
    }
};

using DecalCapOrder = caps_fixture;

TEST_F(DecalCapOrder, GlobalCapFadesAtNinetySixAndDeletesTheOldest) {
    for (int i = 0; i < 96; i++)
        ASSERT_NE(in_air(i), nullptr);
    EXPECT_TRUE(tags(true).empty());
    in_air(96);
    EXPECT_EQ(tags(true), std::vector<int>{0});
    for (int i = 97; i < 128; i++)
        in_air(i);
    // With 128 in use, the 128 - 96 = 32 oldest are fading.
    EXPECT_EQ(tags(true), range(0, 32));
    EXPECT_EQ(g_decal_get_num_fading(), 32);
    in_air(128);
    std::vector<int> all = tags();
    EXPECT_EQ(all.size(), 128u);
    // The slots are full, so tag 0 is deleted to make space. There are still 128 in use, and the
    // fading window moves on by one.
    EXPECT_EQ(all.front(), 1);
    EXPECT_EQ(all.back(), 128);
    EXPECT_EQ(tags(true), range(1, 33));
}

TEST_F(DecalCapOrder, ProtectedAndCarriedDecalsAreSkipped) {
    in_air(0, GD_PROTECTED);
    in_air(1, GD_CARRY);
    // This makes 129 in all, one more than the slots, so a single decal has to go.
    for (int i = 2; i < 129; i++)
        in_air(i);
    std::vector<int> all = tags();
    EXPECT_EQ(all[0], 0);
    EXPECT_EQ(all[1], 1);
    EXPECT_EQ(all[2], 3); // 2 went
    std::vector<int> fading = tags(true);
    EXPECT_EQ(fading.front(), 1); // carried decals fade, only protected ones do not
    // All protected: the 129th finds no slot.
    g_decal_init();
    for (int i = 0; i < 128; i++)
        in_air(i, GD_PROTECTED);
    // Neither fading nor deleting may touch protected decals, so creation has to return null.
    EXPECT_EQ(in_air(128), nullptr);
    EXPECT_TRUE(tags(true).empty());
}

TEST_F(DecalCapOrder, RoomCapFadesAtFortyAndDeletesAtFortyEight) {
    // All go to room 0; the total stays far below 96, so the global cap plays no part.
    for (int i = 0; i < 40; i++)
        in_air(i, 0, 0);
    EXPECT_TRUE(tags(true).empty());
    in_air(40, 0, 0);
    EXPECT_EQ(tags(true), std::vector<int>{0});
    for (int i = 41; i < 48; i++)
        in_air(i, 0, 0);
    EXPECT_EQ(tags(true), range(0, 8));
    in_air(48, 0, 0);
    // The 49th in the room deletes the oldest there, and 48 - 40 = 8 remain fading.
    EXPECT_EQ(tags().front(), 1);
    EXPECT_EQ(tags(true), range(1, 9));
    EXPECT_EQ(room(0)->decals.count, 48);
}

TEST_F(DecalCapOrder, KindCapsFadeAndDelete) {
    // Kind A fades from its 15th and keeps at most 16; kind B (scorch marks)
    // fades from its 31st and keeps at most 32.
    struct row {
        uint32_t kind;
        int fade_at, most;
    } rows[] = {{GD_KIND_A, 14, 16}, {GD_KIND_B, 30, 32}};
    for (const row &r : rows) {
        g_decal_init();
        for (int i = 0; i < r.fade_at; i++)
            in_air(i, r.kind);
        EXPECT_TRUE(tags(true).empty()) << r.kind;
        in_air(r.fade_at, r.kind);
        EXPECT_EQ(tags(true), std::vector<int>{0}) << r.kind;
        // Running up to and including most makes one decal more than the kind may keep, so tag 0
        // is deleted. The two fading ones are most less fade_at, 16 - 14 and 32 - 30.
        for (int i = r.fade_at + 1; i <= r.most; i++)
            in_air(i, r.kind);
        EXPECT_EQ((int)tags().size(), r.most) << r.kind;
        EXPECT_EQ(tags().front(), 1) << r.kind;
        EXPECT_EQ(tags(true), (std::vector<int>{1, 2})) << r.kind;
    }

    // Nothing to delete: creation fails.
    g_decal_init();
    // Carried decals count towards the cap but may not be deleted for it, so the kind is full with
    // nothing to give up.
    for (int i = 0; i < 32; i++)
        in_air(i, GD_KIND_B | GD_CARRY);
    EXPECT_EQ(in_air(32, GD_KIND_B), nullptr);
    EXPECT_EQ(tags().size(), 32u);
    EXPECT_NE(in_air(33), nullptr); // other kinds still fit
}

TEST_F(DecalCapOrder, FadingAndTimedDecalsAgeEachFrame) {
    g_decal *low = in_air(0), *high = in_air(1), *steady = in_air(2), *timed = in_air(3);
    low->alpha = 10;
    low->flags |= GD_FADING;
    high->alpha = 200;
    high->flags |= GD_FADING;
    timed->flags |= GD_TIMED;
    timed->lifetime = 0.08f;
    // low drops from 10 to below zero and is deleted; high goes from 200 to 188 and then to 176.
    // The timed decal has 0.03 left after one frame and runs out in the second.
    frametime = 0.05f; // a step of 12
    g_decal_do_frame();
    EXPECT_FALSE(low->in_use);
    EXPECT_EQ(high->alpha, 188);
    EXPECT_EQ(steady->alpha, 255);
    EXPECT_TRUE(timed->in_use);
    EXPECT_EQ(g_decal_get_num_fading(), 1);
    g_decal_do_frame();
    EXPECT_EQ(high->alpha, 176);
    EXPECT_FALSE(timed->in_use);
    EXPECT_EQ(tags(), (std::vector<int>{1, 2}));
}

TEST_F(DecalCapOrder, WrappingLayersStackAndTheSixteenthTakesTheLowest) {
    // The four rooms from the fixture are not wanted here, and replacing the pointer without
    // deleting them would leak the solid.
    g_solid_delete(level, 1);
    level = sb_make_box_room({0, 0, 0}, {10, 10, 10}, 1);
    g_face *wall = face_on({1, 0, 0}, 0);
    auto wrap = [&](int tag, uint32_t flags = 0) {
        return make({0, 5, 5}, {-1, 0, 0}, 2, GD_WRAP | GD_KEEP_ORIENT | flags, tag);
    };
    wrap(0, GD_PROTECTED);
    for (int i = 1; i < 16; i++)
        ASSERT_EQ(wrap(i)->polys->layer, i);
    // 16 listed, one of them protected: 15 unprotected, still fits.
    EXPECT_EQ(tags().size(), 16u);
    g_decal *d = wrap(16);
    // Layer numbers keep growing: the new decal goes on top as 16 instead of taking over the freed
    // layer 1.
    EXPECT_EQ(d->polys->layer, 16);
    std::vector<int> left = tags();
    EXPECT_EQ(left.size(), 16u);
    EXPECT_EQ(left[0], 0);
    EXPECT_EQ(left[1], 2); // layer 1 went, not the protected layer 0
    g_decal_poly *list[G_DECAL_MAX_WRAP_LIST];
    EXPECT_EQ(g_face_get_decal_polys_masked(wall, GD_WRAP, 0, list, G_DECAL_MAX_WRAP_LIST), 16);
    // More polygons match than the list has space for, so the count stops at the 4 slots given.
    EXPECT_EQ(g_face_get_decal_polys_masked(wall, GD_WRAP, GD_PROTECTED, list, 4), 4);
}

TEST_F(DecalCapOrder, WrapCoordinatesScaleAndShift) {
    g_solid_delete(level, 1);
    level = sb_make_box_room({0, 0, 0}, {10, 10, 10}, 1);
    // 4 wide, 2 high, u scaled by 2 x 1.5: u spans (0.5 +- 5/4) * 3 at z = 0, 10.
    g_decal *d = g_decal_create(level, room(), nullptr, {0, 5, 5}, facing({-1, 0, 0}), {4, 2, 2}, 5,
                                255, GD_WRAP | GD_WRAP_U | GD_KEEP_ORIENT, 0, 1.5f);
    ASSERT_EQ(d->poly_count, 1);
    const g_decal_poly *p = d->polys;
    float lo = 1e9f, hi = -1e9f;
    // The coordinates belong to the corners of the 10 x 10 wall, not to the decal's edges, which
    // is why they run far past 0 and 1.
    for (int i = 0; i < p->wrap_count; i++) {
        lo = std::fmin(lo, p->wrap_uv[i][0]);
        hi = std::fmax(hi, p->wrap_uv[i][0]);
        // v is not scaled: (0.5 - (y - 5) / 2), left where it falls.
        EXPECT_TRUE(std::fabs(p->wrap_uv[i][1] - 3.0f) < 1e-5f ||
                    std::fabs(p->wrap_uv[i][1] + 2.0f) < 1e-5f);
    }
    // -2.25 .. 5.25 shifted by 3 whole units.
    EXPECT_NEAR(lo, 0.75f, 1e-5);
    EXPECT_NEAR(hi, 8.25f, 1e-5);
}

using DecalLevel = DecalFixture;

TEST_F(DecalLevel, CarriedDecalsOutliveTheirLevelAndAreLaidAgain) {
    level = sb_make_box_room({0, 0, 0}, {10, 10, 10}, 1);
    g_decal *carried = make({0, 5, 5}, {1, 0, 0}, 2, GD_CARRY, 1);
    make({0, 5, 5}, {1, 0, 0}, 2, 0, 2);
    g_decal *faded = make({0, 3, 3}, {1, 0, 0}, 1, GD_CARRY, 3);
    faded->flags |= GD_FADING;
    g_decal *unknown = make({0, 7, 7}, {1, 0, 0}, 1, GD_CARRY, 4);
    // The reload function below knows only bitmap 5, so this decal will have no bitmap in the new
    // level.
    unknown->bitmap = 9;
    g_decal_level_reset();
    int n;
    g_decal_get_list(&n);
    // The reset removes the ordinary decal, tag 2, at once. The carried ones keep their polygons
    // as long as the old level stands.
    EXPECT_EQ(n, 3);
    EXPECT_EQ(carried->poly_count, 1);
    // The old level goes; the carried decals let go of it.
    g_solid_delete(level, 1);
    level = nullptr;
    EXPECT_EQ(carried->room, nullptr);
    EXPECT_EQ(carried->poly_count, 0);
    EXPECT_EQ(g_decal_poly_pool_free_count(), G_DECAL_POLY_POOL_SIZE);

    level = sb_make_box_room({100, 0, 0}, {110, 10, 10}, 1);
    g_decal_reload_bitmap = [](int old) { return old == 5 ? 70 : -1; };
    // The offset moves the decal from (0, 5, 5) to (100, 5, 5), onto the matching wall of the new
    // room, where it is clipped afresh.
    g_decal_carry_over(level, {100, 0, 0});
    // The function pointer is global, so it is put back before other tests run.
    g_decal_reload_bitmap = nullptr;
    g_decal *d = g_decal_get_list(&n);
    // Tag 3 was dropped because it was already fading, and tag 4 because its bitmap could not be
    // reloaded.
    ASSERT_EQ(n, 1);
    EXPECT_EQ(d->tag, 1);
    EXPECT_EQ(d->bitmap, 70);
    // Once laid again it is an ordinary decal of the new level and is not carried a second time
    // unless marked anew.
    EXPECT_FALSE(d->flags & GD_CARRY);
    EXPECT_EQ(d->room, room());
    EXPECT_LT(vector_distance(d->pos, {100, 5, 5}), 1e-5);
    EXPECT_EQ(d->poly_count, 1);
    EXPECT_TRUE(decals_consistent(level));
}

TEST_F(DecalLevel, OrdinaryPolygonsDrawnPerFaceAndFlagsTidied) {
    level = sb_make_box_room({0, 0, 0}, {10, 10, 10}, 1);
    g_face *wall = face_on({1, 0, 0}, 0);
    g_decal *plain = make({0, 5, 5}, {1, 0, 0}, 2);
    g_decal *wrap = make({0, 5, 5}, {-1, 0, 0}, 2, GD_WRAP | GD_KEEP_ORIENT);
    g_decal_poly *layers[4], *polys[4];
    int nl, np;
    // Wrapping decals go to the first list and ordinary ones to the second, each with its own
    // limit; the return value is the total.
    EXPECT_EQ(g_face_get_decal_polys(wall, layers, 4, &nl, polys, 4, &np), 2);
    EXPECT_EQ(nl, 1);
    EXPECT_EQ(np, 1);
    EXPECT_EQ(layers[0]->decal, wrap);
    EXPECT_EQ(polys[0]->decal, plain);
    EXPECT_EQ(g_face_get_decal_polys(wall, layers, 0, &nl, polys, 0, &np), 0);
    // Without ordinary decals left the face stops being drawn for them.
    g_decal_delete(plain);
    // Deleting an ordinary decal leaves this flag set. It is cleared when the face is next drawn
    // and no ordinary polygon is found.
    EXPECT_TRUE(wall->attr.flags & GF_DECALS_PLAIN);
    g_face_render_decals(wall);
    EXPECT_FALSE(wall->attr.flags & GF_DECALS_PLAIN);
    EXPECT_TRUE(wall->attr.flags & GF_DECALS_CLIPPED);
    g_decal_delete(wrap);
    // The flag for wrapping decals needs no drawing pass: it goes with the last wrapping decal.
    EXPECT_FALSE(wall->attr.flags & GF_DECALS_CLIPPED);
}

} // namespace

// Drawing on the GL device: a wall square at distance 4 straight ahead with
// a decal on it, so that (x, y, 4) shows at (32 + 8x, 24 - 8y).
class DecalDraw : public Draw3d {
  protected:
    g_solid *wall_solid = nullptr;
    g_face *wall = nullptr;

    void SetUp() override {
        Draw3d::SetUp();
        g_decal_install();
        g_decal_init();
        // A face looking back at the eye, in a solid without rooms.
        wall_solid = g_solid_new();
        g_face_attributes a;
        g_face_attributes_init(a);
        wall = g_solid_new_face(wall_solid, a);
        // The order of the corners decides which way the plane faces; this one gives a normal of
        // -z, towards the eye.
        for (vector p : {vector{-3, 3, 4}, vector{3, 3, 4}, vector{3, -3, 4}, vector{-3, -3, 4}})
            g_face_add_corner(wall, g_solid_add_vertex(wall_solid, p), 0, 0, 0, 0);
        ASSERT_TRUE(g_face_calc_plane(wall, nullptr));
        g_face_calc_bbox(wall);
        g_solid_calc_bounds(wall_solid);
    }
    void TearDown() override {
        // The solid goes while the decal pools still exist, since deleting it also removes its
        // decals.
        g_solid_delete(wall_solid, 1);
        g_decal_shutdown();
        Draw3d::TearDown();
    }
};

TEST_F(DecalDraw, OrdinaryDecalDrawsOverItsFace) {
    ASSERT_EQ(wall->pl.normal.z, -1.0f);
    const bm_handle bm = solid_bitmap("red.tga", 16, 16, 255, 0, 0);
    ASSERT_GE(bm, 0);
    // The creator gives the surface normal, towards the eye.
    g_decal *d =
        g_decal_create_simple(wall_solid, {0, 0, 4}, facing({0, 0, -1}), {2, 2, 2}, bm, 0, 1.0f);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->poly_count, 1);
    g_face_render_decals(wall);
    // The decal spans -1 to 1 both ways, which is 24 to 40 across and 16 to 32 down. The first
    // three points lie inside; the last two fall beyond its left and lower edges, where nothing
    // was drawn.
    EXPECT_EQ(px(32, 24), 0xFF0000u);
    EXPECT_EQ(px(25, 17), 0xFF0000u);
    EXPECT_EQ(px(38, 30), 0xFF0000u);
    EXPECT_EQ(px(22, 24), 0u);
    EXPECT_EQ(px(32, 34), 0u);

    // Half faded: half the colour over black.
    d->alpha = 128;
    // A new frame is needed, as blending over the red already there would give full red again.
    frame();
    g_face_render_decals(wall);
    uint32_t half = px(32, 24);
    // 255 x 128 / 255 is 128, with a little slack for the device's rounding.
    EXPECT_NEAR((int)(half >> 16), 128, 3);
    EXPECT_EQ(half & 0xFFFF, 0u);
}
