/*
 * Runs the program from its command line to its exit code. zq_main brings up the system, requests
 * GS_INIT and then calls zq_do_frame until a frame ends in GS_QUIT, after which two lists of
 * shutdown steps run. The game's modules start inside the loop, in the one-time frame of GS_INIT,
 * and that frame also chooses what comes next. Fixed tables give the order of module starts, frame
 * steps and shutdown steps, and map game states to their handlers. The zq_ globals carry the
 * settings between these stages; zq_dedicated makes a server skip windows, sound, keys and menus.
 */
#include "gamesrc/interface/save_files.h"
#include "gamesrc/multi_game/multi_session.h"
#include "gamesrc/multi_screens/serverlist_screen.h"
#include "gamesrc/zq/zq.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/effects/debris.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/zq/play_script.h"
#include "gamesrc/zq/switches.h"
#include "gamesrc/zq/ui_colors.h"
#include "gamesrc/zq/zq_seams.h"

#include "g_solid/delvecut.h"
#include "g_solid/g_csg.h"
#include "g_solid/g_decal.h"
#include "g_solid/g_light.h"
#include "g_solid/lightmap_calc.h"
#include "g_solid/proctex.h"
#include "g_solid/render_batch.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/clutter/monitor.h"
#include "gamesrc/effects/bolt_emitter.h"
#include "gamesrc/effects/glare.h"
#include "gamesrc/entity/entity_names.h"
#include "gamesrc/entity/burn.h"
#include "gamesrc/event/event.h"
#include "gamesrc/gameplay/delvecut_game.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/multi_states.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/player/game_weapons.h"
#include "gamesrc/gameplay/game_level.h"
#include "gamesrc/gamewide/game_constants.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gameplay/timedemo.h"
#include "gamesrc/gamewide/localize.h"
#include "gamesrc/multi_screens/creategame.h"
#include "gamesrc/interface/credits.h"
#include "gamesrc/interface/fe_hooks.h"
#include "gamesrc/interface/endgame.h"
#include "gamesrc/interface/help.h"
#include "gamesrc/interface/intro.h"
#include "gamesrc/interface/mainmenu.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/multi_screens/multimenu.h"
#include "gamesrc/interface/options.h"
#include "gamesrc/interface/bomb_defuse.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/interface/saveload.h"
#include "gamesrc/multi_game/serverlist.h"
#include "gamesrc/interface/upsell.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/event/cutscene_player.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_groups.h"
#include "gamesrc/level/level_sound.h"
#include "gamesrc/level/level_text.h"
#include "gamesrc/level/material.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/multi_game/multi_chat.h"
#include "gamesrc/multi_game/multi_dedicated.h"
#include "gamesrc/multi_game/multi_join.h"
#include "gamesrc/multi_rules/multi_splitscreen.h"
#include "gamesrc/object/object.h"
#include "gamesrc/effects/mesh_decal.h"
#include "gamesrc/trigger/trigger.h"
#include "gamesrc/particle/explosion.h"
#include "gamesrc/particle/particle.h"
#include "gamesrc/particle/particle_emitter.h"
#include "gamesrc/particle/particle_hooks.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_fpgun.h"
#include "gamesrc/player/undercover.h"
#include "gamesrc/player/player_settings.h"
#include "gamesrc/gameplay/game_save.h"
#include "gamesrc/save_restore/save_restore.h"
#include "gamesrc/weapon/weapon_obj.h"
#include "gamesrc/yclip/yclip.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/console/console.h"
#include "ysdk/ca/ca_anim.h"
#include "ysdk/geom/anim_fx.h"
#include "ysdk/geom/anim_fx_render.h"
#include "ysdk/mesh/mesh.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_light.h"
#include "ysdk/input/joy.h"
#include "ysdk/input/key.h"
#include "ysdk/input/mouse.h"
#include "ysdk/net/bxnet.h"
#include "platform/fs/plat_fs.h"
#include "platform/net/plat_net.h"
#include "platform/os/plat_sysinfo.h"
#include "ysdk/os/error.h"
#include "ysdk/os/hook.h"
#include "ysdk/os/os.h"
#include "ysdk/os/registry.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/strings/string.h"
#include "ysdk/parse/parse.h"
#include "ysdk/sound/eax.h"
#include "ysdk/sound/snd.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/timer/timer.h"
#include "ysdk/ui/ui.h"
#include "ysdk/yfile/yfile.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

