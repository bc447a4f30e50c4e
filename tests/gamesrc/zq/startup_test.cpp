// The program body run whole in a child process: start-up, state 1 with its
// module initialisations, the loading wait, the main menu, the quit that a
// window close asks for, and the shutdown.
#include "gamesrc/zq/zq.h"

#include "gamesrc/gamewide/game_constants.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/gamewide/localize.h"
#include "g_solid/delvecut.h"
#include "g_solid/g_light.h"
#include "gamesrc/object/obj_frame.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_ymesh.h"
#include "gamesrc/object/object.h"
#include "ysdk/ca/ca_anim.h"
#include "ysdk/geom/anim_fx.h"
#include "ysdk/geom/anim_fx_render.h"
#include "ysdk/geom/ymesh.h"
#include "platform/os/plat_thread.h"
#include "tests/support/class_tables.h"
#include "tests/support/game_start.h"
#include "tests/support/hud_tables.h"
#include "tests/support/sound_root.h"
#include "tests/support/table_pack.h"
#include "tests/support/temp_dir.h"
#include "gamesrc/yclip/yclip.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/mesh/mesh.h"
#include "ysdk/geom/mesh_render.h"
#include "ysdk/sound/snd.h"
#include "ysdk/timer/timer.h"
#include "ysdk/ui/ui.h"
#include "tests/support/entity_probes.h"
#include "tests/support/runnable.h"

#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char *const game_tbl = R"($Min Fall Damage Height: 4
$Max Fall Damage Height: 20
$Max Entity Jump Height: 2.0
$Player Footstep Pan: 0.1
$Player Step Distance: 1.5
$Player Step Distance Climb: 0.8
$First Level Filename: "first.zql"
$Lava Damage Per Second: 30
$Acid Damage Per Second: 10
$Legs Pos Y: -1
$Legs Pos Z: 0.3
$Legs FOV: 80
$Main Menu Music Filename: "menu.wav"
$Default Player Weapon: "Riveter"
$Multi Damage Modifier: 0.9
$Multi Player Acceleration: 20
)";

const char *const credits_tbl = R"(#English
Thanks
#End
)";

const char *const strings_tbl = R"(#Strings
#2
En: "Start"
Gr: "Los"
Fr: "Allez"
#End
)";

std::vector<std::string> calls;
int menu_frames = 0;
bool menu_music = false;
// When state 1 has finished its wait and asked for the main menu; what the
// menu's own first frame costs is not part of the wait.
int wait_ended_ms = -1;
bool menu_objects = false;
bool menu_physics = false;
std::atomic<bool> in_menu{false};
// A sample mesh loaded while the modules start, and one in the main menu;
// the sample character through the object system's hook, with its walk.
static_mesh *start_mesh = nullptr, *menu_mesh = nullptr;
ymesh *figure = nullptr;
int figure_walk = -1;
// The sample effects through the same hook: the flame made at start-up, the
// explosion in the menu.
ymesh *start_fx = nullptr, *menu_fx = nullptr;
// Only the sample content has the character: a missing one is fatal.
bool with_sample = false;
// What the modules looked up in the sample content and did not find.
std::string sample_lookups;

// A picture the modules loaded at start-up from its own file, not the
// stand-in a missing file gets.
bool loaded_from_file(const char *name, int frames) {
    const bm_handle h = bm_find(name);
    return h >= 0 && bm_get_type(h) == BM_TYPE_YBM && bm_get_frames(h, nullptr) == frames;
}

// The pictures, clip and sound the game asks for by name: the lag icon, the
// spray of a hit on flesh and the fire on a burning body.
std::string sample_lookup_problems() {
    std::string why;
    if (!loaded_from_file("RedJack.ybm", 1)) why += "no lag icon\n";
    if (!loaded_from_file("bloodsplat.ybm", 6) || yclip_lookup("bloodsplat") < 0)
        why += "no blood spray picture or clip\n";
    const int burn = foley_find("Burn Entity");
    if (burn < 0 || (snd_is_enabled() && snd_ensure_loaded(foley_random_sound(burn)) != 0))
        why += "no sound for burning bodies\n";
    return why;
}

