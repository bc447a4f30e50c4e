/*
 * Runs the weapon mesh held before the local player's eye: loads it, blends its idle, run and
 * looping fire motions, plays its actions, and keeps the zoom, lock-on, scanner and silencer state
 * that goes with it. fpgun_init reads the table of hand and arm textures that fpgun_load_meshes
 * later uses for a character's own meshes. The loaded meshes belong to the weapon slots here;
 * player::fp_mesh only borrows one. Events such as firing, reloading or a weapon change start
 * actions or set timers in the shared fpgun_view, and fpgun_do_frame acts on them in a fixed
 * order, so an animated weapon switch spans several frames.
 */
#include "gamesrc/player/player_fpgun.h"

#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_class.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/entity/entity_hooks.h"
#include "gamesrc/entity/entity_weapon_hooks.h"
#include "gamesrc/entity/mp_character.h"
#include "gamesrc/player/control_input.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/player/controlconfig.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/object.h"
#include "gamesrc/object/world_hooks.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_controls.h"
#include "gamesrc/player/player_fpgun_internal.h"
#include "gamesrc/player/player_frame.h"
#include "gamesrc/player/undercover.h"
#include "gamesrc/entity/weapon_class.h"
#include "gamesrc/weapon/weapon_hooks.h"
#include "gamesrc/weapon/weapon_obj.h"
#include "gamesrc/weapon/weapon_query.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/ca/character.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/os/error.h"
#include "ysdk/os/hook.h"
#include "ysdk/os/stand_in.h"
#include "ysdk/parse/parse.h"
#include "ysdk/sound/snd.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/yfile/yfile.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// One view for the whole process, serving local_player alone. Functions that touch it for a player
// check for that player first, mostly through local_body.
fpgun_view_state fpgun_view;

namespace {

// Indexed by the FPGUN_ state numbers, so the order here must match them. The names are then
// looked up in each weapon's own state list.
const char *const state_names[FPGUN_NUM_STATES] = {"idle", "run", "loop_fire"};

// Camera travel allowed within one frame before it counts as moving. At 60 frames a second, 0.05 a
// frame is a speed of 3 units a second; slower drift does not hold back the idle actions.
constexpr float CAMERA_MOVE = 0.05f;
// Cosine of the turn allowed in one frame: 0.9999 is about 0.8 degrees.
constexpr float CAMERA_TURN_DOT = 0.9999f;
constexpr int IDLE_MIN_MS = 20000, IDLE_MAX_MS = 40000;
constexpr int SPARK_MIN_MS = 6000, SPARK_MAX_MS = 8000;
// Added to the length of the draw action before the detonator check in fpgun_do_frame may run.
constexpr int DRAW_SETTLE_MS = 200;
constexpr int MUZZLE_FLASH_MS = 50;
constexpr float NET_DRAW_SPEED = 1.5f;
// Zoom levels per second. Going out is over five times as fast as going in.
constexpr float ZOOM_IN_RATE = 15.0f, ZOOM_OUT_RATE = 80.0f;
constexpr int SOUND_LOCK_BEEP = 20, SOUND_LOCKED = 21;
constexpr float LOCK_RANGE = 100.0f;
constexpr float LOCK_CONE_ANGLE = 0.5235988f; // 30 degrees

fpgun_info infos[FPGUN_MAX_INFO];
int info_count = 0;

// Indexed like weapon_cycle. These arrays own their meshes, and fpgun_free_meshes is where they
// are released; a detonator mesh sits in the slot of the remote charge, as the detonator is looked
// up through that slot.
ymesh *slot_mesh[WEAPON_CYCLE_SLOTS] = {};
ymesh *slot_detonator_mesh[WEAPON_CYCLE_SLOTS] = {};
bool meshes_loaded = false;
// What the loaded meshes were made for. fpgun_meshes_for_body compares these with the player to
// decide on a reload.
int loaded_character = -1, loaded_team = -1;
int riot_spark_foley = -1;
snd_handle zoom_sound = -1;
// Handles of the sounds the weapons' actions played last.
snd_handle action_sound[MAX_WEAPON_TYPES][FPGUN_NUM_ACTIONS];
bool action_sounds_cleared = false;

// A fixed type may be negative when the weapon does not exist, so a w of -1 must not be allowed to
// match it.
bool is_fixed(int w, weapon_fixed which) {
    return w >= 0 && w == weapon_fixed_type[which];
}

// Static storage starts at 0, which the h >= 0 tests would take for a real handle, so every entry
// has to become -1 before first use.
void clear_action_sounds() {
    for (auto &row : action_sound)
        for (snd_handle &h : row)
            h = -1;
    action_sounds_cleared = true;
}

// The local player's body, or null for anyone else.
entity *local_body(player *p) {
    if (!p || p != local_player) return nullptr;
    return player_get_entity(p);
}

// Looks a state or an action up by name in the weapon's table. When nothing is found the result is
// null and index, if given, receives -1.
const weapon_fp_anim *find_anim(int w, const char *name, bool is_state, int *index = nullptr) {
    const int i = weapon_find_fp_anim(w, name, is_state);
    if (index) *index = i;
    if (i < 0) return nullptr;
    const weapon_info &wi = weapon_info_table[w];
    return is_state ? &wi.states[i] : &wi.actions[i];
}

int action_motion(int w, int action) {
    return fpgun_action_motion(w, action);
}

// The index is a position in the weapon's own state list, not an FPGUN_ state number. Anything out
// of range gives -1, which callers read as no motion.
int state_motion(int w, int index) {
    if (w < 0 || w >= MAX_WEAPON_TYPES) return -1;
    const weapon_info &wi = weapon_info_table[w];
    if (index < 0 || index >= wi.state_count) return -1;
    return wi.states[index].anim;
}

int weapon_of(player *p) {
    return player_get_weapon_type(p);
}

// Stops the sounds of all actions of the weapon and forgets their handles, so a handle is not
// stopped a second time later.
void stop_action_sounds(int w) {
    if (w < 0 || w >= MAX_WEAPON_TYPES) return;
    for (snd_handle &h : action_sound[w]) {
        if (h >= 0 && snd_is_playing(h)) snd_stop(h);
        h = -1;
    }
}

// Ends just the idle actions and their sounds. Other actions on the mesh, such as a reload, go on,
// unlike in fpgun_play_action, which stops everything.
void stop_idle_actions(player *p, int w) {
    for (int a : {FPGUN_IDLE_1, FPGUN_IDLE_2, FPGUN_IDLE_3}) {
        const int m = action_motion(w, a);
        if (m < 0) continue;
        if (p->fp_mesh) ymesh_stop_action(p->fp_mesh, m);
        snd_handle &h = action_sound[w][a];
        if (h >= 0 && snd_is_playing(h)) snd_stop(h);
        h = -1;
    }
}

// Starts a cross-fade to state s, or redirects the one under way. Only the target and the clock
// are set here; fpgun_update_states moves the clock and writes the weights.
void set_state(player *p, int s) {
    entity *e = local_body(p);
    const int w = e ? weapon_of(p) : -1;
    if (w < 0) return;
    int i = -1;
    find_anim(w, state_names[s], true, &i);
    if (i < 0) return;
    // Entries past the third, and entries without a motion, fall back to the weapon's first state.
    // If that has no motion either, nothing changes.
    if (i > 2 || state_motion(w, i) == -1) i = 0;
    if (state_motion(w, 0) == -1) return;
    fpgun_view_state &v = fpgun_view;
    // A blend_time of 0 means no fade is running, so a fresh one starts from the state now shown.
    if (v.blend_time == 0.0f) {
        fpgun_shown.next_state = i;
        v.blend_time = FPGUN_BLEND_TIME;
        v.blend_elapsed = 0.0f;
        return;
    }
    // A redirected fade keeps the stronger motion and its weight, so the pose does not jump. At f
    // = 0.75 the old target weighs 0.75: it becomes the current state and the new fade starts at
    // 0.25. At f = 0.25 the current state weighs 0.75 and stays, and only the target is replaced.
    const float f = v.blend_elapsed / v.blend_time;
    if (f > 0.5f) {
        fpgun_shown.state = fpgun_shown.next_state;
        fpgun_shown.next_state = i;
        v.blend_elapsed = (1.0f - f) * FPGUN_BLEND_TIME;
    } else {
        fpgun_shown.next_state = i;
        v.blend_elapsed = f * FPGUN_BLEND_TIME;
    }
    v.blend_time = FPGUN_BLEND_TIME;
}

// Picks the state for this frame from what the body is doing. Continuous fire comes before
// movement, so a running player who fires gets the fire loop.
void choose_state(player *p) {
    entity *e = local_body(p);
    if (!e) return;
    const int w = e->ai.weapon;
    if (entity_weapon_is_firing(e->handle, w)) {
        if (!fpgun_state_is_current(p, FPGUN_LOOP_FIRE)) set_state(p, FPGUN_LOOP_FIRE);
        return;
    }
    if (!fpgun_state_is_current(p, FPGUN_IDLE)) set_state(p, FPGUN_IDLE);
    const vector &in = e->ai.move_input;
    const bool no_input = in.x == 0.0f && in.y == 0.0f && in.z == 0.0f;
    // A body that pushes against a wall has input but hardly any speed, and counts as still as
    // well.
    const bool still = entity_is_swimming(e) || entity_is_falling(e) || no_input ||
                       vector_length(e->physics_info.velocity) < 0.2f;
    if (still && !fpgun_state_is_current(p, FPGUN_IDLE)) {
        set_state(p, FPGUN_IDLE);
        return;
    }
    if (no_input || (!entity_is_running(e) && !(e->flags & EF_CROUCHING)) ||
        fpgun_state_is_current(p, FPGUN_RUN))
        return;
    // An idle action left running would play on over the run motion.
    stop_idle_actions(p, weapon_of(p));
    // Only sideways or forward input beyond 0.1 gives the run motion. Input of x = 0.05 and z = 0,
    // or input along y alone, gets idle.
    set_state(p, (in.x < -0.1f || in.x > 0.1f || in.z < -0.1f || in.z > 0.1f) ? FPGUN_RUN
                                                                              : FPGUN_IDLE);
}

// A jump gives way to shots, reloads, weapon changes and custom actions, because playing it would
// cut them off.
bool jump_may_play(player *p) {
    return !fpgun_is_busy_firing(p) && !fpgun_action_is_playing(p, FPGUN_DRAW) &&
           !fpgun_action_is_playing(p, FPGUN_HOLSTER) && !fpgun_custom_action_is_playing(p);
}

void stop_timer(timestamp &t) {
    timestamp_invalidate(t);
}

// A stopped timer does not count as run out. Steps guarded by this stay quiet until somebody sets
// their timer.
bool timer_ran_out(const timestamp &t) {
    return fpgun_timer_running(t) && timestamp_elapsed(t);
}

// Cuts at the last dot, so "a.b.tga" gives "a.b". A name without a dot stays whole, and one too
// long for the buffer is shortened.
void base_name(char *out, size_t size, const char *file) {
    std::snprintf(out, size, "%s", file);
    if (char *dot = std::strrchr(out, '.')) *dot = '\0';
}

// Swaps the extension for the suffix: "hand.tga" with "_blue.tga" becomes "hand_blue.tga". The
// strncat bound leaves room for the terminator. A result of -1 means no such bitmap could be
// taken.
int load_variant(const char *texture, const char *suffix) {
    char name[80];
    base_name(name, sizeof name, texture);
    std::strncat(name, suffix, sizeof name - std::strlen(name) - 1);
    return fpgun_bitmap(name, true);
}

ymesh *load_character(const char *file) {
    if (!file || !file[0]) return nullptr;
    char name[80];
    base_name(name, sizeof name, file);
    ymesh *m = ymesh_create_character(name);
    if (m) ymesh_keep_data(m);
    return m;
}

} // namespace