bool zq_dedicated = false;
uint16_t zq_port = 7755;
// -1 means that no choice was made yet, and zq_init_hardware then reads the size and card from the
// registry; any other value keeps what the globals below hold.
int zq_video_choice = -1;
int zq_screen_width = 640;
int zq_screen_height = 480;
int zq_bit_depth = 16;
int zq_backbuffer_format = -1;
int zq_video_card = 0;
int zq_window_mode = 201;
bool zq_vsync = false;
bool zq_hook_keys = true;
bool zq_ds3d = false, zq_a3d = false, zq_a3d2 = false, zq_eax = false, zq_nosound = false;
// Timer milliseconds at which the loading picture was up; zq_state_init_frame measures its minimum
// wait from here.
int zq_loading_start_ms = 0;
// Checksum and size of tables.ypp, both 0 until zq_state_init_frame has read them.
uint32_t zq_tables_checksum = 0;
int zq_tables_size = 0;
// Stays -1 when build.ver is absent or shorter than four bytes.
int zq_build_number = -1;

// When set, it is called with a step's name just before that module start, frame step or shutdown
// step runs, so the last name seen is the step that was under way.
void (*zq_trace)(const char *step) = nullptr;

namespace {

constexpr const char *MAKER = "Tarnwell";
constexpr const char *TITLE = "Cindrath Multiplayer Test";
// In milliseconds; a key press ends the wait sooner.
constexpr int LOADING_MIN_MS = 3000;

char version_text[64];
int ui_clock_start_ms = 0;
bool game_initialised = false;
// Handles from yfile_add_path_type, -1 until zq_register_file_paths has run.
int path_type_root = -1;
int path_type_movies = -1;
int path_type_cfg = -1;

void trace(const char *step) {
    if (zq_trace) zq_trace(step);
}

// GS_GOTO_GAME is a stepping stone: its frame does nothing but ask for gameplay.
void goto_game_frame(int) {
    gameseq_set_state(GS_GAMEPLAY, false);
}

void load_level_frame(int) {
    game_load_requested_level();
}

// A level left through a transition is stored in the save image first.
void level_transition_frame(int) {
    // With no level loaded there is nothing to store, and the requested level is simply loaded.
    if (level_is_loaded()) save_level_transition();
    game_load_requested_level();
}

void leave_game_frame(int) {
    // The level is closed before the menu is requested, so the main menu starts with no level
    // behind it.
    game_level_close();
    gameseq_set_state(GS_MAIN_MENU, false);
}

bool state_change_under_way() {
    int state = gameseq_get_state();
    // A pending state of 0 means that no change is waiting. The three states named count as well,
    // because they end by moving on to another state even before that change is pending.
    return gameseq_get_pending_state() != 0 || state == GS_INIT || state == GS_LOAD_LEVEL ||
           state == GS_LEVEL_TRANSITION;
}

bool flips_at_end_of_frame(int state) {
    // In these three states frame step 10 leaves out game_end_frame; the play script still gets
    // its turn.
    return state != GS_LOAD_LEVEL && state != GS_LEVEL_TRANSITION && state != GS_MULTI_LEVEL_END;
}

void show_loading_picture() {
    bm_handle bm = bm_load("demo-loading.tga", -1, true);
    // Without the picture start-up goes on with the screen as it was.
    if (bm < 0) return;
    int w = 0, h = 0;
    bm_get_size(bm, &w, &h);
    gr_set_color(255, 255, 255, 255);
    gr_reset_clip();
    gr_clear();
    // Drawn into both buffers and left in the back one for the frame's flip.
    for (int i = 0; i < 3; ++i) {
        gr_bitmap_ex(bm, 0, 0, gr_screen_width(), gr_screen_height(), 0, 0, w, h, false, false,
                     gr_mode_bitmap_scaled);
        // Flips after the first and second draw only. The third is shown by game_end_frame, as
        // GS_INIT is not among the states that skip it.
        if (i < 2) gr_flip();
    }
}

void report_no_socket() {
    char what[192];
    std::snprintf(what, sizeof what, "UDP port %u cannot be opened (%s)", bxnet_game_port(zq_port),
                  plat_udp_open_failure());
    // A server's message goes to standard error because zq_main ends the run soon after; a
    // player's game continues and shows it in the console.
    if (zq_dedicated)
        std::fprintf(stderr, "The server stops: %s. Give it a free port with -port N.\n", what);
    else
        console_printf("%s; network games are off.\n", what);
}

// Gives the bitmap code the frame clock in place of the system timer; zq_install puts it among the
// bitmap services.
int bm_clock_ms() {
    return frametime_total_ms;
}

void bm_print(const char *text) {
    console_output(text, nullptr);
}

// Entries are set by state index, so the order of these lines has no meaning, and a state not
// named here keeps four null handlers. The braces take the handlers in the order enter, leave,
// leave done, frame.
constexpr std::array<gameseq_state_handlers, GAMESEQ_NUM_STATES> make_state_table() {
    std::array<gameseq_state_handlers, GAMESEQ_NUM_STATES> t{};
    t[GS_INIT].frame = zq_state_init_frame;
    t[GS_MAIN_MENU] = {mainmenu_enter, mainmenu_leave, mainmenu_leave_done, mainmenu_do_frame};
    t[GS_INTRO_MOVIE] = {intro_enter, nullptr, intro_leave_done, intro_do_frame};
    t[GS_LOAD_LEVEL].frame = load_level_frame;
    // Saving and loading share one screen's leave and frame handlers; only the enter handler tells
    // them apart.
    t[GS_SAVE_GAME] = {savegame_screen_enter, saveload_screen_leave, nullptr,
                       saveload_screen_do_frame};
    t[GS_LOAD_GAME] = {loadgame_screen_enter, saveload_screen_leave, nullptr,
                       saveload_screen_do_frame};
    t[GS_GOTO_GAME].frame = goto_game_frame;
    t[GS_LEVEL_TRANSITION].frame = level_transition_frame;
    t[GS_GAMEPLAY] = {gameplay_enter, gameplay_leave, nullptr, gameplay_do_frame};
    t[GS_LEAVE_GAME].frame = leave_game_frame;
    t[GS_HELP].frame = help_do_frame;
    t[GS_END_GAME] = {endgame_enter, nullptr, nullptr, endgame_do_frame};
    t[GS_UPSELL] = {upsell_enter, nullptr, nullptr, upsell_do_frame};
    t[GS_CREDITS] = {credits_enter, credits_leave, nullptr, credits_do_frame};
    t[GS_OPTIONS_MENU] = {options_enter, options_leave, options_leave_done, options_do_frame};
    t[GS_BOMB_DEFUSE] = {bomb_defuse_enter, nullptr, nullptr, bomb_defuse_do_frame};
    t[GS_MULTI_MENU] = {multimenu_enter, multimenu_leave, multimenu_leave_done, multimenu_do_frame};
    t[GS_MULTI_SERVER_LIST] = {serverlist_enter, serverlist_leave, serverlist_leave_done,
                               serverlist_do_frame};
    t[GS_MULTI_CREATE_GAME] = {creategame_enter, creategame_leave, creategame_leave_done,
                               creategame_do_frame};
    t[GS_MULTI_WAIT_FOR_STATE] = {multi_wait_state_enter, nullptr, nullptr,
                                  gameplay_multi_wait_state_frame};
    t[GS_MULTI_LEVEL_END] = {multi_level_end_enter, nullptr, nullptr,
                             gameplay_multi_level_end_frame};
    // Has no frame handler: the work of this state is done on entering it.
    t[GS_START_SPLITSCREEN].enter = splitscreen_start_enter;
    t[GS_SPLITSCREEN_GAME] = {splitscreen_game_enter, splitscreen_game_leave, nullptr,
                              splitscreen_game_frame};
    return t;
}

const std::array<gameseq_state_handlers, GAMESEQ_NUM_STATES> state_table = make_state_table();

// ---- the fixed orders; a module joins at its number once it exists ----

const zq_module_init module_inits[] = {
    {1, "game_constants_read", game_constants_read, false},
    {2, "movemode_read_table", movemode_read_table, false},
    {3, "console_init", [] { console_init(true); }, false},
    {4, "delvecut_init_cutters", delvecut_init_cutters, false},
    {5, "delvecut_made_list_init", delvecut_made_list_init, false},
    {6, "particle_init", particle_init, false},
    {7, "emitter_init", emitter_init, false},
    {8, "bolt_module_init", bolt_module_init, false},
    {9, "glare_init", glare_init, false},
    {10, "gamesound_init", gamesound_init, false},
    {11, "material_init", material_init, false},
    {12, "effect_mesh_init", anim_fx_module_init, false},
    {13, "yclip_init", yclip_init, false},
    {14, "obj_init", obj_init, false},
    {15, "hud_init", [] { hud_init(zq_dedicated); }, false},
    {16, "ammo_init", ammo_init, false},
    {17, "weapon_init", weapon_init, false},
    {18, "persona_read_table", persona_read_table, false},
    {19, "fpgun_init", fpgun_init, false},
    {20, "entity_init", entity_init, false},
    {22, "level_groups_init", level_groups_init, false},
    // items.tbl and the special pickups by class name.
    {23, "item_init_names", item_init, false},
    {24, "debris_init", debris_init, false},
    {26, "trigger_init", trigger_init, false},
    {27, "level_sounds_init", level_sounds_init, false},
    {28, "clutter_init", clutter_init, false},
    {29, "multi_init", multi_init, false},
    {30, "event_init", event_init, false},
    {31, "corpse_init", corpse_init, false},
    {32, "gr_light_init", gr_light_init, false},
    {33, "g_lightmap_settings_init",
     [] {
         g_lightmap_settings_init(false, true);
         // A server draws nothing: no lightmaps for crater faces, no lights.
         if (zq_dedicated) {
             g_csg_set_update_lightmaps(false);
             g_light_disable_all();
         }
     },
     false},
    {34, "g_decal_init", g_decal_init, false},
    {35, "g_proctex_init", g_proctex_init, false},
    {36, "mover_init", mover_init, false},
    {37, "monitor_init", monitor_init, false},
    {38, "level_text_init", level_text_init, false},
    {39, "player_module_init",
     [] {
         player_module_init(zq_dedicated);
         // fpgun_init has already run by now, as row 19 of this table. A server has no player's
         // view to draw the guns in and leaves the bitmaps out.
         if (!zq_dedicated) fpgun_load_bitmaps();
     },
     false},
    {40, "camera_init_level", camera_init, false},
    {41, "cutscene_init", cutscene_init, false},
    {42, "youfired_init", youfired_init, false},
    {43, "burning_init", burn_init, false},
    {44, "mesh_decal_init", mesh_decal_init, false},
    {45, "save_restore_init", [] { save_restore_init(); }, false},
    {46, "undercover_init", undercover_init, false},
    {47, "explosion_init", explosion_init, false},
    {48, "menu_init", menu_init, false},
    {49, "credits_read_table", credits_read_table, true},
    {50, "popup_init", popup_init, true},
    {51, "control_config_set_defaults",
     [] {
         // The true below keeps this row off a server; the null test covers a run without a local
         // player.
         if (local_player) control_config_set_defaults(local_player->settings.controls);
     },
     true},
    {52, "ui_init_colors", ui_init_colors, false},
};

// gameseq_process passes this to gameseq_run_top as the way to run a state's frame. A running time
// demo takes the place of the state's own handler.
void run_state_frame(int state, int arg) {
    if (timedemo_running())
        timedemo_do_frame(state);
    else
        gameseq_call_frame(state, arg);
}

const zq_frame_step frame_steps[] = {
    {1, "gr_reset_clip", [](zq_frame &) { gr_reset_clip(); }},
    {2, "frametime_do_frame", [](zq_frame &) { frametime_do_frame(); }},
    {3, "game_pre_frame", [](zq_frame &) { game_pre_frame(); }},
    {4, "delvecut_do_frame", [](zq_frame &) { delvecut_do_frame(frametime); }},
    {5, "gameseq_process",
     [](zq_frame &f) {
         // Checked before the states advance, so that a closed window can take effect in this very
         // frame. The state stored in f.state serves step 10 and the quit test of zq_do_frame;
         // steps before this one see 0 there.
         zq_check_close_request();
         f.state = gameseq_process();
     }},
    {6, "game_do_screenshot", [](zq_frame &) { game_do_screenshot(); }},
    {7, "save_draw_saving_message", [](zq_frame &) { save_draw_saving_message(); }},
    {8, "console_process",
     [](zq_frame &) {
         // A server's typed lines wait while it starts or changes levels: a
         // state change in flight would swallow a piped "quit".
         if (!zq_dedicated || !state_change_under_way()) console_process(zq_dedicated);
     }},
    {9, "snd_do_fades", [](zq_frame &) { snd_do_fades(); }},
    {10, "game_end_frame",
     [](zq_frame &f) {
         // The script looks at the frame as drawn, before it is shown.
         play_script_do_frame();
         // Goes by the state this frame began with and not by the current one, since the handler
         // may have asked for a change in the meantime.
         if (flips_at_end_of_frame(f.state)) game_end_frame();
     }},
    {11, "save_do_pending_quick", [](zq_frame &) { save_do_pending_quick(); }},
};

// Runs from top to bottom: the network stops before the level closes, and the level closes before
// the object module does. A step that needs another module has to stand above that module's row.
const zq_shutdown_step shutdown_steps[] = {
    {"multi_stop", multi_shutdown, false},
    {"game_level_close", game_level_close, false},
    {"obj_close", obj_close, false},
    {"chat_shutdown", chat_shutdown, false},
    {"multi_log_close", multi_log_close, false},
    {"g_decal_shutdown", g_decal_shutdown, false},
    {"g_proctex_free_all", g_proctex_free_all, false},
    {"players_cfg_write",
     [] {
         // A run without a local player has no settings to write.
         if (local_player) players_cfg_write(local_player);
     },
     false},
};

// Runs after the list above. The first two rows also run on a server, where neither renderer nor
// sound was started, so both calls have to cope with nothing being open. The window row is skipped
// there because os_init was not called.
const zq_shutdown_step shutdown_os_steps[] = {
    {"gr_close", gr_close, false},
    {"snd_game_close", snd_game_close, false},
    {"os_close_window", os_close_window, true},
};

} // namespace

