// Cutscenes read from their chunks and played: shots in order at the
// cutscene clock (982.7238 ms a second), the camera gliding along its path,
// the shot's object set off as it starts, When_Cutscene_Over at the end;
// the caps on shots, path nodes and paths keeping the file in step; what a
// film stops and holds while it plays, and its music.
#include "gamesrc/entity/ai_info.h"
#include "gamesrc/entity/entity_seat.h"
#include "gamesrc/camera/level_cameras.h"
#include "gamesrc/event/event.h"
#include "gamesrc/event/script_hooks.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/event/cutscene_player.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_sound.h"
#include "gamesrc/level/level_view.h"
#include "gamesrc/object/object.h"
#include "gamesrc/player/player.h"
#include "tests/gamesrc/entity/entity_fixture.h"
#include "tests/support/script_stand_ins.h"
#include "tests/support/stand_ins.h"
#include "tools/level_writer.h"
#include "ysdk/geom/mesh_render.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/yfile/yfile_record.h"
#include "ysdk/yfile/yfile_stream.h"
#include "tests/support/level_probes.h"

namespace {

// A read passes only when the reader returns true, the stream has no error and the position ends
// exactly at the size, so a reader that leaves bytes over fails just like one that runs out of
// them. The version is set before the reader runs because the layout depends on it, and the record
// error is cleared so that an earlier failed read cannot show up here.
bool read(bool (*reader)(yfile_stream &), const zql_bytes &body, int version = 180) {
    yfile_stream s;
    yfile_stream_init_memory(s, body.data(), (int)body.size(), "test");
    yfile_stream_set_version(s, version);
    yrec_clear_error();
    return reader(s) && !s.error && s.position == s.size;
}

std::vector<std::string> switched;

class Cutscenes : public Entities {
  protected:
    player viewer;