void push_quit() {
    SDL_Event ev{};
    ev.type = SDL_QUIT;
    SDL_PushEvent(&ev);
}

// Hears every step on the main thread; closes the window a few frames into
// the main menu.
void trace(const char *step) {
    calls.emplace_back(step);
    if (calls.size() == 1) game_give_focus();
    if (std::string(step) == "gr_light_init") {
        start_mesh = mesh_load("crate", 0, 0);
        if (with_sample) {
            figure = obj_mesh_create_character("figure");
            start_fx = obj_mesh_create_anim_fx("flame.yfx", 9999999);
        }
        if (figure)
            figure_walk = character_load_skeleton(
                static_cast<base_character *>(ymesh_get_data(figure)), "figure_walk", true);
    }
    if (wait_ended_ms < 0 && std::string(step) == "console_process" &&
        gameseq_get_pending_state() == GS_MAIN_MENU)
        wait_ended_ms = timer_get(1000);
    if (std::string(step) != "frametime_do_frame") return;
    if (gameseq_get_state() == GS_MAIN_MENU) {
        if (menu_frames++ == 0) {
            in_menu = true;
            menu_mesh = mesh_load("barrel", 0, 0);
            if (with_sample) menu_fx = obj_mesh_create_anim_fx("explosion.yfx", 9999999);
        }
        if (menu_frames == 2) {
            menu_music = snd_music_is_playing();
            menu_objects = obj_is_initialised();
            // The crater disturbance of objects is plugged in.
            menu_physics = delvecut_hook.disturb_area != nullptr;
            if (with_sample) sample_lookups = sample_lookup_problems();
        }
        if (menu_frames == 3) push_quit();
    }
}

// What is wrong with the sample's class tables as start-up read them: the
// three classes on the sample figure with motions that load, seven weapons
// whose ammo, meshes and effects exist, two personas.
std::string sample_class_tables_problems() {
    std::string why;
    auto *character = figure ? static_cast<base_character *>(ymesh_get_data(figure)) : nullptr;
    for (const char *name : {"miner1", "guard", "civilian"}) {
        const entity_info *c = entity_class_get(entity_find_class(name));
        if (!c || std::strcmp(c->mesh_file.c_str(), "figure.y3c") != 0 || c->state_count == 0) {
            why += std::string("no class ") + name + " on the figure\n";
            continue;
        }
        for (int i = 0; i < c->state_count; i++)
            if (character_load_skeleton(character, c->states[i].file.c_str(), true) < 0)
                why += std::string("a motion of ") + name + " does not load\n";
        if (!entity_class_move_mode(*c)->valid) why += std::string(name) + " has no mode\n";
    }
    const entity_info *guard = entity_class_get(entity_find_class("guard"));
    if (guard && (guard->persona != persona_find("guard") || guard->persona < 0 ||
                  guard->default_primary != weapon_fixed_type[WEAPON_ASSAULT_RIFLE]))
        why += "the guard's persona or weapon is not found\n";
    if (weapon_count != 7 || ammo_count() != 6 || persona_count() != 2)
        why += "weapons, ammo or personas missing\n";
    for (int t = 0; t < weapon_count; t++) {
        const weapon_info &w = *entity_weapon_class_get(t);
        ymesh *tp = ymesh_create_static(w.tp_mesh_file.c_str());
        // A close-combat weapon (the riot shield) fires nothing: no ammo, no muzzle.
        const bool melee = (w.flags & WIF_MELEE) != 0;
        if (!tp || (!melee && (w.ammo_type < 0 || ymesh_find_prop(tp, "muzzle_1") < 0)))
            why += std::string("weapon ") + w.name.c_str() + " lacks ammo or its mesh\n";
        ymesh_free(tp);
        for (const string *file : {&w.shell_mesh_file, &w.clip_mesh_file, &w.mesh_file}) {
            if (file->c_str()[0] == 0) continue;
            ymesh *m = ymesh_create_static(file->c_str());
            if (!m) why += std::string("no mesh ") + file->c_str() + "\n";
            ymesh_free(m);
        }
        for (const string *file : {&w.tracer_effect_file, &w.spark_effect_file}) {
            if (file->c_str()[0] == 0) continue;
            ymesh *fx = ymesh_create_anim_fx(file->c_str(), 9999999);
            if (!fx) why += std::string("no effect ") + file->c_str() + "\n";
            ymesh_free(fx);
        }
    }
    return why;
}