// The spans make the tables readable from other files while the arrays stay private to this one.
const std::span<const zq_module_init> zq_module_inits{module_inits};
const std::span<const zq_frame_step> zq_frame_steps{frame_steps};
const std::span<const zq_shutdown_step> zq_shutdown_steps{shutdown_steps};
const std::span<const zq_shutdown_step> zq_shutdown_os_steps{shutdown_os_steps};

// Points at GAMESEQ_NUM_STATES entries that last for the whole run.
const gameseq_state_handlers *zq_get_state_table() {
    return state_table.data();
}

// ---- start-up ----

void zq_read_build_version() {
    // Read before the file system starts, so straight from the program's root.
    zq_build_number = -1;
    char path[YFILE_PATH_SIZE];
    // sizeof counts the terminating zero, so a root of n characters needs n + 10 bytes. The name
    // is appended without a separator, which the root path therefore has to end with.
    if (plat_root_dir(path, sizeof path) && std::strlen(path) + sizeof "build.ver" <= sizeof path) {
        std::strcat(path, "build.ver");
        if (std::FILE *fp = plat_fopen(path, "rb")) {
            uint8_t b[4];
            // The bytes stand low one first: 44, 1, 0, 0 give 44 + 1 * 256 = 300. The top byte is
            // widened to unsigned before the shift, because 128 or more shifted by 24 would not
            // fit an int.
            if (std::fread(b, 1, 4, fp) == 4)
                zq_build_number = static_cast<int32_t>(b[0] | b[1] << 8 | b[2] << 16 |
                                                       static_cast<uint32_t>(b[3]) << 24);
            std::fclose(fp);
        }
    }
    // Gives "Version 1.00"; the build number is not part of the text.
    std::snprintf(version_text, sizeof version_text, "Version %d.%02d", 1, 0);
}

