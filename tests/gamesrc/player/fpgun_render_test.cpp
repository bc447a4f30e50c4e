// The first-person weapon drawn on the GL device: in front of a wall that
// stands nearer than most of it, and, while zoomed, the rifle scope's
// overlay instead of the weapon; the riot shield's marks and break, the
// disguise's silenced handgun and the rail gun's glow.
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/effects/mesh_decal.h"
#include "gamesrc/event/event_types.h"
#include "gamesrc/event/script_hooks.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/player/game_weapons.h"
#include "gamesrc/item/item.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/player/player_controls.h"
#include "gamesrc/player/player_fpgun_internal.h"
#include "gamesrc/player/player_frame.h"
#include "gamesrc/player/undercover.h"
#include "gamesrc/weapon/weapon_query.h"
#include "platform/gfx/plat_gfx_window.h"
#include "tests/gamesrc/player/fpgun_fixture.h"
#include "tests/support/script_stand_ins.h"
#include "tests/ysdk/gr/draw3d_fixture.h"
#include "tools/effects/sample_effects.h"
#include "tools/images/image_writers.h"
#include "tools/meshes/sample_meshes.h"
#include "tools/y3m_writer.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/geom/anim_fx.h"
#include "ysdk/geom/anim_fx_handle.h"
#include "ysdk/geom/anim_fx_render.h"
#include "ysdk/yfile/yfile.h"
#include "tests/support/player_probes.h"

#include <utility>

namespace {

using namespace player_fixture;

struct rgb {
    int r, g, b;
};

class FpgunDrawn : public FpgunWorld {
  protected:
    static constexpr int SHIELD = ROCKETS + 1;
    static constexpr int W = 96, H = 72;
    temp_dir report{"fpgun_gl"};
    ymesh *wall = nullptr;

