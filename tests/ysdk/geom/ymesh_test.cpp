/*
 * Runs mesh handles through creation, queries, animation, lighting, collision and release, using
 * sample files written to disk for each test. The Handles fixture writes the files, and its
 * figure() returns a character already posed by a motion. Mesh data is cached by name and shared
 * between handles, while poses and material copies belong to one handle, so tests look at both
 * sides. Character collision is compared with a separate brute-force path: posed_triangles() skins
 * the mesh and oracle() finds the nearest hit among the results.
 */
#include "mesh_fixture.h"

#include "tools/characters/sample_figure.h"
#include "ysdk/ca/ca_anim.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/os/error.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

// The sample meshes and character in a private root, with the handle
// module's exit run after every test.
class Handles : public MeshRoot {
  protected:
    void SetUp() override {
        MeshRoot::SetUp();
        ca_init();
        std::string error;
        ASSERT_TRUE(sample_meshes_write(dir.string(), &error)) << error;
        ASSERT_TRUE(figure_write(dir.string(), &error)) << error;
        // A second character and a motion holding every bone at rest.
        put_bytes("other.y3c", y3m_build(figure_file()));
        // One still track per bone, in bone order, with no rotation and the bone's own offset, so
        // expected joint heights can be worked out by adding up offsets.
        zqa_motion rest;
        for (const figure_bone &b : figure_bones())
            rest.tracks.push_back(zqa_still_track(identity_quat, b.offset));
        put_bytes("rest.zqa", zqa_build(rest));
    }
    void TearDown() override {
        // Shutdown runs while the effect hooks and the sample directory are still in place. The
        // hooks are global and are cleared afterwards, because EffectsForwardAndNeverCollide
        // begins by expecting none.
        ymesh_shutdown();
        ymesh_fx = {};
        MeshRoot::TearDown();
    }
    // The figure at rest (or in the given motion after t seconds).
    ymesh *figure(const char *motion = "rest", float t = 0.0f) {
        ymesh *m = ymesh_create_character("figure");
        base_character *c = static_cast<base_character *>(ymesh_get_data(m));
        // The motion is loaded into the character data, but its weight is set on this handle. The
        // advance is made even for t = 0, so callers get a handle that has been advanced once.
        ymesh_set_state_weight(m, character_load_skeleton(c, motion, true), 1.0f);
        ymesh_advance(m, t, 0, zero_vector, identity_matrix);
        return m;
    }
};