// Hands out the buffer itself and not a copy, so the caller must not free it. It holds an empty
// string until zq_read_build_version has run.
void zq_get_version_string(char **text) {
    if (text) *text = version_text;
}

// Runs right after yfile_init. The root type is the one under which zq_state_init_frame finds
// tables.ypp, and game_root_path_type gives it to other modules.
void zq_register_file_paths() {
    path_type_root = yfile_add_path_type("", ".ypp .plr .txt .map .bty .btz .ver", true);
    path_type_movies = yfile_add_path_type("data\\movies", "*.bik", true);
    path_type_cfg = yfile_add_path_type("data", "*.cfg", true);
}

void zq_read_video_settings() {
    // Marks the choice as made, so the registry is not asked again. The last argument of each read
    // below is the value for a missing entry.
    zq_video_choice = 1;
    reg_read_int(nullptr, "Resolution Bit Depth", &zq_bit_depth, 16);
    reg_read_int(nullptr, "Resolution Width", &zq_screen_width, 640);
    reg_read_int(nullptr, "Resolution Height", &zq_screen_height, 480);
    reg_read_int(nullptr, "Resolution Backbuffer Format", &zq_backbuffer_format, -1);
    reg_read_int(nullptr, "Selected Video Card", &zq_video_card, 0);
}