// Makes a new mesh for a table entry and puts the team's hand, forearm and bicep bitmaps on it.
// The caller owns the result. An unknown entry gives null; a team other than 0, 1 or
// FPGUN_TEAM_PLAIN gets the mesh with its textures as loaded.
ymesh *fpgun_load_team_mesh(int entry, int team) {
    const fpgun_info *f = fpgun_get_info(entry);
    if (!f) return nullptr;
    ymesh *m = load_character(f->model);
    if (!m || (team != 0 && team != 1 && team != FPGUN_TEAM_PLAIN)) return m;
    int count = 0;
    mesh_material *mats = nullptr;
    ymesh_get_instance_materials(m, &count, &mats);
    const int hand = team == 0 ? f->hand_red : team == 1 ? f->hand_blue : f->hand;
    const int forearm = team == 0 ? f->forearm_red : team == 1 ? f->forearm_blue : f->forearm;
    const int bicep = team == 0 ? f->bicep_red : team == 1 ? f->bicep_blue : f->bicep;
    for (int i = 0; i < count; ++i) {
        // Materials are recognised by the texture name stored in the model, regardless of case. A
        // model that uses other names for its arms keeps them unchanged.
        const char *t = mats[i].first.name;
        if (str_icmp(t, "hand1st.tga") == 0)
            mats[i].first.bitmap = hand;
        else if (str_icmp(t, "envirohand.tga") == 0)
            mats[i].first.bitmap = forearm;
        else if (str_icmp(t, "armnew1.tga") == 0)
            mats[i].first.bitmap = bicep;
    }
    return m;
}

namespace {

// Attaches the states and actions of weapon w to a mesh. It may run twice on one mesh for two
// weapons, as for the machine pistol and its special form. A null mesh is passed over, so callers
// need not check.
void load_motions(ymesh *m, int w) {
    if (!m || w < 0) return;
    for (const char *s : state_names)
        weapon_load_fp_anim(m, w, s, true);
    for (const char *a : fpgun_action_names)
        weapon_load_fp_anim(m, w, a, false);
}

void zoom_sound_stop() {
    if (zoom_sound >= 0 && snd_is_playing(zoom_sound)) snd_stop(zoom_sound);
    zoom_sound = -1;
}

// The handle is resolved rather than compared, so a host that no longer exists does not count.
bool rides_host(const entity *e) {
    return obj_from_handle(e->host_handle) != nullptr;
}

// The refusals the zoom, lock-on and scanner toggles share.
bool toggle_refused(player *p, entity *e) {
    return fpgun_is_switching(p) || entity_weapon_holstered(e) ||
           fpgun_custom_action_is_playing(p) || entity_in_vehicle(e) || rides_host(e);
}

// Falls back to the body's eye when the player has no camera view, so both outputs are filled
// either way.
void camera_of(player *p, entity *e, vector *pos, matrix *orient) {
    if (!entity_camera_view_of_player(p, pos, orient)) {
        *pos = e->eye_pos;
        *orient = e->eye_orient;
    }
}

} // namespace

// A name the bitmap manager cannot take (a table's text) is no bitmap, not
// the end of the program.
int fpgun_bitmap(const char *name, bool mips) {
    return bm_can_load(name, -1) ? bm_load(name, 0, mips) : -1;
}

// ---- the table

void fpgun_init() {
    // Starting from zero lets the table be read again. A missing file, or more than FPGUN_MAX_INFO
    // entries, ends the program.
    info_count = 0;
    parse_ctx ctx;
    if (parse_open(ctx, "fpgun.tbl", YFILE_ANY_PATH_TYPE) != 0)
        ERROR_FATAL("Unable to open fpgun.tbl");
    while (!parse_peek(ctx, "#End")) {
        if (info_count >= FPGUN_MAX_INFO) ERROR_FATAL("Too many fpgun types in fpgun.tbl!");
        fpgun_info &f = infos[info_count];
        // The slot may hold values from an earlier read.
        f = fpgun_info{};
        parse_required(ctx, "$Name:");
        parse_string(ctx, f.name, sizeof f.name, '"', '"');
        parse_required(ctx, "$Model:");
        parse_string(ctx, f.model, sizeof f.model, '"', '"');
        // Ties each key to its three bitmap fields. The keys are required in this order: hand,
        // forearm, bicep. One file name in the table yields three bitmaps, so "arm.tga" also asks
        // for "arm_blue.tga" and "arm_red.tga".
        struct {
            const char *key;
            int *plain, *blue, *red;
        } textures[] = {{"$Hand Texture:", &f.hand, &f.hand_blue, &f.hand_red},
                        {"$Forearm Texture:", &f.forearm, &f.forearm_blue, &f.forearm_red},
                        {"$Bicep Texture:", &f.bicep, &f.bicep_blue, &f.bicep_red}};
        for (const auto &t : textures) {
            char file[64];
            parse_required(ctx, t.key);
            parse_string(ctx, file, sizeof file, '"', '"');
            *t.plain = fpgun_bitmap(file, true);
            *t.blue = load_variant(file, "_blue.tga");
            *t.red = load_variant(file, "_red.tga");
        }
        // Counted only after the entry is complete, so lookups do not see a half-read one.
        ++info_count;
    }
    parse_close(ctx);
}