    void SetUp() override {
        Entities::SetUp();
        event_install();
        event_init();
        switched.clear();
        STAND_IN_SET(level_sound_switch, [](int32_t uid, bool on) {
            switched.push_back(std::to_string(uid) + (on ? " on" : " off"));
            return true;
        });
        entity *body = make("soldier");
        ASSERT_NE(body, nullptr);
        viewer.entity_handle = body->handle;
        // The pointer leads to a member of the fixture, so TearDown has to set it back to null
        // before the fixture goes away.
        local_player = &viewer;
        cutscene_level_init();
    }
    // A class the films of one level clear away.
    void choose_tables() override {
        std::string &t = tables["entity.tbl"];
        // Inserting in front of "#End" keeps the new class inside the list, after the classes the
        // base fixture put there.
        t.insert(t.find("#End"),
                 entity_fixture::class_entry("fighter01", "post.y3m", "run", "()", "100", "", ""));
    }
    void TearDown() override {
        cutscene_level_init();
        local_player = nullptr;
        script_services = {};
        script_stand_ins_reset();
        STAND_IN_SET(level_sound_switch, nullptr);
        Entities::TearDown();
    }
    // An event whose links reach level sound uid `sound` when it fires.
    static void sound_event(int32_t uid, int type, int32_t sound) {
        event *e = event_create({0, 0, 0}, type);
        ASSERT_NE(e, nullptr);
        e->uid = uid;
        // The link is stored as a uid, so event_resolve_links has to run after the events are made
        // and before one of them is to fire.
        varray_push(e->links, sound);
    }
    // Time passes and one cutscene frame runs.
    static void play(int ms) {
        // The timestamps and the frame time must move together: 983 ms puts the clocks on by 983
        // and makes frametime 0.983. If one stayed behind, the shot's timing and the camera's
        // place on its path could disagree.
        timestamp_advance_clocks(ms);
        frametime = (float)ms / 1000.0f;
        cutscene_do_frame(false);
    }
};

TEST_F(Cutscenes, ShotsPlayInOrderWithTheirCamerasPathsAndObjects) {
    const vector a{0, 0, 0}, b{3, 0, 0}, c{6, 3, 0}, d{9, 3, 0};
    ASSERT_TRUE(
        read(level_read_fixed_cameras,
             zql_cameras_body({{1, {1, 1, 1}, zql_identity}, {2, {5, 5, 5}, zql_identity}}, 180)));
    ASSERT_TRUE(read(level_read_chunk_5000, zql_path_nodes_body({{11, a, zql_identity},
                                                                 {12, b, zql_identity},
                                                                 {13, c, zql_identity},
                                                                 {14, d, zql_identity}},
                                                                180)));
    // The second path lists three nodes: no curve, dropped.
    ASSERT_TRUE(read(level_read_cutscenes,
                     zql_paths_body({{"Glide", {11, 12, 13, 14}}, {"short", {11, 12, 13}}}, 180)));
    EXPECT_EQ(cutscene_path_count(), 1);
    sound_event(70, EVENT_DELAY, 6001);
    sound_event(71, EVENT_WHEN_CUTSCENE_OVER, 6002);
    event_resolve_links();
    zql_cutscene film;
    film.uid = 900;
    film.fov = 60;
    // The first shot waits 1 s, glides for 2 s and rests for 1 s; those 4 s come to 3930.9 ms at
    // the cutscene clock, so 3931. The second has no glide, lasts half a second and sets off event
    // 70. The shot asks for "glide" and the file says "Glide", so the path has to be found in any
    // case.
    film.shots = {{1, 1, 2, 1, -1, -1, "glide"}, {2, 0, 0, 0.5f, -1, 70, ""}};
    ASSERT_TRUE(read(level_read_chunk_4000, zql_cutscenes_body({film}, 180)));

    cutscene_start(901);
    EXPECT_FALSE(cutscene_is_playing()) << "no cutscene has that uid";
    cutscene_start(900);
    ASSERT_TRUE(cutscene_is_playing());
    EXPECT_FLOAT_EQ(viewer.view_fov, 60.0f);
    EXPECT_TRUE(vector_nearly_equal(cutscene_get_camera_pos(), {1, 1, 1}));
    // The glide starts after 983 ms, at the path's first node.
    play(982);
    EXPECT_FALSE(cutscene_playing()->moving);
    play(1);
    EXPECT_TRUE(cutscene_playing()->moving);
    play(983);
    const vector mid = cutscene_get_camera_pos();
    // The nodes' x values 0, 3, 6 and 9 are evenly spaced, so x grows evenly along the curve and
    // is 9 * path_time / 2 during the 2 s glide.
    EXPECT_NEAR(mid.x, 9.0f * cutscene_playing()->path_time / 2.0f, 1e-3f) << "on the curve";
    // A frame of 0.983 s times 0.9827238 is 0.966 s of film, and 9 * 0.966 / 2 is 4.35. Unscaled
    // time would give 4.42, which is outside the tolerance.
    EXPECT_NEAR(mid.x, 4.35f, 0.05f) << "near halfway, at the cutscene clock";
    // The glide ends 1965 ms after it started; the shot lasts 3931 ms.
    play(981);
    EXPECT_TRUE(cutscene_playing()->moving);
    play(1);
    EXPECT_FALSE(cutscene_playing()->moving);
    EXPECT_GT(cutscene_get_camera_pos().x, 8.5f);
    // The steps so far add up to 982 + 1 + 983 + 981 + 1 = 2948 ms, so this one brings the shot to
    // 3930 ms, a millisecond before its end.
    play(3930 - 2948);
    EXPECT_EQ(cutscene_playing()->shot_index, 0);
    EXPECT_TRUE(switched.empty());
    play(1);
    EXPECT_EQ(cutscene_playing()->shot_index, 1);
    EXPECT_TRUE(vector_nearly_equal(cutscene_get_camera_pos(), {5, 5, 5}));
    EXPECT_EQ(switched, std::vector<std::string>{"6001 on"}) << "the shot's event fires";
    // Half a second is 491.4 ms at the cutscene clock, so 492 ms ends the last shot. With no shot
    // left the film stops without a call to cutscene_stop, event 71 fires and the field of view
    // returns to 90.
    play(492);
    EXPECT_FALSE(cutscene_is_playing());
    EXPECT_EQ(switched, (std::vector<std::string>{"6001 on", "6002 on"}));
    EXPECT_FLOAT_EQ(viewer.view_fov, 90.0f);
}

TEST_F(Cutscenes, CapsKeepTheFileInStep) {
    zql_cutscene many;
    many.uid = 1;
    // Seventy shots go past the cap. The surplus must still be read and thrown away, or the second
    // cutscene would be read from the middle of the first one's shots. Shot 63 gets a camera uid
    // to show that a shot high up in the kept range holds its own data.
    many.shots.assign(70, zql_shot{});
    many.shots[63].camera_uid = 63;
    zql_cutscene after;
    after.uid = 2;
    after.shots = {zql_shot{}};
    ASSERT_TRUE(read(level_read_chunk_4000, zql_cutscenes_body({many, after}, 180)));
    ASSERT_NE(cutscene_find(1), nullptr);
    EXPECT_EQ(cutscene_find(1)->shot_count, CUTSCENE_MAX_SHOTS);
    EXPECT_EQ(cutscene_find(1)->shots[63].camera_uid, 63);
    EXPECT_NE(cutscene_find(2), nullptr);

    std::vector<zql_camera> nodes(65);
    // The uids run from 100 to 164, so 164 belongs to the sixty-fifth node, the one that has to be
    // missing afterwards.
    for (size_t i = 0; i < nodes.size(); i++)
        nodes[i].uid = 100 + (int32_t)i;
    ASSERT_TRUE(read(level_read_chunk_5000, zql_path_nodes_body(nodes, 180)));
    EXPECT_EQ(cutscene_path_node_count(), CUTSCENE_MAX_PATH_NODES);
    EXPECT_EQ(cutscene_find_path_node(164), -1);

    // The paths list four nodes loaded just above, so none is dropped for being too short.
    // Thirty-two of them share the name "p" and still count one by one; the last has its own name
    // so that its absence can be checked.
    std::vector<zql_path> paths(33, zql_path{"p", {100, 101, 102, 103}});
    paths[32].name = "last";
    ASSERT_TRUE(read(level_read_cutscenes, zql_paths_body(paths, 180)));
    EXPECT_EQ(cutscene_path_count(), CUTSCENE_MAX_PATHS);
    EXPECT_EQ(cutscene_find_path("last"), nullptr);

    // Old files: no hide flag, no field of view of their own.
    cutscene_level_init();
    zql_cutscene old;
    old.uid = 3;
    // Both values differ from the expected defaults, so false and 90 cannot have come from this
    // record. The version 142 goes to the writer and to the reader alike, since a mismatch would
    // put the two out of step.
    old.hide_player = true;
    old.fov = 40;
    ASSERT_TRUE(read(level_read_chunk_4000, zql_cutscenes_body({old}, 142), 142));
    EXPECT_FALSE(cutscene_find(3)->hide_player);
    EXPECT_FLOAT_EQ(cutscene_find(3)->fov, 90.0f);

    zql_bytes body = zql_cutscenes_body({after}, 180);
    EXPECT_FALSE(read(level_read_chunk_4000, zql_bytes(body.begin(), body.end() - 1)));
    // The count now reads 0x7F000001, or 2130706433. That is still positive as a signed number, so
    // a check for negative counts would not catch it; the reader has to compare it with what the
    // data can hold.
    body[16] = 0x7F; // the top byte of the shot count: more than any chunk holds
    EXPECT_FALSE(read(level_read_chunk_4000, body));
}

} // namespace