void zq_read_sound_settings() {
    string card;
    reg_read_string_obj(nullptr, "Soundcard", &card);
    if (string_equal_cstr(card, "no sound")) {
        // On the path from zq_init_hardware this comes before any snd_game_init, and the flag set
        // next makes the caller skip that call.
        snd_game_close();
        zq_nosound = true;
    } else {
        int eax = 0;
        reg_read_int(nullptr, "EAX", &eax, 0);
        // The registry can turn EAX on but not off: an entry of 0 leaves zq_eax as it was.
        if (eax != 0) zq_eax = true;
    }
}

int zq_read_geometry_cache_size() {
    int mb = 8;
    reg_read_int(nullptr, "Geometry Cache Size", &mb, 8);
    // Keeps the size between 2 and 32 MB, so 1 becomes 2 and 64 becomes 32. The caller shifts it
    // left by 20 to get bytes, 8 giving 8388608; the upper bound also keeps that shift within an
    // int.
    return mb < 2 ? 2 : mb > 32 ? 32 : mb;
}

void zq_init_hardware() {
    // Handles, pose instances, characters, motions and meshes go at exit,
    // before the effects they may hold.
    std::atexit(anim_fx_free_all);
    // Functions given to atexit run in reverse order of registration, so this one, registered
    // second, runs before anim_fx_free_all. Swapping the two lines would swap the clean-up.
    std::atexit(ymesh_shutdown);
    ca_init();
    timer_init();
    yfile_init(nullptr, true);
    zq_register_file_paths();
    // The room batches' block; without it no room is drawn.
    if (g_render_buffer_init(zq_read_geometry_cache_size() << 20) != 0)
        console_printf("No memory for the geometry cache.\n");
    reg_write_int("Version", "Major", 1);
    reg_write_int("Version", "Minor", 0);
    reg_write_int("Version", "Build", 0);
    bm_init();
    bm_set_dedicated(zq_dedicated);
    // What follows uses the window that os_init made in zq_main, which a server does not have.
    if (!zq_dedicated) {
        key_init(0, 1, 0);
        joy_init();
        zq_read_sound_settings();
        // Without a device the game runs on in silence.
        if (!zq_nosound)
            snd_game_init(os_get_hwnd(), 22050, 16, 2, zq_ds3d, zq_a3d, zq_a3d2, zq_eax);
        // Has to come before gr_init and mouse_init, which both take the size read here.
        if (zq_video_choice == -1) zq_read_video_settings();
        gr_init(zq_screen_width, zq_screen_height, zq_bit_depth, GR_RENDERER_DIRECT3D,
                zq_window_mode, os_get_hwnd(), 1000.0f, zq_vsync, zq_video_card,
                zq_backbuffer_format);
        mouse_init(zq_screen_width, zq_screen_height);
    }
    multi_log_open();
    // Without a socket a player's game runs on with netgames off; a server
    // would serve no one, and zq_main ends it.
    if (!bxnet_init(zq_port)) report_no_socket();
}

