/*
 * Checks ray and sphere queries against meshes that are built in memory, serialised and read back
 * through the real loader. Two brute-force oracles work from the bare triangles and give the
 * expected fraction of the motion for seeded random queries, while small hand-made walls pin down
 * sidedness, hit order, spaces and level choice. A query is a start, a delta and a radius; a hit's
 * fraction runs from 0 at the start to 1 at the end of the delta. mesh_collide rewrites the query
 * into mesh space, which decides how a query may be reused between calls.
 */
#include "mesh_fixture.h"

#include "ysdk/geom/mesh_collide.h"
#include "ysdk/math/collide.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/math/fastmath.h"

#include <cmath>
#include <memory>

namespace {

// A square of side 2 around (0, 0, z) facing -z (towards an eye at the origin).
y3m_batch square(float z, uint16_t flags = 0, float half = 1.0f) {
    // The corner order makes both triangles wind so that their edge cross product points to -z,
    // matching the stored normals. Reordering them would turn the front of the wall away from the
    // origin.
    y3m_batch b;
    b.mode = sample_mesh_mode();
    b.positions = {{-half, -half, z}, {-half, half, z}, {half, half, z}, {half, -half, z}};
    b.normals = std::vector<vector>(4, vector{0, 0, -1});
    b.triangles = {{0, 1, 2, flags}, {0, 2, 3, flags}};
    return b;
}

y3m_submesh submesh_of(const std::string &name, std::vector<y3m_batch> batches) {
    return y3m_simple_submesh(name, std::move(batches), "box.tga");
}

class MeshCollide : public MeshRoot {
  protected:
    // The serialised bytes die on return while the tests go on using the mesh. A failed read is
    // recorded as a test failure but still returns the mesh, since the fatal gtest assertions only
    // work in functions returning void.
    std::unique_ptr<static_mesh> read(const y3m_file &f) {
        auto m = std::make_unique<static_mesh>();
        const std::vector<uint8_t> bytes = y3m_build(f);
        EXPECT_EQ(mesh_read_memory(*m, bytes.data(), (int)bytes.size(), "test.y3m"), 0);
        return m;
    }
    // Radius 0 gives a ray, anything larger a moving sphere. Flags and the mesh's placement keep
    // their defaults unless the test sets them afterwards.
    static mesh_query ray(const vector &start, const vector &delta, float radius = 0.0f) {
        mesh_query q;
        q.start = start;
        q.delta = delta;
        q.radius = radius;
        return q;
    }
};

// --- an oracle that knows nothing of planes, boxes or the file's order

struct tri {
    vector p[3];
    bool two_sided;
};

// Takes the last level of each submesh whatever its flags, so it matches the collision code only
// for meshes where that level is the one tested. Every submesh must have a level set, because
// lod_set is followed without a check.
std::vector<tri> triangles_of(const static_mesh &m) {
    std::vector<tri> out;
    for (int s = 0; s < m.submeshes_read; s++) {
        const mesh_lod_set *set = m.submeshes[(size_t)s].lod_set;
        const mesh_lod *lod = set->lods[set->lod_count - 1];
        for (const mesh_batch &b : lod->batches)
            for (int t = 0; t < b.triangle_count; t++) {
                // Batch positions are stored relative to the set's centre, so adding it back gives
                // the mesh space in which the queries are answered.
                tri x;
                for (int k = 0; k < 3; k++)
                    x.p[k] = b.positions[b.triangles[t].v[k]] + set->centre;
                x.two_sided = b.triangles[t].flags & MESH_TRI_TWO_SIDED;
                out.push_back(x);
            }
    }
    return out;
}

// The winding alone decides the front. For square(5) the edges (0, 2, 0) and (2, 0, 0) give (0, 0,
// -4), normalised to (0, 0, -1). A triangle without area has no usable normal here.
vector face_normal(const tri &t) {
    vector n;
    vector_cross(n, t.p[1] - t.p[0], t.p[2] - t.p[1]);
    vector_normalize(n);
    return n;
}

// Nearest ray hit by barycentric coordinates (-1 for none); edge is how
// near the hit came to the triangle's border.
double oracle_ray(const std::vector<tri> &tris, const vector &s, const vector &d, double *edge) {
    double best = -1.0;
    for (const tri &t : tris) {
        const vector n = face_normal(t);
        const double dn = vector_dot(d, n);
        // A positive dn means the ray travels along the normal and so meets the back, which counts
        // only for two-sided triangles. Zero is a parallel ray, and would divide by zero below.
        if (dn == 0.0 || (dn > 0.0 && !t.two_sided)) continue;
        // With the start at the origin, delta (0, 0, 10) and a wall at z = 5 facing -z, dn is -10
        // and the dot product is 5, so f is 0.5.
        const double f = -(vector_dot(s - t.p[0], n)) / dn;
        if (f < 0.0 || f > 1.0) continue;
        const vector p = s + d * (float)f;
        // Barycentric coordinates by areas.
        double w[3], total = 0.0;
        // Each weight is the signed area opposite corner k, positive when p lies on the inner side
        // of that edge.
        for (int k = 0; k < 3; k++) {
            vector c;
            vector_cross(c, t.p[(k + 2) % 3] - t.p[(k + 1) % 3], p - t.p[(k + 1) % 3]);
            w[k] = vector_dot(c, n);
            total += w[k];
        }
        // Dividing by the total makes the weights sum to 1, so lo is 0 on the border and negative
        // outside. The small tolerance keeps a ray through a shared edge from slipping between two
        // triangles.
        const double lo = std::min({w[0], w[1], w[2]}) / total;
        if (lo < -1e-6) continue;
        if (best < 0.0 || f < best) {
            best = f;
            *edge = lo;
        }
    }
    return best;
}

// The distance is unsigned and ignores which side the point is on, so the sphere oracle does not
// model one-sided faces and suits only spheres that come from the front.
double point_triangle_distance(const vector &p, const tri &t) {
    // Closest point on the plane when inside, else on an edge.
    const vector n = face_normal(t);
    const vector q = p - n * vector_dot(p - t.p[0], n);
    bool inside = true;
    // The projected point is inside when it is on the inner side of all three edges; a point
    // exactly on an edge counts as inside.
    for (int k = 0; k < 3; k++) {
        vector c;
        vector_cross(c, t.p[(k + 1) % 3] - t.p[k], q - t.p[k]);
        if (vector_dot(c, n) < 0.0f) inside = false;
    }
    if (inside) return std::fabs(vector_dot(p - t.p[0], n));
    double best = 1e30;
    for (int k = 0; k < 3; k++) {
        vector c;
        closest_point_on_segment(p, t.p[k], t.p[(k + 1) % 3], c);
        best = std::min(best, (double)vector_distance(p, c));
    }
    return best;
}

// The first fraction at which the moving sphere touches any triangle (-1 for
// none). Without a touch, *graze is minus the nearest sampled gap; the
// samples are a hundredth of the motion apart.
double oracle_sphere(const std::vector<tri> &tris, const vector &s, const vector &d, float r,
                     double *graze) {
    // Gap between the sphere's surface and the nearest triangle at fraction f; zero or less means
    // contact.
    auto gap = [&](double f) {
        const vector c = s + d * (float)f;
        double g = 1e30;
        for (const tri &t : tris)
            g = std::min(g, point_triangle_distance(c, t));
        return g - r;
    };
    const int steps = 100;
    double prev = 0.0, lowest = 1e30;
    for (int i = 0; i <= steps; i++) {
        const double f = (double)i / steps;
        const double g = gap(f);
        lowest = std::min(lowest, g);
        if (g <= 0.0) {
            // The previous sample was clear and this one touches, so the first contact lies
            // between them. Forty halvings shrink the interval of 0.01 to about 1e-14, and hi
            // stays on the touching side throughout. A sphere touching at the very start answers
            // 0.
            double lo = prev, hi = f;
            for (int k = 0; k < 40; k++) {
                const double mid = 0.5 * (lo + hi);
                (gap(mid) <= 0.0 ? hi : lo) = mid;
            }
            *graze = 1.0;
            return i == 0 ? 0.0 : hi;
        }
        prev = f;
    }
    *graze = -lowest;
    return -1.0;
}

// Draws from the cube and keeps only points within the unit ball, so that directions do not crowd
// towards the cube's corners. Very short vectors are rejected before the division by their length.
vector random_unit() {
    for (;;) {
        vector v = {frand_range(-1, 1), frand_range(-1, 1), frand_range(-1, 1)};
        const float l = vector_length(v);
        if (l > 0.1f && l <= 1.0f) return v * (1.0f / l);
    }
}

// A ball of 1200 triangles in two batches, off the origin, placed and
// turned in the world.
y3m_file ball_file() {
    const y3m_batch ball = y3m_sphere_batch({0.3f, -0.2f, 0.1f}, 1.5f, 21, 30, 0);
    return y3m_file_of({submesh_of("ball", y3m_split_batch(ball, 700))});
}

TEST_F(MeshCollide, RaysAgreeWithBruteForceOverTheTriangles) {
    auto m = read(ball_file());
    const std::vector<tri> tris = triangles_of(*m);
    // Confirms that the oracle sees the triangles of both batches.
    ASSERT_EQ(tris.size(), 1200u);
    const vector world_pos = {10, 2, -4};
    const matrix orient = matrix_ctor_angles(0.3f, -0.4f, 1.1f);
    crt_srand(1234);
    int hits = 0, checked = 0;
    // Every fourth ray starts 0.5 from the origin, at most 0.88 from the ball's centre and so
    // within its radius of 1.5, and ends 3 away, outside. Such a ray can meet only backs, and must
    // miss.
    for (int i = 0; i < 400; i++) {
        // From outside towards the ball, or from inside out through it.
        const bool inside = i % 4 == 3;
        const vector from = inside ? random_unit() * 0.5f : random_unit() * 4.0f;
        const vector to = random_unit() * (inside ? 3.0f : 1.2f);
        // The query is given in the world.
        vector wstart, wdelta;
        // Takes mesh space to world space, the inverse of what the query does. The delta is a
        // direction, so it is turned but not moved.
        vector_unrotate(wstart, from, orient);
        wstart += world_pos;
        vector_unrotate(wdelta, to - from, orient);
        mesh_query q = ray(wstart, wdelta);
        q.mesh_pos = world_pos;
        q.mesh_orient = orient;
        mesh_hit hit;
        const bool got = mesh_collide(m.get(), &q, &hit, true);
        // The oracle writes edge only on a hit, so starting at 1 keeps clean misses from being
        // skipped as edge cases.
        double edge = 1.0;
        const double expect = oracle_ray(tris, from, to - from, &edge);
        if (edge < 1e-4) continue; // a pass along an edge may go either way
        checked++;
        ASSERT_EQ(got, expect >= 0.0) << i;
        if (!got) {
            // A miss with the last argument true leaves the fraction at 1, the end of the motion.
            EXPECT_EQ(hit.fraction, 1.0f);
            continue;
        }
        hits++;
        EXPECT_NEAR(hit.fraction, expect, 1e-4) << i;
        const vector at = from + (to - from) * hit.fraction;
        EXPECT_NEAR(vector_distance(hit.point, at), 0.0f, 1e-3f) << i;
        EXPECT_NE(hit.triangle, nullptr);
        // Rays from inside leave through the back of one-sided faces.
        EXPECT_FALSE(inside) << i;
    }
    // These floors keep the test from passing on misses or skipped rays alone: fewer than 20 of
    // the 400 may be skipped.
    EXPECT_GT(hits, 200);
    EXPECT_GT(checked, 380);
}

TEST_F(MeshCollide, SpheresAgreeWithBruteForceOverTheTriangles) {
    // Every gap evaluation visits all triangles, and one sphere can need 141 of them, 101 samples
    // and 40 halvings, so triangle count weighs heavily on the running time.
    const y3m_batch ball = y3m_sphere_batch({0.3f, -0.2f, 0.1f}, 1.5f, 12, 16, 0);
    auto m = read(y3m_file_of({submesh_of("ball", {ball})}));
    const std::vector<tri> tris = triangles_of(*m);
    crt_srand(99);
    int hits = 0;
    for (int i = 0; i < 120; i++) {
        const float r = frand_range(0.05f, 0.6f);
        // The ball reaches at most about 1.88 from the origin, so a sphere centred 2.5 + r away
        // starts clear of it.
        const vector from = random_unit() * (2.5f + r);
        // Aim beside the ball now and then, to pass it or catch an edge.
        const vector to = random_unit() * frand_range(0.0f, 2.0f);
        mesh_query q = ray(from, to - from, r);
        q.flags = MESH_QUERY_MESH_SPACE;
        mesh_hit hit;
        const bool got = mesh_collide(m.get(), &q, &hit, true);
        // The motion is at most 5.1 long, so samples lie at most 0.051 apart and the gap cannot
        // change by more than that between them. A smallest gap of 0.1 or more therefore rules out
        // a touch missed between samples.
        double graze = 0.0;
        const double expect = oracle_sphere(tris, from, to - from, r, &graze);
        // A pass that may slip between the oracle's steps.
        if (expect < 0.0 && graze > -0.1) continue;
        ASSERT_EQ(got, expect >= 0.0) << i << " r " << r;
        if (!got) continue;
        hits++;
        EXPECT_NEAR(hit.fraction, expect, 2e-3) << i;
        // The contact lies on the surface, a radius from the centre.
        const vector centre = from + (to - from) * hit.fraction;
        EXPECT_NEAR(vector_distance(hit.point, centre), r, 5e-3f) << i;
    }
    EXPECT_GT(hits, 40);
}

// The wall stands at z = 5, so from_z 0 starts in front of it and 10 behind. normal_z is not
// looked at in rows that expect no hit.
struct sided_case {
    const char *what;
    uint16_t flags;
    float radius;
    float from_z;
    bool hits;
    float normal_z;
};

TEST_F(MeshCollide, OneSidedFromBehindPassesTwoSidedHitsFromBoth) {
    const sided_case cases[] = {
        {"ray, front", 0, 0.0f, 0.0f, true, -1},
        {"ray, behind", 0, 0.0f, 10.0f, false, 0},
        {"two-sided ray, behind", MESH_TRI_TWO_SIDED, 0.0f, 10.0f, true, 1},
        {"sphere, front", 0, 0.5f, 0.0f, true, -1},
        {"sphere, behind", 0, 0.5f, 10.0f, false, 0},
        {"two-sided sphere, behind", MESH_TRI_TWO_SIDED, 0.5f, 10.0f, true, 1},
    };
    for (const sided_case &c : cases) {
        auto m = read(y3m_file_of({submesh_of("wall", {square(5, c.flags)})}));
        // The path is 10 long in either direction, which makes the fraction the distance travelled
        // over 10.
        const float to = c.from_z < 5 ? 10.0f : 0.0f;
        mesh_query q = ray({0.2f, 0.3f, c.from_z}, {0, 0, to - c.from_z}, c.radius);
        mesh_hit hit;
        EXPECT_EQ(mesh_collide(m.get(), &q, &hit, true), c.hits) << c.what;
        if (!c.hits) continue;
        // From behind, a two-sided face reports its normal flipped to +z, against the motion.
        EXPECT_FLOAT_EQ(hit.normal.z, c.normal_z) << c.what;
        // Where the centre is at contact. A sphere of 0.5 stops at z = 4.5 from the front or 5.5
        // from behind, a fraction of 0.45 both ways; a ray gives 0.5.
        const float surface = c.from_z < 5 ? 5.0f - c.radius : 5.0f + c.radius;
        EXPECT_NEAR(hit.fraction, std::fabs(surface - c.from_z) / 10.0f, 1e-5f) << c.what;
    }
}

TEST_F(MeshCollide, TheFirstHitFlagStopsInFileOrder) {
    // The far wall comes first in the file.
    auto m = read(y3m_file_of({submesh_of("far", {square(5)}), submesh_of("near", {square(2)})}));
    mesh_query q = ray({0.1f, 0.1f, 0}, {0, 0, 10});
    mesh_hit hit;
    ASSERT_TRUE(mesh_collide(m.get(), &q, &hit, true));
    EXPECT_FLOAT_EQ(hit.fraction, 0.2f);
    q.flags |= MESH_QUERY_FIRST_HIT;
    ASSERT_TRUE(mesh_collide(m.get(), &q, &hit, true));
    // The far wall at 5 of 10 is accepted because it is tested first; without the flag the near
    // one at 2 of 10 won.
    EXPECT_FLOAT_EQ(hit.fraction, 0.5f);
    // The same inside one batch: triangle order, not distance.
    y3m_batch both = square(5);
    const y3m_batch near = square(2);
    both.positions.insert(both.positions.end(), near.positions.begin(), near.positions.end());
    both.normals.insert(both.normals.end(), near.normals.begin(), near.normals.end());
    for (auto t : near.triangles) {
        // The near square's corners were appended after the far one's four, so its indices move up
        // by 4.
        for (int k = 0; k < 3; k++)
            t[k] = (uint16_t)(t[k] + 4);
        both.triangles.push_back(t);
    }
    auto one = read(y3m_file_of({submesh_of("both", {both})}));
    q = ray({0.1f, 0.1f, 0}, {0, 0, 10});
    q.flags = MESH_QUERY_FIRST_HIT;
    ASSERT_TRUE(mesh_collide(one.get(), &q, &hit, true));
    EXPECT_FLOAT_EQ(hit.fraction, 0.5f);
}

TEST_F(MeshCollide, TheQueryStaysInMeshSpace) {
    y3m_submesh s = submesh_of("wall", {square(5)});
    auto m = read(y3m_file_of({s}));
    const matrix turn = matrix_ctor_angles(0.0f, 0.0f, 1.5707964f);
    // In the world the wall faces -x from x = 105 (turned a quarter about y).
    mesh_query q;
    q.mesh_pos = {100, 0, 0};
    q.mesh_orient = turn;
    vector_unrotate(q.start, vector{0.2f, 0.3f, 0}, turn);
    q.start += q.mesh_pos;
    vector_unrotate(q.delta, vector{0, 0, 10}, turn);
    mesh_hit hit;
    ASSERT_TRUE(mesh_collide(m.get(), &q, &hit, true));
    EXPECT_NEAR(hit.fraction, 0.5f, 1e-5f);
    // The point is in mesh space, on the wall.
    EXPECT_NEAR(hit.point.x, 0.2f, 1e-4f);
    EXPECT_NEAR(hit.point.z, 5.0f, 1e-4f);
    // The caller's query has been converted in place and flagged, so its start and delta are no
    // longer world values. Code that needs those must keep its own copy.
    EXPECT_TRUE(q.flags & MESH_QUERY_MESH_SPACE);
    EXPECT_NEAR(q.start.x, 0.2f, 1e-4f);
    EXPECT_NEAR(q.delta.z, 10.0f, 1e-4f);
    // Asked again it is not turned a second time.
    ASSERT_TRUE(mesh_collide(m.get(), &q, &hit, true));
    EXPECT_NEAR(hit.fraction, 0.5f, 1e-5f);
    // A result already at 0.5 takes nothing at 0.5 or beyond.
    hit.fraction = 0.5f;
    // Cleared so that the check after the call can tell that a refused hit leaves the result
    // untouched.
    hit.triangle = nullptr;
    EXPECT_FALSE(mesh_collide(m.get(), &q, &hit, false));
    EXPECT_EQ(hit.triangle, nullptr);
}

TEST_F(MeshCollide, AVeryThinSphereIsARay) {
    auto m = read(y3m_file_of({submesh_of("wall", {square(5)})}));
    // Just beside the wall's edge.
    for (float r : {0.00005f, 0.001f}) {
        // The path runs 0.0003 beyond the wall's edge at x = 1: a radius of 0.001 reaches the
        // edge, 0.00005 does not. Both rows hold only while MESH_QUERY_RAY_RADIUS is above 0.00005
        // and not above 0.001.
        mesh_query q = ray({1.0003f, 0, 4.9f}, {0, 0, 0.2f}, r);
        mesh_hit hit;
        EXPECT_EQ(mesh_collide(m.get(), &q, &hit, true), r >= MESH_QUERY_RAY_RADIUS) << r;
    }
}

TEST_F(MeshCollide, TheLeastDetailedLevelUnlessItIsMarkedUnfit) {
    for (int flags : {0, 0x10}) {
        y3m_submesh s;
        s.name = "two";
        y3m_lod fine, rough;
        fine.batches = {square(5, 0, 2.0f)};
        // The ray at x = 1.5 passes inside the fine square's half width of 2 but outside the rough
        // one's 0.5, so a hit shows that the fine level was tested.
        rough.batches = {square(5, 0, 0.5f)};
        rough.flags |= flags;
        fine.textures = rough.textures = {{0, "box.tga"}};
        s.set.lods = {fine, rough};
        s.set.distances = {0, 10};
        s.materials.resize(1);
        s.materials[0].texture = "box.tga";
        y3m_fit_set(s.set);
        auto m = read(y3m_file_of({s}));
        // Through the big square only.
        mesh_query q = ray({1.5f, 0, 0}, {0, 0, 10});
        mesh_hit hit;
        EXPECT_EQ(mesh_collide(m.get(), &q, &hit, true), flags == 0x10) << flags;
    }
}

TEST_F(MeshCollide, ASubmeshWithoutGeometryIsNeverHit) {
    y3m_submesh old = submesh_of("old", {square(5)});
    // A set of this version loads without error but leaves the submesh with a null lod_set. Its
    // slot stays, so the wall is still submesh 1.
    old.set.version = 6;
    auto m = read(y3m_file_of({old, submesh_of("wall", {square(8)})}));
    ASSERT_EQ(m->submeshes[0].lod_set, nullptr);
    mesh_query q = ray({0, 0, 0}, {0, 0, 10});
    mesh_hit hit;
    ASSERT_TRUE(mesh_collide(m.get(), &q, &hit, true));
    // The wall at 8 of 10 gives 0.8; the skipped square at 5 would have given 0.5.
    EXPECT_NEAR(hit.fraction, 0.8f, 1e-5f);
    EXPECT_FALSE(mesh_collide_submesh(m.get(), 0, &q, &hit, true));
}

} // namespace