const fpgun_info *fpgun_get_info(int index) {
    return index >= 0 && index < info_count ? &infos[index] : nullptr;
}

// Compares without regard to case. If two entries share a name, the first one in the table is
// found.
int fpgun_find_info(const char *name) {
    if (!name) return -1;
    for (int i = 0; i < info_count; ++i)
        if (str_icmp(infos[i].name, name) == 0) return i;
    return -1;
}

// ---- players and levels

void fpgun_player_init(player *p) {
    if (!p) return;
    // Done once per run. Clearing again for a second player would lose the handles of sounds still
    // playing, and they could no longer be stopped.
    if (!action_sounds_cleared) clear_action_sounds();
    p->fp_mesh = p->fp_props_mesh = nullptr;
    p->fp_pending_weapon = -1;
    p->fp_mesh_weapon = -1;
    p->fp_scanner_on = 0;
    p->fp_locking = p->fp_locked = 0;
    p->fp_lock_target = -1;
    // The first local player is the one the view serves.
    if ((p->flags & PLAYER_FLAG_LOCAL) && local_players[0] == p) {
        fpgun_view = fpgun_view_state{};
        fpgun_shown = fpgun_shown_state{};
        // Set to 0 rather than left stopped, because timer_ran_out is false for a stopped timer
        // and the first target search would not start.
        timestamp_set(fpgun_view.retarget_timer, 0);
    }
}

void fpgun_player_free(player *p) {
    if (!p) return;
    // The meshes and the screen bitmap serve the local player's view, so another player leaving
    // must not release them.
    if (p == local_player) {
        if (fpgun_view.screen_bitmap >= 0) bm_release(fpgun_view.screen_bitmap);
        // Marks the bitmap as gone, so a second call does not release it twice.
        fpgun_view.screen_bitmap = -1;
        fpgun_free_meshes();
    }
}

void fpgun_level_init() {
    // Every local player gets clean weapon state, but the view is reset for local_player alone.
    for (int i = 0; i < local_player_count; ++i) {
        player *p = local_players[i];
        p->fp_pending_weapon = -1;
        p->fp_scanner_on = 0;
        p->fp_charge_in_hand = 0;
        p->fp_since_shot = 0.0f;
        if (p != local_player) continue;
        fpgun_view_state &v = fpgun_view;
        // Timers still running from the previous level would otherwise trigger a switch, drain or
        // silencer check in the new one.
        for (timestamp *t :
             {&v.switch_timer, &v.drain_timer, &v.silencer_timer, &v.draw_settle_timer})
            stop_timer(*t);
        v.skip_render = fpgun_shown.show_silencer = fpgun_shown.scanner_pass = 0;
        ymesh_free(v.shield_break);
        v.shield_break = nullptr;
        v.cam_pos = {0, 0, 0};
        v.cam_orient = identity_matrix;
        v.screen_blank = 0;
        v.screen_skip = 2;
        v.screen_weapon = -1;
    }
    // Looked up again at each level start until it is found, then kept.
    if (riot_spark_foley == -1) riot_spark_foley = foley_find("Riot Spark");
    // Returns at once when meshes from an earlier level are still loaded.
    fpgun_load_meshes();
}

void fpgun_level_reset(player *p) {
    fpgun_view.screen_blank = 0;
    fpgun_view.screen_skip = 2;
    fpgun_view.screen_weapon = -1;
    entity *e = local_body(p);
    // Someone who holds the remote charge type without a charge in hand gets the detonator. The
    // weapon is set directly, with no holster or draw.
    if (e && is_fixed(e->ai.weapon, WEAPON_REMOTE_CHARGE) && !p->fp_charge_in_hand)
        e->ai.weapon = weapon_fixed_type[WEAPON_REMOTE_CHARGE_DETONATOR];
}

// ---- meshes

namespace {

// The character's own meshes with its team's textures; true when at least
// one slot got one.
bool load_character_meshes(int character, int team) {
    // An unknown character leaves the slots alone and reports false, so the caller fills them with
    // the weapons' own meshes.
    const multi_character *mc = entity_mp_character_get(character);
    if (!mc) return false;
    const int detonator = weapon_fixed_type[WEAPON_REMOTE_CHARGE_DETONATOR];
    bool any = false;
    for (int s = 0; s < WEAPON_CYCLE_SLOTS; ++s) {
        const int w = weapon_cycle[s].weapon_type;
        if (w < 0 || w >= MAX_WEAPON_TYPES) continue;
        // A negative entry means the character has no mesh of its own for this weapon. The slot
        // stays null and fpgun_load_meshes fills it afterwards.
        if (const int entry = mc->custom_fpgun[w]; entry >= 0)
            any |= (slot_mesh[s] = fpgun_load_team_mesh(entry, team)) != nullptr;
        // The detonator has no slot of its own to be found by, so its mesh is loaded along with
        // the charge's.
        if (is_fixed(w, WEAPON_REMOTE_CHARGE) && detonator >= 0 && detonator < MAX_WEAPON_TYPES)
            if (const int entry = mc->custom_fpgun[detonator]; entry >= 0)
                any |= (slot_detonator_mesh[s] = fpgun_load_team_mesh(entry, team)) != nullptr;
    }
    return any;
}

} // namespace

void fpgun_load_meshes() {
    // Can be called at any time: it does nothing on a dedicated server, without a local player, or
    // when already loaded. Character meshes come first, the weapons' own fill the gaps, and the
    // motions follow once every slot has its final mesh.
    if (meshes_loaded || game_is_dedicated() || !local_player) return;
    const int charge = weapon_fixed_type[WEAPON_REMOTE_CHARGE];
    const int detonator = weapon_fixed_type[WEAPON_REMOTE_CHARGE_DETONATOR];
    const bool net = game_in_netgame();
    int &character = local_player->multi_character;
    bool custom = false;
    if (net && character >= 0) {
        const int count = entity_mp_character_count();
        // character is a reference, so this correction is written back to the player. With 8
        // characters, a stored 8 or more becomes 0.
        if (character >= count) character = 0;
        // Team colours apply only in the two team modes named here; elsewhere the plain textures
        // are used.
        const int type = multi_get_game_type();
        const int team = type == MULTI_CAPTURE_THE_FLAG || type == MULTI_TEAM_DEATHMATCH
                             ? local_player->team
                             : FPGUN_TEAM_PLAIN;
        custom = load_character_meshes(character, team);
        if (custom) {
            loaded_character = character;
            loaded_team = team;
        }
    }
    // A character names its own meshes for some weapons only: the others
    // keep the weapons' own, so that no weapon is left without a mesh.
    for (int s = 0; s < WEAPON_CYCLE_SLOTS; ++s) {
        const int w = weapon_cycle[s].weapon_type;
        if (w < 0 || w >= MAX_WEAPON_TYPES) continue;
        if (!slot_mesh[s]) slot_mesh[s] = load_character(weapon_info_table[w].fp_mesh_file.c_str());
        if (w == charge && detonator >= 0 && !slot_detonator_mesh[s])
            slot_detonator_mesh[s] =
                load_character(weapon_info_table[detonator].fp_mesh_file.c_str());
    }
    // Remembers what was asked for even when no mesh of the character's own was found.
    if (!custom) {
        loaded_character = net ? character : -1;
        loaded_team = net ? FPGUN_TEAM_PLAIN : -1;
    }
    for (int s = 0; s < WEAPON_CYCLE_SLOTS; ++s) {
        const int w = weapon_cycle[s].weapon_type;
        if (w < 0) continue;
        load_motions(slot_mesh[s], w);
        // The special form shares the machine pistol's mesh, see fpgun_load_mesh, so that mesh
        // needs the motions of both.
        if (is_fixed(w, WEAPON_MACHINE_PISTOL))
            load_motions(slot_mesh[s], weapon_fixed_type[WEAPON_MACHINE_PISTOL_SPECIAL]);
        if (w == charge) load_motions(slot_detonator_mesh[s], detonator);
    }
    meshes_loaded = true;
}