// Brings up what the loop itself needs; the game's modules wait for the GS_INIT frame. The state
// machine is reset here, before zq_main requests GS_INIT.
void zq_init_system() {
    zq_read_build_version();
    zq_init_hardware();
    game_init_menu_fonts();
    delvecut_queue_init();
    gameseq_reset();
}

// Menus reach this through the new_game hook set in zq_install. The level is named first because
// game_start_level_load starts whichever level was requested.
static void zq_new_game(const char *name) {
    level_request_load(name, "");
    game_start_level_load();
}

void zq_install() {
    // Takes the services now installed, replaces two and puts the set back, so callbacks installed
    // earlier for the other services are kept.
    bm_services services = bm_get_installed_services();
    services.total_ms = bm_clock_ms;
    services.print = bm_print;
    bm_set_services(services);
    // Long loads drain the key queue and read the network through the busy
    // poll; a server's key queue stays empty.
    HOOK(busy_hook, net_poll, bxnet_poll);
    HOOK(busy_hook, key_waiting, key_checkch);
    HOOK(busy_hook, key_read, key_inkey);
    HOOK(fe_hook, new_game, zq_new_game);
}

void zq_init_ui_and_clock() {
    // ui_init_colors calls ui_init a second time in row 52 and then lays the game's colours over
    // the defaults, so colours changed between the two calls may not last.
    ui_init();
    ui_clock_start_ms = timer_get(1000);
}

