// The cameras of the local players: slots, modes, the fixed list and shake,
// on a real player body.

#include "gamesrc/camera/camera.h"
#include "gamesrc/camera/level_cameras.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/level/level.h"
#include "gamesrc/player/player_view.h"
#include "tests/gamesrc/player/player_fixture.h"
#include "tools/level_writer.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/yfile/yfile_record.h"
#include "ysdk/yfile/yfile_stream.h"
#include "tests/support/camera_probes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Each test starts with the local player's camera already made: camera_init runs after the base
// SetUp, and the first test finds the camera in place without a camera_create. cam() reads the
// player's pointer on each call, so it follows a delete or a new camera instead of keeping an old
// address.
class Cameras : public PlayerWorld {
  protected:
    void SetUp() override {
        PlayerWorld::SetUp();
        camera_install();
        camera_init();
    }
    void TearDown() override {
        // Undone in reverse order: the cameras go while the player world they refer to still
        // stands.
        camera_shutdown();
        PlayerWorld::TearDown();
    }
    static camera *cam() { return local_player->camera; }
};

void expect_near(const vector &a, const vector &b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

TEST_F(Cameras, SlotsBelongToOnePlayerEachAndFreeOnDelete) {
    ASSERT_NE(cam(), nullptr);
    EXPECT_EQ(camera_entity, cam()->entity);
    EXPECT_EQ(camera_entity->handle, 0); // never in the object table
    // The local player holds slot 0 since camera_init, so a second create for the same player is
    // refused with -1 and takes no slot.
    EXPECT_EQ(camera_create(local_player), -1);
    player *second = player_create(true);
    EXPECT_EQ(camera_create(second), 1);
    EXPECT_EQ(second->camera, &camera_slots[1]);
    // With slot 1 given to the second player no slot is left. The delete below must also clear the
    // player's own pointer, or it would go on naming a freed slot.
    EXPECT_EQ(camera_free_slot(), -1);
    camera_delete(second->camera);
    EXPECT_EQ(second->camera, nullptr);
    EXPECT_FALSE(camera_slot_used(1));
    EXPECT_EQ(camera_free_slot(), 1);
}

TEST_F(Cameras, SyncNeedsABodyAndThenFollowsItsEye) {
    EXPECT_EQ(camera_sync_to_player(cam()), 0);
    entity *e = spawn({1, 2, 3});
    ASSERT_NE(e, nullptr);
    // Leaves first person on purpose, so that the mode checked after the sync is one the sync has
    // set and not one left from before.
    camera_set_cutscene(cam());
    ASSERT_EQ(camera_sync_to_player(cam()), 1);
    EXPECT_EQ(camera_get_mode(cam()), CAMERA_FIRST_PERSON);
    EXPECT_EQ(cam()->entity->host_handle, e->handle);

    // The eye is put away from the body's own position {1, 2, 3}; a camera that copied the body
    // instead of the eye would fail here.
    e->eye_pos = {5, 6, 7};
    matrix_from_angles(e->eye_orient, 0.0f, 0.0f, 0.5f);
    camera_do_frame();
    vector pos;
    matrix m;
    camera_get_pos(pos, cam());
    camera_get_orient(m, cam());
    expect_near(pos, {5, 6, 7});
    expect_near(m.fvec, e->eye_orient.fvec);

    // What the weapons and physics ask of the camera goes through the hooks.
    vector hp;
    matrix hm;
    ASSERT_TRUE(entity_camera_view_of_player(local_player, &hp, &hm));
    expect_near(hp, {5, 6, 7});
}

TEST_F(Cameras, FixedListCyclesFromTheDefaultEntry) {
    // The default camera is entry 0, so the two added next become entries 1 and 2.
    EXPECT_EQ(camera_fixed_count(), 1);
    camera_add_fixed({10, 0, 0}, matrix{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    camera_add_fixed({20, 0, 0}, matrix{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}});
    // With three entries the step from 2 wraps to 0. The fourth step ends on entry 1, whose
    // position {10, 0, 0} is checked after the frame.
    for (int expected : {1, 2, 0, 1}) {
        camera_next_fixed(cam());
        EXPECT_EQ(camera_fixed_current(), expected);
    }
    EXPECT_EQ(camera_get_mode(cam()), CAMERA_FIXED);
    camera_do_frame();
    vector pos;
    camera_get_pos(pos, cam());
    expect_near(pos, {10, 0, 0});
    // Now entry 2. The third row of a matrix is its forward vector, so this entry looks along {1,
    // 0, 0}.
    camera_next_fixed(cam());
    camera_do_frame();
    matrix m;
    camera_get_orient(m, cam());
    expect_near(m.fvec, {1, 0, 0});
    // The reset drops the added entries and selects the default again, so the current index cannot
    // point past the shortened list.
    camera_reset_fixed_list();
    EXPECT_EQ(camera_fixed_count(), 1);
    EXPECT_EQ(camera_fixed_current(), 0);
}

// Writes the records as a level chunk of version 180 and reads them back from memory. The stream
// gets the same version as the writer, so both agree on the layout. The level flag is on only
// during the read, and an error left by an earlier read is cleared first so that it cannot colour
// this result.
bool read_fixed_cameras(const std::vector<zql_camera> &records) {
    const zql_bytes body = zql_cameras_body(records, 180);
    yfile_stream s;
    yfile_stream_init_memory(s, body.data(), (int)body.size(), "test");
    yfile_stream_set_version(s, 180);
    yrec_clear_error();
    level.fixed_cameras = true;
    const bool read = level_read_fixed_cameras(s);
    level.fixed_cameras = false;
    return read;
}

TEST_F(Cameras, ALevelsFixedCamerasReplaceTheDefaultOne) {
    ASSERT_TRUE(read_fixed_cameras({}));
    EXPECT_EQ(camera_fixed_count(), 1) << "a chunk without records keeps the default";
    ASSERT_TRUE(read_fixed_cameras({{1, {1, 2, 3}, zql_identity}, {2, {5, 5, 5}, zql_identity}}));
    ASSERT_EQ(camera_fixed_count(), 2);
    // From entry 0 the two steps go to 1 and wrap to 0. Landing on {1, 2, 3} shows that entry 0 is
    // now the level's first record and not the old default.
    camera_next_fixed(cam()); // the second
    camera_next_fixed(cam()); // back to the first
    camera_do_frame();
    vector pos;
    camera_get_pos(pos, cam());
    expect_near(pos, {1, 2, 3});
}

TEST_F(Cameras, OrbitTurnsAboutTheOriginAndLooksAtIt) {
    cam()->mode = CAMERA_ORBIT;
    camera_set_pos(cam(), {10, 3, 0});
    // One frame stands for a whole second, which turns the camera by -pi/4: from {10, 3, 0} to
    // about {7.07, 3, -7.07}. The height and the distance of 10 from the vertical axis stay as
    // they were.
    frametime = 1.0f;
    camera_do_frame();
    vector pos;
    matrix m;
    camera_get_pos(pos, cam());
    camera_get_orient(m, cam());
    EXPECT_NEAR(pos.y, 3.0f, 1e-4f);
    EXPECT_NEAR(std::sqrt(pos.x * pos.x + pos.z * pos.z), 10.0f, 1e-3f);
    EXPECT_NEAR(std::atan2(pos.z, pos.x), -0.7853982f, 1e-3f);
    // For an orbit about the origin the view direction is the negated position at unit length,
    // here about {-0.68, -0.29, 0.68}.
    vector to_origin = -pos;
    vector_normalize(to_origin);
    expect_near(m.fvec, to_origin);
}

TEST_F(Cameras, ShakeJittersWithinItsConeAndFadesInTheLastSecond) {
    entity *e = spawn();
    camera_sync_to_player(cam());
    e->eye_orient = matrix{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Without a shake the eye stays put.
    camera_do_frame();
    matrix m;
    camera_get_orient(m, cam());
    expect_near(m.fvec, {0, 0, 1});

    camera_shake(cam(), 0.1f, 5.0f);
    EXPECT_FLOAT_EQ(e->shake_time, 5.0f);
    camera_do_frame();
    camera_get_orient(m, cam());
    // The unshaken eye looks along +z, so the z of the unit forward vector is the cosine of the
    // angle it was thrown off.
    EXPECT_GE(m.fvec.z, 0.9f - 1e-4f); // within the cone of cosine 1 - 0.1
    EXPECT_FLOAT_EQ(e->shake_amplitude, 0.1f);

    // Half a second is already inside the fading last second, so the stored amplitude itself
    // shrinks, from 0.1 to about 0.06, where the 5 s shake above left it whole.
    camera_shake(cam(), 0.1f, 0.5f);
    camera_do_frame();
    EXPECT_NEAR(e->shake_amplitude, 0.1f * 0.6002401f, 1e-6f);
}

TEST(ViewLayouts, EachLayoutPlacesItsViewport) {
    struct row {
        int layout, x, y, w, h;
        float fov;
    };
    // Expected viewports on a 640 x 480 screen. Layout 1 takes 60 lines off both top and bottom
    // (480 - 120 = 360) and widens the view to 115; 2 and 3 are the upper and lower halves, 4 to 7
    // the quarters.
    const row rows[] = {
        {0, 0, 0, 640, 480, 90},   {1, 0, 60, 640, 360, 115},   {2, 0, 0, 640, 240, 90},
        {3, 0, 240, 640, 240, 90}, {4, 0, 0, 320, 240, 90},     {5, 320, 0, 320, 240, 90},
        {6, 0, 240, 320, 240, 90}, {7, 320, 240, 320, 240, 90},
    };
    for (const row &r : rows) {
        player p;
        player_set_view_layout(&p, r.layout, 640, 480);
        EXPECT_EQ(p.view_x, r.x) << r.layout;
        EXPECT_EQ(p.view_y, r.y) << r.layout;
        EXPECT_EQ(p.view_w, r.w) << r.layout;
        EXPECT_EQ(p.view_h, r.h) << r.layout;
        EXPECT_EQ(p.view_fov, r.fov) << r.layout;
    }
    player p;
    // A layout outside the table leaves the viewport alone, so the width keeps the 0 of a new
    // player.
    player_set_view_layout(&p, 9, 640, 480); // only stored
    EXPECT_EQ(p.view_layout, 9);
    EXPECT_EQ(p.view_w, 0);
}

} // namespace