TEST_F(Cutscenes, AFilmEndsShotsInFlightAndHoldsTheAIStillOnTheLevelsThatAskIt) {
    zql_cutscene film;
    film.uid = 5;
    film.shots = {zql_shot{}};
    ASSERT_TRUE(read(level_read_chunk_4000, zql_cutscenes_body({film}, 180)));
    // The names mix upper and lower case on purpose: the level is recognised by its file name in
    // any case. The last two rows show that other levels leave the AI running.
    const struct {
        const char *level;
        bool ai_paused;
    } cases[] = {
        {"L6S3.zql", true}, {"l14s3.ZQL", true}, {"l7s4.zql", false}, {"quarry01.zql", false}};
    for (const auto &c : cases) {
        std::snprintf(level.current_file_name, sizeof level.current_file_name, "%s", c.level);
        obj_create_info at;
        // The weapon object must exist before the film starts. Ending it sets OF_DEAD and does not
        // free it at once, so the pointer can still be read below.
        object *shot = obj_create(OBJ_WEAPON, 0, -1, at, 0, nullptr);
        ASSERT_NE(shot, nullptr);
        cutscene_start(5);
        ASSERT_TRUE(cutscene_is_playing());
        EXPECT_TRUE(shot->flags & OF_DEAD) << c.level << ": the shot flies on";
        EXPECT_EQ(ai_paused != 0, c.ai_paused) << c.level;
        cutscene_stop();
        EXPECT_EQ(ai_paused, 0) << c.level;
    }
    // The level is shared with other tests, so the name is cleared here lest a later film meet
    // this level's special rules.
    level.current_file_name[0] = 0;
}

