/*
 * Takes the game from one level to the next: it closes the old level, resets the modules, loads
 * the requested file and starts play in it. A request is stored with level_request_load, and
 * game_load_requested_level then runs game_level_init, level_load and game_level_start in that
 * order, ending in level_failed if the load fails. The flags game_running, load_refused and
 * loading carry the state between these steps. The transition flag, read once from the game state,
 * decides what is carried over from the level before.
 */
#include "gamesrc/gameplay/game_level.h"

#include "gamesrc/entity/ai_info.h"
#include "gamesrc/ai/ai_requests.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/hud/hud_msg.h"

#include "g_solid/delvecut.h"
#include "g_solid/g_light.h"
#include "g_solid/proctex.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/clutter/monitor.h"
#include "gamesrc/entity/burn.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_anim.h"
#include "gamesrc/entity/entity_animate.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_frame.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/event/event.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/effects/delvecut_debris.h"
#include "gamesrc/effects/glass.h"
#include "gamesrc/effects/glowball.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/game_constants.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/gameplay/timedemo.h"
#include "gamesrc/interface/mainmenu.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/level_sound.h"
#include "gamesrc/level/level.h"
#include "gamesrc/gameplay/level_file.h"
#include "gamesrc/level/level_groups.h"
#include "gamesrc/multi_game/multi_session.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_game/multi_hooks.h"
#include "gamesrc/multi_game/multi_join.h"
#include "gamesrc/multi_rules/multi_splitscreen.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj_render.h"
#include "gamesrc/object/object.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/save_restore/save_restore.h"
#include "gamesrc/entity/shadow.h"
#include "gamesrc/trigger/trigger.h"
#include "gamesrc/entity/weapon_class.h"
#include "gamesrc/weapon/weapon_trail.h"
#include "gamesrc/particle/explosion.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_fpgun.h"
#include "gamesrc/player/player_frame.h"
#include "gamesrc/player/undercover.h"
#include "gamesrc/yclip/yclip.h"
#include "gamesrc/gamewide/startup.h"
#include "ysdk/console/console.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/gr/gr_light.h"
#include "ysdk/math/constants.h"
#include "ysdk/os/hook.h"
#include "ysdk/os/os.h"
#include "ysdk/sound/snd.h"
#include "ysdk/yfile/yfile.h"

#include <cstdio>
#include <cstdlib>

// Given the name of each step just before the step runs, so the last name received is the step in
// progress. Null turns the tracing off.
void (*game_level_trace)(const char *step) = nullptr;