// Ends a player's start-up: applies the saved settings and picks the first state after GS_INIT.
// local_player has to be set up by then, so it runs after the module table.
void zq_load_player_settings() {
    // Without a settings file the renderer keeps its own defaults until the
    // options are opened.
    if (players_cfg_read(local_player)) options_apply_settings();
    // Filled when -level was given, in which case the game goes straight into that level;
    // otherwise it opens the main menu.
    if (level_requested.file[0])
        game_start_level_load();
    else
        gameseq_set_state(GS_MAIN_MENU, false);
}

int game_root_path_type() {
    return path_type_root;
}

// ---- game state 1: the whole game initialisation ----

void zq_state_init_frame(int) {
    // Runs once; a dedicated server stays here until it can start a level.
    if (game_initialised) return;
    game_initialised = true;

    show_loading_picture();
    // The wait counts from when the picture is up: loading and drawing it
    // took a good part of the three seconds on a slow machine.
    zq_loading_start_ms = timer_get(1000);
    zq_init_ui_and_clock();
    // Done before the modules start, so random numbers drawn while they initialise follow from the
    // seed as well.
    os_seed_random(zq_switches.seed);

    yfile f;
    if (yfile_crc32(f, &zq_tables_checksum, "tables.ypp", path_type_root) < 0)
        ERROR_FATAL("Error calculating checksum for tables.ypp!");
    zq_tables_size = yfile_size(f, "tables.ypp", path_type_root);
    std::unique_ptr<char[]> preload;
    if (zq_tables_size > 0) {
        // The buffer is handed to the parser and must live until the parse_preload call with null
        // below; the modules started in between read their tables meanwhile. When the size is 0 or
        // less, no preload is set up.
        preload.reset(new char[zq_tables_size]);
        parse_preload(preload.get(), zq_tables_size, "tables.ypp");
    }
    // Only notes the name. The load itself starts after the modules are ready, from
    // zq_load_player_settings or from the server branch below.
    if (zq_switches.level[0])
        level_request_load(zq_switches.level, "");
    else
        level_clear_pending_level_name();

    // Rows run in the order they stand in; their numbers are not looked at, so moving a row
    // changes the order even if its number stays.
    for (const zq_module_init &m : zq_module_inits) {
        if (zq_dedicated && m.skip_dedicated) continue;
        trace(m.name);
        m.init();
    }

    if (zq_dedicated) {
        // A server goes to its level at once, without the picture's minimum wait, the player
        // settings or a menu.
        multi_dedicated_start();
        game_start_level_load();
    } else {
        // Drops keys pressed while the modules were loading, so that only a press from now on cuts
        // the wait short.
        key_flush();
        // Modules that took 2200 ms leave about 800 ms to wait, and ones that took over 3000 ms
        // leave none. Sleeping in steps of 50 ms keeps the processor free and still notices a key
        // quickly.
        while (timer_get(1000) - zq_loading_start_ms < LOADING_MIN_MS) {
            timer_sleep(50);
            if (key_checkch()) break;
        }
        zq_load_player_settings();
    }

    console_printf("-- Cindrath Initialized --\n");
    // Makes the parser let go of the table text before preload frees it at the end of this
    // function. It must stay after the last module start that reads a table.
    parse_preload(nullptr, -1, nullptr);
    game_init_third_person_weapons();
    console_run_script("gamestart.txt");
    // What start-up loaded stays for the whole run.
    ymesh_keep_all_loaded();
    std::atexit(game_clear_level_names);
#ifndef NDEBUG
    // A debug build stops at a hook left null that no module is waiting for.
    const std::vector<std::string> seams = zq_check_seams();
    // Every line is printed before the stop, so one run names all the hooks concerned.
    for (const std::string &line : seams) {
        console_printf("%s\n", line.c_str());
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    if (!seams.empty()) ERROR_FATAL("Hooks are not filled as gamesrc/zq/zq_seams.cpp says.");
#endif
}

// ---- the main loop ----

void zq_check_close_request() {
    if (os_quit_requested()) gameseq_set_state(GS_QUIT, true);
}

bool zq_do_frame() {
    zq_frame f{0};
    for (const zq_frame_step &step : zq_frame_steps) {
        trace(step.name);
        step.run(f);
    }
    // Tested after the last step, so the frame that reaches GS_QUIT still runs its remaining
    // steps.
    return f.state == GS_QUIT;
}

// ---- shutdown ----

namespace {

// Serves both shutdown lists. A row marked skip_dedicated is neither traced nor run on a server.
void run_steps(std::span<const zq_shutdown_step> steps) {
    for (const zq_shutdown_step &s : steps) {
        if (zq_dedicated && s.skip_dedicated) continue;
        trace(s.name);
        s.run();
    }
}

} // namespace

// Must run before zq_shutdown_os, so that modules give up their resources while the renderer and
// the sound are still there.
void zq_shutdown() {
    run_steps(zq_shutdown_steps);
}
void zq_shutdown_os() {
    run_steps(zq_shutdown_os_steps);
}

// Returns 0 after printing the help, and 1 when the play script cannot be loaded, no window opens
// or a server has no socket. Otherwise the loop runs and the play script's outcome is the exit
// code.
int zq_main() {
    zq_parse_cmdline();
    if (zq_switches.help) {
        std::fputs(zq_usage, stdout);
        return 0;
    }
    // Read before the window opens, so a faulty script ends the run without one appearing.
    if (zq_switches.play_script[0] && !play_script_load(zq_switches.play_script)) return 1;
    console_set_dedicated(zq_dedicated);
    error_use_message_box(!zq_dedicated);
    // Comes before zq_init_system, whose registry reads and writes depend on the base key.
    reg_set_base_key(MAKER, TITLE);
    if (!zq_dedicated) {
        os_init(MAKER, TITLE, zq_hook_keys);
        // Without a display there is no window to play in or to close.
        if (!os_get_hwnd()) {
            std::fprintf(stderr,
                         "%s cannot open a window (%s).\n"
                         "It needs a display: run it in an X11 or Wayland session, or start a "
                         "dedicated server with -dedicated.\n",
                         TITLE, os_window_problem());
            return 1;
        }
    }
    // The handlers and hooks go in before the start-up calls that may use them and before the
    // first state is requested.
    gameseq_use_table(zq_get_state_table());
    zq_install_seams();
    zq_init_system();
    // report_no_socket has already printed the reason. A player's game goes on from here without
    // network games.
    if (zq_dedicated && !bxnet_is_on()) return 1;
    localize_init(LANGUAGE_ENGLISH);
    gameseq_set_state(GS_INIT, false);
    // Started before the first frame, while GS_INIT is already requested.
    if (timedemo_get_state().mode == 2)
        timedemo_cmd(nullptr);
    else if (timedemo_get_state().mode == 3)
        frameratetest_cmd(nullptr);
    while (!zq_do_frame()) {
    }
    zq_shutdown();
    zq_shutdown_os();
    return play_script_exit_code();
}

// Advances the state machine and runs the frame of the state on top. The value returned is fixed
// before the handler runs, so a quit requested inside a handler is seen by zq_do_frame in a later
// frame.
int gameseq_process() {
    const int cur = gameseq_advance();
    const int top = gameseq_get_state();
    // Without a current state there is no frame to run.
    if (top == 0) return cur;
    if (popup_is_open()) {
        // The state beneath a popup draws itself and takes no input.
        mouse_set_cursor_hidden(false);
        // The state beneath is drawn first, so that the popup comes to lie over it.
        gameseq_run_top(1, run_state_frame);
        popup_do_frame();
        return cur;
    }
    // Set in each gameplay frame, which hides the cursor again after a popup has shown it. Other
    // states are left to manage it themselves.
    if (top == GS_GAMEPLAY) mouse_set_cursor_hidden(true);
    gameseq_run_top(0, run_state_frame);
    return cur;
}