TEST_F(Handles, CharacterQueriesFollowThePose) {
    ymesh *m = figure();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(ymesh_get_type(m), YMESH_CHARACTER);
    EXPECT_STREQ(ymesh_get_filename(m), "figure");
    EXPECT_EQ(ymesh_get_instance(m), ymesh_get_pose(m));
    EXPECT_EQ(ymesh_get_num_parts(m), 20);
    EXPECT_EQ(ymesh_get_root_bone(m), 0);
    EXPECT_EQ(ymesh_get_num_lod_sets(m), 1);
    EXPECT_TRUE(ymesh_character_is_loaded("figure.y3c"));

    // The eye hangs from the head, whose joint is 1.63 up at rest.
    const int eye = ymesh_find_prop(m, "EYE");
    EXPECT_EQ(eye, 27);
    vector p;
    matrix o;
    ASSERT_TRUE(ymesh_get_prop_transform(m, eye, &p, &o));
    EXPECT_NEAR(p.y, 1.77f, 1e-4f);
    EXPECT_NEAR(p.z, 0.11f, 1e-4f);
    // In the world, turned to face +x and moved 10 along it.
    const matrix east = matrix_ctor_angles(0, 0, 1.5707964f);
    ASSERT_TRUE(ymesh_get_prop_world_transform(m, eye, east, {10, 0, 0}, &o, &p));
    // The quarter turn carries local +z onto world +x, so the 0.11 forward offset adds to the
    // move: 10 + 0.11 = 10.11, with nothing left on z.
    EXPECT_NEAR(p.x, 10.11f, 1e-4f);
    EXPECT_NEAR(p.y, 1.77f, 1e-4f);
    EXPECT_NEAR(p.z, 0.0f, 1e-4f);
    EXPECT_NEAR(o.fvec.x, 1.0f, 1e-4f);
    // The eye, the weapon grip, the two hands and the fire's three are the props.
    EXPECT_TRUE(ymesh_get_prop_transform(m, 33, &p, &o));
    // Seven props starting at the eye's index 27 end at 33, so 34 is the first index refused.
    EXPECT_FALSE(ymesh_get_prop_transform(m, 34, &p, &o));

    // Spheres ride their bones: the head's sits 0.12 above its joint.
    EXPECT_EQ(ymesh_get_num_cspheres(m), 7);
    EXPECT_EQ(ymesh_find_csphere(m, "thigh"), 3);
    // Starting values unlike the expected answers, so a call that writes nothing shows up. They
    // are set again below to prove that a refused index leaves both outputs alone.
    vector c = {7, 7, 7};
    float r = -1;
    ASSERT_TRUE(ymesh_get_csphere(m, 0, &c, &r));
    EXPECT_NEAR(c.y, 1.75f, 1e-4f);
    EXPECT_FLOAT_EQ(r, 0.12f);
    ASSERT_TRUE(ymesh_get_csphere_world(m, 0, &c, {10, 0, 0}, east));
    EXPECT_NEAR(c.x, 10.0f, 1e-4f);
    c = {7, 7, 7};
    r = -1;
    EXPECT_FALSE(ymesh_get_csphere(m, 7, &c, &r));
    EXPECT_FALSE(ymesh_get_csphere(m, -1, &c, &r));
    EXPECT_EQ(c.x, 7.0f);
    EXPECT_EQ(r, -1.0f);

    vector lo, hi;
    ymesh_get_bbox(m, &lo, &hi);
    EXPECT_NEAR(lo.y, 0.0f, 1e-4f);
    EXPECT_NEAR(hi.y, 1.87f, 1e-4f);
    ymesh_get_bsphere(m, &c, &r);
    EXPECT_EQ(c.y, 0.0f);
    // The sphere is centred at foot height, not mid-body, so its radius has to exceed the full
    // 1.87 to take in the top of the head.
    EXPECT_GT(r, 1.87f);
}

TEST_F(Handles, AnimationForwardsToThePose) {
    ymesh *m = ymesh_create_character("figure");
    base_character *c = static_cast<base_character *>(ymesh_get_data(m));
    const int walk = character_load_skeleton(c, "figure_walk", true);
    const int run = character_load_skeleton(c, "figure_run", false);
    character_add_event(c, walk, "step", 10);
    EXPECT_FLOAT_EQ(ymesh_get_action_length(m, walk), 1.0f);
    ymesh_set_state_weight(m, walk, 1.0f);
    // The walk is a weighted state and the run an action played over it; one advance moves both.
    // 0.4 s takes the run from 0.6 s left to 0.2 and carries the walk past its event.
    ymesh_play_action(m, run, 1.0f, 1);
    EXPECT_FLOAT_EQ(ymesh_get_action_time_left(m, run), 0.6f);
    ymesh_advance(m, 0.4f, 0, zero_vector, identity_matrix);
    EXPECT_TRUE(ymesh_check_event(m, "step"));
    EXPECT_NEAR(ymesh_get_action_time_left(m, run), 0.2f, 1e-4f);
    ymesh_stop_all_actions(m);
    ymesh_stop_all_states(m);
    // No time passes here; the advance lets the handle act on the stops before the count is read.
    ymesh_advance(m, 0.0f, 0, zero_vector, identity_matrix);
    EXPECT_EQ(ymesh_get_pose(m)->active_count, 0);
}