// Runs the program in this (child) process and exits 0 when everything
// happened in order; otherwise prints what went wrong and exits 3.
// With the sample content the menu's music plays when a device opens;
// without one the game runs on in silence.
enum class sound_expect { any, music, silent };

[[noreturn]] void run_game(bool press_key, const std::string &root, bool sample = false,
                           sound_expect sound = sound_expect::any) {
    setenv("CINDRATH_ROOT", root.c_str(), 1);
    with_sample = sample;
    zq_trace = trace;
    std::thread presser;
    std::atomic<bool> stop{false};
    if (press_key)
        presser = std::thread([&] {
            while (!stop && !in_menu) {
                SDL_Event ev{};
                ev.type = SDL_KEYDOWN;
                ev.key.keysym.scancode = SDL_SCANCODE_SPACE;
                SDL_PushEvent(&ev);
                plat_sleep(100);
            }
        });
    int result = zq_main();
    stop = true;
    if (presser.joinable()) presser.join();

    std::string why;
    int waited = wait_ended_ms - zq_loading_start_ms;
    // The first frame runs state 1 (the module inits) inside gameseq_process;
    // every frame after it runs the frame steps in table order.
    std::vector<std::string> frame;
    for (const zq_frame_step &st : zq_frame_steps)
        frame.emplace_back(st.name);
    auto after_states = std::find(frame.begin(), frame.end(), "gameseq_process") + 1;
    std::vector<std::string> expected_start(frame.begin(), after_states);
    for (const zq_module_init &m : zq_module_inits)
        expected_start.emplace_back(m.name);
    expected_start.insert(expected_start.end(), after_states, frame.end());
    if (result != 0) why += "zq_main returned " + std::to_string(result) + "\n";
    if (calls.size() < expected_start.size() + 1 ||
        !std::equal(expected_start.begin(), expected_start.end(), calls.begin()))
        why += "start-up steps out of order\n";
    if (calls.empty() || calls.back() != "os_close_window")
        why += "shutdown did not end with os_close_window\n";
    // The shutdown steps follow the last frame.
    const size_t shutdown = zq_shutdown_steps.size() + zq_shutdown_os_steps.size();
    for (size_t i = expected_start.size(); i + frame.size() + shutdown <= calls.size();
         i += frame.size())
        if (!std::equal(frame.begin(), frame.end(), calls.begin() + static_cast<long>(i))) {
            why += "frame steps out of order at " + std::to_string(i) + "\n";
            break;
        }
    if (menu_frames < 3) why += "main menu ran " + std::to_string(menu_frames) + " frames\n";
    if (press_key ? waited >= 3000 : waited < 3000)
        why += "loading wait took " + std::to_string(waited) + " ms\n";
    // Our fixture's texts, or for the sample content just that it has some.
    const char *text2 = *localize_get_string("", 2);
    if (!text2 || (!sample && std::string(text2) != "Start")) why += "string table not loaded\n";
    std::string weapon = game_default_player_weapon;
    if (sample ? weapon.empty() : weapon != "Riveter") why += "game constants not loaded\n";
    if (zq_tables_size <= 0 || zq_tables_checksum == 0) why += "tables checksum missing\n";
    if (!menu_objects || obj_is_initialised()) why += "object table not started and closed\n";
    if (!menu_physics) why += "crater damage not plugged into the object system\n";
    // The UI toolkit starts with the game and wears the game's colours.
    const gr_color lit = ui_button_colors[UI_BUTTON_HIGHLIGHTED + UI_COLOR_FACE];
    if (!ui_state.initialised || lit.r != 255 || lit.g != 176 || lit.b != 0 || lit.a != 48 ||
        ui_window_colors[UI_WINDOW_FACE].a != 176)
        why += "the UI toolkit did not start with the game's colours\n";
    if (sound == sound_expect::music && !menu_music) why += "no music in the main menu\n";
    if (sound == sound_expect::silent && (snd_is_enabled() || menu_music))
        why += "sound started without a device\n";
    // Meshes loaded during start-up stay; later ones go at the next level load.
    if (sample) {
        if (!start_mesh || !menu_mesh) why += "sample meshes did not load\n";
        mesh_free_unkept();
        if (!mesh_is_loaded("crate.y3m") || mesh_is_loaded("barrel.y3m"))
            why += "start-up meshes were not kept\n";
        if (!figure || !character_is_loaded("figure"))
            why += "the sample character was not loaded or not kept\n";
        // The walk swings the left thigh away from its rest.
        vector pos[2];
        matrix turn[2];
        const int thigh = figure ? ymesh_find_prop(figure, "thigh_l") : -1;
        ymesh_get_prop_transform(figure, thigh, &pos[0], &turn[0]);
        ymesh_set_state_weight(figure, figure_walk, 1.0f);
        ymesh_advance(figure, 0.25f, 0, zero_vector, identity_matrix);
        if (thigh < 0 || !ymesh_get_prop_transform(figure, thigh, &pos[1], &turn[1]) ||
            std::fabs(turn[1].uvec.z - turn[0].uvec.z) < 0.1f)
            why += "the sample character does not walk\n";
        why += sample_class_tables_problems();
        why += sample_lookups;
        // The explosion plays once; only the start-up flame outlives a level load.
        if (!start_fx || !menu_fx) why += "sample effects did not load\n";
        if (!anim_fx_render.mesh || !anim_fx_render.particle)
            why += "effects are not drawn by the device's renderers\n";
        ymesh_play_action(menu_fx, 0, 1.0f, 0);
        ymesh_advance(menu_fx, 0.5f, 0, zero_vector, identity_matrix);
        const float left = ymesh_get_action_time_left(menu_fx, 0);
        if (!(left > 0.0f && left < ymesh_get_action_length(menu_fx, 0)))
            why += "the sample explosion does not play\n";
        ymesh_free(menu_fx);
        ymesh_free_unkept();
        // Kept: the start-up flame, the first-person weapons' sparks and the
        // rifle's tracer.
        bool flame_kept = false, others_kept = false;
        for (int i = 0; i < anim_fx_cache_count(); ++i) {
            const char *name = anim_fx_cache_get(i)->name;
            flame_kept |= std::strcmp(name, "flame.yfx") == 0;
            others_kept |= std::strcmp(name, "flame.yfx") != 0 &&
                           std::strcmp(name, "sparks.yfx") != 0 &&
                           std::strcmp(name, "tracer.yfx") != 0;
        }
        if (!start_fx || !flame_kept || others_kept) why += "start-up effects were not kept\n";
    }
    // Meshes are lit by the level's ambient colour.
    g_light_set_ambient(0.2f, 0.4f, 0.6f);
    ymesh_render_info info;
    const vector at = {0, 0, 0};
    mesh_light_setup(&info, &at, &identity_matrix);
    if (mesh_rig.ambient[1] != 0.4f * 255.0f) why += "meshes are not lit by the level\n";
    // The child ends without destructors: its own root goes here.
    if (!sample) std::filesystem::remove_all(root);
    if (!why.empty()) {
        std::fprintf(stderr, "%s", why.c_str());
        std::_Exit(3);
    }
    std::_Exit(0);
}