void fpgun_free_meshes() {
    if (!meshes_loaded) return;
    for (int s = 0; s < WEAPON_CYCLE_SLOTS; ++s) {
        for (ymesh **m : {&slot_mesh[s], &slot_detonator_mesh[s]}) {
            if (*m) ymesh_free(*m);
            *m = nullptr;
        }
    }
    // The player's pointers borrow from the slots just freed and would dangle. With fp_mesh null,
    // the next fpgun_load_mesh picks a mesh afresh.
    if (local_player) local_player->fp_mesh = local_player->fp_props_mesh = nullptr;
    loaded_character = loaded_team = -1;
    meshes_loaded = false;
}

bool fpgun_meshes_loaded() {
    return meshes_loaded;
}

// The mesh stays owned by the slot; the pointer is good until fpgun_free_meshes runs.
ymesh *fpgun_slot_mesh(int slot, bool detonator) {
    if (slot < 0 || slot >= WEAPON_CYCLE_SLOTS) return nullptr;
    return detonator ? slot_detonator_mesh[slot] : slot_mesh[slot];
}

// Makes the mesh of weapon w the player's current one and returns it. fpgun_update_states calls
// this every frame, so the usual case, the same weapon again, returns early.
ymesh *fpgun_load_mesh(player *p, int w) {
    if (!local_body(p) || w < 0 || w >= MAX_WEAPON_TYPES) return nullptr;
    const weapon_info &wi = weapon_info_table[w];
    // A weapon without a mesh file keeps whatever mesh is in hand, which may be null.
    if (string_is_empty(wi.fp_mesh_file)) return p->fp_mesh;
    const int pistol = weapon_fixed_type[WEAPON_MACHINE_PISTOL];
    const int special = weapon_fixed_type[WEAPON_MACHINE_PISTOL_SPECIAL];
    // Both forms use one mesh. Keeping it, and only renaming its weapon, lets a running action go
    // on through the change.
    if (p->fp_mesh && pistol >= 0 && special >= 0 &&
        ((w == pistol && p->fp_mesh_weapon == special) ||
         (w == special && p->fp_mesh_weapon == pistol))) {
        p->fp_mesh_weapon = w;
        return p->fp_mesh;
    }
    // The old mesh is let go, not freed, because its slot still owns it.
    if (w != p->fp_mesh_weapon && p->fp_mesh) p->fp_mesh = p->fp_props_mesh = nullptr;
    if (p->fp_mesh) return p->fp_mesh;
    const bool detonator = is_fixed(w, WEAPON_REMOTE_CHARGE_DETONATOR);
    // Maps a weapon to the one its slot is listed under. If the machine pistol were type 6 and its
    // special form 7, asking for 7 searches for 6; the detonator likewise searches for the charge.
    const int key = detonator ? weapon_fixed_type[WEAPON_REMOTE_CHARGE] : w == special ? pistol : w;
    // A body may take its weapon before the first level start loads them.
    fpgun_load_meshes();
    ymesh *m = nullptr;
    bool in_slot = false;
    for (int s = 0; s < WEAPON_CYCLE_SLOTS; ++s)
        if (key >= 0 && weapon_cycle[s].weapon_type == key) {
            m = detonator ? slot_detonator_mesh[s] : slot_mesh[s];
            in_slot = true;
            break;
        }
    // Only weapons outside the cycle use the mesh held by their class. A slot that was found but
    // is empty is not replaced this way and ends in the error below.
    if (!in_slot) m = wi.fp_mesh;
    if (!m) ERROR_FATAL("Failed to load weapon mesh!");
    p->fp_mesh = m;
    // A newly chosen mesh cancels any switch still pending, timer included.
    p->fp_pending_weapon = -1;
    stop_timer(fpgun_view.switch_timer);
    if (wi.fp_muzzle_flash_bitmap >= 0) gr_preload_texture(wi.fp_muzzle_flash_bitmap);
    // Makes fpgun_do_frame look the props up again, as the stored indices belong to the previous
    // mesh.
    p->fp_props_mesh = nullptr;
    p->fp_mesh_weapon = w;
    if (undercover_is_active() && is_fixed(w, WEAPON_UNDERCOVER_HANDGUN))
        undercover_set_fpgun_skin();
    return m;
}

// Readies a weapon's mesh ahead of use. Slot meshes already have their motions from
// fpgun_load_meshes; a mesh from outside the cycle gets them here.
void fpgun_preload_weapon(player *p, int w) {
    if (game_is_dedicated() || w < 0 || w >= MAX_WEAPON_TYPES || !local_body(p)) return;
    if (string_is_empty(weapon_info_table[w].fp_mesh_file) || w == p->fp_mesh_weapon) return;
    ymesh *m = fpgun_load_mesh(p, w);
    load_motions(m, w);
}

// ---- animation

void fpgun_play_action(player *p, int a) {
    // Plays one action at a time: whatever else the mesh was doing, and the sounds of this
    // weapon's other actions, stop first. If the weapon lacks the action, the call returns before
    // that and the running action goes on.
    if (a < 0 || a >= FPGUN_NUM_ACTIONS || !local_body(p) || !p->fp_mesh) return;
    const int w = weapon_of(p);
    if (w < 0) return;
    const weapon_fp_anim *entry = find_anim(w, fpgun_action_names[a], false);
    if (!entry || entry->anim <= 0) return;
    stop_action_sounds(w);
    ymesh_stop_all_actions(p->fp_mesh);
    ymesh_play_action(p->fp_mesh, entry->anim, 1.0f, 1);
    if (entry->sound >= 0)
        action_sound[w][a] =
            snd_play_3d(foley_random_sound(entry->sound), player_get_entity(p)->eye_pos, 1.0f, 0);
    fpgun_reset_idle_timer(p);
}

// Length in seconds at normal speed, or 0 when there is no mesh or motion, so timers built on it
// need no special case.
float fpgun_action_length(player *p, int a) {
    if (!local_body(p) || !p->fp_mesh) return 0.0f;
    const int m = action_motion(weapon_of(p), a);
    return m >= 0 ? ymesh_get_action_length(p->fp_mesh, m) : 0.0f;
}

int fpgun_current_state(player *p) {
    return local_body(p) ? fpgun_shown.state : -1;
}

int fpgun_next_state(player *p) {
    return local_body(p) ? fpgun_shown.next_state : -1;
}

bool fpgun_custom_action_is_playing(player *p) {
    return fpgun_action_is_playing(p, FPGUN_CUSTOM_START) ||
           fpgun_action_is_playing(p, FPGUN_CUSTOM_LEAVE);
}

bool fpgun_is_switching(player *p) {
    return local_body(p) && fpgun_switching_weapon(p);
}

// The riot stick counts as busy through its looping state, since continuous fire does not play the
// fire action.
bool fpgun_is_busy_firing(player *p) {
    entity *e = local_body(p);
    if (!e) return false;
    return fpgun_action_is_playing(p, FPGUN_RELOAD) || fpgun_action_is_playing(p, FPGUN_FIRE) ||
           fpgun_action_is_playing(p, FPGUN_ALT_FIRE) ||
           (is_fixed(e->ai.weapon, WEAPON_RIOT_STICK) &&
            fpgun_state_is_current(p, FPGUN_LOOP_FIRE));
}

bool fpgun_weapon_has_action(int w, int a) {
    return action_motion(w, a) >= 0;
}

