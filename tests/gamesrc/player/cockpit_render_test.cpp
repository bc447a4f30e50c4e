// A vehicle rider's cockpit drawn on the GL device as the view draws it:
// the fighter's chain gun at the cockpit's gun point, spinning up while the
// fighter's gun fires and winding down after, with the gun's flash at the
// cockpit's muzzle; another vehicle's gun glares at its own muzzle. The
// level's close lets go of the chain gun's mesh.
#include "gamesrc/camera/camera.h"
#include "gamesrc/effects/glare.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/level/level.h"
#include "gamesrc/gameplay/level_file.h"
#include "gamesrc/player/player_cockpit.h"
#include "gamesrc/weapon/weapon_obj.h"
#include "platform/gfx/plat_gfx_window.h"
#include "tests/gamesrc/player/player_fixture.h"
#include "tests/ysdk/gr/draw3d_fixture.h"
#include "tools/effects/sample_effects.h"
#include "tools/images/image_writers.h"
#include "tools/meshes/sample_meshes.h"
#include "tools/y3m_writer.h"
#include "tools/yfx_writer.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/geom/anim_fx.h"
#include "ysdk/geom/anim_fx_handle.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/yfile/yfile.h"

namespace {

struct rgb {
    int r, g, b;
};

constexpr float TOP_SPEED = 25.132742f; // 8 pi a second
// The cockpit's points, ahead of the rider's eye and right of and below it;
// the muzzle stands off the barrels' end, where they do not cover its flash.
const vector GUN_POINT{0.15f, -0.12f, 0.5f}, MUZZLE_POINT{0.15f, -0.12f, 1.0f};

class CockpitDrawn : public PlayerWorld {
  protected:
    static constexpr int W = 96, H = 72, GREY = 100;
    temp_dir report{"cockpit_gl"};
    camera view;
    entity *host = nullptr;
    int gun = -1;