class Startup : public testing::Test {
  protected:
    temp_dir dir{"cindrath_startup"};
    std::string root = dir.path();
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        write_tables();
        ASSERT_TRUE(write_sound_project(root));
        // The pictures' pack is there, with nothing in it: every picture and
        // font is a stand-in.
        ASSERT_TRUE(pack_write(root + "/ui.ypp", {}));
    }
    // The fixture's tables, the entity classes given or none.
    void write_tables(const std::string &entity_tbl = class_tables::entity_tbl("")) {
        std::string error;
        std::vector<pack_item> tables = class_tables::empty_class_tables();
        tables.back() = table_pack_item("entity.tbl", entity_tbl);
        tables.insert(tables.end(),
                      {table_pack_item("game.tbl", game_tbl),
                       table_pack_item("strings.tbl", strings_tbl),
                       table_pack_item("foley.tbl", minimal_foley_table),
                       table_pack_item("materials.tbl", minimal_materials_table),
                       table_pack_item("credits.tbl", credits_tbl),
                       table_pack_item("emitters.tbl", "#particle emitter types\n#end\n"),
                       table_pack_item("yclip.tbl", "#Yclips\n#End\n"),
                       table_pack_item("explosion.tbl", "#explosion types\n#End\n"),
                       table_pack_item("effects.tbl", "#Glares\n#End\n"),
                       table_pack_item("clutter.tbl", "#Clutter\n#End\n"),
                       table_pack_item("ponr.tbl", "#Cindrath PONR\n#End\n"),
                       table_pack_item("fpgun.tbl", "#End\n"),
                       table_pack_item("pc_multi.tbl", "#Characters\n#End\n"),
                       table_pack_item("hud.tbl", minimal_hud_table),
                       table_pack_item("hud_personas.tbl", minimal_hud_personas_table)});
        ASSERT_TRUE(pack_write(root + "/tables.ypp", tables, &error)) << error;
    }
};

} // namespace