// Per-frame heart of the state blending: makes sure the mesh fits w, lets choose_state set a
// target, advances the fade and writes the weights. The w passed in selects the motions, so it
// should be the weapon whose mesh is shown.
void fpgun_update_states(player *p, int w) {
    if (!local_body(p)) return;
    p->fp_mesh = fpgun_load_mesh(p, w);
    if (!p->fp_mesh) return;
    choose_state(p);
    fpgun_view_state &v = fpgun_view;
    if (v.blend_time > 0.0f) {
        v.blend_elapsed += frametime;
        // The fade is over: the target becomes the current state, and a blend_time of 0 tells
        // set_state that the next change starts a new fade.
        if (v.blend_elapsed >= v.blend_time) {
            v.blend_time = 0.0f;
            fpgun_shown.state = fpgun_shown.next_state;
            fpgun_shown.next_state = -1;
        }
    }
    if (fpgun_shown.state < 0) return;
    // The weights are set from nothing each frame, so a state dropped by a redirected fade does
    // not linger.
    ymesh_stop_all_states(p->fp_mesh);
    const int cur = state_motion(w, fpgun_shown.state);
    if (v.blend_time > 0.0f) {
        const int next = state_motion(w, fpgun_shown.next_state);
        // Always below 1 here, as a finished fade was closed above. A quarter of the way in, f is
        // 0.25 and the motions weigh 0.75 and 0.25.
        const float f = v.blend_elapsed / v.blend_time;
        if (cur == -1 || next == -1) return;
        ymesh_set_state_weight(p->fp_mesh, cur, 1.0f - f);
        ymesh_set_state_weight(p->fp_mesh, next, f);
    } else if (cur != -1) {
        ymesh_set_state_weight(p->fp_mesh, cur, 1.0f);
    }
}

void fpgun_reset_idle_timer(player *p) {
    if (p) timestamp_set_random(p->fp_idle_timer, IDLE_MIN_MS, IDLE_MAX_MS);
}

// ---- events

void fpgun_on_fire(player *p, bool alternate) {
    entity *e = local_body(p);
    if (!e) return;
    const int w = weapon_of(p);
    // A weapon without an alternate fire action shows its normal one instead.
    const bool alt = alternate && fpgun_weapon_has_action(w, FPGUN_ALT_FIRE);
    // While the weapon fires continuously the looping state does the showing, and a fire action
    // would play over it.
    if (!entity_weapon_is_firing(e->handle, w))
        fpgun_play_action(p, alt ? FPGUN_ALT_FIRE : FPGUN_FIRE);
    fpgun_reset_idle_timer(p);
    // The riot stick shows no muzzle flash, so a flash timer left by another weapon is stopped
    // too.
    if (is_fixed(w, WEAPON_RIOT_STICK))
        stop_timer(e->muzzle_flash_timer);
    else
        timestamp_set(e->muzzle_flash_timer, MUZZLE_FLASH_MS);
}

void fpgun_on_fire_fail(player *p) {
    if (!local_body(p)) return;
    fpgun_play_action(p, FPGUN_FIRE_FAIL);
    fpgun_reset_idle_timer(p);
}

void fpgun_start_reload(player *p) {
    // Zoom and lock end even if the weapon is holstered; only the animation and the timers are
    // skipped in that case.
    entity *e = local_body(p);
    if (!e) return;
    fpgun_reset_zoom(p);
    fpgun_clear_lock(p);
    if (entity_weapon_holstered(e)) return;
    stop_idle_actions(p, weapon_of(p));
    fpgun_play_action(p, FPGUN_RELOAD);
    fpgun_reset_idle_timer(p);
    timestamp_set_random(fpgun_view.spark_timer, SPARK_MIN_MS, SPARK_MAX_MS);
}

// Puts away the weapon in hand, so it must run before the current weapon is changed. Zoom, lock
// and scanner do not carry over to the next weapon.
void fpgun_holster(player *p) {
    entity *e = local_body(p);
    if (!e) return;
    fpgun_reset_zoom(p);
    fpgun_clear_lock(p);
    p->fp_scanner_on = 0;
    fpgun_play_action(p, FPGUN_HOLSTER);
    const int w = weapon_of(p);
    // A flame or beam would otherwise keep running while the weapon is going down.
    if (weapon_fires_continuously(w, false) || weapon_fires_continuously(w, true))
        entity_weapon_off(e->handle, w);
    if (is_fixed(w, WEAPON_RIOT_STICK)) timestamp_set(e->muzzle_flash_timer, 0);
}

// Expects the new weapon to be current already, as the action, its length and the scope are all
// taken from it.
void fpgun_draw(player *p) {
    entity *e = local_body(p);
    if (!e) return;
    const int w = weapon_of(p);
    fpgun_preload_scope(w);
    fpgun_play_action(p, FPGUN_DRAW);
    const float length = fpgun_action_length(p, FPGUN_DRAW);
    // Milliseconds: a draw of 0.5 s gives 200 + 500 = 700. Without a draw action the length is 0
    // and 200 remain.
    timestamp_set(fpgun_view.draw_settle_timer, DRAW_SETTLE_MS + int(length * 1000.0f));
    if (is_fixed(w, WEAPON_RIOT_STICK)) {
        // Sparks begin when the draw is done, and only if there is ammunition to make them.
        if (entity_get_total_ammo(e) > 0)
            timestamp_set(fpgun_view.spark_timer, int(length * 1000.0f));
        else
            stop_timer(fpgun_view.spark_timer);
    }
}

// The mesh is fetched first, because the action plays on whatever fp_mesh points to. The action
// itself is looked up under the player's current weapon, so w should be the weapon in hand.
void fpgun_play_custom_start(player *p, int w) {
    if (!local_body(p)) return;
    p->fp_mesh = fpgun_load_mesh(p, w);
    fpgun_play_action(p, FPGUN_CUSTOM_START);
    fpgun_reset_idle_timer(p);
}

void fpgun_play_custom_leave(player *p, int w) {
    if (!local_body(p)) return;
    p->fp_mesh = fpgun_load_mesh(p, w);
    fpgun_play_action(p, FPGUN_CUSTOM_LEAVE);
    fpgun_reset_idle_timer(p);
}

// Only records the wish; fpgun_do_frame carries the switch out. A value of -1 withdraws it.
void fpgun_set_pending_weapon(player *p, int w) {
    if (p) p->fp_pending_weapon = w;
}

// After ms milliseconds fpgun_do_frame reads the silencer toggle again and shows or hides the
// silencer to match.
void fpgun_check_silencer_in(player *p, int ms) {
    if (local_body(p)) timestamp_set(fpgun_view.silencer_timer, ms);
}

// The player is named: a split screen's second player selects for itself.
void fpgun_set_charge_in_hand(player *p) {
    // Read by fpgun_level_reset, which leaves the remote charge in hand only when this is set.
    if (p) p->fp_charge_in_hand = 1;
}

// ---- per frame