TEST_F(Handles, StaticQueriesAndInstanceMaterials) {
    ymesh *crate = ymesh_create_static("crate");
    ASSERT_NE(crate, nullptr);
    EXPECT_STREQ(ymesh_get_filename(crate), "crate");
    EXPECT_TRUE(ymesh_mesh_is_loaded("crate.y3m"));
    EXPECT_EQ(ymesh_get_num_parts(crate), 1);
    EXPECT_EQ(ymesh_get_root_bone(crate), -1);
    EXPECT_EQ(ymesh_get_num_cspheres(crate), 1);
    vector c = {7, 7, 7};
    float r = -1;
    EXPECT_TRUE(ymesh_get_csphere(crate, 0, &c, &r));
    EXPECT_FLOAT_EQ(c.y, 0.5f);
    // Animation and events are neutral on a static mesh.
    EXPECT_EQ(ymesh_get_action_length(crate, 0), 0.0f);
    EXPECT_FALSE(ymesh_check_event(crate, "step"));
    EXPECT_EQ(ymesh_get_pose(crate), nullptr);

    ymesh *lamp = ymesh_create_static("lamp.y3m");
    EXPECT_EQ(ymesh_find_prop(lamp, "LIG"), 0) << "a prefix, ignoring case";
    int n = 0;
    mesh_material *mats = nullptr;
    // The handle gets its own copy of the materials and is flagged to use it, so the write of
    // 12345 below changes this lamp and not the data it shares with others.
    ymesh_get_instance_materials(lamp, &n, &mats);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(lamp->use_instance_materials, 1);
    static_mesh *shared = static_cast<static_mesh *>(ymesh_get_instance(lamp));
    EXPECT_NE(mats, shared->submeshes[0].materials) << "copies";
    EXPECT_EQ(mats[1].glow.count, 1);
    mats[0].first.bitmap = 12345;
    EXPECT_NE(shared->materials[0].first.bitmap, 12345);

    // Two submeshes get no copies.
    put_mesh("pair.y3m", y3m_file_of({box_submesh("a"), box_submesh("b")}));
    ymesh *pair = ymesh_create_static("pair");
    // Both outputs start non-empty, so the call has to clear them itself rather than leave them as
    // they were.
    n = 9;
    mats = shared->materials.data();
    ymesh_get_instance_materials(pair, &n, &mats);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(mats, nullptr);
    EXPECT_EQ(pair->use_instance_materials, 0);

    EXPECT_EQ(ymesh_create_static("missing"), nullptr);
    EXPECT_EQ(ymesh_create_static(std::string(70, 'x').c_str()), nullptr);
}

TEST_F(Handles, PoolHoldsAThousand) {
    std::vector<ymesh *> all;
    for (int i = 0; i < YMESH_POOL_SIZE; i++)
        all.push_back(ymesh_create_static("crate"));
    EXPECT_EQ(std::count(all.begin(), all.end(), nullptr), 0);
    EXPECT_EQ(ymesh_create_static("crate"), nullptr);
    ymesh_free(all[500]);
    EXPECT_NE(ymesh_create_static("crate"), nullptr);
    EXPECT_EQ(ymesh_pool_used(), YMESH_POOL_SIZE);
}

TEST_F(Handles, KeepMarksDecideWhatALevelLoadFrees) {
    ymesh *crate = ymesh_create_static("crate");
    ymesh *fig = ymesh_create_character("figure");
    // Marks what is loaded at this moment: crate and figure. Data loaded later starts unmarked, so
    // pillar needs its own mark, while barrel and other go at ymesh_free_unkept().
    ymesh_keep_all_loaded();
    ymesh *barrel = ymesh_create_static("barrel");
    ymesh *other = ymesh_create_character("other");
    ymesh *pillar = ymesh_create_static("pillar");
    ymesh_keep_data(pillar);
    // Game code frees the handles of unkept data before the load.
    ymesh_free(barrel);
    ymesh_free(other);
    ymesh_free_unkept();
    EXPECT_TRUE(ymesh_mesh_is_loaded("crate.y3m"));
    EXPECT_TRUE(ymesh_mesh_is_loaded("pillar.y3m"));
    EXPECT_FALSE(ymesh_mesh_is_loaded("barrel.y3m"));
    EXPECT_TRUE(ymesh_character_is_loaded("figure"));
    EXPECT_FALSE(ymesh_character_is_loaded("other"));
    EXPECT_EQ(ymesh_get_num_parts(crate), 1);
    EXPECT_EQ(ymesh_get_num_parts(fig), 20);
    // Freeing with the data takes it out of the cache.
    ymesh_free_with_data(crate);
    EXPECT_FALSE(ymesh_mesh_is_loaded("crate.y3m"));
}