namespace {

// Set by game_init and cleared by game_level_close; game_level_init calls game_init itself when it
// finds this unset.
bool game_running = false;
// A netgame client that left at the level init loads nothing.
bool load_refused = false;
// A load runs inside one frame; a "level" typed from a script it runs is
// refused rather than started inside it.
bool loading = false;

// Called through this helper so that the steps need not test for a null hook.
void trace(const char *step) {
    if (game_level_trace) game_level_trace(step);
}

void poll() {
    busy_poll(0, 0);
}

// The level inits of the modules that exist, in their fixed order.
const game_level_init_step level_init_steps[] = {
    {"level_free_timers", [](bool) { level_free_timers(); }, true},
    {"obj_delete_all", [](bool) { obj_delete_all(); }, true},
    {"entity_level_init", [](bool) { entity_level_init(); }, false},
    // An event may have changed it in the last level.
    {"physics_set_gravity", [](bool) { physics_set_gravity(GRAVITY); }, false},
    {"item_level_init", [](bool) { item_level_init(); }, false},
    {"ai_level_init",
     [](bool) {
         // The unpausing follows the reset, so a pause set in the last level does not hold in the
         // new one.
         ai_level_init();
         ai_unpause_all();
     },
     true},
    {"level_groups_level_init", [](bool) { level_groups_level_init(); }, false},
    {"hud_level_init", [](bool) { hud_level_init(); }, false},
    {"delvecut_level_init_made", [](bool) { delvecut_level_init_made(); }, false},
    {"delvecut_level_init", [](bool) { delvecut_level_init(); }, false},
    {"yclip_level_init", [](bool) { yclip_level_init(); }, false},
    {"g_light_level_init", [](bool) { g_light_level_init(); }, false},
    {"delvecut_level_init_scorch", [](bool) { delvecut_level_init_scorch(); }, false},
    {"event_level_init", [](bool) { event_level_init(); }, true},
    {"gr_light_free_all", [](bool) { gr_light_free_all(); }, false},
    {"g_proctex_free_nodes", [](bool) { g_proctex_free_nodes(); }, false},
    {"mover_level_init", [](bool) { mover_level_init(); }, true},
    {"monitor_level_init", [](bool) { monitor_level_init(); }, false},
    {"delvecut_debris_init", [](bool) { delvecut_debris_init(); }, false},
    {"player_module_level_init", [](bool) { player_level_init_view(); }, false},
    {"camera_reset_fixed_list", [](bool) { camera_reset_fixed_list(); }, false},
    {"clutter_level_init", [](bool) { clutter_level_init(); }, false},
    {"youfired_level_init", [](bool) { youfired_level_init(); }, false},
    {"entity_fire_reset_all", [](bool) { entity_fire_reset_all(); }, false},
    {"weapon_trail_level_init", [](bool) { weapon_trail_level_init(); }, false},
    {"shadow_init", [](bool) { shadow_init(); }, false},
    {"g_room_reset_ids", [](bool) { g_room_reset_ids(); }, false},
    {"explosion_level_init", [](bool) { explosion_level_init(); }, false},
    // The player's first-person view starts over with the player.
    {"player_level_init",
     [](bool) {
         // The player's own reset runs first, and the per-player part of the first-person gun is
         // skipped while there is no local player.
         player_level_init();
         fpgun_level_init();
         if (local_player) fpgun_level_reset(local_player);
     },
     false},
    {"undercover_level_init", [](bool) { undercover_level_init(); }, false},
    // A level transition keeps the campaign's goals.
    {"event_goal_list_clear",
     [](bool transition) {
         if (!transition) event_goal_list_clear();
     },
     false},
};

// True from the moment the load state is asked for until the load has returned: the pending state
// covers the wait, the current state the frame it is entered, and the flag the work itself,
// including scripts run inside it.
bool level_load_pending() {
    return loading || gameseq_get_state() == GS_LOAD_LEVEL ||
           gameseq_get_pending_state() == GS_LOAD_LEVEL;
}

// Outside a netgame the command loads the level through the level flow:
// this edition has no other way to change levels from the console. In a
// netgame the server ends the round with the named level next.
void game_level_cmd() {
    // The argument is fetched before either mode is looked at. An argument that is neither a word
    // nor a quoted string, or that is empty, gets the usage line.
    console_get_arg(ARG_ANY);
    if (console_run) {
        if (!(console_arg_type & (ARG_WORD | ARG_QUOTE)) || !console_arg_raw[0]) {
            console_printf("Usage: level <name>\n");
        } else if (game_in_netgame()) {
            char name[YFILE_PATH_SIZE];
            yfile_change_ext(name, console_arg_raw, ".zql");
            yfile f;
            // The checks run from cheapest refusal to last: a client is turned away before the
            // file is looked for, and the game type is compared only for a level that was found.
            // Only a name that passes all three ends the round.
            if (!game_is_server())
                console_printf("Sorry, only the server can change levels.\n");
            else if (!yfile_locate(f, name, -1))
                console_printf("No level named %s.\n", name);
            else if (!multi_level_matches_game_type(name))
                console_printf("Sorry, that level doesn't match the current game type.\n");
            else
                multi_level_end(name);
        } else if (level_load_pending()) {
            console_printf("A level is loading; try again once it has loaded.\n");
        } else {
            char name[YFILE_PATH_SIZE];
            yfile_change_ext(name, console_arg_raw, ".zql");
            yfile f;
            if (!yfile_locate(f, name, -1)) {
                console_printf("No level named %s; %s.\n", name, LEVEL_WHERE);
            } else {
                // The request is stored before the running game is closed and the state set,
                // because game_load_requested_level takes the file from level_requested. The empty
                // second argument means no save is restored.
                level_request_load(name, "");
                game_start_level_load();
            }
        }
    }
    // "? level" asks for status.
    if (console_status && !console_run) console_printf("Usage: level <name>\n");
}

console_command level_cmd("level", "Loads a new level", game_level_cmd);

// The loading failed: say so and go back to the menu (a dedicated server
// has nothing to go back to).
void level_failed() {
    // On a dedicated server this ends the process with exit code 1. Otherwise the error goes to
    // the console, the HUD and a popup, and the main menu follows.
    const char *why = gameplay_level_load_error();
    if (zq_dedicated) {
        // The reader's line on the console, standard output here, already
        // names the file and what was wrong: said once is enough.
        if (!why || !why[0]) console_printf("Could not load the level %s.\n", level_requested.file);
        std::fflush(stdout);
        std::exit(1);
    }
    console_printf("Error loading level: %s\n", level.current_file_name);
    char line[HUD_MSG_TEXT_SIZE];
    // The name is cut at 200 characters here, and snprintf cuts the whole line again at the size
    // of the buffer.
    std::snprintf(line, sizeof line, "Error loading level: %.200s", level.current_file_name);
    hud_msg_add(line);
    timedemo_load_failed();
    char message[768];
    std::snprintf(message, sizeof message, "Could not load the level %s.\n%s", level_requested.file,
                  why ? why : "");
    popup_message("Error", message, nullptr, false);
    gameseq_set_state(GS_MAIN_MENU, false);
}

} // namespace

