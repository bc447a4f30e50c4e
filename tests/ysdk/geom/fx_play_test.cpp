/*
 * Checks effect playback by its numbers, from key tracks through the parts of an instance to whole
 * sample effects. The instance tests load() a file into the fixture's instance, then either
 * advance all of it or update one part at a chosen frame. Time runs at 15 frames and 4800 ticks a
 * second, so a frame is 320 ticks, and many expected values follow from that. Scene lights, the
 * camera and the render hooks are shared between instances, so tests that touch them depend on the
 * order of their calls.
 */
#include "fx_fixture.h"

#include "tools/effects/sample_effects.h"

#include "ysdk/geom/anim_fx_instance.h"
#include "ysdk/geom/anim_fx_render.h"
#include "ysdk/geom/anim_fx_track.h"
#include "ysdk/geom/anim_fx_warp.h"

#include <cmath>

namespace {

// ---- key tracks ----

TEST(FxTrack, BezierPositionBetweenKeys) {
    // The values and tangents give control points 0, 0, 10 and 10, so halfway along the curve x is
    // (0 + 3*0 + 3*10 + 10) / 8 = 5. Times outside the keys take the nearest key.
    anim_fx_vec_key keys[2] = {{0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
                               {320, {10, 0, 0}, {10, 0, 0}, {0, 0, 0}}};
    anim_fx_key_track t{};
    t.pos_count = 2;
    t.pos = keys;
    EXPECT_FLOAT_EQ(anim_fx_track_position(t, 160).x, 5.0f);
    EXPECT_FLOAT_EQ(anim_fx_track_position(t, -50).x, 0.0f);
    EXPECT_FLOAT_EQ(anim_fx_track_position(t, 320).x, 10.0f);
    EXPECT_FLOAT_EQ(anim_fx_track_position(t, 9999).x, 10.0f);
    EXPECT_FLOAT_EQ(anim_fx_track_scale(t, 160).x, 0.0f) << "no scale keys: zero";
}

TEST(FxTrack, OneRotationKeyHoldsEverywhere) {
    // Rotations are stored as whole numbers scaled by 16383, so 11585 reads as about 0.7071; equal
    // y and w make a quarter turn about y.
    anim_fx_rot_key key{100, {0, 11585, 0, 11585}, {0, 0, 0}, 0, 0};
    anim_fx_key_track t{};
    t.rot_count = 1;
    t.rot = &key;
    for (int ticks : {-1000, 100, 5000}) {
        const quat q = anim_fx_track_rotation(t, ticks);
        EXPECT_NEAR(q.y, 11585 / 16383.0f, 1e-6f);
        EXPECT_NEAR(q.w, 11585 / 16383.0f, 1e-6f);
    }
}

TEST(FxTrack, Ease) {
    // When a and b add up to more than 1 they are scaled down together: 1 and 1 act as 0.5 and
    // 0.5, hence 0.125 in both cases at 0.25. With both 0 the input comes back unchanged.
    const struct {
        float u, a, b, out;
    } cases[] = {{0.25f, 0.5f, 0.5f, 0.125f}, {0.5f, 0.5f, 0.5f, 0.5f},
                 {0.3f, 0, 0, 0.3f},          {0.0f, 0.5f, 0.5f, 0.0f},
                 {1.0f, 0.2f, 0.2f, 1.0f},    {0.25f, 1.0f, 1.0f, 0.125f}};
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(anim_fx_ease(c.u, c.a, c.b), c.out) << c.u << " " << c.a << " " << c.b;
}

// ---- instances ----

class FxPlay : public FxRoot {
  protected:
    std::unique_ptr<anim_fx> fx;
    anim_fx_instance inst;

    void load(const yfx_file &f) {
        fx = read(f);
        ASSERT_TRUE(fx) << anim_fx_read_error;
        anim_fx_instance_create(inst, fx.get());
        inst.flags |= FX_INST_NEVER_CULL;
    }
};

TEST_F(FxPlay, OnceFinishesAndLoopWraps) {
    load(fx_file(30));
    EXPECT_FALSE(effect_instance_advance(inst, 0.1f, nullptr, nullptr)) << "created stopped";
    anim_fx_instance_start(inst, false, false);
    // The effect lasts 30 / 15 = 2 s, so 2.1 s passes the end, and the frame stops at 30 instead
    // of reaching 31.5.
    EXPECT_FALSE(effect_instance_advance(inst, 2.1f, nullptr, nullptr));
    EXPECT_TRUE(inst.flags & FX_INST_STOPPED);
    EXPECT_FLOAT_EQ(inst.frame, 30.0f);

    anim_fx_instance fresh;
    anim_fx_instance_create(fresh, fx.get());
    anim_fx_instance_start(fresh, true, false);
    // Two full loops take 4 of the 4.5 s; the 0.5 s left over is frame 7.5.
    EXPECT_TRUE(effect_instance_advance(fresh, 4.5f, nullptr, nullptr));
    EXPECT_NEAR(fresh.time, 0.5f, 1e-5f);
    EXPECT_NEAR(fresh.frame, 7.5f, 1e-4f);
}

TEST_F(FxPlay, ParticlesOutliveTheEffect) {
    yfx_file f = fx_file(5);
    // 0.003125 a tick times 320 is one particle a frame, and 4800 * 3 ticks are 3 s of life,
    // against an effect of 5 frames, a third of a second.
    yfx_emitter e = fx_emitter("E", 20, 0.003125f, 5);
    e.life = 4800 * 3;
    f.emitters.push_back(e);
    load(f);
    anim_fx_instance_start(inst, false, false);
    for (int i = 0; i < 4; i++)
        ASSERT_TRUE(effect_instance_advance(inst, 1.0f / 15, nullptr, nullptr));
    ASSERT_GT(anim_fx_instance_live_particles(inst), 0);
    const int born = anim_fx_instance_live_particles(inst);
    // Past the end: no more births, the living play out.
    EXPECT_TRUE(effect_instance_advance(inst, 1.0f, nullptr, nullptr));
    EXPECT_TRUE(inst.flags & FX_INST_ENDING);
    EXPECT_EQ(anim_fx_instance_live_particles(inst), born);
    // The advance that kills the last particle still reports playing.
    EXPECT_TRUE(effect_instance_advance(inst, 3.0f, nullptr, nullptr));
    EXPECT_EQ(anim_fx_instance_live_particles(inst), 0);
    EXPECT_FALSE(effect_instance_advance(inst, 0.1f, nullptr, nullptr));
    EXPECT_FLOAT_EQ(inst.frame, 5.0f);
}

TEST_F(FxPlay, EmitterSpawnsAtItsRate) {
    yfx_file f = fx_file(30);
    yfx_emitter e = fx_emitter("E", 100, 0.003125f, 30); // one a frame
    e.life = 4800 * 10;
    f.emitters.push_back(e);
    load(f);
    anim_fx_emitter_instance &ei = inst.emitters[0];
    // The update at frame 0 spans no time, so 16 calls cover 15 frames and bring 15 births.
    for (int r = 0; r <= 15; r++)
        anim_fx_emitter_update(ei, (float)r, nullptr, nullptr, false, true);
    EXPECT_EQ(ei.live, 15);
    for (const anim_fx_particle &p : ei.particles) {
        if (p.age >= 0.0f) {
            EXPECT_FLOAT_EQ(p.life, 10.0f);
        }
    }
}

TEST_F(FxPlay, FullEmitterDropsBirthsAndKeepsTheFraction) {
    yfx_file f = fx_file(30);
    f.emitters.push_back(fx_emitter("E", 10, 12.5f / 320.0f, 30)); // 12.5 a frame
    load(f);
    anim_fx_emitter_instance &ei = inst.emitters[0];
    anim_fx_emitter_update(ei, 0.0f, nullptr, nullptr, false, true);
    // Twelve whole births fall due: ten fill the emitter, two are lost, and the half is carried.
    // The next frame brings 12.5 + 0.5 = 13, all lost because the emitter is full, and leaves
    // nothing to carry.
    anim_fx_emitter_update(ei, 1.0f, nullptr, nullptr, false, true);
    EXPECT_EQ(ei.live, 10);
    EXPECT_NEAR(ei.accumulator, 0.5f, 1e-4f);
    anim_fx_emitter_update(ei, 2.0f, nullptr, nullptr, false, true);
    EXPECT_EQ(ei.live, 10);
    EXPECT_NEAR(ei.accumulator, 0.0f, 1e-4f) << "13 births, none delayed";
}

TEST_F(FxPlay, NegativeEmissionStartPreRolls) {
    yfx_file f = fx_file(30);
    yfx_emitter e = fx_emitter("E", 100, 0.003125f, 30);
    e.emission_start = -10;
    e.life = 48000;
    f.emitters.push_back(e);
    load(f);
    anim_fx_emitter_instance &ei = inst.emitters[0];
    EXPECT_FLOAT_EQ(ei.last_frame, -10.0f);
    // Spans frames -10 to 1, which is 11 frames at one birth each. The life of 48000 ticks is 10
    // s, so none of them dies on the way.
    anim_fx_emitter_update(ei, 1.0f, nullptr, nullptr, false, true);
    EXPECT_EQ(ei.live, 11);
}

TEST_F(FxPlay, GravityStepAndLife) {
    yfx_file f = fx_file(30);
    yfx_emitter e = fx_emitter("E", 1, 0, 30);
    e.flags = FX_EMIT_GRAVITY;
    f.emitters.push_back(e);
    load(f);
    anim_fx_emitter_instance &ei = inst.emitters[0];
    anim_fx_particle p{0.0f, 1.0f, 0.0f, {0, 0, 0}, {0, 0, 0}};
    const float h = 1.0f / 15;
    // From rest the step moves by half of g*h*h, as constant acceleration does exactly; a plain
    // Euler step would give 0 or twice as much.
    anim_fx_particle_step(ei, p, h, nullptr, 0);
    EXPECT_NEAR(p.pos.y, -9.8f * h * h / 2, 1e-6f);
    EXPECT_NEAR(p.vel.y, -9.8f * h, 1e-6f);
}

TEST_F(FxPlay, CatchUpCoversAtMostOneLife) {
    yfx_file f = fx_file(30);
    yfx_emitter e = fx_emitter("E", 2, 0, 30);
    e.flags = FX_EMIT_GRAVITY;
    e.life = 4800; // one second
    f.emitters.push_back(e);
    load(f);
    anim_fx_emitter_instance &ei = inst.emitters[0];
    // Placed in slot 1 with slot 0 free, so that finding it in slot 0 afterwards proves the sort.
    ei.particles[1] = {0.0f, 1.0f, 0.0f, {0, 0, 0}, {0, 0, 0}};
    ei.live = 1;
    ei.hidden_time = 5.0f;
    // However long the gap, one life of 1 s is simulated, so the fall is 9.8 * 1 * 1 / 2 = 4.9.
    anim_fx_emitter_catch_up(ei, 10.0f, zero_vector);
    EXPECT_GE(ei.particles[0].age, 0.0f) << "the living sorted first";
    EXPECT_NEAR(ei.particles[0].pos.y, -4.9f, 1e-3f);
}

TEST_F(FxPlay, WarpsSampleTheirKeys) {
    yfx_file f = fx_file(30);
    yfx_warp w;
    w.type = FX_WARP_PLANAR;
    for (int i = 0; i < 5; i++) {
        yfx_warp_key k;
        k.pos = {(float)i, 0, 0};
        k.strength = (float)i;
        w.keys.push_back(k);
    }
    f.warps.push_back(w);
    load(f);
    anim_fx_warp_instance wi;
    anim_fx_warp_instance_create(wi, &fx->warps[0]);
    anim_fx_warp_instance_update(wi, 2.5f);
    EXPECT_FLOAT_EQ(wi.prev_pos.x, wi.pos.x) << "the first update sets both";
    anim_fx_warp_sample s;
    // The position comes from the last update, 2.5, but the strength is read from the keys at the
    // sampled frame, 2.25. Beyond the last key, as at 7.3, both take its value, 4.
    anim_fx_warp_sample_at(wi, s, 2.25f);
    EXPECT_FLOAT_EQ(s.pos.x, 2.5f);
    EXPECT_FLOAT_EQ(s.strength, 2.25f);
    EXPECT_NEAR(s.dir.y, 1.0f, 1e-6f);
    anim_fx_warp_sample_at(wi, s, 7.3f);
    EXPECT_FLOAT_EQ(s.pos.x, 4.0f);
    EXPECT_FLOAT_EQ(s.strength, 4.0f);
}

TEST(FxNoise, ZeroAtLatticePoints) {
    anim_fx_noise_reset();
    float sum = 0;
    for (float x : {-3.0f, 0.0f, 1.0f, 17.0f, 300.0f})
        for (float y : {-1.0f, 0.0f, 5.0f})
            EXPECT_FLOAT_EQ(anim_fx_noise3(x, y, 2.0f), 0.0f) << x << " " << y;
    // Noise that was zero everywhere would pass the checks above, so points between whole
    // coordinates must add up to something. Absolute values keep signs from cancelling.
    for (int i = 0; i < 20; i++)
        sum += std::fabs(anim_fx_noise3(0.37f * (float)i, 0.5f, 1.21f));
    EXPECT_GT(sum, 0.0f);
}

TEST_F(FxPlay, SceneLightsAreFiftyAndSurviveNoReset) {
    for (int i = 0; i < SCENE_LIGHT_COUNT; i++)
        ASSERT_EQ(scene_light_create({0, 0, 0}, 1, 10, 1, 1, 1), i);
    EXPECT_EQ(scene_light_create({0, 0, 0}, 1, 10, 1, 1, 1), -1);
    // An effect light without a slot still animates, writing nothing.
    yfx_file f = fx_file();
    f.lights.push_back(fx_light("L", 1));
    load(f);
    EXPECT_EQ(inst.lights[0].slot, -1);
    scene_light before = scene_lights[0];
    anim_fx_light_instance_update(inst.lights[0], 3.0f, nullptr, nullptr);
    EXPECT_FLOAT_EQ(inst.lights[0].intensity, 1.0f);
    EXPECT_EQ(scene_lights[0].range, before.range);

    // After a level reset the old instance does not write into a slot handed out again.
    scene_light_reset_all();
    anim_fx_instance fresh;
    anim_fx_instance_create(fresh, fx.get());
    ASSERT_EQ(fresh.lights[0].slot, 0);
    // With no position given, the slot stays at x 0. A write by the old instance would show as x 5
    // below.
    anim_fx_light_instance_update(fresh.lights[0], 0.0f, nullptr, nullptr);
    const vector elsewhere = {5, 5, 5};
    inst.lights[0].slot = 0; // as if it had held slot 0 before the reset
    anim_fx_light_instance_update(inst.lights[0], 0.0f, &elsewhere, nullptr);
    EXPECT_FLOAT_EQ(scene_lights[0].pos.x, 0.0f);
}

TEST_F(FxPlay, LightFollowsItsKeysAndThePosition) {
    yfx_file f = fx_file(10);
    f.lights.push_back(fx_light("L", 3)); // intensity 1, 0.5, 0
    load(f);
    anim_fx_light_instance &li = inst.lights[0];
    ASSERT_GE(li.slot, 0);
    const vector at = {1, 2, 3};
    anim_fx_light_instance_update(li, 0.5f, &at, nullptr);
    EXPECT_FLOAT_EQ(scene_lights[li.slot].intensity, 0.75f);
    EXPECT_FLOAT_EQ(scene_lights[li.slot].pos.z, 3.0f);
    anim_fx_light_instance_update(li, 9.0f, nullptr, nullptr);
    EXPECT_FLOAT_EQ(scene_lights[li.slot].intensity, 0.0f);
    // Copied because li refers into inst and is gone once inst is destroyed. The placement new
    // then gives the fixture a live object to destroy at the end.
    const int slot = li.slot;
    inst.~anim_fx_instance();
    new (&inst) anim_fx_instance;
    EXPECT_EQ(scene_lights[slot].kind, SCENE_LIGHT_FREE) << "the instance gave its slot back";
}

TEST_F(FxPlay, MeshNodeTimeline) {
    yfx_file f = fx_file(60);
    yfx_mesh late = fx_triangle("Late", 4);
    late.start_frame = 15; // starts at 1 s
    f.meshes.push_back(late);
    yfx_mesh held = fx_triangle("Held", 6);
    held.flags = FX_MESH_VERTEX_ANIM | FX_MESH_HOLD;
    for (int i = 0; i < 6; i++)
        held.frames[(size_t)i].offset = {0, (float)i, 0};
    held.frames[5].visible = true;
    f.meshes.push_back(held);
    load(f);
    anim_fx_mesh_instance &a = inst.meshes[0];
    anim_fx_mesh_instance_update(a, 14.5f);
    EXPECT_FALSE(a.visible);
    anim_fx_mesh_instance_update(a, 15.0f);
    EXPECT_TRUE(a.visible);
    EXPECT_FLOAT_EQ(a.vertices[1].x, 1.0f) << "frame 0: the triangle at its place";
    // Frame 16.5 is 1.5 into this node, halfway between the transforms at x 1 and x 2.
    anim_fx_mesh_instance_update(a, 16.5f);
    EXPECT_FLOAT_EQ(a.vertices[0].x, 1.5f) << "transform frames blended";
    anim_fx_mesh_instance_update(a, 40.0f);
    EXPECT_FALSE(a.visible) << "past its frames";

    anim_fx_mesh_instance &b = inst.meshes[1];
    // With the hold flag the node stays on whole frame 3 and does not blend toward 4: offset y 3,
    // plus 100 * 0.01 for vertex 2, gives 4.
    anim_fx_mesh_instance_update(b, 3.7f);
    EXPECT_FLOAT_EQ(b.centre.y, 3.0f);
    EXPECT_FLOAT_EQ(b.vertices[2].y, 4.0f);
}

TEST_F(FxPlay, KeyframedNodeTakesMissingTracksFromItsFirstTransform) {
    yfx_file f = fx_file(30);
    f.version = 0x3000d; // keeps one transform frame with keyframed nodes
    yfx_mesh m = fx_triangle("K", 10);
    m.keyframed = true;
    m.frames[0].tscale = {2, 2, 2};
    // Frame 0.5 is tick 160, halfway along these keys, so x is 5. A track without scale keys would
    // give zero and collapse the mesh, so the scale 2 of transform frame 0 stands in: vertex 1
    // lies at 5 + 100 * 0.01 * 2 = 7.
    m.pos_keys = {{0, {0, 0, 0}, {}, {}}, {320, {10, 0, 0}, {10, 0, 0}, {}}};
    f.meshes.push_back(m);
    load(f);
    anim_fx_mesh_instance &k = inst.meshes[0];
    anim_fx_mesh_instance_update(k, 0.5f);
    EXPECT_FLOAT_EQ(k.centre.x, 5.0f);
    EXPECT_FLOAT_EQ(k.vertices[1].x, 5.0f + 2.0f) << "scaled by transform frame 0";
}

TEST_F(FxPlay, DummyHoldsPastItsKeys) {
    yfx_file f = fx_file(30);
    yfx_dummy d;
    for (int i = 0; i < 10; i++)
        d.keys.push_back({{(float)i, 0, 0}, {0, 0, 0, 1}});
    f.dummies.push_back(d);
    load(f);
    anim_fx_dummy_instance &di = inst.dummies[0];
    anim_fx_dummy_instance_update(di, 8.25f);
    EXPECT_FLOAT_EQ(di.pos.x, 8.25f);
    // The last key is 9, so 9.5 is out of range and the previous result stays; it does not move on
    // to the last key.
    anim_fx_dummy_instance_update(di, 9.5f);
    EXPECT_FLOAT_EQ(di.pos.x, 8.25f);
}

TEST_F(FxPlay, FirstInstanceOwnsTheCameraUntilItFinishes) {
    yfx_file f = fx_file(10);
    yfx_camera c;
    for (int i = 0; i < 10; i++)
        c.keys.push_back({{(float)i, 0, 0}, {0, 0, 0, 1}});
    f.cameras.push_back(c);
    load(f);
    anim_fx_instance other;
    anim_fx_instance_create(other, fx.get());
    anim_fx_instance_start(inst, false, false);
    anim_fx_instance_start(other, false, false);
    vector pos;
    quat rot;
    // 0.1 s is frame 1.5 and 0.3 s is frame 4.5. The keys make x equal to the frame, so the x read
    // back tells whose camera is in force.
    effect_instance_advance(inst, 0.1f, nullptr, nullptr);
    effect_instance_advance(other, 0.3f, nullptr, nullptr);
    anim_fx_camera_query(&pos, &rot);
    EXPECT_FLOAT_EQ(pos.x, 1.5f);
    effect_instance_advance(inst, 1.0f, nullptr, nullptr); // finishes
    effect_instance_advance(other, 0.0f, nullptr, nullptr);
    anim_fx_camera_query(&pos, &rot);
    EXPECT_FLOAT_EQ(pos.x, 4.5f);
    anim_fx_instance_stop(other);
    // Once no instance owns the camera, the query reads 0. The object is rebuilt in place because
    // its destructor runs again at the end of the scope.
    other.~anim_fx_instance();
    new (&other) anim_fx_instance;
    anim_fx_camera_query(&pos, &rot);
    EXPECT_FLOAT_EQ(pos.x, 0.0f);
}

TEST_F(FxPlay, DrawNodeReportsKinds) {
    yfx_file f = fx_file(10);
    f.meshes.push_back(fx_triangle("M", 2));
    f.emitters.push_back(fx_emitter("E", 2, 0, 2));
    f.lights.push_back(fx_light("L", 1));
    f.dummies.resize(1);
    load(f);
    int meshes_drawn = 0;
    // Static so that the lambda, which captures nothing, can reach the local counter.
    static int *count;
    count = &meshes_drawn;
    anim_fx_render.mesh = [](const anim_fx_mesh_instance &) { ++*count; };
    anim_fx_instance_start(inst, false, false);
    effect_instance_advance(inst, 0.01f, nullptr, nullptr);
    // One mesh, two particle slots, and one light, dummy and emitter make six nodes, so index 6 is
    // out of range. Particle slots report 0 like the mesh but do not call the mesh hook.
    const int expected[] = {0, 0, 0, 1, 2, 3};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(anim_fx_instance_draw_node(inst, i, nullptr, nullptr), expected[i]) << i;
    EXPECT_EQ(anim_fx_instance_draw_node(inst, 6, nullptr, nullptr), -1);
    EXPECT_EQ(meshes_drawn, 1);
    anim_fx_instance_stop(inst);
    anim_fx_instance_draw_node(inst, 0, nullptr, nullptr);
    EXPECT_EQ(meshes_drawn, 1) << "a stopped instance draws nothing";
    // FxRoot::TearDown leaves the render hooks alone, and this one would go on pointing at a
    // counter that is gone.
    anim_fx_render = {};
}

} // namespace

namespace {

// The sample effects load and play as a player would see them.
TEST_F(FxPlay, SampleEffectsPlay) {
    for (const auto &[name, file] : sample_effect_set()) {
        SCOPED_TRACE(name);
        for (const auto &[picture, bytes] : sample_effect_pictures())
            put(picture, bytes);
        load(file);
        anim_fx_instance_start(inst, false, false);
        bool spawned = false;
        int frames = 0;
        while (effect_instance_advance(inst, 1.0f / 30, nullptr, nullptr) && frames < 300) {
            spawned |= anim_fx_instance_live_particles(inst) > 0;
            frames++;
        }
        EXPECT_LT(frames, 300) << "a once effect ends";
        EXPECT_EQ(spawned, !fx->emitters.empty());
        for (const anim_fx_mesh &m : fx->meshes)
            EXPECT_TRUE(m.flags & FX_MESH_ADDITIVE_PASS);
    }
}

TEST_F(FxPlay, ExplosionFlashLightsAndFades) {
    load(sample_effect_set().at("explosion.yfx"));
    anim_fx_instance_start(inst, false, false);
    const vector at = {3, 1, 2};
    effect_instance_advance(inst, 1.0f / 30, &at, nullptr);
    const int slot = inst.lights[0].slot;
    ASSERT_GE(slot, 0);
    EXPECT_GT(scene_lights[slot].intensity, 0.9f);
    EXPECT_FLOAT_EQ(scene_lights[slot].pos.x, 3.0f);
    anim_fx_mesh_instance &flash = inst.meshes[0];
    EXPECT_TRUE(flash.visible);
    const float early = flash.width;
    // Eight steps of one frame each, after the first half frame, take the effect to frame 8.5,
    // past the middle of its one second.
    for (int i = 0; i < 8; i++)
        effect_instance_advance(inst, 1.0f / 15, &at, nullptr);
    EXPECT_GT(flash.width, early) << "the flash grows";
    EXPECT_LT(scene_lights[slot].intensity, 0.2f) << "and its light fades";
}

} // namespace