// Effect handles forward to the effect module; without one none is made.
TEST_F(Handles, EffectsForwardAndNeverCollide) {
    EXPECT_EQ(ymesh_create_anim_fx("spark.yfx", 0), nullptr);
    // Static because the hooks are lambdas without captures, which cannot reach ordinary locals.
    // The log is cleared since it would outlive one run of the test in the same process.
    static std::vector<std::string> calls;
    calls.clear();
    static int data = 1, instance = 2;
    ymesh_fx.load = [](const char *, int) -> void * { return &data; };
    ymesh_fx.instance_create = [](void *) -> void * { return &instance; };
    ymesh_fx.instance_free = [](void *) { calls.push_back("free"); };
    ymesh_fx.play_action = [](void *, float w, int f) {
        calls.push_back("play " + std::to_string((int)w) + " " + std::to_string(f));
    };
    ymesh_fx.bsphere = [](void *, int, vector *c, float *r) {
        if (c) *c = zero_vector;
        *r = 3.0f;
    };
    ymesh *m = ymesh_create_anim_fx("spark.yfx", 7);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(ymesh_get_type(m), YMESH_ANIM_FX);
    EXPECT_EQ(ymesh_get_num_lod_sets(m), 1);
    EXPECT_EQ(ymesh_get_num_cspheres(m), 0);
    vector lo, hi;
    ymesh_get_bbox(m, &lo, &hi);
    EXPECT_EQ(lo.x, -3.0f);
    EXPECT_EQ(hi.z, 3.0f);
    ymesh_play_action(m, 0, 0.0f, 1);
    mesh_query q;
    q.delta = {0, 0, 10};
    mesh_hit hit;
    // Filled with a nearer hit and a non-null triangle. The final true in ymesh_collide() asks for
    // a reset first, so even an effect, which is not hit, must return fraction 1 and no triangle.
    hit.fraction = 0.3f;
    hit.triangle = reinterpret_cast<const mesh_triangle *>(&data);
    EXPECT_FALSE(ymesh_collide(m, &q, &hit, true));
    EXPECT_EQ(hit.fraction, 1.0f);
    EXPECT_EQ(hit.triangle, nullptr);
    ymesh_free(m);
    EXPECT_EQ(calls, (std::vector<std::string>{"play 0 1", "free"}));
}

// --- collision against the posed character, checked against every
// skinned triangle of its collision level

struct skinned_tri {
    vector p[3];
};

std::vector<skinned_tri> posed_triangles(ymesh *m) {
    ca_anim_instance *a = ymesh_get_pose(m);
    // The skin matrices read below must match the advanced pose, so they are evaluated first.
    ca_evaluate(a);
    const mesh_lod_set *set = a->base->first_submesh->lod_set;
    const mesh_lod *lod = set->lods[set->lod_count - 1];
    std::vector<skinned_tri> out;
    for (const mesh_batch &b : lod->batches)
        for (int t = 0; t < b.triangle_count; t++) {
            skinned_tri s;
            for (int k = 0; k < 3; k++) {
                // Vertex v owns entries 8v to 8v + 7 of the skin array, and the index of its first
                // bone is at 8v + 4: vertex 2 reads entry 20.
                const int v = b.triangles[t].v[k];
                // Rigid vertices: the bone named first carries all of it.
                const matrix43 &skin = a->skin[b.skin[8 * v + 4]];
                matrix43_transform_point(s.p[k], skin, b.positions[v]);
            }
            out.push_back(s);
        }
    return out;
}

// Nearest front-facing triangle along the segment, by Moller and Trumbore.
float oracle(const std::vector<skinned_tri> &tris, const vector &s, const vector &d) {
    // A result of 1 means a miss; only a hit before the segment's end replaces it.
    float best = 1.0f;
    for (const skinned_tri &t : tris) {
        vector n;
        vector_cross(n, t.p[1] - t.p[0], t.p[2] - t.p[1]);
        // A direction along the normal meets the back face. Apart from rounding, det below is
        // minus this dot product, so the test on det drops triangles seen edge-on, which would
        // otherwise divide by zero.
        if (vector_dot(d, n) > 0.0f) continue;
        const vector e1 = t.p[1] - t.p[0], e2 = t.p[2] - t.p[0];
        vector h;
        vector_cross(h, d, e2);
        const float det = vector_dot(e1, h);
        if (std::fabs(det) < 1e-12f) continue;
        const vector w = s - t.p[0];
        const float u = vector_dot(w, h) / det;
        vector q;
        vector_cross(q, w, e1);
        const float v = vector_dot(d, q) / det;
        const float f = vector_dot(e2, q) / det;
        // The limits on u and v are loosened by 1e-5 so that rounding cannot let a ray slip
        // between two triangles at their shared edge. Hits behind the start or no nearer than the
        // best are dropped.
        if (u < -1e-5f || v < -1e-5f || u + v > 1 + 1e-5f || f < 0 || f >= best) continue;
        best = f;
    }
    return best;
}

