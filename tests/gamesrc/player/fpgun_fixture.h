#pragma once

// The local player's body with first-person weapons: the player fixture's
// weapons all on the sample first-person gun (idle state; fire, draw,
// holster and reload actions), the rifle with a scope and the rocket
// launcher with lock-on, an "fpgun.tbl", and the view's seams installed as
// the game does. frame() runs the view's frame as the game does.

#include "gamesrc/player/control_input.h"
#include "gamesrc/hud/hud_hooks.h"
#include "gamesrc/object/world_hooks.h"
#include "gamesrc/player/player_fpgun.h"
#include "gamesrc/weapon/weapon_hooks.h"
#include "platform/window/plat_window.h"
#include "tests/gamesrc/player/player_fixture.h"
#include "tests/support/player_stand_ins.h"
#include "tools/characters/sample_fpgun.h"
#include "ysdk/input/key.h"
#include "ysdk/timer/frametime.h"
#include "tests/support/player_probes.h"

#include <cstring>

namespace fpgun_fixture {

constexpr const char *fp_keys = "$1st Person Mesh: \"fpgun_hands.y3c\"\n$1st person FOV: 70\n"
                                "$1st Person offset: <0.1, -0.1, 0.25>\n"
                                "$1st Person offset SS: <0.1, -0.1, 0.25>\n";
constexpr const char *fp_anims = "+State: \"idle\" \"fpgun_idle.zqa\"\n"
                                 "+Action: \"fire\" \"fpgun_fire.zqa\" \"\"\n"
                                 "+Action: \"draw\" \"fpgun_draw.zqa\" \"\"\n"
                                 "+Action: \"holster\" \"fpgun_holster.zqa\" \"\"\n"
                                 "+Action: \"reload\" \"fpgun_reload.zqa\" \"\"\n";

inline void insert_all(std::string &text, const std::string &before, const std::string &what) {
    for (size_t at = text.find(before); at != std::string::npos;
         at = text.find(before, at + what.size() + before.size())) {
        text.insert(at, what);
    }
}

inline std::string weapons() {
    std::string w = player_fixture::weapons();
    insert_all(w, "$Bitmap Filename:", fp_keys);
    insert_all(w, "$Bitmap Filename:", fp_anims);
    auto flag = [&w](const char *from, const char *to) {
        w.replace(w.find(from), std::strlen(from), to);
    };
    flag("(\"player_wep\" \"alt_fire\")", "(\"player_wep\" \"alt_zoom\")");
    const size_t rockets = w.find("\"Rocket Launcher\"");
    w.replace(w.find("(\"player_wep\")", rockets), 14, "(\"player_wep\" \"alt_lock\")");
    return w;
}

inline std::string table(int entries) {
    std::string t;
    for (int i = 0; i < entries; ++i)
        t += "$Name: \"hands " + std::to_string(i) +
             "\"\n$Model: \"fpgun_hands.y3c\"\n$Hand Texture: \"fpgun_hands.tga\"\n"
             "$Forearm Texture: \"missing.tga\"\n$Bicep Texture: \"fpgun_hands.tga\"\n";
    return t + "#End\n";
}

} // namespace fpgun_fixture

class FpgunWorld : public PlayerWorld {
  protected:
    static constexpr int SECONDARY_KEY = 30;

    void choose_tables() override {
        PlayerWorld::choose_tables();
        tables["weapons.tbl"] = fpgun_fixture::weapons();
        tables["fpgun.tbl"] = fpgun_fixture::table(2);
        std::string error;
        ASSERT_TRUE(fpgun_write(root.path(), &error)) << error;
    }
    virtual void before_meshes() {}
    void SetUp() override {
        PlayerWorld::SetUp();
        before_meshes();
        fpgun_install();
        fpgun_view_stand_in(nullptr);
        fpgun_init();
        // The player was made before the view's seams: as the game does,
        // the view starts it.
        fpgun_player_init(me());
        me()->options[PLAYER_OPT_FP_WEAPON] = 1;
        control_config &c = me()->settings.controls;
        if (c.num_controls < 2) c.num_controls = 2;
        c.controls[CONTROL_SECONDARY_FIRE].key1 = SECONDARY_KEY;
        key_init(0, 1, 0);
        key_flush();
        fpgun_level_init();
        spawn();
        player_set_current_weapon(me(), player_fixture::HANDGUN);
    }
    void TearDown() override {
        key_flush();
        player_delete_all();
        hud_hook = {};
        weapon_hook = {};
        obj_world = {};
        PlayerWorld::TearDown();
    }
    static void hold_secondary(bool down) {
        key_message_handler(down ? PLAT_MSG_KEY_DOWN : PLAT_MSG_KEY_UP, SECONDARY_KEY, 0);
    }
    // One game frame of ms: the clock, then the view's frame.
    static void frame(int ms) {
        frametime = float(ms) / 1000.0f;
        timestamp_advance_clocks(ms);
        fpgun_frame(me());
    }
    // Frames of step ms until total ms have passed.
    static void run(int total, int step = 10) {
        for (int t = 0; t < total; t += step)
            frame(step);
    }
};