void fpgun_do_frame(player *p) {
    // The steps depend on their order: placement feeds the animation, the states are set before
    // the mesh advances, and the holster must have ended before the switch timer starts.
    entity *e = local_body(p);
    if (!e) return;
    fpgun_view_state &v = fpgun_view;
    // Read once for the whole frame. After the switch in step 11, the later steps still act on the
    // weapon the frame began with.
    const int w = weapon_of(p);
    // 1. Placement.
    if (p->fp_mesh && w >= 0) {
        const weapon_info &wi = weapon_info_table[w];
        const bool ss = splitscreen_active() && p->view_layout != 0;
        vector offset;
        // The offset is given in the eye's own axes and is turned into world axes here, so the
        // weapon stays in place on screen as the view turns.
        vector_unrotate(offset, ss ? wi.fp_offset_ss : wi.fp_offset, e->eye_orient);
        v.orient = e->eye_orient;
        v.pos = e->eye_pos + offset;
    }
    // 2. A moving camera keeps the idle actions away.
    vector cam_pos;
    matrix cam_orient;
    camera_of(p, e, &cam_pos, &cam_orient);
    // The forward vector catches turning and pitching, the up vector catches rolling, which leaves
    // forward unchanged.
    if (vector_distance(cam_pos, v.cam_pos) > CAMERA_MOVE ||
        vector_dot(cam_orient.fvec, v.cam_orient.fvec) < CAMERA_TURN_DOT ||
        vector_dot(cam_orient.uvec, v.cam_orient.uvec) < CAMERA_TURN_DOT)
        fpgun_reset_idle_timer(p);
    v.cam_pos = cam_pos;
    v.cam_orient = cam_orient;
    if (p->fp_zoomed) fpgun_reset_idle_timer(p);
    // 3. Idle action.
    if (fpgun_timer_running(p->fp_idle_timer) && timestamp_elapsed(p->fp_idle_timer)) {
        // Collects the idle actions this weapon really has, so each is equally likely. With none,
        // n stays 0 and the remainder below is never taken.
        int idles[3], n = 0;
        for (int a : {FPGUN_IDLE_1, FPGUN_IDLE_2, FPGUN_IDLE_3})
            if (fpgun_weapon_has_action(w, a)) idles[n++] = a;
        if (n > 0) {
            fpgun_play_action(p, idles[crt_rand() % n]);
            fpgun_reset_idle_timer(p);
        }
    }
    // 4. The detonator falls back to a charge once none is out.
    if (timer_ran_out(v.draw_settle_timer) &&
        is_fixed(e->ai.weapon, WEAPON_REMOTE_CHARGE_DETONATOR)) {
        // With no charge out there is nothing to set off, so a charge is selected if one is in
        // reserve. Waiting for the settle timer keeps this from breaking into the draw action.
        const int charge = weapon_fixed_type[WEAPON_REMOTE_CHARGE];
        if (!entity_remote_charge_out(e) && entity_get_reserve_ammo(e, charge) > 0)
            player_select_weapon(p, charge, false, false);
        // Makes the check happen once per draw.
        stop_timer(v.draw_settle_timer);
    }
    // 5., 6. States and animation.
    fpgun_update_states(p, w);
    if (p->fp_mesh) {
        // Network games run draw and holster at 1.5 times the speed, so 0.6 s take 0.4 s.
        // fpgun_action_length does not include this.
        float dt = frametime;
        if (game_in_netgame() &&
            (fpgun_action_is_playing(p, FPGUN_DRAW) || fpgun_action_is_playing(p, FPGUN_HOLSTER)))
            dt *= NET_DRAW_SPEED;
        ymesh_advance(p->fp_mesh, dt, 0, v.pos, v.orient);
    }
    // 7. Props of a new mesh.
    if (p->fp_mesh != p->fp_props_mesh) {
        v.muzzle1_prop = ymesh_find_prop(p->fp_mesh, "Muzzle_1");
        v.muzzle2_prop = ymesh_find_prop(p->fp_mesh, "Muzzle_2");
        v.digit1_prop = ymesh_find_prop(p->fp_mesh, "ammo_digit_1");
        v.digit2_prop = ymesh_find_prop(p->fp_mesh, "ammo_digit_2");
        v.pivot_prop = ymesh_find_prop(p->fp_mesh, "pivot_1");
        p->fp_props_mesh = p->fp_mesh;
    }
    // 8. The switch waits 150 ms once the holster is done.
    if (p->fp_pending_weapon != -1 && !fpgun_action_is_playing(p, FPGUN_HOLSTER) &&
        !fpgun_timer_running(v.switch_timer))
        timestamp_set(v.switch_timer, FPGUN_SWITCH_DELAY_MS);
    // 9. Jump.
    if (e->flags & EF_JUMPING) {
        if (jump_may_play(p)) fpgun_play_action(p, FPGUN_JUMP);
        // Cleared whether or not the action played, so a refused jump is not shown late.
        e->flags &= ~EF_JUMPING;
    }
    if (p->fp_jump_pending) {
        if (jump_may_play(p)) fpgun_play_action(p, FPGUN_JUMP);
        p->fp_jump_pending = 0;
    }
    // 10. The shoulder cannon's screen.
    if (is_fixed(w, WEAPON_SHOULDER_CANNON)) fpgun_cannon_screen(p, e, w);
    // 11. Switch.
    if (p->fp_pending_weapon != -1 && timer_ran_out(v.switch_timer)) {
        // Kept in a local because fpgun_load_mesh clears the field if it runs during the change.
        const int pending = p->fp_pending_weapon;
        player_set_current_weapon(p, pending);
        // After the weapon has been set, since fpgun_draw animates the current one.
        fpgun_draw(p);
        if (undercover_is_active() && is_fixed(pending, WEAPON_UNDERCOVER_HANDGUN))
            undercover_set_fpgun_skin();
        p->fp_pending_weapon = -1;
        stop_timer(v.switch_timer);
        // This frame's animation step ran before the switch, for the old weapon. The flag is what
        // fpgun_skip_render_pending reports.
        v.skip_render = 1;
    }
    // 12. Continuous drain.
    if (is_fixed(w, WEAPON_RIOT_STICK) || weapon_is_flame(w)) {
        const weapon_info &wi = weapon_info_table[w];
        if (is_fixed(w, WEAPON_RIOT_STICK) && wi.spark_effect)
            ymesh_advance(wi.spark_effect, frametime, 0, v.pos, v.orient);
        // A stopped timer means nothing has been drained yet, so the first unit goes at once. The
        // timer is not stopped when firing ends, so a quick second press waits out the rest of the
        // interval.
        if (fpgun_state_is_current(p, FPGUN_LOOP_FIRE) &&
            (!fpgun_timer_running(v.drain_timer) || timestamp_elapsed(v.drain_timer))) {
            entity_use_ammo(e, w);
            // A clip size of 0 is taken as 1, to avoid dividing by zero.
            const int clip = wi.clip_size_cur > 0 ? wi.clip_size_cur : 1;
            // clip_drain_time is the seconds a whole clip lasts: 10 s for a clip of 100 gives one
            // use every 100 ms.
            timestamp_set(v.drain_timer, int(wi.clip_drain_time / float(clip) * 1000.0f));
        }
    }
    // 13. Silencer.
    if (timer_ran_out(v.silencer_timer)) {
        stop_timer(v.silencer_timer);
        // During a switch the weapon about to appear decides, not the one going away.
        const int shown = p->fp_pending_weapon != -1 ? p->fp_pending_weapon : w;
        fpgun_shown.show_silencer = entity_weapon_toggle2_is_on(e, shown) ? 1 : 0;
    }
}

bool fpgun_get_muzzle_pos(player *p, vector *pos, matrix *orient) {
    entity *e = local_body(p);
    if (!e || !p->fp_mesh) return false;
    // The machine pistol's special form fires from the second muzzle prop.
    const int prop = is_fixed(e->ai.weapon, WEAPON_MACHINE_PISTOL_SPECIAL)
                         ? fpgun_view.muzzle2_prop
                         : fpgun_view.muzzle1_prop;
    return fpgun_get_prop_pos(p, prop, pos, orient);
}

// Works from the placement stored by the last fpgun_do_frame, so it can trail the eye by a frame.
// Either output may be null, and on failure neither is written.
bool fpgun_get_prop_pos(player *p, int prop, vector *pos, matrix *orient) {
    if (!local_body(p) || !p->fp_mesh || prop < 0) return false;
    matrix m;
    vector at;
    if (!ymesh_get_prop_world_transform(p->fp_mesh, prop, fpgun_view.orient, fpgun_view.pos, &m,
                                        &at))
        return false;
    if (pos) *pos = at;
    if (orient) *orient = m;
    return true;
}

// ---- zoom

void fpgun_toggle_zoom(player *p) {
    entity *e = local_body(p);
    if (!e || toggle_refused(p, e) || entity_is_reloading(e)) return;
    // Zoomed and zooming out exclude each other: each press sets one and clears the other.
    if (p->fp_zoomed) {
        p->fp_zooming_out = 1;
        p->fp_zoomed = 0;
    } else {
        p->fp_zoomed = 1;
        p->fp_zooming_out = 0;
    }
    const weapon_info *wi = entity_weapon_class_get(weapon_of(p));
    // The handle is kept so that fpgun_zoom_do_frame can stop the sound when the zoom stops
    // moving.
    zoom_sound = wi && wi->zoom_sound >= 0 ? snd_play(wi->zoom_sound, 0, 0.0f, 1.0f) : -1;
}