TEST_F(Handles, CharacterCollisionMatchesEveryPosedTriangle) {
    crt_srand(7);
    auto rnd = [] { return (float)crt_rand() / 32767.0f; };
    for (const char *motion : {"rest", "figure_walk", "figure_run"}) {
        ymesh *m = figure(motion, 0.3f);
        const std::vector<skinned_tri> tris = posed_triangles(m);
        int hits = 0;
        for (int i = 0; i < 150; i++) {
            // From a point around the figure towards a point inside its box.
            const float a = rnd() * 6.2831853f;
            const vector from = {3 * std::cos(a), rnd() * 2, 3 * std::sin(a)};
            const vector to = {(rnd() - 0.5f) * 0.6f, rnd() * 1.9f, (rnd() - 0.5f) * 0.4f};
            mesh_query q;
            q.start = from;
            // Carries on half as far again past the target, which is reached at 1 / 1.5 = 0.67, so
            // surfaces behind it can be hit too.
            q.delta = (to - from) * 1.5f;
            mesh_hit hit;
            const bool found = ymesh_collide(m, &q, &hit, true);
            const float want = oracle(tris, from, q.delta);
            ASSERT_EQ(found, want < 1.0f) << motion << " " << i;
            if (!found) continue;
            hits++;
            EXPECT_NEAR(hit.fraction, want, 1e-4f) << motion << " " << i;
            EXPECT_EQ(hit.triangle, nullptr);
            const vector at = from + q.delta * hit.fraction;
            EXPECT_NEAR(vector_distance(at, hit.point), 0.0f, 1e-3f);
            // A sphere of 0.02 is still a ray; a fatter one stops sooner.
            mesh_query small = q;
            small.radius = 0.02f;
            mesh_hit hs;
            ymesh_collide(m, &small, &hs, true);
            EXPECT_EQ(hs.fraction, hit.fraction);
            mesh_query fat = q;
            fat.radius = 0.1f;
            mesh_hit hf;
            EXPECT_TRUE(ymesh_collide(m, &fat, &hf, true));
            EXPECT_LT(hf.fraction, hit.fraction);
            // A result already nearer is kept.
            mesh_hit near;
            // The final false keeps what the result already holds. A hit recorded at 99% of the
            // distance is nearer than the surface, so the call must report nothing new.
            near.fraction = hit.fraction * 0.99f;
            EXPECT_FALSE(ymesh_collide(m, &q, &near, false));
        }
        // Misses skip the detailed checks above, so more than 40 of the 150 rays must hit for the
        // comparison to mean anything.
        EXPECT_GT(hits, 40) << motion;
        ymesh_free(m);
    }
}

TEST_F(Handles, ARefusedCharacterGivesNoHandle) {
    // A level's object may name any of these: none ends the program.
    y3m_submesh sub = figure_submesh();
    sub.materials[0].texture = "skin.xyz";
    put_bytes("odd.y3c", y3m_build(y3c_file_of(figure_skeleton(), sub)));
    // The file for odd names a texture that cannot be used, and absent has no file. Neither may
    // stay in the cache, where a later request would find it.
    for (const char *name : {"odd", "absent"}) {
        EXPECT_EQ(ymesh_create_character(name), nullptr) << name;
        EXPECT_FALSE(ymesh_character_is_loaded(name)) << name;
    }
    // Read after both names were tried, so the message about odd's texture must still be there
    // once absent has failed.
    EXPECT_NE(std::strstr(message_text, "\"skin.xyz\" is not a bitmap that can be loaded"), nullptr)
        << message_text;
    EXPECT_NE(ymesh_create_character("figure"), nullptr);
}