TEST_F(Startup, RunsStateOneWaitsForTheLoadingScreenAndQuitsOnClose) {
    EXPECT_EXIT(run_game(false, root), testing::ExitedWithCode(0), "");
}

TEST_F(Startup, AKeyEndsTheLoadingWait) {
    EXPECT_EXIT(run_game(true, root), testing::ExitedWithCode(0), "");
}

TEST_F(Startup, AMalformedClassTableEndsTheStartWithItsError) {
    std::string broken = class_tables::entity_class("walker");
    broken.replace(broken.find("$Flags: ()"), 10, "$Flags: (\"walks\")");
    write_tables(class_tables::entity_tbl(broken));
    EXPECT_EXIT(run_game(true, root), testing::ExitedWithCode(1),
                "Parsing file \"entity.tbl\", at line #7\nExpected a valid flag name");
}

TEST_F(Startup, ARootWithoutTheTablePackNamesItAndWhereItLooked) {
    std::filesystem::remove(root + "/tables.ypp");
    // The child of a threadsafe death test runs the test again, in a root of
    // its own: the folder is told as the user spells it.
    EXPECT_EXIT(run_game(true, root), testing::ExitedWithCode(1),
                "Unable to open strings.tbl: the data pack tables.ypp was not found in "
                "/tmp/cindrath_startup_[^/ ]+/ \\(the program's folder");
}

TEST_F(Startup, ARootWithoutThePicturesPackNamesItAndWhereItLooked) {
    std::filesystem::remove(root + "/ui.ypp");
    EXPECT_EXIT(run_game(true, root), testing::ExitedWithCode(1),
                "Unable to open zqpc-large.yf: the data pack ui.ypp was not found in "
                "/tmp/cindrath_startup_[^/ ]+/ \\(the program's folder");
}

TEST_F(Startup, SampleContentStarts) {
    std::string game = CINDRATH_BINARY_DIR "/game";
    SKIP_UNLESS(std::filesystem::exists(game + "/tables.ypp"), "the runnable root is not built");
    std::filesystem::remove_all(dir.path()); // this run needs no root of its own
    EXPECT_EXIT(run_game(true, game, true, sound_expect::music), testing::ExitedWithCode(0), "");
}

TEST_F(Startup, SampleContentRunsSilentWithoutAnAudioDevice) {
    std::string game = CINDRATH_BINARY_DIR "/game";
    SKIP_UNLESS(std::filesystem::exists(game + "/tables.ypp"), "the runnable root is not built");
    std::filesystem::remove_all(dir.path());
    EXPECT_EXIT(
        {
            // A driver list that names no real driver opens no device.
            setenv("ALSOFT_DRIVERS", "none_such", 1);
            run_game(true, game, true, sound_expect::silent);
        },
        testing::ExitedWithCode(0), "");
}