// The film as it starts and stops: the player out of the picture with the
// vehicle it rides (one level takes the body out of the vehicle first and
// leaves the vehicle be), no corpse in its arms, the menu waiting, one
// level's fighters gone, full detail and a short far distance that the end
// gives back.
TEST_F(Cutscenes, AFilmHidesThePlayerWithItsVehicleAndOnlyItsEndShowsThemAgain) {
    zql_cutscene film;
    film.uid = 5;
    film.hide_player = true;
    film.shots = {zql_shot{}};
    zql_cutscene open = film;
    open.uid = 6;
    open.hide_player = false;
    ASSERT_TRUE(read(level_read_chunk_4000, zql_cutscenes_body({film, open}, 180)));
    entity *body = player_get_entity(&viewer);
    // Film 5 hides the player and film 6 does not. On l7s3 the body leaves the cart first, so the
    // cart stays in view; on L20S2 the fighters go although the film hides nobody, so the two
    // rules do not depend on each other.
    const struct {
        const char *level;
        int32_t uid;
        bool body_hidden, host_hidden, still_rides, fighters_cleared;
    } cases[] = {
        {"quarry01.zql", 5, true, true, true, false},
        {"l7s3.ZQL", 5, true, false, false, false},
        {"quarry01.zql", 6, false, false, true, false},
        {"L20S2.zql", 6, false, false, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.level) + " film " + std::to_string(c.uid));
        std::snprintf(level.current_file_name, sizeof level.current_file_name, "%s", c.level);
        entity *cart = make("cart", {4, 0, 0});
        ASSERT_TRUE(entity_seat_add_occupant(cart, body->handle, cart->seats[0]->prop));
        obj_create_info at;
        object *corpse = obj_create(OBJ_CORPSE, 0, -1, at, 0, nullptr);
        body->ai.carried_corpse = corpse->handle;
        // Two fighters of the same class differ in EF_MANNED alone, so the checks show that this
        // flag spares one of them.
        entity *fighter = make("fighter01"), *gunner = make("fighter01");
        gunner->flags |= EF_MANNED;
        body->ai.move_input = {0, 0, 1};
        body->ai.mouselook = 1;
        gameseq_reset();
        gameseq_push_state(GS_MAIN_MENU, false, 0);

        cutscene_start(c.uid);
        ASSERT_TRUE(cutscene_is_playing());
        EXPECT_EQ(gameseq_get_pending_state(), 0) << "the menu opens over the film";
        EXPECT_TRUE(corpse->flags & OF_DEAD);
        EXPECT_EQ(body->ai.carried_corpse, -1);
        EXPECT_TRUE(vector_is_zero(body->ai.move_input));
        EXPECT_EQ(body->ai.mouselook, 1) << "the body still looks by the mouse";
        // An entity has a flags field of its own that hides the inherited one. The OF_ bits are in
        // the object's field, so the qualified name is needed; plain flags would test unrelated
        // EF_ bits.
        EXPECT_EQ((body->object::flags & OF_HIDDEN) != 0, c.body_hidden);
        EXPECT_EQ((cart->object::flags & OF_HIDDEN) != 0, c.host_hidden);
        EXPECT_EQ(body->host_handle == cart->handle, c.still_rides);
        EXPECT_FALSE(body->flags & EF_HEADLAMP) << "the film is no headlamp switch";
        EXPECT_EQ((fighter->object::flags & OF_DEAD) != 0, c.fighters_cleared);
        EXPECT_FALSE(gunner->object::flags & OF_DEAD) << "a fighter manning a jeep stays";
        EXPECT_EQ(mesh_force_full_detail, 1);
        EXPECT_FLOAT_EQ(view_far, 31.25f);

        // A film started over the first ends with the play's far distance.
        cutscene_start(c.uid);
        body->physics_info.velocity = {1, 0, 0};
        cutscene_stop();
        EXPECT_FALSE(body->object::flags & OF_HIDDEN);
        EXPECT_FALSE(cart->object::flags & OF_HIDDEN);
        EXPECT_TRUE(vector_is_zero(body->physics_info.velocity));
        EXPECT_EQ(body->ai.mouselook, 1);
        EXPECT_EQ(mesh_force_full_detail, 0);
        EXPECT_FLOAT_EQ(view_far, VIEW_FAR);
        // The body serves all four rows while the other objects are made anew, so it must end each
        // row unseated. On l7s3 the film has already taken it out of the cart.
        entity_seat_remove_occupant(cart, body->handle, false);
        body->host_handle = -1;
        for (object *o : {(object *)cart, corpse, (object *)fighter, (object *)gunner})
            obj_delete(o);
    }
    gameseq_reset();
    level.current_file_name[0] = 0;
}