void fpgun_zoom_do_frame(player *p) {
    if (!p || p != local_player) return;
    entity *e = player_get_entity(p);
    const bool controls_object = obj_from_handle(p->controlled_object) != nullptr;
    // Losing the body, dying, steering another object or holding a weapon without alternate zoom
    // ends the zoom outright.
    if (!e || entity_is_dying(e) || controls_object || !weapon_has_alt_zoom(weapon_of(p))) {
        fpgun_reset_zoom(p);
        return;
    }
    if (p->fp_zoomed) {
        // The press that switched the zoom on also drives it: the level grows while the control is
        // held and stays where it is on release. Holding for 0.2 s takes it from 1 to 4, if the
        // maximum allows.
        if (player_control_is_down(p->settings.controls, CONTROL_SECONDARY_FIRE))
            p->fp_zoom += frametime * ZOOM_IN_RATE;
        else
            zoom_sound_stop();
    }
    if (p->fp_zooming_out) {
        // From level 5 the way back to 1 takes 4 / 80 = 0.05 s. The clamp below removes any
        // overshoot.
        p->fp_zoom -= frametime * ZOOM_OUT_RATE;
        if (p->fp_zoom <= 1.0f) {
            p->fp_zooming_out = 0;
            zoom_sound_stop();
        }
    }
    p->fp_zoom = std::fmin(std::fmax(p->fp_zoom, 1.0f), FPGUN_ZOOM_MAX);
}

// Not a plain getter: if the zoom is neither on nor going out, or the body is missing or dying, it
// resets the zoom before reading the level.
float fpgun_get_zoom_level(player *p) {
    if (!p || p != local_player) return 0.0f;
    entity *e = player_get_entity(p);
    if ((!p->fp_zoomed && !p->fp_zooming_out) || !e || entity_is_dying(e)) fpgun_reset_zoom(p);
    return p->fp_zoom;
}

// ---- lock-on

void fpgun_clear_lock(player *p) {
    if (!p) return;
    p->fp_locking = p->fp_locked = 0;
    p->fp_lock_target = -1;
    // Lets the next lock attempt search for a target at once.
    timestamp_set(fpgun_view.retarget_timer, 0);
}

// The local player's scanner view, drawn instead of the HUD.
bool fpgun_alt_view(player *p) {
    return p && p == local_player && p->fp_scanner_on;
}

bool fpgun_is_locked(player *p) {
    return p && p == local_player && p->fp_locked;
}

void fpgun_start_lock(player *p) {
    entity *e = local_body(p);
    if (!e || toggle_refused(p, e) || entity_is_reloading(e)) return;
    vector cam;
    matrix orient;
    camera_of(p, e, &cam, &orient);
    const camera *c = game_player_head_of(p)->camera;
    g_room *room = c ? camera_get_room(c) : nullptr;
    if (!room) return;
    // In a liquid, only weapons that work underwater may begin a lock.
    if (room->has_liquid && g_room_point_in_liquid(room, cam) &&
        !weapon_works_underwater(weapon_of(p)))
        return;
    // Only opens the attempt. fpgun_lock_do_frame finds the target and makes the lock while
    // secondary fire is held.
    p->fp_locking = 1;
    timestamp_set(fpgun_view.retarget_timer, 0);
}

// Finds the entity closest to the centre of the view, within range and inside a cone of 30 degrees
// to each side. Distance does not affect the choice: one 10 degrees off scores 0.985 - 0.866 =
// 0.119 and beats a nearer one at 25 degrees with 0.040.
int fpgun_find_lock_target(player *p) {
    entity *me = local_body(p);
    if (!me) return -1;
    const float cone = std::cos(LOCK_CONE_ANGLE);
    float best = 0.0f;
    int target = -1;
    for (entity *c = entity_first(); c; c = entity_next(c)) {
        if (c == me || (c->object::flags & OF_HIDDEN) || entity_is_dying(c) ||
            obj_is_used_by_player(c))
            continue;
        if (vector_fast_distance(me->eye_pos, c->eye_pos) >= LOCK_RANGE) continue;
        vector d = c->eye_pos - me->eye_pos;
        vector_normalize_safe(d);
        const float dot = vector_dot(d, me->eye_orient.fvec);
        if (dot < cone) continue;
        // Rejected only when the level blocks both lines, to the eye and to the body's position,
        // so a target half behind cover still counts.
        if (collide_line_level(me->eye_pos, c->eye_pos, 3, nullptr) &&
            collide_line_level(me->eye_pos, c->pos, 3, nullptr))
            continue;
        const float score = dot - cone;
        // With >=, a target exactly on the edge of the cone scores 0 and is accepted, and of two
        // equal ones the later wins.
        if (score >= best) {
            best = score;
            target = c->handle;
        }
    }
    return target;
}

// Runs the lock from hold to release. While the control is held, a target is searched for and
// timed; letting go fires, with homing if the lock was made and as an ordinary shot if not.
void fpgun_lock_do_frame(player *p) {
    if (!p || p != local_player) return;
    entity *e = player_get_entity(p);
    fpgun_view_state &v = fpgun_view;
    if (!e || !weapon_has_alt_lock(weapon_of(p))) {
        fpgun_clear_lock(p);
        return;
    }
    if (!player_control_is_down(p->settings.controls, CONTROL_SECONDARY_FIRE)) {
        // Released too early: the shot goes out without a target.
        if (p->fp_locking && !p->fp_locked) {
            player_fire_weapon(p, false, true);
            p->fp_lock_target = -1;
        }
        p->fp_locking = 0;
        if (p->fp_locked) {
            object *shot = nullptr;
            entity_fire_weapon(e, false, true, &shot);
            // No shot may come of it, for example when firing fails. The lock is cleared below in
            // either case.
            if (weapon_obj *w = shot ? weapon_from_handle(shot->handle) : nullptr) {
                w->homing_target = p->fp_lock_target;
                if (weapon_info *wi = entity_weapon_class_get(w->weapon_type)) {
                    // These values go into the weapon's class entry, not into the shot, so they
                    // hold for the weapon type from here on.
                    wi->turn_time = 5.0f;
                    wi->view_cone = 45.0f;
                    wi->scanning_range = 150.0f;
                    wi->wakeup_time = 0.33333f;
                }
            }
            fpgun_clear_lock(p);
        }
        return;
    }
    if (!p->fp_locking) return;
    const int left = fpgun_timer_running(v.lock_timer) ? timestamp_time_left(v.lock_timer) : -1;
    // Each beep sets the next at a fifth of the time left, so they quicken as the lock nears: at
    // 1000 ms left the gap is 200 ms, at 500 ms it is 100 ms.
    if (p->fp_lock_target != -1 && left >= 0 && timer_ran_out(v.beep_timer)) {
        snd_play(SOUND_LOCK_BEEP, 0, 0.0f, 1.0f);
        timestamp_set(v.beep_timer, left / 5);
    }
    if (timer_ran_out(v.retarget_timer)) {
        const int target = fpgun_find_lock_target(p);
        timestamp_set(v.retarget_timer, FPGUN_RETARGET_MS);
        // Finding the same target again leaves the timers alone, so searching does not delay the
        // lock. Another target, or none, drops the lock and starts over.
        if (target != p->fp_lock_target) {
            p->fp_locked = 0;
            p->fp_lock_target = target;
            if (target != -1) {
                timestamp_set(v.lock_timer, FPGUN_LOCK_MS);
                // The beep test stands above this, so the first beep sounds on the next frame.
                timestamp_set(v.beep_timer, 0);
            }
        }
    }
    if (p->fp_lock_target != -1 && timer_ran_out(v.lock_timer) && !p->fp_locked) {
        // Once, when the lock is made: the tone would repeat every frame.
        snd_play(SOUND_LOCKED, 0, 0.0f, 1.0f);
        p->fp_locked = 1;
    }
}

// ---- scanner and timers

void fpgun_toggle_scanner(player *p) {
    entity *e = local_body(p);
    // Reloading does not prevent this, unlike zoom and lock-on.
    if (!e || toggle_refused(p, e)) return;
    p->fp_scanner_on = p->fp_scanner_on ? 0 : 1;
}

