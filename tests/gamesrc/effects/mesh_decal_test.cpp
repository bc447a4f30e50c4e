// Decals on meshes: the box that misses, the square clipped out of a fan of
// triangles with its texture coordinates, the facing and part rules, full
// pools, and a decal whose mesh goes.
#include "gamesrc/effects/mesh_decal.h"
#include "tests/ysdk/geom/mesh_fixture.h"
#include "tests/support/effects_probes.h"

#include <memory>
#include <vector>

namespace {

// A square of side 2 around the origin in the plane z = 0, facing -z: two
// triangles of one batch.
y3m_batch square() {
    y3m_batch b;
    b.mode = sample_mesh_mode();
    b.positions = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}};
    b.normals = std::vector<vector>(4, vector{0, 0, -1});
    // The two triangles share the diagonal from (-1, -1) to (1, 1), so a decal lying across the
    // line y = x is cut from both.
    b.triangles = {{0, 1, 2, 0}, {0, 2, 3, 0}};
    return b;
}

// The fixture loads a mesh of one plate from bytes built in memory and shoots decals straight
// through it along z. Every decal made is remembered and freed in TearDown, so a test checks the
// pools' free counts against their full sizes.
class MeshDecals : public MeshRoot {
  protected:
    std::unique_ptr<static_mesh> mesh;
    std::vector<mesh_decal *> made;

    void SetUp() override {
        MeshRoot::SetUp();
        mesh_decal_init();
        // Set before the mesh is loaded and cleared only after it is freed, so that decals hear of
        // the mesh going in every test.
        mesh_freed_hook = mesh_decal_mesh_freed;
        const std::vector<uint8_t> bytes =
            y3m_build(y3m_file_of({y3m_simple_submesh("plate", {square()}, "box.tga")}));
        mesh = std::make_unique<static_mesh>();
        ASSERT_EQ(mesh_read_memory(*mesh, bytes.data(), int(bytes.size()), "plate.y3m"), 0);
    }
    void TearDown() override {
        // Decals go before the mesh they lie on. The list may hold only decals that are still
        // owned, so a test that frees one itself must also take it out.
        for (mesh_decal *d : made)
            mesh_decal_free(d);
        mesh.reset();
        mesh_freed_hook = nullptr;
        MeshRoot::TearDown();
    }
    // A decal of half-size s shot from (x, y, from_z) to (x, y, -from_z).
    mesh_decal *shoot(float x, float y, float s, float from_z = -1.0f,
                      uint32_t flags = MESH_DECAL_FRONT, int32_t part = 0) {
        mesh_decal_info in;
        in.mesh = mesh.get();
        in.bitmap = 7;
        in.size = s;
        in.start = {x, y, from_z};
        in.end = {x, y, -from_z};
        // The forward axis runs along the shot. With from_z = -1 the shot goes from z = -1 to z =
        // 1, that is towards +z and against the plate's normal of -z.
        matrix_from_fvec(in.orient, in.end - in.start);
        in.flags = flags;
        in.part = part;
        mesh_decal *d = mesh_decal_create(in);
        // A refused decal is null and is left out of the list, so TearDown frees only real ones.
        if (d) made.push_back(d);
        return d;
    }
    static std::vector<mesh_decal_vertex *> vertices(const mesh_decal *d) {
        std::vector<mesh_decal_vertex *> out;
        // Polygons and their vertices both hang in rings without a sentinel. The walk therefore
        // takes the first node before comparing with the start, and the null test in front covers
        // a decal with no polygons.
        if (mesh_decal_poly *p = d->polys) do {
                if (mesh_decal_vertex *v = p->verts) do {
                        out.push_back(v);
                        v = v->next;
                    } while (v != p->verts);
                p = p->next;
            } while (p != d->polys);
        return out;
    }
    static int polygons(const mesh_decal *d) {
        int n = 0;
        if (mesh_decal_poly *p = d->polys) do {
                n++;
                p = p->next;
            } while (p != d->polys);
        return n;
    }
};

TEST_F(MeshDecals, ABoxThatMissesTheMeshMakesNothingAndHoldsNothing) {
    EXPECT_EQ(shoot(5, 5, 0.3f), nullptr);
    // The decal's record is given back along with any polygons and vertices, so a shot that misses
    // leaves all three pools full.
    EXPECT_EQ(mesh_decal_free_count(), MESH_DECAL_COUNT);
    EXPECT_EQ(mesh_decal_poly_free_count(), MESH_DECAL_POLY_COUNT);
    EXPECT_EQ(mesh_decal_vertex_free_count(), MESH_DECAL_VERTEX_COUNT);
}