const std::span<const game_level_init_step> game_level_init_steps{level_init_steps};

// Closes any running game first, since game_level_close clears game_running and would undo the
// flag if it came after.
void game_init() {
    game_level_close();
    console_printf("-- Game Initializing --\n");
    game_running = true;
    save_image_clear();
}

bool game_is_running() {
    return game_running;
}

// Only sets the load up: the running game is closed and the load state asked for, while the
// loading itself is done by game_load_requested_level.
void game_start_level_load() {
    game_init();
    gameseq_set_state(GS_LOAD_LEVEL, false);
}

// Runs the table from top to bottom, so the order of its rows is the order of the resets, and
// polls after the rows marked for it. In a netgame the multiplayer init comes last and may set
// load_refused, which the caller must test before loading. The flag is cleared on each run so that
// an earlier refusal does not carry over.
void game_level_init(bool transition) {
    if (!game_running) game_init();
    console_printf("-- Level Initializing --\n");
    for (const game_level_init_step &s : game_level_init_steps) {
        trace(s.name);
        s.run(transition);
        if (s.poll) poll();
    }
    load_refused = false;
    if (game_in_netgame()) {
        trace("multi_level_init");
        multi_level_init();
        load_refused = !multi_client_level_init();
    }
    game_campaign_ended = false;
}

// Returns 0 once the level has been started and -1 when it was refused or failed. The state is
// read first, since later steps change it. The loading flag stays set through game_level_start,
// and the busy callback is removed on both ways out.
int game_load_requested_level() {
    bool transition = gameseq_get_state() == GS_LEVEL_TRANSITION;
    loading = true;
    mainmenu_music_stop();
    if (level_is_loaded()) level_close();
    // What start-up kept stays; the old level's meshes and characters go.
    ymesh_free_unkept();
    // With no level requested, the first level of the game is loaded without a save.
    if (!level_requested.file[0]) level_request_load(game_first_level_filename, "");
    busy_set_callback(level_load_busy_callback, -1, false);
    poll();
    game_level_init(transition);
    // A client that left the netgame goes back without an error message, as nothing has failed.
    if (load_refused) {
        busy_set_callback(nullptr, 0, false);
        loading = false;
        return -1;
    }
    trace("level_load");
    // Zero is success. A refused save gets one second try from the level file alone, and any other
    // result goes straight to level_failed.
    int result = level_load(level_requested.file, level_requested.restore);
    if (result == LEVEL_LOAD_SAVE_REFUSED) {
        // The refused save may have changed the level before it was turned
        // down: the level starts again as its file has it.
        level_requested.restore[0] = 0;
        ymesh_free_unkept();
        game_level_init(transition);
        result = load_refused ? -1 : level_load(level_requested.file, "");
    }
    busy_set_callback(nullptr, 0, false);
    if (result == 0) game_level_start(transition);
    loading = false;
    if (result == 0) return 0;
    level_failed();
    return -1;
}