void fpgun_timers_do_frame(player *p) {
    if (!p || p != local_player) return;
    entity *e = player_get_entity(p);
    // Changing to a weapon without a scanner turns the view off, so it cannot stay on with no way
    // to toggle it.
    if (!e || !weapon_has_scanner(weapon_of(p))) p->fp_scanner_on = 0;
    if (e) p->fp_since_shot += frametime;
}

bool fpgun_skip_render_pending(const player *p) {
    return p && p == local_player && fpgun_view.skip_render;
}

// ---- seams

namespace {

// Translates the prop kinds of the entity weapon code into a prop of the held mesh. An unknown
// kind, or a body without a weapon class, gives false.
bool prop_of(player *p, int prop, vector *pos, matrix *orient) {
    entity *e = local_body(p);
    if (!e) return false;
    const int w = e->ai.weapon;
    const weapon_info *wi = entity_weapon_class_get(w);
    if (!wi) return false;
    int index = -1;
    switch (prop) {
    case FP_PROP_MUZZLE:
        return fpgun_get_muzzle_pos(p, pos, orient);
    case FP_PROP_CLIP:
        index = weapon_get_fp_clip_eject_prop(p, const_cast<weapon_info *>(wi));
        break;
    case FP_PROP_SHELL:
        index = weapon_get_fp_shell_eject_prop(p, w);
        break;
    default:
        return false;
    }
    return fpgun_get_prop_pos(p, index, pos, orient);
}

// With animation the holster plays first and fpgun_do_frame changes the weapon after it and a
// short delay. Without it only that delay remains. Other players change at once.
void switch_to(player *p, int weapon, bool animate) {
    // Only the local player has a view that draws the switch.
    if (!local_body(p)) {
        player_set_current_weapon(p, weapon);
        return;
    }
    fpgun_set_pending_weapon(p, weapon);
    if (animate) fpgun_holster(p);
}

// The riot shield taken from the body takes its hit marks along.
// A silencer going on shows once its animation has put it there; off, soon.
constexpr int SILENCER_ON_MS = 1350, SILENCER_OFF_MS = 500;

// The timer makes fpgun_do_frame read the toggle again when it runs out, so the toggle bits must
// be right by then.
void custom_start(player *p, int weapon) {
    fpgun_play_custom_start(p, weapon);
    if (local_body(p)) timestamp_set(fpgun_view.silencer_timer, SILENCER_ON_MS);
}

void custom_leave(player *p, int weapon) {
    fpgun_play_custom_leave(p, weapon);
    if (local_body(p)) timestamp_set(fpgun_view.silencer_timer, SILENCER_OFF_MS);
}

STAND_IN(fpgun_custom_start, decltype(custom_start));
STAND_IN(fpgun_custom_leave, decltype(custom_leave));

// The two weapons for which the toggle means a silencer.
bool is_handgun(int w) {
    return is_fixed(w, WEAPON_HANDGUN_12MM) || is_fixed(w, WEAPON_UNDERCOVER_HANDGUN);
}

void set_bit(uint32_t &bits, int w, bool on) {
    // The masks hold 32 bits, and shifting by 32 or more is undefined, so higher types are
    // ignored. Type 3 sets 0x8.
    if (w < 0 || w >= 32) return;
    if (on)
        bits |= 1u << w;
    else
        bits &= ~(1u << w);
}

} // namespace

void entity_weapon_toggle_on(entity *e, int weapon) {
    // Refused in network games. Switching off has no such test.
    if (!e || game_in_netgame() || weapon < 0 || weapon >= 32) return;
    player *p = e->player;
    const bool split = splitscreen_active();
    // Handguns take a silencer only without a split screen; the machine pistol has no such limit.
    if (is_handgun(weapon) && !split) {
        set_bit(e->weapon_toggles, weapon, true);
        set_bit(e->silencer_toggles, weapon, true);
        if (p) STAND_IN_OR(fpgun_custom_start, custom_start)(p, weapon);
    }
    if (is_fixed(weapon, WEAPON_MACHINE_PISTOL)) {
        set_bit(e->weapon_toggles, weapon, true);
        const int special = weapon_fixed_type[WEAPON_MACHINE_PISTOL_SPECIAL];
        if (p && special >= 0) {
            // The special form is a weapon type of its own: it is given to the body, marked as
            // toggled and made current before the action plays. No holster or draw is needed, as
            // both types share a mesh.
            ai_add_weapon(e->ai, special, -1);
            set_bit(e->weapon_toggles, special, true);
            e->ai.weapon = special;
            STAND_IN_OR(fpgun_custom_start, custom_start)(p, special);
        }
    }
}

void entity_weapon_toggle_off(entity *e, int weapon) {
    if (!e || weapon < 0 || weapon >= 32) return;
    player *p = e->player;
    set_bit(e->weapon_toggles, weapon, false);
    if (is_handgun(weapon)) {
        set_bit(e->silencer_toggles, weapon, false);
        if (p) STAND_IN_OR(fpgun_custom_leave, custom_leave)(p, weapon);
    }
    // Goes back from the special form to the plain pistol. Switching on set the bit for both
    // types; the special form's was cleared above, the pistol's is cleared here.
    const int pistol = weapon_fixed_type[WEAPON_MACHINE_PISTOL];
    if (is_fixed(weapon, WEAPON_MACHINE_PISTOL_SPECIAL) && p && pistol >= 0) {
        e->ai.weapon = pistol;
        set_bit(e->weapon_toggles, pistol, false);
        STAND_IN_OR(fpgun_custom_leave, custom_leave)(p, pistol);
    }
}

// Loads the new weapon's mesh and motions and sets its states right away, instead of waiting for
// the next fpgun_do_frame.
void fpgun_weapon_changed(player *p, int weapon) {
    if (!local_body(p)) return;
    fpgun_preload_weapon(p, weapon);
    fpgun_update_states(p, weapon);
}

// Reloads the meshes when the player's character or team is no longer the one they were loaded
// for. Freeing must come first, because fpgun_load_meshes does nothing while meshes are loaded.
void fpgun_meshes_for_body(player *p) {
    if (!p || p != local_player) return;
    if (loaded_character != p->multi_character || loaded_team != p->team) {
        fpgun_free_meshes();
        fpgun_load_meshes();
    }
}

// The per-frame work that does not touch the mesh, kept apart from fpgun_do_frame so that each can
// be called at its own point in the frame.
static void view_steps(player *p) {
    if (!local_body(p)) return;
    fpgun_zoom_do_frame(p);
    fpgun_lock_do_frame(p);
    fpgun_timers_do_frame(p);
}

namespace {

STAND_IN(fpgun_view_do_frame, decltype(fpgun_view_do_frame));
STAND_IN(fpgun_view_steps, decltype(fpgun_view_steps));
STAND_IN(fpgun_view_play_action, decltype(fpgun_view_play_action));
STAND_IN(fpgun_view_switch_to, decltype(fpgun_view_switch_to));

} // namespace

void fpgun_view_do_frame(player *p) {
    STAND_IN_OR(fpgun_view_do_frame, fpgun_do_frame)(p);
}

void fpgun_view_steps(player *p) {
    STAND_IN_OR(fpgun_view_steps, view_steps)(p);
}

void fpgun_view_play_action(player *p, int action) {
    STAND_IN_OR(fpgun_view_play_action, fpgun_play_action)(p, action);
}

void fpgun_view_switch_to(player *p, int weapon, bool animate) {
    STAND_IN_OR(fpgun_view_switch_to, switch_to)(p, weapon, animate);
}

void fpgun_install() {
    // Gives the entity weapon code its way into this view. prop_of is reached only through its
    // entry here, while the others can also be called directly.
    HOOK(entity_weapon_hook, fpgun_get_muzzle_pos, fpgun_get_muzzle_pos);
    HOOK(entity_weapon_hook, fpgun_get_prop, prop_of);
    HOOK(entity_weapon_hook, fpgun_on_fire, fpgun_on_fire);
    HOOK(entity_weapon_hook, fpgun_start_reload, fpgun_start_reload);
    HOOK(entity_weapon_hook, fpgun_holster, fpgun_holster);
    HOOK(entity_weapon_hook, fpgun_draw, fpgun_draw);
}