    void choose_tables() override {
        FpgunWorld::choose_tables();
        const std::string dir = root.path();
        auto picture = [&dir](const char *name, uint8_t r, uint8_t g, uint8_t b) {
            ASSERT_TRUE(fixture_write_file(dir + "/" + name, sample_flat_picture(r, g, b)));
        };
        picture("wall.tga", 200, 30, 30);
        // The counter's ten digits, told apart by their red.
        ybm_fixture digits;
        digits.width = digits.height = 8;
        for (int d = 0; d < 10; ++d)
            digits.frames.push_back(std::vector<uint16_t>(64, uint16_t((d * 3) << 11)));
        ASSERT_TRUE(fixture_write_file(dir + "/assault_digits.ybm", ybm_fixture_bytes(digits)));
        picture("ass2_scope_circle.tga", 255, 255, 255);
        picture("RiotShieldHit.tga", 0, 255, 0);
        // The shield's marks drawn from a prop beside the gun, where the
        // opaque gun drawn after them cannot cover them.
        // The shield's break: the sample flash, two thirds of a second.
        const std::vector<uint8_t> flash = yfx_build(sample_effect_set().at("explosion.yfx"));
        ASSERT_TRUE(fixture_write_file(dir + "/RiotShieldBreak.yfx", flash));
        for (const auto &[name, bytes] : sample_effect_pictures())
            ASSERT_TRUE(fixture_write_file(dir + "/" + name, bytes));
        std::string why;
        // The gun's further points: the shield's, the silencer's at the
        // muzzle, and the rail gun's fork (above the barrel) and cartridge.
        ASSERT_TRUE(y3m_write(dir + "/fpgun_hands.y3c",
                              fpgun_file({{"fk-shield", {0, 0, 0, 1}, {0.15f, 0, 0}, 1},
                                          {"silencer", {0, 0, 0, 1}, {0, 0.03f, 0.33f}, 1},
                                          {"fork_1", {0, 0, 0, 1}, {0, 0.09f, 0.2f}, 1},
                                          {"cart_1", {0, 0, 0, 1}, {0, 0.06f, 0.05f}, 1}}),
                              &why))
            << why;
        // The riot shield, held in the same hand; the disguise's handgun
        // with its silencer; the rail gun.
        std::string shield = weapon("riot shield", SHIELD, SHIELD, "close combat", 0, 0, "rounds");
        fpgun_fixture::insert_all(shield, "$Bitmap Filename:", fpgun_fixture::fp_keys);
        std::string disguise =
            weapon("Undercover 12mm handgun", SHIELD + 1, SHIELD + 1, "semi-auto", 8, 96, "rounds",
                   "(\"player_wep\" \"semi_automatic\")");
        fpgun_fixture::insert_all(disguise, "$Bitmap Filename:",
                                  std::string(fpgun_fixture::fp_keys) +
                                      "$Silencer Y3D: \"silencer.y3m\"\n" +
                                      fpgun_fixture::fp_anims);
        std::string rail = weapon("rail_gun", SHIELD + 2, SHIELD + 2, "heavy", 4, 20, "rounds");
        fpgun_fixture::insert_all(rail, "$Bitmap Filename:",
                                  std::string(fpgun_fixture::fp_keys) + fpgun_fixture::fp_anims);
        std::string &table = tables["weapons.tbl"];
        table.insert(table.find("#End"), shield + disguise + rail);
        ASSERT_TRUE(
            y3m_write(dir + "/silencer.y3m",
                      y3m_file_of({y3m_simple_submesh(
                          "silencer", {y3m_box_batch({0, 0, 0.06f}, {0.03f, 0.03f, 0.06f}, 0)},
                          "silencer.tga")}),
                      &why))
            << why;
        picture("silencer.tga", 30, 220, 30);
        // The disguise's bodies.
        std::string classes;
        for (const char *name : {"corwin_suit", "corwin_sci"})
            classes += entity_fixture::class_entry(
                name, "figure.y3c", "run",
                "(\"walk\" \"holds_weapons\" \"swim\" \"mouselook\" \"humanoid\")", "100",
                "12mm handgun", "", entity_fixture::figure_states);
        std::string &entities = tables["entity.tbl"];
        entities.insert(entities.find("#End"), classes);
        // What the start-up wants for the weapons: the silenced handgun's
        // item, and the rail gun's glow (the sample tracer's glow) with its
        // flash and smoke pictures.
        tables["items.tbl"] = class_tables::silenced_handgun_items_tbl;
        ASSERT_TRUE(fixture_write_file(dir + "/RailRifleGlow.yfx",
                                       yfx_build(sample_effect_set().at("tracer.yfx"))));
        picture("railrifleGlowAlpha.tga", 255, 255, 255);
        picture("smokedark.tga", 60, 60, 60);
        // A thin wall across the view, 0.15 ahead of the eye.
        std::string error;
        ASSERT_TRUE(
            y3m_write(dir + "/wall.y3m",
                      y3m_file_of({y3m_simple_submesh(
                          "wall", {y3m_box_batch({0, 0, 0}, {3, 3, 0.005f}, 0)}, "wall.tga")}),
                      &error))
            << error;
    }
    // The device and the bitmaps before the meshes take their textures.
    void before_meshes() override {
        bm_init();
        gr_set_gamma(1.0f);
        open_gl_screen(W, H, report);
    }
    void SetUp() override {
        FpgunWorld::SetUp();
        yfile_add_path_type("", ".ybm", true);
        fpgun_load_bitmaps();
        wall = ymesh_create_static("wall.y3m");
        ASSERT_NE(wall, nullptr);
        body()->eye_pos = {0, 1.6f, 0};
        body()->eye_orient = identity_matrix;
        view_fov = 90.0f;
        frame(10);
    }
    void TearDown() override {
        gr_direct3d_texture_close();
        gr_close();
        plat_gfx_private_window_close();
        bm_close();
        FpgunWorld::TearDown();
    }
    // The wall, then the weapon when asked; what fpgun_render said.
    bool draw(bool weapon) {
        gr_reset_clip();
        gr_set_color(0, 0, 0, 255);
        gr_clear();
        const vector eye = body()->eye_pos;
        gr_start_frame_3d(&identity_matrix, &eye, view_fov, true, true);
        ymesh_render_info info;
        info.flags = MESH_RENDER_KEEP_LIGHT;
        info.light_r = info.light_g = info.light_b = 255;
        ymesh_render(wall, eye + vector{0, 0, 0.15f}, identity_matrix, info);
        const bool drawn = weapon && fpgun_render(me());
        gr_direct3d_flush_batch();
        return drawn;
    }
    // The riot shield in hand with its prop, as the entity frame makes it.
    static object *hold_shield() {
        give(SHIELD, 0);
        player_set_current_weapon(me(), SHIELD);
        frame(10);
        obj_create_info info;
        object *shield = obj_create(OBJ_WEAPON, 0, body()->handle, info, 0, nullptr);
        if (shield) body()->riot_shield = shield->handle;
        return shield;
    }
    // Where a point of the weapon's view shows on the screen.
    static std::pair<int, int> on_screen(const vector &at, int weapon) {
        const vector eye = body()->eye_pos;
        gr_start_frame_3d(&identity_matrix, &eye, entity_weapon_class_get(weapon)->fp_fov, true,
                          true);
        float sx = 0, sy = 0;
        EXPECT_TRUE(gr_point_to_screen(&at, &sx, &sy));
        return {int(sx), int(sy)};
    }
    // A prop of the weapon in hand, placed as the view places it, and a
    // point off it along its forward and up axes.
    static vector prop_at(const char *name, float ahead = 0.0f, float up = 0.0f) {
        vector at{0, 0, 0};
        matrix o;
        EXPECT_TRUE(fpgun_get_prop_pos(me(), ymesh_find_prop(me()->fp_mesh, name), &at, &o))
            << name;
        return at + o.fvec * ahead + o.uvec * up;
    }
    static rgb px(int x, int y) {
        uint8_t p[4];
        EXPECT_EQ(gr_read_pixels(x, y, 1, 1, p), 7);
        return {p[2], p[1], p[0]};
    }
};

TEST_F(FpgunDrawn, TheWeaponIsDrawnInFrontOfANearerWall) {
    // A point of the barrel 0.53 ahead of the eye, behind the wall, where
    // the weapon's own view shows it.
    const vector eye = body()->eye_pos;
    gr_start_frame_3d(&identity_matrix, &eye, entity_weapon_class_get(HANDGUN)->fp_fov, true, true);
    const vector barrel = fpgun_view.pos + vector{0, 0.03f, 0.28f};
    float sx = 0, sy = 0;
    ASSERT_TRUE(gr_point_to_screen(&barrel, &sx, &sy));
    const int x = int(sx), y = int(sy);
    ASSERT_TRUE(x > W / 2 && y > H / 2) << x << "," << y;

    EXPECT_FALSE(draw(false));
    const rgb behind = px(x, y);
    EXPECT_GT(behind.r, 100) << "the wall is not drawn there";
    EXPECT_TRUE(draw(true));
    const rgb front = px(x, y);
    EXPECT_LT(front.r, 100) << "the wall hides the weapon: " << front.r << "," << front.g << ","
                            << front.b;
    // Away from the weapon the wall stays.
    EXPECT_GT(px(W / 4, H / 4).r, 100);
}

// The counter shows the clip's last digit at "ammo_digit_2" and the tens
// at "ammo_digit_1".
TEST_F(FpgunDrawn, TheCounterShowsTheClipsUnitsAndTens) {
    const vector eye = body()->eye_pos;
    gr_start_frame_3d(&identity_matrix, &eye, entity_weapon_class_get(HANDGUN)->fp_fov, true, true);
    int at[2][2];
    for (int i = 0; i < 2; ++i) {
        vector p;
        ASSERT_TRUE(fpgun_get_prop_pos(
            me(), i == 0 ? fpgun_view.digit1_prop : fpgun_view.digit2_prop, &p, nullptr));
        float sx = 0, sy = 0;
        ASSERT_TRUE(gr_point_to_screen(&p, &sx, &sy));
        at[i][0] = int(sx), at[i][1] = int(sy);
    }
    auto shown = [&](int clip) {
        body()->ai.clip[HANDGUN] = clip;
        EXPECT_TRUE(draw(true));
        return std::pair{px(at[0][0], at[0][1]).r, px(at[1][0], at[1][1]).r};
    };
    const auto seven = shown(7), three = shown(3), twelve = shown(12), two = shown(2),
               seventeen = shown(17);
    EXPECT_EQ(seven.first, three.first);   // tens 0 both
    EXPECT_NE(seven.second, three.second); // 7 and 3
    EXPECT_NE(twelve.first, two.first);    // 1 and 0
    EXPECT_EQ(twelve.second, two.second);  // 2 both
    EXPECT_EQ(seventeen.second, seven.second);
    EXPECT_EQ(seventeen.first, twelve.first);
}

TEST_F(FpgunDrawn, ZoomedTheRifleShowsItsScopeInsteadOfTheWeapon) {
    give(RIFLE, 60);
    player_set_current_weapon(me(), RIFLE);
    me()->fp_zoomed = 1;
    me()->fp_zoom = 6.0f;
    EXPECT_FALSE(draw(true));
    // Black outside the circle's square, the scope's green inside, the
    // half-dark crosshair and the full-black post below the centre.
    const rgb outside = px(5, H / 2), inside = px(30, 20), hair = px(W / 2, 20),
              post = px(W / 2, H / 2 + 9);
    EXPECT_EQ(outside.r + outside.g + outside.b, 0);
    EXPECT_GT(inside.g, 200);
    EXPECT_LT(inside.r + inside.b, 30);
    EXPECT_GT(hair.g, 90);
    EXPECT_LT(hair.g, 170);
    EXPECT_EQ(post.r + post.g + post.b, 0);
}

// Hits on the riot shield in hand show as marks in the hit-mark picture on
// the shield's prop, and go when the shield does.
TEST_F(FpgunDrawn, HitsOnTheShieldInHandShowTheirMarks) {
    mesh_decal_init();
    player_frame_install();
    object *shield = hold_shield();
    ASSERT_NE(shield, nullptr);
    // Where a mark on the top of the gun lands on the screen: the prop's
    // frame placed as the drawing places it.
    const vector eye = body()->eye_pos;
    gr_start_frame_3d(&identity_matrix, &eye, entity_weapon_class_get(SHIELD)->fp_fov, true, true);
    const matrix &o = fpgun_view.orient;
    matrix r;
    vector at, mark;
    ASSERT_TRUE(ymesh_get_prop_world_transform(
        me()->fp_mesh, ymesh_find_prop(me()->fp_mesh, "fk-shield"), o,
        fpgun_view.pos + o.uvec * 0.005f - o.fvec * 0.065f - o.rvec * 0.01f, &r, &at));
    vector_unrotate(mark, vector{0, 0.05f, 0.18f}, r);
    mark += at;
    float sx = 0, sy = 0;
    ASSERT_TRUE(gr_point_to_screen(&mark, &sx, &sy));
    const int x = int(sx), y = int(sy);

    EXPECT_TRUE(draw(true));
    const rgb plain = px(x, y);
    collide_info hit;
    hit.pos = {0, 0.05f, 0.18f};
    hit.normal = {0, 1, 0};
    clutter_hook.player_shield_hit(me(), shield, &hit, false);
    ASSERT_NE(me()->fp_shield_hits[0], nullptr);
    EXPECT_TRUE(draw(true));
    const rgb marked = px(x, y);
    EXPECT_GT(marked.g, plain.g + 20) << plain.g << " -> " << marked.g;

    clutter_hook.shield_lost(body(), shield);
    EXPECT_EQ(me()->fp_shield_hits[0], nullptr);
    clutter_hook = {};
}

// A spent shield breaks in the hand in place of the weapon (the sample
// flash stands in for the break), and once the break has played the best
// weapon left comes out.
TEST_F(FpgunDrawn, ASpentShieldBreaksInTheHandBeforeTheNextWeapon) {
    yfile_add_path_type("", ".yfx", true);
    anim_fx_module_init();
    anim_fx_use_ymesh();
    struct forget_break {
        ~forget_break() {
            fpgun_level_init(); // a break cut short goes with the level
            clutter_hook = {};
            ymesh_fx = {};
            anim_fx_free_all();
        }
    } forget;
    player_frame_install();
    give(RIFLE, 30);
    object *shield = hold_shield();
    ASSERT_NE(shield, nullptr);

    clutter_hook.shield_lost(body(), shield);
    ASSERT_TRUE(fpgun_shield_breaking());
    EXPECT_EQ(body()->ai.weapon, SHIELD) << "held while it breaks";
    int frames = 0;
    for (; fpgun_shield_breaking() && frames < 100; ++frames) {
        frametime = 0.05f;
        EXPECT_TRUE(draw(true));
    }
    ymesh *fx = ymesh_create_anim_fx("RiotShieldBreak.yfx", 0);
    ASSERT_NE(fx, nullptr);
    ymesh_play_action(fx, 0, 1.0f, 0);
    const float length = ymesh_get_action_time_left(fx, 0);
    ymesh_free(fx);
    EXPECT_GE(frames, int(length / 0.05f)) << "the break plays whole: " << length << " s";
    EXPECT_LT(frames, 100) << "and ends once its sparks are gone";
    EXPECT_EQ(body()->riot_shield, -1);
    EXPECT_FALSE(body()->ai.has_weapon[SHIELD]);
    run(FPGUN_SWITCH_DELAY_MS + 50);
    EXPECT_EQ(body()->ai.weapon, RIFLE);
}

// Disguised, the player holds the undercover handgun with its silencer on:
// drawn with the switch, the silencer shows once the gun is in the hand,
// and from a holstered body at once. Out of the disguise it is gone.
TEST_F(FpgunDrawn, TheDisguisesHandgunShowsItsSilencer) {
    undercover_init();
    undercover_level_init();
    undercover_install();
    struct forget_disguise {
        ~forget_disguise() {
            undercover_level_init();
            script_services = {};
            script_stand_ins_reset();
        }
    } forget;
    const int gun = weapon_lookup("Undercover 12mm handgun");
    ASSERT_GE(gun, 0);
    ASSERT_NE(entity_weapon_class_get(gun)->silencer_mesh, nullptr);
    // On top of the silencer (wider than the barrel), beyond the barrel's
    // end.
    const auto [x, y] = on_screen(prop_at("silencer", 0.09f, 0.025f), HANDGUN);
    // The wall shows there unless the silencer covers it (dark: nothing
    // lights it here). The frame right after a switch draws no weapon: the
    // next one shows it.
    auto silenced = [&] {
        if (fpgun_skip_render_pending(me())) draw(true);
        EXPECT_TRUE(draw(true));
        return px(x, y).r < 60;
    };
    const int switch_ms = int(fpgun_motion_seconds("holster") * 1000.0f) + FPGUN_SWITCH_DELAY_MS +
                          int(fpgun_motion_seconds("draw") * 1000.0f) + 100;
    EXPECT_FALSE(silenced()) << "the plain handgun has none, nor covers the place";

    event_go_undercover ev;
    ev.type = EVENT_GO_UNDERCOVER;
    ev.value = 0;
    ev.turn_on();
    run(switch_ms);
    ASSERT_EQ(body()->ai.weapon, gun);
    EXPECT_TRUE(fpgun_show_silencer(me()));
    EXPECT_TRUE(silenced());

    ev.turn_off();
    run(switch_ms);
    ASSERT_EQ(body()->ai.weapon, HANDGUN);
    EXPECT_FALSE(fpgun_show_silencer(me()));
    EXPECT_FALSE(silenced());

    // From a holstered body the handgun is in the hand at once, and so is
    // its silencer.
    entity_holster_weapon(body());
    run(500);
    ev.turn_on();
    frame(10);
    EXPECT_EQ(body()->ai.weapon, gun);
    EXPECT_TRUE(fpgun_show_silencer(me()));
}

// The rail gun glows at its fork while it is in the hand: an effect the
// weapons' start-up makes, drawn in the weapon's view.
TEST_F(FpgunDrawn, TheRailGunGlowsAtItsFork) {
    yfile_add_path_type("", ".yfx", true);
    anim_fx_module_init();
    anim_fx_use_ymesh();
    anim_fx_render_use_device();
    struct forget_glow {
        ~forget_glow() {
            player_free_weapon_effects();
            ymesh_fx = {};
            anim_fx_render = {};
            anim_fx_free_all();
        }
    } forget;
    item_init();
    game_init_third_person_weapons();
    ASSERT_NE(player_rail_glow_effect(), nullptr);
    const int rail = weapon_lookup("rail_gun");
    give(rail, 10);
    player_set_current_weapon(me(), rail);
    frame(10);
    const auto [x, y] = on_screen(prop_at("fork_1"), rail);
    EXPECT_TRUE(draw(true));
    const rgb glowing = px(x, y);
    player_free_weapon_effects();
    EXPECT_TRUE(draw(true));
    const rgb plain = px(x, y);
    EXPECT_GT(glowing.g + glowing.b, plain.g + plain.b + 40)
        << plain.r << "," << plain.g << "," << plain.b << " -> " << glowing.r << "," << glowing.g
        << "," << glowing.b;
}

} // namespace
