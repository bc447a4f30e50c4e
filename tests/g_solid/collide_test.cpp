/*
 * Tests ray and sphere sweeps through a solid in two ways: against an independent face-by-face
 * calculation in double precision, and on single cases whose answers can be worked out by hand.
 * For the comparison, polys_of copies the faces, make_sweeps draws random and aimed queries, and
 * expect_matches_geometry runs each query and brackets its result between a slightly easier and a
 * slightly harder contact. The copies go stale when the solid is cut, so they are taken after the
 * last change. Collected face lists outlive the call that gathers them, so tests that collect also
 * reset.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "g_solid/bbox.h"
#include "g_solid/collide.h"
#include "g_solid/delvecut_cutter.h"
#include "g_solid/face.h"
#include "g_solid/g_csg.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "tests/ysdk/gr/gr_fixture.h"
#include "tests/support/owned_solid.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/bmpman/gr_lock_info.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/math/matrix.h"

namespace {

// Several rooms: an L-shaped room (convex and concave wall edges) joined by a
// portal to a second room, a third room apart in rock with a detail block
// standing in it, and a block floating in the first room.
g_solid *make_level() {
    solid_builder b;
    sb_begin(b, 2);
    // The last number of each box names its room: the first two boxes share 0 and merge into the
    // L, and the third meets it at z = 10 over x 0 to 6, where the portal arises. Many tests below
    // rely on these coordinates.
    sb_box boxes[] = {{{0, 0, 0}, {10, 4, 10}, 0},
                      {{10, 0, 0}, {16, 4, 4}, 0},
                      {{0, 0, 10}, {6, 4, 16}, 1},
                      {{20, 0, 0}, {26, 6, 6}, 2}};
    sb_add_rooms(b, boxes, 4);
    g_solid *s = b.solid;
    sb_add_block(b, s->rooms.data[0], {3, 1, 3}, {5, 2.5f, 5});
    g_room *detail = g_room_new(s, {22, 1, 2}, {24, 3, 4});
    sb_add_block(b, detail, {22, 1, 2}, {24, 3, 4});
    g_room_set_detail(detail, s, true);
    varray_add(s->rooms.data[2]->detail_rooms, detail);
    return sb_finish(b);
}

g_face *find_face(g_solid *s, const vector &normal, const vector &inside) {
    // The normal alone cannot tell parallel faces apart: the floor at y = 0 and the detail block's
    // top at y = 3 both face up. The point must therefore also lie within 1e-4 of the plane. The
    // first match in the solid's list wins, and null means there was none.
    for (g_face *f = s->faces.first; f; f = f->solid_next)
        if (vector_dot(f->pl.normal, normal) > 0.999f && g_face_point_inside(f, inside) &&
            std::fabs(plane_dist(f->pl, inside)) < 1e-4f)
            return f;
    return nullptr;
}

// A fresh search for one sweep given in the solid's frame.
g_collide_hit sweep_once(g_solid *s, const vector &start, const vector &delta, float radius = 0,
                         int flags = 0) {
    g_collide_query q;
    q.start = start;
    q.delta = delta;
    q.radius = radius;
    q.flags = flags;
    g_collide_hit hit;
    // The last argument true starts anew, so the fraction in the fresh hit does not limit the
    // search.
    g_solid_collide(s, &q, &hit, true);
    return hit;
}

// ---- plain geometry in double precision, face by face, for comparison

struct D3 {
    // Double precision keeps the reference's rounding far below the tolerances of about 1e-3 used
    // in the comparison.
    double x, y, z;
};
D3 d3(const vector &v) {
    return {v.x, v.y, v.z};
}
D3 operator+(D3 a, D3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
D3 operator-(D3 a, D3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
D3 operator*(D3 a, double k) {
    return {a.x * k, a.y * k, a.z * k};
}
double dot(D3 a, D3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
D3 cross(D3 a, D3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double len(D3 a) {
    return std::sqrt(dot(a, a));
}

// Infinity stands for "no contact": std::min then drops it without a special case, and a
// comparison against a finite bound fails by itself when no contact was expected.
constexpr double k_none = std::numeric_limits<double>::infinity();

// A copy of one face: its corners in ring order and its plane, where dot(n, q) + d is the distance
// of q, positive in front. The pointer f serves for the portal test and for finding the copy again
// from a reported hit.
struct poly {
    const g_face *f;
    std::vector<D3> c;
    D3 n;
    double d;
};

poly poly_of(const g_face *f) {
    poly p{f, {}, d3(f->pl.normal), f->pl.d};
    const g_face_vertex *c = f->corners;
    // The corners form a closed ring, so the loop ends on coming back to the first one; the face
    // must have at least one corner.
    do {
        p.c.push_back(d3(c->vertex->pos));
        c = c->next;
    } while (c != f->corners);
    return p;
}

// Signed distance of a point of the plane from the rim of the (convex) face:
// positive inside.
double rim_distance(const poly &p, D3 q) {
    double best = k_none;
    for (size_t i = 0; i < p.c.size(); i++) {
        D3 e = p.c[(i + 1) % p.c.size()] - p.c[i];
        // The cross product of normal and edge points into the face, so each edge gives a signed
        // distance and the smallest decides. In a 10 x 10 square a point 2 from one side and 5
        // from another gives 2; a point 1 outside a side gives -1.
        D3 in = cross(p.n, e);
        double l = len(in);
        // An edge without length has no direction, and dividing by l would spoil the minimum.
        if (l < 1e-9) continue;
        best = std::min(best, dot(q - p.c[i], in) / l);
    }
    return best;
}

D3 closest_on_segment(D3 q, D3 a, D3 b) {
    D3 e = b - a;
    double ee = dot(e, e);
    // Clamping u keeps the result between the ends; a segment of no length yields its first end
    // instead of dividing by zero.
    double u = ee > 0 ? std::clamp(dot(q - a, e) / ee, 0.0, 1.0) : 0.0;
    return a + e * u;
}

D3 closest_on_face(const poly &p, D3 q) {
    D3 proj = q - p.n * (dot(p.n, q) + p.d);
    // When the projection falls inside the rim it is the nearest point. Otherwise the nearest
    // point lies on the rim, so the edges are tried one by one.
    if (rim_distance(p, proj) >= 0) return proj;
    D3 best = proj;
    double bd = k_none;
    for (size_t i = 0; i < p.c.size(); i++) {
        D3 k = closest_on_segment(q, p.c[i], p.c[(i + 1) % p.c.size()]);
        if (len(q - k) < bd) {
            bd = len(q - k);
            best = k;
        }
    }
    return best;
}

// Smallest root in [0, 1] of a t^2 + b t + c = 0.
double first_root(double a, double b, double c) {
    // The factor a vanishes when the sweep runs parallel to the edge: the distance to its line
    // never changes, and only the corners at its ends can be met.
    if (std::fabs(a) < 1e-14) return k_none;
    double disc = b * b - 4 * a * c;
    if (disc < 0) return k_none;
    double s = std::sqrt(disc);
    double r1 = (-b - s) / (2 * a), r2 = (-b + s) / (2 * a);
    if (r1 > r2) std::swap(r1, r2);
    // Only the smaller root is an arrival; the larger is where the sphere leaves again. For a
    // centre 2 away, moving 4 towards a point with radius 1, 16t^2 - 16t + 3 = 0 has roots 0.25
    // and 0.75, and 0.25 is returned. A negative smaller root means the contact began before the
    // sweep, which counts as none.
    if (r1 >= 0 && r1 <= 1) return r1;
    return k_none;
}

// When a query first touches the face from its front: a ray meeting the
// face grown by margin (shrunk when negative), or a sphere of radius r.
double contact(const poly &p, D3 s, D3 v, double r, bool ray, double margin) {
    double d0 = dot(p.n, s) + p.d, c = dot(p.n, v);
    // Faces are one-sided: a start behind the plane, or motion along it or away from it, never
    // touches. This also keeps -c positive for the divisions below.
    if (d0 < 0 || c >= 0) return k_none;
    if (ray) {
        double t = d0 / -c;
        if (t > 1) return k_none;
        // A positive margin accepts points that far outside the rim, a negative one demands that
        // they lie that far inside.
        return rim_distance(p, s + v * t) >= -margin ? t : k_none;
    }
    if (d0 >= r) {
        // The sphere reaches the plane when its centre is r away: from 2 above with radius 0.5 and
        // a closing motion of 4, t = 1.5 / 4 = 0.375. If that lies beyond the sweep, the edges are
        // out of reach too, as they lie in the same plane.
        double t = (d0 - r) / -c;
        if (t > 1) return k_none;
        // Touching the inside of the face is the earliest contact possible, so the rim needs no
        // look. If the touch point lies outside, the sphere may still catch an edge or corner
        // later.
        if (rim_distance(p, s + v * t - p.n * r) >= 0) return t;
    }
    double best = k_none;
    for (size_t i = 0; i < p.c.size(); i++) {
        D3 e0 = p.c[i], e = p.c[(i + 1) % p.c.size()] - e0;
        double ee = dot(e, e);
        D3 w = s - e0;
        // The side of the edge: the centre's distance from its line is r.
        if (ee > 1e-12) {
            // Removing the parts along the edge turns the sphere against a line into a circle
            // against a point, which leaves one quadratic in t.
            D3 wp = w - e * (dot(w, e) / ee), vp = v - e * (dot(v, e) / ee);
            double t = first_root(dot(vp, vp), 2 * dot(wp, vp), dot(wp, wp) - r * r);
            if (t != k_none) {
                // The quadratic treats the edge as an endless line; u tells where on it the
                // contact falls, and a contact past either end is left to the corner test.
                double u = dot(w + v * t, e) / ee;
                if (u >= 0 && u <= 1) best = std::min(best, t);
            }
        }
        // Each pass tests only the corner its edge starts from, so going round the ring covers
        // every corner once.
        best = std::min(best, first_root(dot(v, v), 2 * dot(w, v), dot(w, w) - r * r));
    }
    return best;
}

double first_contact(const std::vector<poly> &faces, D3 s, D3 v, double r, bool ray, double margin,
                     int flags) {
    double best = k_none;
    for (const poly &p : faces) {
        // Portals are open to a query unless it asks for them, and the reference has to follow the
        // same rule.
        if (g_face_is_portal(p.f) && !(flags & G_COLLIDE_PORTALS)) continue;
        best = std::min(best, contact(p, s, v, r, ray, margin));
    }
    return best;
}

double clearance(const std::vector<poly> &faces, D3 q) {
    double best = k_none;
    // The distance is unsigned and portals count as well, so a start close behind a face or close
    // to a portal is also reported as near.
    for (const poly &p : faces)
        best = std::min(best, len(q - closest_on_face(p, q)));
    return best;
}

std::vector<poly> polys_of(g_solid *s) {
    std::vector<poly> out;
    // The corner positions are copied while the face pointers are borrowed, so the result is valid
    // only as long as the solid's faces stay as they are.
    for (g_face *f = s->faces.first; f; f = f->solid_next)
        out.push_back(poly_of(f));
    return out;
}

const poly *poly_for(const std::vector<poly> &faces, const g_face *f) {
    for (const poly &p : faces)
        if (p.f == f) return &p;
    return nullptr;
}

float rnd(float lo, float hi) {
    return frand_range(lo, hi);
}

vector random_unit() {
    vector v;
    // Draws points from a cube until one falls inside the unit ball, which favours no direction;
    // points closer than 0.1 to the centre are rejected too, as normalizing them would magnify
    // rounding.
    do {
        v = {rnd(-1, 1), rnd(-1, 1), rnd(-1, 1)};
    } while (vector_length_squared(v) < 0.01f || vector_length_squared(v) > 1.0f);
    vector_normalize(v);
    return v;
}

// One query to compare: local start and delta, radius, flags, and for
// queries aimed at a point of a face the fraction at which they reach it.
struct sweep {
    vector start, delta;
    float radius;
    int flags;
    // Stays infinite for sweeps that aim at nothing, which switches off the demand that they must
    // hit.
    double aimed_t = k_none;
};

// Compares the search with the face-by-face geometry. A contact that appears
// or moves when the radius (for a ray, the face) changes by eps is grazing,
// and either answer is accepted there.
void expect_matches_geometry(g_solid *s, const std::vector<poly> &faces, const sweep &w,
                             const matrix *placed, const vector &place_pos) {
    const double eps = 1e-3;
    bool ray = w.radius < G_COLLIDE_RAY_RADIUS;
    D3 ds = d3(w.start), dv = d3(w.delta);
    // The easiest contact gives the earliest fraction allowed, the hardest one the latest. From 2
    // above a floor, with radius 0.5 and a motion of 4 down, early is 0.37475 and late 0.37525,
    // around the true 0.375.
    double early = first_contact(faces, ds, dv, ray ? 0 : w.radius + eps, ray, eps, w.flags);
    double late = first_contact(faces, ds, dv, ray ? 0 : w.radius - eps, ray, -eps, w.flags);

    g_collide_query q;
    q.radius = w.radius;
    q.flags = w.flags;
    if (placed) {
        // The same sweep given in the world, with the solid placed there.
        q.position = place_pos;
        q.orientation = *placed;
        // The sweep is kept in the solid's frame and turned out into the world here. The start
        // also takes the position, while the delta is a direction and is only rotated.
        vector_unrotate(q.start, w.start, *placed);
        q.start += place_pos;
        vector_unrotate(q.delta, w.delta, *placed);
    } else {
        q.start = w.start;
        q.delta = w.delta;
        // Tells the search that start and delta are in the solid's frame already.
        q.flags |= G_COLLIDE_LOCAL;
    }
    g_collide_hit hit;
    g_solid_collide(s, &q, &hit, true);

    // Turns a slack of 0.003 units of length into a fraction of this sweep: 0.0001 for a delta 30
    // long.
    double tol = 3e-3 / len(dv);
    SCOPED_TRACE(testing::Message()
                 << "start " << w.start.x << " " << w.start.y << " " << w.start.z << " delta "
                 << w.delta.x << " " << w.delta.y << " " << w.delta.z << " r " << w.radius
                 << " flags " << w.flags << (placed ? " placed" : ""));
    // A search that stops at the first face it meets may report any contact on the way, so only
    // hit or no hit can be compared, not the fraction.
    if (w.flags & G_COLLIDE_FIRST_HIT) {
        if (late != k_none) {
            EXPECT_GT(hit.count, 0);
        }
        if (early == k_none) {
            EXPECT_EQ(hit.count, 0);
        }
    } else if (hit.count == 0) {
        EXPECT_EQ(late, k_none) << "missed a contact at " << late;
    } else {
        // When even the easiest reference finds nothing, early is infinite and this fails, so an
        // invented contact is caught here.
        EXPECT_GE(hit.fraction, early - tol);
        if (late != k_none) {
            EXPECT_LE(hit.fraction, late + tol);
        }
    }
    if (w.aimed_t != k_none) {
        // An aimed sweep passes exactly through a corner, an edge or an inner point of a face that
        // blocks it, so slipping through a seam shows up here even where the bracket would accept
        // either answer.
        ASSERT_GT(hit.count, 0) << "went through the point it was aimed at";
        if (!(w.flags & G_COLLIDE_FIRST_HIT)) {
            // Another face may stand in the way and stop the sweep sooner, so the aimed fraction
            // is only an upper limit.
            EXPECT_LE(hit.fraction, w.aimed_t + tol);
        }
    }
    if (hit.count == 0) return;
    // The face reported is touched then, and point and normal belong to it.
    const poly *p = poly_for(faces, hit.face);
    ASSERT_NE(p, nullptr);
    double t = hit.fraction;
    // If the reported face is not touched at all, contact returns infinity and this fails.
    EXPECT_LE(contact(*p, ds, dv, ray ? 0 : w.radius + eps, ray, eps), t + tol);
    // The centre is in the solid's frame, and the reported point and normal are compared with it
    // directly: they are expected in that frame even when the solid is placed in the world.
    D3 centre = ds + dv * t;
    if (ray) {
        EXPECT_LT(len(d3(hit.point) - centre), 1e-3);
        EXPECT_GT(dot(d3(hit.normal), p->n), 0.9999);
        EXPECT_EQ(hit.kind, 0);
    } else {
        // For a sphere the contact is the point of the face nearest to the centre, one radius
        // away, and the normal runs from there to the centre. On an edge or corner that differs
        // from the face's own normal.
        D3 k = closest_on_face(*p, centre);
        D3 n = centre - k;
        EXPECT_LT(len(d3(hit.point) - k), 1e-2);
        EXPECT_NEAR(len(n), w.radius, 1e-2);
        EXPECT_GT(dot(d3(hit.normal), n * (1 / len(n))), 0.999);
    }
}

// Sweeps from anywhere in and around the level, in any direction, and
// sweeps aimed exactly at corners, edges and inner points of its faces.
std::vector<sweep> make_sweeps(g_solid *s, const std::vector<poly> &faces, int count, int flags) {
    // The second radius is not zero but still counts as a ray, so both ways of asking for a ray
    // are drawn.
    static const float radii[] = {0.0f, 0.00009f, 0.25f, 1.0f};
    std::vector<sweep> out;
    // The box is grown by 2 so that some sweeps start outside the level, behind its one-sided
    // faces.
    vector lo = s->bbox_min - vector{2, 2, 2}, hi = s->bbox_max + vector{2, 2, 2};
    std::vector<const poly *> targets;
    // Portals make no targets: without the flag that stops at them, a sweep aimed at one would
    // rightly pass through.
    for (const poly &p : faces)
        if (!g_face_is_portal(p.f)) targets.push_back(&p);
    // Rejected starts are drawn again, so the result holds exactly count sweeps.
    while ((int)out.size() < count) {
        sweep w;
        w.radius = radii[crt_rand() % 4];
        w.flags = flags;
        bool ray = w.radius < G_COLLIDE_RAY_RADIUS;
        if (crt_rand() % 2) {
            w.start = {rnd(lo.x, hi.x), rnd(lo.y, hi.y), rnd(lo.z, hi.z)};
            w.delta = random_unit() * rnd(0.5f, 30.0f);
        } else {
            const poly &p = *targets[crt_rand() % targets.size()];
            size_t i = crt_rand() % p.c.size();
            D3 a = p.c[i], b = p.c[(i + 1) % p.c.size()];
            D3 target;
            // Aims at a corner, at a point along an edge, or at the mean of three successive
            // corners, which lies within a convex face.
            switch (crt_rand() % 3) {
            case 0:
                target = a;
                break;
            case 1:
                target = a + (b - a) * rnd(0, 1);
                break;
            default:
                target = (a + b + p.c[(i + 2) % p.c.size()]) * (1.0 / 3);
                break;
            }
            // The sphere's centre is one radius in front of the target when it touches, so that is
            // where the path is aimed.
            D3 aim = target + p.n * w.radius;
            D3 side = d3(random_unit());
            side = side - p.n * dot(side, p.n);
            double h = rnd(0.5f, 6.0f), k = rnd(1.0f, 1.5f);
            // The start lies in front of the face by h and to the side by at most 0.8 h, so the
            // sweep always closes in on the front.
            D3 from = aim + p.n * h + side * (h * 0.8);
            w.start = {(float)from.x, (float)from.y, (float)from.z};
            // The delta is taken from the start as rounded to float, so the path still runs
            // through the aim. It overshoots by the factor k: with k = 1.25 the aim is reached at
            // 1 / k = 0.8.
            D3 dv = (aim - d3(w.start)) * k;
            w.delta = {(float)dv.x, (float)dv.y, (float)dv.z};
            w.aimed_t = 1 / k;
        }
        // A sphere starts clear of every face: overlapping starts follow the
        // one-sided rules, not plain geometry.
        if (!ray && clearance(faces, d3(w.start)) < w.radius + 0.01) continue;
        out.push_back(w);
    }
    return out;
}

TEST(SolidCollide, MatchesFaceByFaceGeometryInALevelOfSeveralRooms) {
    OwnedSolid s(make_level());
    ASSERT_STREQ(sb_check(s), nullptr);
    std::vector<poly> faces = polys_of(s);
    // A fixed seed repeats the same queries on every run, so a failure can be reproduced.
    crt_srand(7);
    const int flag_sets[] = {0, G_COLLIDE_PORTALS, G_COLLIDE_FIRST_HIT};
    for (int flags : flag_sets) {
        for (const sweep &w : make_sweeps(s, faces, 600, flags)) {
            expect_matches_geometry(s, faces, w, nullptr, {});
            // A failed expectation does not leave the helper's caller, so the loop stops itself at
            // the first bad sweep instead of repeating the report hundreds of times.
            if (testing::Test::HasFailure()) return;
        }
    }
    // Placed in the world by a position and an orientation.
    for (const sweep &w : make_sweeps(s, faces, 300, 0)) {
        matrix m;
        matrix_random(m);
        expect_matches_geometry(s, faces, w, &m, {rnd(-50, 50), rnd(-50, 50), rnd(-50, 50)});
        if (testing::Test::HasFailure()) return;
    }
}

TEST(SolidCollide, MatchesFaceByFaceGeometryAfterCraters) {
    OwnedSolid s(make_level());
    g_solid *cutter = delvecut_build_cutter(delvecut_cutter_name(0));
    ASSERT_NE(cutter, nullptr);
    // In turn: the first room's floor, its wall at x = 10, the ceilings of the third and second
    // rooms, and a corner of the floating block.
    const vector spots[] = {{5, 0.3f, 8}, {9.8f, 2, 7}, {23, 5.8f, 3}, {3, 4, 14}, {5, 2.5f, 5}};
    for (const vector &at : spots) {
        matrix m;
        matrix_random(m);
        g_csg_run(s, cutter, 3, 0, &at, &m, nullptr, 2, 1.5f / cutter->radius, nullptr, 0, nullptr,
                  nullptr);
    }
    g_solid_delete(cutter, 1);
    ASSERT_STREQ(sb_check(s), nullptr);
    // Copied only now, since the cuts replace and reshape the faces the reference has to describe.
    std::vector<poly> faces = polys_of(s);
    crt_srand(11);
    for (const sweep &w : make_sweeps(s, faces, 800, 0)) {
        expect_matches_geometry(s, faces, w, nullptr, {});
        if (testing::Test::HasFailure()) return;
    }
}

// Rays (and a sphere's centre path) aimed exactly at the corners where walls
// meet, and at the seams between pieces of one floor.
TEST(SolidCollide, SeamsAndCornersStopRaysAndSpheres) {
    OwnedSolid s(make_level());
    // Each wall is split into 2 x 2 pieces, so the floor has seams at x = 5 and z = 5. A ray down
    // on x = 5 alone meets two pieces at once, and one on both meets four.
    OwnedSolid floor(sb_make_box_room({0, 0, 0}, {10, 4, 10}, 2));
    struct {
        g_solid *solid;
        vector start, delta;
        float radius;
        float fraction;
        int count; // contacts recorded; 0 when it may vary
    } cases[] = {
        {s, {6, 2, 6}, {4.8f, -2.4f, 4.8f}, 0, 5.0f / 6.0f, 0}, // two walls and the floor
        {s, {2, 2, 2}, {-3, -3, -3}, 0, 2.0f / 3.0f, 0},        // three walls
        {s, {13, 2, 2}, {6, 4, 4}, 0, 0.5f, 0},                 // wall, ceiling and wall
        {s, {1, 1, 1}, {-2, -2, -2}, 0.5f, 0.25f, 0},           // a sphere into three walls
        {floor, {5, 2, 1}, {0, -4, 0}, 0, 0.5f, 2},             // seam between two pieces
        {floor, {5, 2, 5}, {0, -4, 0}, 0, 0.5f, 4},             // corner of four pieces
    };
    for (const auto &c : cases) {
        g_collide_hit hit = sweep_once(c.solid, c.start, c.delta, c.radius);
        SCOPED_TRACE(testing::Message() << c.start.x << " " << c.start.y << " " << c.start.z);
        ASSERT_GT(hit.count, 0);
        // The fractions follow from the nearest plane: from (6, 2, 6) the walls at 10 are 4 / 4.8
        // away and the floor 2 / 2.4, all 5/6 of the sweep.
        EXPECT_NEAR(hit.fraction, c.fraction, 1e-5f);
        if (c.count > 0) {
            EXPECT_EQ(hit.count, c.count);
        }
    }
}

TEST(SolidCollide, RayOrSphereByRadius) {
    OwnedSolid s(sb_make_box_room({0, 0, 0}, {10, 4, 10}));
    struct {
        float radius;
        float fraction;
        int kind;
    } cases[] = {
        {0.00009f, 0.00005f / 4.0f, 0}, // a ray: meets the floor 0.00005 below
        {0.0001f, 0.0f, 0},             // a sphere: already touching
    };
    for (const auto &c : cases) {
        g_collide_hit hit = sweep_once(s, {5, 0.00005f, 5}, {0, -4, 0}, c.radius);
        ASSERT_EQ(hit.count, 1);
        // The ray's answer is 0.0000125, so the tolerance of 1e-7 is tight enough to tell it from
        // the sphere's 0, which overlaps the floor from the start.
        EXPECT_NEAR(hit.fraction, c.fraction, 1e-7f);
        EXPECT_EQ(hit.kind, c.kind);
        EXPECT_FLOAT_EQ(hit.normal.y, 1.0f);
    }
}

TEST(SolidCollide, SphereSlidingPastACornerTouchesTheEdge) {
    OwnedSolid s(make_level());
    // Along x, 0.3 beside the block's z = 3 side: the sphere catches the
    // block's vertical edge at x = 3.
    g_collide_query q;
    // The centre passes 0.3 from the edge's line in z, so with radius 0.5 it touches when 0.4
    // short of it in x: at x = 2.6, a fraction of 0.4, with the normal (-0.8, 0, -0.6).
    q.start = {1, 2, 2.7f};
    q.delta = {4, 0, 0};
    q.radius = 0.5f;
    g_collide_hit hit;
    g_solid_collide(s, &q, &hit, true);
    ASSERT_GT(hit.count, 0);
    // Kind 1 is reported where the contact falls on an edge; the contacts inside a face above give
    // 0.
    EXPECT_EQ(hit.kind, 1);
    EXPECT_NEAR(hit.point.x, 3.0f, 1e-4f);
    EXPECT_NEAR(hit.point.z, 3.0f, 1e-4f);
    vector centre = q.start + q.delta * hit.fraction;
    vector n = centre - hit.point;
    vector_normalize(n);
    EXPECT_NEAR(vector_dot(n, hit.normal), 1.0f, 1e-5f);
    EXPECT_NEAR(vector_distance(centre, hit.point), 0.5f, 1e-4f);
    EXPECT_LT(hit.normal.x, 0.0f);
    EXPECT_LT(hit.normal.z, 0.0f);
}

TEST(SolidCollide, EqualFractionsAreRecordedAgainAndBoundTheSearch) {
    OwnedSolid s(sb_make_box_room({0, 0, 0}, {10, 4, 10}));
    g_collide_query q;
    q.start = {5, 2, 5};
    q.delta = {0, -4, 0};
    g_collide_hit hit;
    g_solid_collide(s, &q, &hit, true);
    ASSERT_EQ(hit.count, 1);
    EXPECT_FLOAT_EQ(hit.fraction, 0.5f);
    // Searching on from that fraction: the same contact counts again.
    g_solid_collide(s, &q, &hit, false);
    EXPECT_EQ(hit.count, 1);
    EXPECT_FLOAT_EQ(hit.fraction, 0.5f);
    // A bound below it finds nothing and leaves the bound.
    hit.fraction = 0.49f;
    g_solid_collide(s, &q, &hit, false);
    EXPECT_EQ(hit.count, 0);
    EXPECT_EQ(hit.face, nullptr);
    EXPECT_FLOAT_EQ(hit.fraction, 0.49f);
}

TEST(SolidCollide, FirstHitStopsAtTheFirstFaceTried) {
    OwnedSolid s(make_level());
    // Through the floating block towards the far wall: the closest contact
    // is the block, but the first face given is the wall.
    g_face *wall = find_face(s, {-1, 0, 0}, {10, 1.5f, 4.5f});
    ASSERT_NE(wall, nullptr);
    g_collide_query q;
    // At this height and depth the ray enters the block at x = 3, after 2 of 12 units, and would
    // reach the wall at x = 10 after 9.
    q.start = {1, 1.5f, 4.5f};
    q.delta = {12, 0, 0};
    q.first_face = wall;
    g_collide_hit hit;
    g_solid_collide(s, &q, &hit, true);
    // Trying the wall first does not change the answer of a full search: the nearer block still
    // replaces it.
    EXPECT_NEAR(hit.fraction, 2.0f / 12.0f, 1e-5f);
    q.flags = G_COLLIDE_FIRST_HIT;
    g_solid_collide(s, &q, &hit, true);
    EXPECT_EQ(hit.count, 1);
    EXPECT_EQ(hit.face, wall);
    EXPECT_NEAR(hit.fraction, 9.0f / 12.0f, 1e-5f);
}

TEST(SolidCollide, FacesSkippedOrMetByFlags) {
    OwnedSolid s(make_level());
    g_face *floor = find_face(s, {0, 1, 0}, {1, 0, 1});
    ASSERT_NE(floor, nullptr);
    g_face *detail = find_face(s, {0, 1, 0}, {23, 3, 3});
    ASSERT_NE(detail, nullptr);
    g_room *sky_room = s->rooms.data[1];
    // Each case adds its bits to the original flags, so that no case inherits bits from the one
    // before.
    const uint32_t kept = floor->attr.flags;
    struct {
        uint32_t face_flags;
        int query_flags;
        bool hit;
    } cases[] = {
        {0, 0, true},
        {GF_SEE_THROUGH, 0, true},
        {GF_SEE_THROUGH, G_COLLIDE_SKIP_SEE_THROUGH, false},
        {GF_SEE_THROUGH2, G_COLLIDE_SKIP_SEE_THROUGH2, false},
        {GF_SEE_THROUGH2, G_COLLIDE_SKIP_SEE_THROUGH, true},
        {GF_LIQUID_SURFACE, 0, false},
        {GF_LIQUID_SURFACE, G_COLLIDE_LIQUID, true},
        {GF_HIDDEN, 0, false},
        {GF_HIDDEN, G_COLLIDE_HIDDEN, true},
        {GF_HIDDEN, G_COLLIDE_ALL, true},
        {GF_NOT_DRAWN, 0, false},
        {GF_NOT_DRAWN, G_COLLIDE_NOT_DRAWN, true},
        {GF_NOT_DRAWN, G_COLLIDE_ALL, true},
        {GF_NOT_DRAWN | GF_HIDDEN, G_COLLIDE_NOT_DRAWN, false},
    };
    for (const auto &c : cases) {
        floor->attr.flags = kept | c.face_flags;
        // Nothing else lies under the floor on this ray, so a skipped floor shows as no hit at
        // all. A face with two hiding flags needs both allowed: asking for one of them still skips
        // it.
        g_collide_hit hit = sweep_once(s, {1, 2, 1}, {0, -4, 0}, 0, c.query_flags);
        EXPECT_EQ(hit.count > 0, c.hit) << std::hex << c.face_flags << " " << c.query_flags;
    }
    floor->attr.flags = kept;

    // A portal face, a breakable detail room and a sky room.
    g_collide_hit hit = sweep_once(s, {3, 2, 8}, {0, 0, 4});
    EXPECT_EQ(hit.count, 0) << "the portal at z = 10 is open";
    hit = sweep_once(s, {3, 2, 8}, {0, 0, 4}, 0, G_COLLIDE_PORTALS);
    ASSERT_GT(hit.count, 0);
    EXPECT_TRUE(g_face_is_portal(hit.face));

    EXPECT_EQ(sweep_once(s, {23, 5, 3}, {0, -6, 0}).face, detail);
    // With the unbreakable mark off and life left, the detail room counts as breakable. Skipping
    // it lets the ray on from the block's top at y = 3 to the floor below.
    detail->room->unbreakable = 0;
    detail->room->life = 10;
    hit = sweep_once(s, {23, 5, 3}, {0, -6, 0}, 0, G_COLLIDE_SKIP_BREAKABLE);
    ASSERT_GT(hit.count, 0);
    EXPECT_NE(hit.face, detail);

    // Faces of a sky room do not stop a query unless it asks for all of them; the ray would
    // otherwise end at the ceiling at y = 4.
    sky_room->sky = 1;
    EXPECT_EQ(sweep_once(s, {3, 2, 13}, {0, 4, 0}).count, 0);
    EXPECT_GT(sweep_once(s, {3, 2, 13}, {0, 4, 0}, 0, G_COLLIDE_ALL).count, 0);
}

// Faces selected for alpha testing let a query through where the texel's
// alpha is below 128. Alpha textures hold four bits of alpha: nibble 7 reads
// back as 112, nibble 8 as 128.
class AlphaTestedFaces : public NullScreen {
  protected:
    void SetUp() override {
        bm_init();
        plat_gfx_caps caps = gr_good_card();
        start(640, 480, 32, GR_WINDOW_AS_IS, -1, &caps);
    }
    void TearDown() override {
        // The screen goes before the bitmap manager, the reverse of the order in which they were
        // started.
        NullScreen::TearDown();
        bm_close();
    }
    // Left half of the texels nibble 7, right half nibble 8.
    int half_clear_bitmap() {
        int bm = bm_create(BM_FORMAT_4444, 16, 16);
        gr_lock_info info{};
        EXPECT_TRUE(gr_lock(bm, 0, &info, 2));
        EXPECT_EQ(info.format, BM_FORMAT_4444);
        for (int y = 0; y < info.height; y++)
            for (int x = 0; x < info.width; x++) {
                // Alpha sits in the top four bits; the colour is white in both halves, so only
                // alpha can make the difference.
                uint16_t t = x < info.width / 2 ? 0x7FFF : 0x8FFF;
                // Each texel is two bytes with the low one first, and the pitch counts bytes,
                // hence x * 2 but a plain y * pitch.
                info.pixels[y * info.pitch + x * 2] = (uint8_t)t;
                info.pixels[y * info.pitch + x * 2 + 1] = (uint8_t)(t >> 8);
            }
        gr_unlock(&info);
        return bm;
    }
};

TEST_F(AlphaTestedFaces, ClearTexelsLetQueriesThrough) {
    solid_builder b;
    sb_begin(b);
    // Set before the rooms are added, so that their faces are made with this texture.
    b.texture = half_clear_bitmap();
    sb_box box{{0, 0, 0}, {64, 8, 64}, 0};
    sb_add_rooms(b, &box, 1);
    OwnedSolid s(sb_finish(b));
    g_face *floor = find_face(s, {0, 1, 0}, {8, 0, 8});
    ASSERT_NE(floor, nullptr);
    const uint32_t kept = floor->attr.flags;
    // Texture u runs with x over 64 units: x = 8 is in the clear half.
    struct {
        // Each alpha flag tests only the faces that carry its own see-through bit, and a plain
        // skip flag wins over the alpha test, so even solid texels let the query through.
        uint32_t face_flags;
        int query_flags;
        int texture; // 0 keeps the face's
        bool hit_clear, hit_solid;
    } cases[] = {
        {GF_SEE_THROUGH, 0, 0, true, true},
        {GF_SEE_THROUGH, G_COLLIDE_ALPHA_SEE_THROUGH, 0, false, true},
        {GF_SEE_THROUGH, G_COLLIDE_ALPHA_SEE_THROUGH2, 0, true, true},
        {GF_SEE_THROUGH2, G_COLLIDE_ALPHA_SEE_THROUGH2, 0, false, true},
        {GF_SEE_THROUGH, G_COLLIDE_ALPHA_SEE_THROUGH, -1, true, true},
        {GF_SEE_THROUGH, G_COLLIDE_ALPHA_SEE_THROUGH | G_COLLIDE_SKIP_SEE_THROUGH, 0, false, false},
    };
    for (const auto &c : cases) {
        floor->attr.flags = kept | c.face_flags;
        int texture = floor->attr.texture;
        // Without a texture there is no alpha to read, so the case with -1 expects the face to
        // stop queries in both halves.
        if (c.texture) floor->attr.texture = c.texture;
        // With u = x / 64 over 16 texels, x = 8 falls on texel 2, in the clear half, and x = 40 on
        // texel 10, in the solid one.
        for (float x : {8.0f, 40.0f}) {
            g_collide_hit hit = sweep_once(s, {x, 4, 8}, {0, -8, 0}, 0, c.query_flags);
            EXPECT_EQ(hit.count > 0, x < 32 ? c.hit_clear : c.hit_solid)
                << std::hex << c.face_flags << " " << c.query_flags << " at " << x;
        }
        floor->attr.texture = texture;
    }
}

TEST(SolidCollide, LiquidSurfacesOfRoomsWithLiquid) {
    g_csg_init();
    OwnedSolid s(make_level());
    g_room *r = s->rooms.data[2];
    r->has_liquid = 1;
    r->liquid_depth = 2.0f;
    g_room_make_liquid_surface(r, s);
    ASSERT_TRUE(r->has_liquid);
    // The ray passes beside the detail block, which begins at x = 22 and z = 2. It meets the
    // liquid at depth 2 only when asked to, and otherwise goes on to the floor at y = 0.
    g_collide_hit hit = sweep_once(s, {21, 5, 1}, {0, -5, 0});
    ASSERT_GT(hit.count, 0);
    EXPECT_NEAR(hit.point.y, 0.0f, 1e-4f);
    hit = sweep_once(s, {21, 5, 1}, {0, -5, 0}, 0, G_COLLIDE_LIQUID);
    ASSERT_GT(hit.count, 0);
    EXPECT_TRUE(g_face_is_liquid_surface(hit.face));
    EXPECT_NEAR(hit.point.y, 2.0f, 2e-4f);
    // The same through a collected list.
    g_solid_collect_faces_in_box(s, {18, -1, -1}, {28, 7, 8}, nullptr);
    hit = sweep_once(s, {21, 5, 1}, {0, -5, 0}, 0, G_COLLIDE_LIQUID);
    ASSERT_GT(hit.count, 0);
    EXPECT_TRUE(g_face_is_liquid_surface(hit.face));
    g_solid_collect_reset();
}

TEST(SolidCollide, CollectedFacesServeTheirSolidUntilReset) {
    OwnedSolid s(make_level());
    OwnedSolid other(sb_make_box_room({0, 0, 0}, {4, 4, 4}));
    // The box around room 0's floating block and the floor under it.
    int n = g_solid_collect_faces_in_box(s, {2, -1, 2}, {6, 3, 6}, nullptr);
    EXPECT_EQ(n, g_solid_collected_count());
    EXPECT_GT(n, 6);
    EXPECT_FALSE(g_solid_collect_overflowed());
    for (int i = 0; i < n; i++) {
        const g_face *f = g_solid_collected_faces()[i];
        EXPECT_TRUE(aabb_overlap_strict(f->bbox_min, f->bbox_max, {2, -1, 2}, {6, 3, 6}));
    }
    // Inside the box the answers are those of the full search.
    crt_srand(3);
    for (int i = 0; i < 200; i++) {
        g_collide_query q;
        // A query reaches at most 0.5 + 0.1 = 0.6 from its start, so it stays within the collected
        // box: x runs from 2.6 - 0.6 = 2 to 5.4 + 0.6 = 6. A longer reach could meet faces that
        // were not collected.
        q.start = {rnd(2.6f, 5.4f), rnd(0.6f, 2.4f), rnd(2.6f, 5.4f)};
        q.delta = random_unit() * 0.5f;
        q.radius = (i % 2) ? 0.1f : 0.0f;
        g_collide_hit with, without;
        g_solid_collide(s, &q, &with, true);
        // The held list would serve the second search as well, so it is dropped for the full
        // search and gathered again for the next round.
        g_solid_collect_reset();
        g_solid_collide(s, &q, &without, true);
        g_solid_collect_faces_in_box(s, {2, -1, 2}, {6, 3, 6}, nullptr);
        EXPECT_EQ(with.count > 0, without.count > 0);
        EXPECT_EQ(with.fraction, without.fraction);
    }
    // Outside it there is nothing to meet while the list is held...
    EXPECT_EQ(sweep_once(s, {8, 2, 8}, {0, 4, 0}).count, 0);
    // ...but another solid is searched as usual.
    EXPECT_EQ(sweep_once(other, {2, 2, 2}, {0, -4, 0}).count, 1);
    g_solid_collect_reset();
    EXPECT_EQ(sweep_once(s, {8, 2, 8}, {0, 4, 0}).count, 1);
}

TEST(SolidCollide, ACollectionOf1024FacesOverflowsToTheFullSearch) {
    // 6 walls of 14 x 14 pieces: 1176 faces.
    OwnedSolid s(sb_make_box_room({0, 0, 0}, {14, 14, 14}, 14));
    ASSERT_EQ(s->faces.count, 1176);
    vector mn{-1, -1, -1}, mx{15, 15, 15};
    // The count stops at the limit while the solid has more faces. Such a list is incomplete, so
    // queries must not rely on it; the four rays below prove that they still find every wall they
    // are sent to.
    EXPECT_EQ(g_solid_collect_faces_in_box(s, mn, mx, nullptr), G_COLLIDE_COLLECT_MAX);
    EXPECT_TRUE(g_solid_collect_overflowed());
    g_collide_query q;
    // The pieces are one unit wide, so 7.5 lies in the middle of one and each ray meets a single
    // face, not a seam.
    q.start = {7.5f, 7.5f, 7.5f};
    g_collide_hit hit;
    for (vector d : {vector{0, -10, 0}, vector{0, 10, 0}, vector{10, 0, 0}, vector{0, 0, 10}}) {
        q.delta = d;
        g_solid_collide(s, &q, &hit, true);
        EXPECT_EQ(hit.count, 1);
    }
    // A box beside every face gathers nothing.
    EXPECT_EQ(g_solid_collect_faces_in_box(s, {14.001f, -1, -1}, {15, 15, 15}, s->rooms.data[0]),
              0);
    EXPECT_FALSE(g_solid_collect_overflowed());
    // Fewer faces serve the queries: the wall at z = 14 is not among them.
    int n = g_solid_collect_faces_in_box(s, mn, {15, 15, 11.5f}, nullptr);
    // The wall at z = 0 gives 196 pieces and the four walls beside it 14 x 12 each, as pieces from
    // z = 12 on lie outside the box: 868 in all, below the limit.
    EXPECT_GT(n, 800);
    EXPECT_FALSE(g_solid_collect_overflowed());
    q.delta = {0, 0, 10};
    g_solid_collide(s, &q, &hit, true);
    EXPECT_EQ(hit.count, 0);
    q.delta = {0, -10, 0};
    g_solid_collide(s, &q, &hit, true);
    EXPECT_EQ(hit.count, 1);
    g_solid_collect_reset();
    EXPECT_EQ(g_solid_collected_count(), 0);
}

// A tree deeper than any fixed walk stack: a chain of nodes, each with one
// face on its left.
TEST(SolidCollide, TreesOfAnyDepthAreWalkedWhole) {
    constexpr int depth = 1100;
    solid_builder b;
    sb_begin(b);
    g_room *room = g_room_new(b.solid, {0, 0, 0}, {0, 0, 0});
    std::vector<g_face *> faces;
    for (int i = 0; i < depth; i++) {
        float x = (float)i;
        // This order of corners makes the normal point up, so the ray from above meets the front.
        vector c[3] = {{x, 0, 0}, {x, 0, 1}, {x + 1, 0, 0}};
        faces.push_back(sb_add_face(b, room, c, 3));
        ASSERT_NE(faces.back(), nullptr);
    }
    OwnedSolid s(sb_finish(b));
    // The tree that came with the solid is given back and replaced by the hand-made chain; the
    // faces' links are set anew below to match it.
    g_bbox_free_tree(room->tree);
    g_bbox *next = nullptr;
    // Built from the last face to the first, so that each node's box can take in the finished
    // chain to its right. The deepest node has no right child, and face 0 ends up beside the root.
    for (int i = depth - 1; i >= 0; i--) {
        g_bbox *leaf = g_bbox_alloc();
        g_bbox *node = g_bbox_alloc();
        ASSERT_TRUE(leaf && node);
        leaf->faces.first = faces[i];
        leaf->faces.count = 1;
        faces[i]->tree_node = leaf;
        faces[i]->tree_next = nullptr;
        // In a node's list the first face's back link names the last, so a lone face points to
        // itself.
        faces[i]->tree_prev = faces[i];
        g_bbox_fit(leaf);
        node->left = leaf;
        node->right = next;
        node->min = leaf->min;
        node->max = leaf->max;
        if (next) g_box_union(node->min, node->max, next->min, next->max);
        next = node;
    }
    room->tree = next;
    ASSERT_STREQ(sb_check(s), nullptr);
    g_collide_query q;
    // x = 1099.2 lies over the last triangle only, which hangs at the very end of the chain: the
    // walk has to go through all 1100 nodes to find it.
    q.start = {depth - 0.8f, 1, 0.1f};
    q.delta = {0, -2, 0};
    g_collide_hit hit;
    g_solid_collide(s, &q, &hit, true);
    ASSERT_EQ(hit.count, 1);
    EXPECT_EQ(hit.face, faces[depth - 1]);
    // Collections walk it whole too.
    EXPECT_EQ(g_solid_collect_faces_in_box(s, {depth - 2.5f, -1, -1}, {depth + 1.0f, 1, 2}, room),
              3);
    g_solid_collect_reset();
}

TEST(SolidCollide, BadQueriesMeetNothing) {
    OwnedSolid s(make_level());
    OwnedSolid empty(g_solid_new());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct {
        vector start, delta;
        float radius;
        int flags;
        bool placed_badly;
    } cases[] = {
        {{5, 2, 5}, {0, 0, 0}, 0, 0, false},
        {{5, 2, 5}, {0, 0, 0}, 1, 0, false},
        {{nan, 2, 5}, {0, -4, 0}, 0, 0, false},
        {{nan, 2, 5}, {0, -4, 0}, 0.5f, G_COLLIDE_LOCAL, false},
        {{5, 2, 5}, {0, inf, 0}, 0, 0, false},
        {{5, 2, 5}, {0, -4, 0}, nan, 0, false},
        {{5, 2, 5}, {0, -4, 0}, inf, 0, false},
        {{5, 2, 5}, {0, -4, 0}, 0.5f, 0, true},
    };
    for (const auto &c : cases) {
        // Each bad query also goes to a solid without faces, where there is no tree or face to
        // fall back on.
        for (g_solid *target : {s.s, empty.s}) {
            g_collide_query q;
            q.start = c.start;
            q.delta = c.delta;
            q.radius = c.radius;
            q.flags = c.flags;
            if (c.placed_badly) q.orientation.fvec = {nan, 0, 1};
            g_collide_hit hit;
            // Leftovers of an earlier hit are planted first, to prove that a rejected query clears
            // them and does not pass them off as its own result.
            hit.face = s->faces.first;
            hit.kind = 1;
            hit.count = 5;
            g_solid_collide(target, &q, &hit, true);
            EXPECT_EQ(hit.count, 0);
            EXPECT_EQ(hit.face, nullptr);
            EXPECT_EQ(hit.kind, 0);
            g_solid_collide_room(target, &q, &hit, s->rooms.data[0]);
            EXPECT_EQ(hit.count, 0);
        }
    }
    g_collide_query q;
    q.start = {5, 2, 5};
    q.delta = {0, -4, 0};
    g_collide_hit hit;
    // The query itself is sound here and would meet something in the level; only the null room,
    // and next the empty solid, leaves it nothing.
    g_solid_collide_room(s, &q, &hit, nullptr);
    EXPECT_EQ(hit.count, 0);
    g_solid_collide(empty, &q, &hit, true);
    EXPECT_EQ(hit.count, 0);
    EXPECT_EQ(g_solid_collect_faces_in_box(s, {nan, 0, 0}, {10, 10, 10}, nullptr), 0);
    // A collection stays in force until it is reset, and an empty one would hide this solid's
    // faces from later queries.
    g_solid_collect_reset();
}

TEST(SolidCollide, OneRoomOnly) {
    OwnedSolid s(make_level());
    g_collide_query q;
    q.start = {7, 2, 7};
    q.delta = {0, -4, 0};
    g_collide_hit hit;
    // The room search has no argument for a fresh start: it takes the fraction it finds as its
    // limit, so the caller sets 1 to search the whole sweep.
    hit.fraction = 1.0f;
    g_solid_collide_room(s, &q, &hit, s->rooms.data[0]);
    EXPECT_EQ(hit.count, 1);
    EXPECT_FLOAT_EQ(hit.fraction, 0.5f);
    // The caller's fraction bounds the room search.
    hit.fraction = 0.25f;
    g_solid_collide_room(s, &q, &hit, s->rooms.data[0]);
    EXPECT_EQ(hit.count, 0);
    hit.fraction = 1.0f;
    // The third room begins at x = 20, far from this ray, so the floor of the first room must not
    // be reported.
    g_solid_collide_room(s, &q, &hit, s->rooms.data[2]);
    EXPECT_EQ(hit.count, 0);
}

} // namespace