// Puts an object into the loaded level and rebuilds what depends on its place. Position, last
// position and all three orientations are set together so that none still describes the old place.
void game_place_object_at(object *o, const vector &pos, const matrix &orient) {
    obj_set_pos(o, pos);
    o->last_pos = pos;
    o->orient = o->physics_info.cur_orient = o->physics_info.goal_orient = orient;
    // The room it had belongs to the level left.
    o->room = nullptr;
    obj_update_room(o);
    // A body at rest stands a hair into its floor: its middle finds the room
    // its feet do not.
    if (!o->room && level.solid)
        obj_init_room(o, g_solid_find_room_at(level.solid, pos + o->orient.uvec * o->radius));
    // An object that neither lookup could place is flagged dead, and the entity updates below are
    // then skipped.
    if (!o->room) obj_flag_dead(o);
    // The local player keeps its fixed uid, by which it is recognised; other objects get a fresh
    // one in this level.
    if (o->uid != UID_LOCAL_PLAYER) o->uid = obj_new_uid();
    o->flags &= ~uint32_t(OF_PERSISTENT);
    entity *e = entity_from_handle(o->handle);
    if (!e || (o->flags & OF_DEAD)) return;
    entity_update_eye(e);
    if (entity_movemode_is_run_or_apc(e)) physics_check_ground(e);
    entity_update_state(e);
    entity_placed(e);
}

// Expects a level that has loaded. Objects are placed before the view, automatic triggers fire
// before the game state is set, and the level's start script runs near the end, when the state is
// already set.
void game_level_start(bool transition) {
    if (transition && level.player_only) {
        // Only the player's body came along, so it is placed again where it already stands, which
        // finds its room in the new level.
        if (entity *body = player_get_entity(local_player))
            game_place_object_at(body, body->pos, body->orient);
    } else if (transition) {
        event_place_carried();
    }
    trace("place_player");
    gameplay_place_view();
    clutter_level_start();
    trace("game_level_post_start");
    game_level_post_start();
    trace("trigger_fire_auto_all");
    trigger_fire_auto_all();
    trace("entity_level_page_in");
    entity_level_page_in();
    trace("level_sound_start_all");
    level_sound_start_all();
    trace("weapon_page_in_player_weapons");
    weapon_page_in_player_weapons();
    // Props and items of static meshes take their lighting from the rooms
    // they stand in, once, before the first view.
    trace("obj_light_colors_alloc");
    obj_light_colors_alloc();
    trace("obj_light_colors_fill");
    obj_light_colors_fill();
    trace("glowball_init");
    glowball_init();
    trace("glass_init");
    glass_init();
    trace("gameseq_set_state");
    // Split screen is asked about first. After it, a netgame client waits for the server's state,
    // while a server starts the multiplayer level before it enters play like a single-player game.
    if (splitscreen_start_pending()) {
        splitscreen_level_start();
        gameseq_set_state(GS_SPLITSCREEN_GAME, false);
    } else if (game_in_netgame() && !game_is_server()) {
        gameseq_set_state(GS_MULTI_WAIT_FOR_STATE, false);
    } else {
        if (game_in_netgame()) multi_level_start();
        gameseq_set_state(GS_GAMEPLAY, false);
    }
    if (game_is_paused()) game_unpause(true);
    poll();
    poll();
    trace("gameplay_level_start_tail");
    ai_level_start();
    gameplay_level_start_tail();
    trace("levelstart.ycs");
    // During a load the loading flag is still set here, so outside a netgame a "level" command in
    // this script is refused.
    console_run_script("levelstart.ycs");
    gameplay_warm_view();
}

void game_level_post_start() {
    level_preload_textures();
    item_preload_textures();
    yclip_page_in_splashes();
    clutter_page_in();
    // Each monitor is rendered once here, before play begins.
    for (monitor *m = monitor_first(); m; m = monitor_next(m))
        monitor_render(m);
}

// Can be called with no game running: the level is then left alone and only the sounds are
// stopped.
void game_level_close() {
    if (game_running) {
        level_close();
        gameplay_level_closed();
        splitscreen_level_closed();
    }
    game_running = false;
    snd_stop_all();
}

// With the requested name empty, the next game_load_requested_level falls back to the first level.
void game_clear_level_names() {
    level_requested.file[0] = 0;
    level_requested.restore[0] = 0;
    level.current_file_name[0] = 0;
    level_clear_pending_level_name();
}

// Lets the multiplayer module start a game through its hook table.
void gameplay_level_install() {
    HOOK(multi_hook, game_init, game_init);
}