    void choose_tables() override {
        PlayerWorld::choose_tables();
        const std::string dir = root.path();
        auto picture = [&dir](const char *name, uint8_t r, uint8_t g, uint8_t b) {
            ASSERT_TRUE(fixture_write_file(dir + "/" + name, sample_flat_picture(r, g, b)));
        };
        picture("chaingun.tga", 230, 230, 40);
        picture("flash.tga", 255, 255, 255);
        picture("corona.tga", 255, 255, 255);
        // The cockpit: only its two points.
        yfx_file cockpit;
        for (const auto &[name, at] :
             {std::pair{"chaingun_1", GUN_POINT}, std::pair{"muzzle_1", MUZZLE_POINT}}) {
            yfx_dummy d;
            d.name = name;
            d.pos = at;
            d.keys = {{at, {0, 0, 0, 1}}, {at, {0, 0, 0, 1}}};
            cockpit.dummies.push_back(d);
        }
        ASSERT_TRUE(fixture_write_file(dir + "/cockpit.yfx", yfx_build(cockpit)));
        // The chain gun's barrels along its forward axis, off centre so
        // that its turning shows; the other vehicle's hull with its muzzle
        // ahead.
        std::string why;
        ASSERT_TRUE(y3m_write(
            dir + "/Fighter01_chaingun.y3m",
            y3m_file_of({y3m_simple_submesh(
                "chaingun", {y3m_box_batch({0.0f, 0.0f, 0.1f}, {0.015f, 0.015f, 0.1f}, 0)},
                "chaingun.tga")}),
            &why))
            << why;
        y3m_submesh hull = y3m_simple_submesh(
            "hull", {y3m_box_batch({0, 0.2f, 0}, {0.5f, 0.2f, 0.5f}, 0)}, "weapon.tga");
        hull.set.lods[0].props.push_back({"muzzle_1", {0, 0, 0, 1}, {0, 1.6f, 4}, 0});
        ASSERT_TRUE(y3m_write(dir + "/hull.y3m", y3m_file_of({hull}), &why)) << why;
        // The vehicles' gun, firing continuously, with its flash and glare.
        std::string chain_gun = class_tables::weapon_entry("chain gun", "(\"continuous_fire\")");
        chain_gun.insert(chain_gun.find("$Bitmap Filename:"),
                         "$3rd Person Muzzle Flash Glare: \"muzzle\"\n"
                         "$1st person muzzle flash bitmap: \"flash.tga\"\n"
                         "$1st person muzzle flash radius: 0.06\n");
        std::string &weapons = tables["weapons.tbl"];
        weapons.insert(weapons.find("#End"), chain_gun);
        tables["effects.tbl"] = "#Glares\n$Name: \"muzzle\"\n$Light Color: {255, 200, 100}\n"
                                "$Corona Bitmap: \"corona.tga\"\n$Cone Angle: 60\n"
                                "$Intensity: 10\n$Radius Distance Factor: 1\n"
                                "$Radius Scale Factor: 0.5\n$Diminish Distance: 0\n#End\n";
        std::string &entities = tables["entity.tbl"];
        for (const char *kind : {"fighter", "apc"})
            entities.insert(entities.find("#End"),
                            entity_fixture::class_entry(std::string(kind) + "01", "hull.y3m", "run",
                                                        std::string("(\"") + kind + "\")", "500",
                                                        "chain gun", "") +
                                "$Cockpit YFX: \"cockpit.yfx\"\n");
    }
    void SetUp() override {
        PlayerWorld::SetUp();
        // As the game starts: bitmaps and the device, glares, then weapons.
        bm_init();
        gr_set_gamma(1.0f);
        open_gl_screen(W, H, report);
        yfile_add_path_type("", ".yfx .y3d", true);
        anim_fx_module_init();
        anim_fx_use_ymesh();
        glare_install();
        glare_init();
        weapon_init();
        gun = weapon_lookup("chain gun");
        ASSERT_GE(gun, 0);
        ASSERT_GE(entity_weapon_class_get(gun)->tp_muzzle_glare, 0);
        view_fov = 90.0f;
        frametime = 0.01f;
    }
    void TearDown() override {
        cockpit_shutdown();
        player_delete_all();
        obj_close();
        ymesh_fx = {};
        anim_fx_free_all();
        gr_direct3d_texture_close();
        gr_close();
        plat_gfx_private_window_close();
        bm_close();
        PlayerWorld::TearDown();
    }
    // The local player's body in a vehicle of the class, the view in
    // first person from its eye at (0, 1.6, 0) down +z.
    void board(const char *cls) {
        host = entity_create(entity_find_class(cls), cls, -1, {0, 0, 0}, identity_matrix, 0, -1);
        ASSERT_NE(host, nullptr);
        ASSERT_NE(host->cockpit_fx, nullptr);
        entity *e = spawn();
        ASSERT_NE(e, nullptr);
        e->host_handle = host->handle;
        e->eye_pos = {0, 1.6f, 0};
        e->eye_orient = identity_matrix;
        view.mode = CAMERA_FIRST_PERSON;
        me()->camera = &view;
        player_external_view_reset(me());
        host->ai.weapon = gun;
    }
    // One frame of the rider's view: the cockpit steps, then the view draws
    // it over a grey world. Nothing lights the chain gun here: it shows dark.
    void draw() {
        gr_reset_clip();
        gr_set_color(GREY, GREY, GREY, 255);
        gr_clear();
        player_cockpit_step(me());
        const vector eye = body()->eye_pos;
        gr_start_frame_3d(&identity_matrix, &eye, view_fov, true, true);
        player_cockpit_render(me());
        gr_direct3d_flush_batch();
    }
    // Where a point of the cockpit shows.
    static std::pair<int, int> on_screen(const vector &in_cockpit) {
        const vector at = body()->eye_pos + in_cockpit;
        float sx = 0, sy = 0;
        EXPECT_TRUE(gr_point_to_screen(&at, &sx, &sy));
        return {int(sx), int(sy)};
    }
    static rgb px(std::pair<int, int> at) {
        uint8_t p[4];
        EXPECT_EQ(gr_read_pixels(at.first, at.second, 1, 1, p), 7);
        return {p[2], p[1], p[0]};
    }
    // Something drawn over the grey world.
    static bool covered(rgb c) {
        return std::abs(c.r - GREY) + std::abs(c.g - GREY) + std::abs(c.b - GREY) > 60;
    }
    void fire(bool on) {
        if (on)
            entity_weapon_on(host->handle, gun, false);
        else
            entity_weapon_off(host->handle, gun);
    }
};

TEST_F(CockpitDrawn, TheFightersChainGunTurnsAtTheCockpitsGunPoint) {
    board("fighter01");
    draw();
    // Along the barrels, between the gun point and the muzzle.
    const rgb barrels = px(on_screen(GUN_POINT + vector{0, 0, 0.1f}));
    EXPECT_TRUE(covered(barrels)) << barrels.r << "," << barrels.g << "," << barrels.b;
    // Away from it the world shows.
    EXPECT_FALSE(covered(px({W / 4, H / 4})));
}

TEST_F(CockpitDrawn, TheChainGunSpinsUpInAQuarterSecondAndStopsWithinASecond) {
    board("fighter01");
    fire(true);
    int frames = 0;
    for (; me()->chaingun_speed < TOP_SPEED && frames < 100; ++frames)
        draw();
    EXPECT_NEAR(frames, 25, 1);
    const float angle = me()->chaingun_angle;
    draw();
    EXPECT_FLOAT_EQ(me()->chaingun_speed, TOP_SPEED) << "and no faster";
    EXPECT_NE(me()->chaingun_angle, angle);
    fire(false);
    for (frames = 0; me()->chaingun_speed > 0.0f && frames < 200; ++frames)
        draw();
    EXPECT_NEAR(frames, 100, 1);
    draw();
    EXPECT_EQ(me()->chaingun_speed, 0.0f) << "never below rest";
}

TEST_F(CockpitDrawn, TheChainGunsFlashShowsAtTheMuzzleWhileTheShotsFlashLasts) {
    board("fighter01");
    draw(); // the view a point is projected through is the frame's
    const auto muzzle = on_screen(MUZZLE_POINT);
    EXPECT_FALSE(covered(px(muzzle)));
    timestamp_set(host->muzzle_flash_timer, 50);
    draw();
    const rgb flash = px(muzzle);
    EXPECT_GT(flash.r + flash.g + flash.b, 600) << flash.r << "," << flash.g << "," << flash.b;
    timestamp_advance_clocks(60);
    draw();
    EXPECT_FALSE(covered(px(muzzle)));
}

TEST_F(CockpitDrawn, AnotherVehiclesGunGlaresAtItsOwnMuzzle) {
    board("apc01");
    draw();
    const auto muzzle = on_screen({0, 0, 4});
    EXPECT_FALSE(covered(px(muzzle)));
    EXPECT_FALSE(covered(px(on_screen(GUN_POINT + vector{0, 0, 0.1f})))) << "no chain gun";
    timestamp_set(host->muzzle_flash_timer, 50);
    draw();
    const rgb glare = px(muzzle);
    EXPECT_GT(glare.r + glare.g + glare.b, 3 * GREY + 60)
        << glare.r << "," << glare.g << "," << glare.b;
}

TEST_F(CockpitDrawn, TheLevelsCloseLetsGoOfTheChainGun) {
    board("fighter01");
    draw();
    obj_close();
    host = nullptr;
    const int held = ymesh_pool_used();
    level_close();
    EXPECT_EQ(ymesh_pool_used(), held - 1);
}

} // namespace