TEST_F(Cutscenes, ADyingPlayerGetsNoFilmAndAJumpingOneDoes) {
    zql_cutscene film;
    film.uid = 5;
    film.shots = {zql_shot{}};
    ASSERT_TRUE(read(level_read_chunk_4000, zql_cutscenes_body({film}, 180)));
    entity *body = player_get_entity(&viewer);
    for (const auto &[flag, plays] : {std::pair{EF_DYING, false}, std::pair{EF_JUMPING, true}}) {
        // Plain assignment drops the flag of the row before. The stop below also runs when no film
        // has started, so it must put up with that.
        body->flags = flag;
        cutscene_start(5);
        EXPECT_EQ(cutscene_is_playing(), plays) << std::hex << flag;
        cutscene_stop();
    }
}

// The lookup needs no level or entity, hence no fixture. A name without music, the empty one
// included, gives null.
TEST(CutsceneMusic, ByTheLevelsFileNameInAnyCase) {
    EXPECT_STREQ(cutscene_music("l6s3.zql"), "ZQCS_02_FinalMix.wav");
    EXPECT_STREQ(cutscene_music("L20S3.ZQL"), "ZQCS_10_FinalMix.wav");
    EXPECT_EQ(cutscene_music("l6s4.zql"), nullptr);
    EXPECT_EQ(cutscene_music(""), nullptr);
}