TEST_F(MeshDecals, TheSquareAroundTheHitIsCutFromEveryTriangleItCovers) {
    mesh_decal *d = shoot(0.2f, 0.1f, 0.5f);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->bitmap, 7);
    // The square crosses the diagonal both triangles share.
    EXPECT_EQ(polygons(d), 2);
    const std::vector<mesh_decal_vertex *> vs = vertices(d);
    // This is the only decal alive, so the vertices missing from the pool must be exactly those
    // the walk found. It also shows that no vertex is shared between the two polygons.
    EXPECT_EQ(mesh_decal_vertex_free_count(), MESH_DECAL_VERTEX_COUNT - int(vs.size()));
    bool corner = false;
    for (const mesh_decal_vertex *v : vs) {
        EXPECT_NEAR(v->pos.z, 0.0f, 1e-5f);
        EXPECT_LE(std::fabs(v->pos.x - 0.2f), 0.5f + 1e-4f);
        EXPECT_LE(std::fabs(v->pos.y - 0.1f), 0.5f + 1e-4f);
        // 0.5 at the hit, 0 and 1 at the sides of the square.
        EXPECT_NEAR(v->u, (v->pos.x - 0.2f) + 0.5f, 1e-4f);
        EXPECT_NEAR(v->v, (v->pos.y - 0.1f) + 0.5f, 1e-4f);
        // The corner where u and v are both 1 lies at x = 0.2 + 0.5 = 0.7 and y = 0.1 + 0.5 = 0.6.
        // That is inside the plate and on no vertex of the mesh, so only the clipping can have
        // made it.
        corner = corner || (std::fabs(v->u - 1.0f) < 1e-4f && std::fabs(v->v - 1.0f) < 1e-4f);
    }
    EXPECT_TRUE(corner);
}

TEST_F(MeshDecals, TrianglesAreTakenByTheSideTheyShowTheShot) {
    struct {
        float from_z;
        uint32_t flags;
        bool made;
    } cases[] = {
        {-1.0f, MESH_DECAL_FRONT, true},
        {-1.0f, MESH_DECAL_BACK, false},
        {1.0f, MESH_DECAL_FRONT, false},
        {1.0f, MESH_DECAL_BACK, true},
        {1.0f, MESH_DECAL_FRONT | MESH_DECAL_BACK, true},
        {-1.0f, MESH_DECAL_FRONT | MESH_DECAL_PART, true}, // part 0: the plate
    };
    // A shot from z = -1 meets the side the normal points out of and needs the front flag. One
    // from z = 1 comes from behind and needs the back flag. With both flags either side will do.
    for (const auto &c : cases)
        EXPECT_EQ(shoot(0, 0, 0.3f, c.from_z, c.flags) != nullptr, c.made)
            << c.from_z << " " << c.flags;
    // The same shot as the last row, but asking for part 1: the plate is part 0, so no triangle
    // qualifies.
    EXPECT_EQ(shoot(0, 0, 0.3f, -1.0f, MESH_DECAL_FRONT | MESH_DECAL_PART, 1), nullptr);
}

TEST_F(MeshDecals, TheFiftyFirstDecalIsRefused) {
    // Small decals on one spot are allowed to overlap. Each of them must succeed, so the polygon
    // and vertex pools have to last until the records themselves run out.
    for (int i = 0; i < MESH_DECAL_COUNT; i++)
        ASSERT_NE(shoot(0, 0, 0.05f), nullptr) << i;
    EXPECT_EQ(shoot(0, 0, 0.05f), nullptr);
    EXPECT_EQ(mesh_decal_free_count(), 0);
}

TEST_F(MeshDecals, ADecalGivesBackItsPolygonsWhenItsMeshGoes) {
    mesh_decal *d = shoot(0, 0, 0.5f);
    ASSERT_NE(d, nullptr);
    // Freeing the mesh runs the hook while the decal is still held, and d stays valid to read
    // afterwards.
    mesh.reset();
    EXPECT_EQ(d->polys, nullptr);
    EXPECT_EQ(mesh_decal_poly_free_count(), MESH_DECAL_POLY_COUNT);
    EXPECT_EQ(mesh_decal_vertex_free_count(), MESH_DECAL_VERTEX_COUNT);
    // Its record stays its owner's until the owner frees it.
    EXPECT_EQ(mesh_decal_free_count(), MESH_DECAL_COUNT - 1);
    mesh_decal_free(d);
    // The decal has just been freed by hand and is still listed, so without this TearDown would
    // free it a second time.
    made.clear();
    EXPECT_EQ(mesh_decal_free_count(), MESH_DECAL_COUNT);
}

} // namespace