TEST_F(Handles, QueriesInWorldSpaceMoveWithTheMesh) {
    ymesh *m = figure();
    // Facing +x at (5, 0, 5): a ray along -x at knee height meets the shins.
    mesh_query q;
    q.mesh_pos = {5, 0, 5};
    q.mesh_orient = matrix_ctor_angles(0, 0, 1.5707964f);
    // The mesh's position and orientation travel in the query, so start and delta stay in world
    // space. The sideways 0.09 puts the ray on one leg.
    q.start = {8, 0.3f, 5 + 0.09f};
    q.delta = {-6, 0, 0};
    mesh_hit hit;
    ASSERT_TRUE(ymesh_collide(m, &q, &hit, true));
    // The calf's front face, 0.05 in front of the joint, is 2.95 away.
    EXPECT_NEAR(hit.fraction, 2.95f / 6, 1e-4f);
    EXPECT_EQ(q.flags, 0) << "the query is not rewritten";
    EXPECT_EQ(q.start.x, 8.0f);
}

TEST_F(Handles, VertexColoursRiseToTheSelfLitFloor) {
    // Two materials on one texture; the batch's has no glow, the other 0.5.
    y3m_submesh s = box_submesh("glowing");
    y3m_material glow = s.materials[0];
    glow.self_illumination = 0.5f;
    s.materials.push_back(glow);
    put_mesh("glowing.y3m", y3m_file_of({s}));
    put_texture("box.tga", 0, 0, 255);
    ymesh *m = ymesh_create_static("glowing");
    mesh_lighting_services light{};
    // Blue depends on the scale passed in, so it reveals which scale was used: at 2 it comes out
    // as 100.
    light.calc_color = [](uint8_t *r, uint8_t *g, uint8_t *b, bool, const vector &, const vector *,
                          float scale) { *r = 200, *g = 20, *b = (uint8_t)(50 * scale); };
    mesh_set_lighting_services(light);
    const int size = ymesh_vertex_color_size(m);
    // A 16-byte header, then three bytes for each of the box's 24 vertices: 88 in all.
    EXPECT_EQ(size, 16 + 3 * 24);
    std::vector<uint8_t> buf((size_t)size);
    ASSERT_TRUE(ymesh_light_vertex_colors(m, nullptr, zero_vector, identity_matrix, buf.data()));
    mesh_vertex_color_header h;
    std::memcpy(&h, buf.data(), sizeof h);
    EXPECT_EQ(h.size, (uint32_t)size);
    EXPECT_EQ(h.lod_offset[0], 16u);
    for (int v = 0; v < 24; v++) {
        const uint8_t *c = buf.data() + 16 + 3 * v;
        // The floor is 0.5 * 255 = 127.5, cut to 127. Red at 200 is above it and stays; green 20
        // and blue 100 are lifted. The floor comes from the second material although the batch
        // uses the first, since both share a texture.
        EXPECT_EQ(c[0], 200);
        EXPECT_EQ(c[1], 127) << "raised to half of 255";
        EXPECT_EQ(c[2], 127) << "lit at scale 2, then raised";
    }
    // A file's value out of range, or not a number, raises nothing.
    for (float bad : {NAN, -INFINITY, -0.5f}) {
        y3m_submesh odd = box_submesh("odd");
        odd.materials[0].self_illumination = bad;
        // Each pass rewrites the same file name, so the data must be freed at the end of the loop;
        // otherwise the next pass would get the cached mesh with the previous value.
        put_mesh("odd.y3m", y3m_file_of({odd}));
        ymesh *o = ymesh_create_static("odd");
        ASSERT_NE(o, nullptr) << bad;
        ASSERT_TRUE(
            ymesh_light_vertex_colors(o, nullptr, zero_vector, identity_matrix, buf.data()));
        EXPECT_EQ(buf[16], 200) << bad;
        EXPECT_EQ(buf[17], 20) << bad;
        EXPECT_EQ(buf[18], 100) << bad;
        ymesh_free_with_data(o);
    }
    mesh_set_lighting_services({});
}

} // namespace
