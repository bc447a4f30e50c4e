#pragma once

// The sample level "quarry01.zql", described by code: a hall with a pillar,
// a corridor with a window pane across it, a stair up to a yard under a sky,
// and a flooded room, with lights of every kind, crater regions, a named
// group and the textures it names, and particle emitters: smoke in the
// hall, drips falling into the water and steam puffing on and off in the
// yard. Later content joins by adding chunks to the description:
//
//   zql_level lv = sample_level_describe();
//   lv.chunks.push_back({0x60000, my_triggers_body(..., lv.version)});

#include <string>
#include <vector>

#include "tools/images/sample_pictures.h"
#include "tools/level_writer.h"
#include "ysdk/math/vector.h"

constexpr const char *SAMPLE_LEVEL_NAME = "quarry01.zql";
// The deathmatch levels of the sample server: the quarry under other titles
// and light, so that each has a checksum of its own, with its items coming
// back and respawn points, and without the guard and the film: the film's
// cameras are its fixed cameras, which a dead player looks through.
constexpr const char *SAMPLE_DM_LEVEL_NAMES[] = {"dm01.zql", "dm02.zql"};
// The capture-the-flag level: the quarry with the red flag and base in the
// hall's west end, the blue ones in the yard, two power-ups in the corridor
// and each team's respawn points near its base.
constexpr const char *SAMPLE_CTF_LEVEL_NAME = "ctf01.zql";

// Level uids of the sample's lights, the members of its group, its
// emitters, its movers and its script: a trigger before the corridor sets
// off an event that opens the corridor's door (a mover whose brush slides
// up into the ceiling and comes down again), an auto trigger starts the
// hall's level sound, and another starts the lift in the hall's corner,
// which rises and sinks for ever with whatever the level puts on it as its
// rider.
enum : int32_t {
    SAMPLE_UID_HALL_LIGHT = 1001,
    SAMPLE_UID_CORRIDOR_SPOT = 1002,
    SAMPLE_UID_STAIR_TUBE = 1003,
    SAMPLE_UID_WATER_FLICKER = 1004,
    SAMPLE_UID_YARD_LAMP = 1005,
    SAMPLE_UID_SPARE_LIGHT = 1006,
    SAMPLE_UID_EDITOR_ONLY_LIGHT = 2001, // in the chunk of lights the reader drops
    SAMPLE_UID_HALL_SMOKE = 3001,
    SAMPLE_UID_WATER_DRIPS = 3002,
    SAMPLE_UID_YARD_STEAM = 3003,
    SAMPLE_UID_DOOR_TRIGGER = 4001,
    SAMPLE_UID_HALL_SOUND_TRIGGER = 4002,
    SAMPLE_UID_OPEN_DOOR_EVENT = 5001,
    SAMPLE_UID_HALL_SOUND = 6001,
    SAMPLE_UID_CORRIDOR_DOOR = 7001, // the door mover (its first keyframe)
    SAMPLE_UID_CORRIDOR_DOOR_BRUSH = 7002,
    SAMPLE_UID_CORRIDOR_DOOR_OPEN = 7003,
    SAMPLE_UID_LIFT = 7101,
    SAMPLE_UID_LIFT_BRUSH = 7102,
    SAMPLE_UID_LIFT_TOP = 7103,
    SAMPLE_UID_LIFT_RIDER = 7104, // a crate carried by the lift
    SAMPLE_UID_LIFT_TRIGGER = 4003,
    SAMPLE_UID_HALL_LAMP = 8001,
    SAMPLE_UID_HALL_LAMP_2 = 8002,
    SAMPLE_UID_YARD_LAMP_PROP = 8003,
    SAMPLE_UID_BARREL = 8004,
    SAMPLE_UID_CLOCK = 8005,
    SAMPLE_UID_MONITOR = 8006,
    SAMPLE_UID_COIL = 8007,
    SAMPLE_UID_COIL_TARGET = 8008,
    SAMPLE_UID_BOLT = 8101,
    // The twelve items lie in rows across the hall before the pillar, uids
    // from the first in the order of sample_items(); the guard stands
    // beyond them.
    SAMPLE_UID_FIRST_ITEM = 9001,
    SAMPLE_UID_YARD_WIND = 9201, // a push region over the yard
    SAMPLE_UID_YARD_MARKER = 9202,
    // The film at the start: its Cutscene event (which names the cutscene
    // by its own uid), the auto trigger that sets it off, its two cameras
    // and the four nodes of the path the first camera glides along.
    SAMPLE_UID_INTRO_CUTSCENE = 9300,
    SAMPLE_UID_INTRO_TRIGGER = 9301,
    SAMPLE_UID_INTRO_CAMERA = 9302,
    SAMPLE_UID_INTRO_CAMERA_2 = 9303,
    SAMPLE_UID_INTRO_PATH_NODE = 9311, // and the three after it
    SAMPLE_UID_GUARD = 9101,
    // The capture-the-flag level's flags, bases and power-ups.
    SAMPLE_UID_RED_FLAG = 9401,
    SAMPLE_UID_BLUE_FLAG = 9402,
    SAMPLE_UID_RED_BASE = 9403,
    SAMPLE_UID_BLUE_BASE = 9404,
    SAMPLE_UID_INVULNERABILITY = 9405,
    SAMPLE_UID_DAMAGE_AMP = 9406,
    SAMPLE_UID_CIVILIAN = 9102,
    // The way on: a trigger at the yard's far end counts the goal of
    // reaching it; once counted, the spare light by the corridor comes on,
    // the guard is sent to the foot of the steps and made a friend, and a
    // second later the level gives way to the lower workings.
    SAMPLE_UID_EXIT_TRIGGER = 4004,
    SAMPLE_UID_YARD_GOAL = 5002,
    SAMPLE_UID_COUNT_YARD = 5003,
    SAMPLE_UID_CHECK_YARD = 5004,
    SAMPLE_UID_SPARE_LIGHT_ON = 5005,
    SAMPLE_UID_GUARD_TO_STEPS = 5006,
    SAMPLE_UID_GUARD_FRIENDLY = 5007,
    SAMPLE_UID_TO_LOWER_WORKINGS = 5008,
    // The lower workings: where the player arrives, its light and a medical
    // kit.
    SAMPLE_UID_LOWER_ARRIVAL = 10001,
    SAMPLE_UID_LOWER_LIGHT = 10002,
    SAMPLE_UID_LOWER_KIT = 10003,
    // When the film at the start of the quarry ends, the radio speaks.
    SAMPLE_UID_FILM_OVER = 5010,
    SAMPLE_UID_FILM_RADIO = 5011,
    // The lower workings' own: a lamp in the tunnel, a scoped rifle and its
    // rounds, a guard behind a riot shield in the tunnel, the charge case
    // by the south wall whose use key opens the bomb-defuse puzzle, the
    // goal at the tunnel's end that gives way to the end-game text, the old
    // cage in the north-west corner that ends the demo with the closing
    // pictures, and the radio when the player arrives.
    SAMPLE_UID_TUNNEL_LIGHT = 10004,
    SAMPLE_UID_LOWER_SNIPER = 10005,
    SAMPLE_UID_LOWER_SNIPER_AMMO = 10006,
    SAMPLE_UID_SHIELD_GUARD = 10010,
    SAMPLE_UID_CHARGE_CASE = 10011,
    SAMPLE_UID_CAGE_LAMP = 10012,
    SAMPLE_UID_CHARGE_TRIGGER = 10020,
    SAMPLE_UID_DEFUSE = 10021,
    SAMPLE_UID_TUNNEL_END_TRIGGER = 10022,
    SAMPLE_UID_WORKINGS_GOAL = 10023,
    SAMPLE_UID_COUNT_WORKINGS = 10024,
    SAMPLE_UID_CHECK_WORKINGS = 10025,
    SAMPLE_UID_ENDGAME = 10026,
    SAMPLE_UID_CAGE_TRIGGER = 10027,
    SAMPLE_UID_CLOSING_PICTURES = 10028,
    SAMPLE_UID_ARRIVAL_RADIO_TRIGGER = 10029,
    SAMPLE_UID_ARRIVAL_RADIO = 10030,
    // A live cable hangs in the cavern's north-east corner: it sparks, and
    // whoever stands at it is shocked until they step away or die.
    SAMPLE_UID_LIVE_CABLE_TRIGGER = 10031,
    SAMPLE_UID_LIVE_CABLE_SHOCK = 10032,
    SAMPLE_UID_LIVE_CABLE_SPARKS = 10033,
};

// The campaign's second level, loaded from the quarry's yard.
constexpr const char *SAMPLE_LEVEL2_NAME = "quarry02.zql";
constexpr const char *SAMPLE_YARD_GOAL = "yard_reached";
// The Load_Level event's name, and so the marker the next level puts the
// player at.
constexpr const char *SAMPLE_ARRIVAL_MARKER = "lower_workings_arrival";
inline const vector SAMPLE_EXIT_TRIGGER{52, 5, 10};
constexpr float SAMPLE_EXIT_TRIGGER_RADIUS = 1.5f;
// Where the guard is sent: the foot of the steps, in the corridor.
inline const vector SAMPLE_GUARD_ORDER{26, 0, 8};
inline const vector SAMPLE_LOWER_ARRIVAL{4, 0, 4};
// The ledge (a block of rock 2 units high) and its ladder: a climbing
// region before its south face, from a little below the floor (where the
// feet of a body standing on it are) to a unit above the top, and short of
// the face by a tenth, so that a body on the ledge's lip is off it.
inline const vector SAMPLE_LEDGE_MIN{0, 0, 10};
inline const vector SAMPLE_LEDGE_MAX{4, 2, 14};
inline const vector SAMPLE_LADDER_CENTRE{2, 1.4f, 9.45f};
inline const vector SAMPLE_LADDER_SIZE{2, 3.2f, 0.9f};
// The lower workings' places: the scoped rifle a few steps ahead of the
// player start, its rounds further on the same line and the live cable
// where that line ends in the cavern's corner, the medical kit behind the
// start in the corner opposite;
// the shield guard down the tunnel, the charge case's use-key trigger, the
// tunnel's far end and the cage. The triggers' spheres sit low: a standing
// body's position is at its feet.
inline const vector SAMPLE_LOWER_SNIPER{6, 0, 6};
inline const vector SAMPLE_LIVE_CABLE{13.3f, 0.5f, 13.3f};
inline const vector SAMPLE_LOWER_KIT{1.8f, 0, 1.8f};
inline const vector SAMPLE_SHIELD_GUARD{21, 0, 7};
inline const vector SAMPLE_CHARGE_TRIGGER{12.5f, 0.5f, 2.2f};
inline const vector SAMPLE_TUNNEL_END{23, 0.5f, 7};
inline const vector SAMPLE_CAGE{7.5f, 0.5f, 12.8f};
// The goal the tunnel's end counts, and the end-game text it leads to.
constexpr const char *SAMPLE_WORKINGS_GOAL = "workings_end";
constexpr const char *SAMPLE_ENDGAME_NAME = "quarry_escape";
// The new-game level: the campaign's first level under the name the death
// popup's New Game asks for.
constexpr const char *SAMPLE_NEW_GAME_LEVEL_NAME = "l1s1.zql";

// The door: a slab across the corridor's mouth that rises 3.6 units in a
// second, stays open for three and closes again.
inline const vector SAMPLE_DOOR_CLOSED{17, 2, 8};
constexpr float SAMPLE_DOOR_RISE = 3.6f;
// The lift: a 3 x 3 platform in the hall's corner by the corridor, rising
// 3 units in 3 seconds and back, waiting 2 seconds at each end.
inline const vector SAMPLE_LIFT_BOTTOM{12.5f, 0.15f, 2.5f};
constexpr float SAMPLE_LIFT_RISE = 3.0f;
constexpr float SAMPLE_LIFT_HALF_SIZE = 1.5f;
constexpr float SAMPLE_LIFT_HALF_HEIGHT = 0.15f;
// Where the crate it carries stands (a crate's origin is its foot).
inline const vector SAMPLE_LIFT_RIDER{
    SAMPLE_LIFT_BOTTOM.x, SAMPLE_LIFT_BOTTOM.y + SAMPLE_LIFT_HALF_HEIGHT, SAMPLE_LIFT_BOTTOM.z};

// The props of the hall: lamps with coronas, a barrel that explodes, a clock
// and a security monitor on the north wall, and two coils by the west wall
// between which lightning arcs (from the first coil's top to the second's).
inline const vector SAMPLE_HALL_LAMP{3, 0, 13};
// Where the hall's smoke rises: the corner beyond the lift, across the hall
// from the player start.
inline const vector SAMPLE_HALL_SMOKE{15.2f, 0.3f, 0.8f};
inline const vector SAMPLE_BARREL{5, 0, 10};
inline const vector SAMPLE_CLOCK{4, 4.5f, 15.97f};
inline const vector SAMPLE_MONITOR{11, 2.5f, 15.9f};
inline const vector SAMPLE_BOLT_START{1.5f, 1.8f, 8};
inline const vector SAMPLE_BOLT_END{1.5f, 1.8f, 11};

// The door trigger's box: the approach to the corridor (x 12..16, z 5..11),
// from just under the floor, where a standing body's feet rest.
inline const vector SAMPLE_DOOR_TRIGGER_CENTRE{14, 1.9f, 8};
inline const vector SAMPLE_DOOR_TRIGGER_SIZE{4, 4, 6};

// Where the player begins: in a corner of the hall at eye height, looking
// across it at the pillar, the corridor to the right and the flooded room's
// doorway to the left.
inline const vector SAMPLE_PLAYER_START{2.0f, 1.7f, 2.0f};
inline const vector SAMPLE_PLAYER_FACING{1.0f, 0.0f, 1.0f};

// The window pane across the corridor: a breakable detail room of glass, 3
// units square and 0.05 thick, whose first face looks towards the hall.
inline const vector SAMPLE_PANE_MIN{20.0f, 0.5f, 6.5f};
inline const vector SAMPLE_PANE_MAX{20.05f, 3.5f, 9.5f};

// In the layout of a file version (the sample is a version-180 file; older
// layouts serve tests and fuzz seeds).
zql_level sample_level_describe(int version = 180);

// Health and armour, each sample weapon and its ammunition, set out from
// the player start so that its first steps reach them; the guard, and a
// civilian across the hall from it.
std::vector<zql_item> sample_items();
std::vector<zql_entity> sample_entities();
// The hall's hum, the wind pushing across the yard and a marker where
// something may be dropped in the yard.
std::vector<zql_sound> sample_sounds();
std::vector<zql_region> sample_regions();
std::vector<zql_marker> sample_markers();
// The film at the start: the first camera glides across the hall towards
// the guard, the second looks at the items laid out for the player.
constexpr const char *SAMPLE_INTRO_PATH = "hall_sweep";
std::vector<zql_camera> sample_cameras();
std::vector<zql_camera> sample_path_nodes();
std::vector<zql_cutscene> sample_cutscenes();
// Where a deathmatch player may respawn: both ends of the hall, the
// corridor and the yard.
std::vector<zql_respawn_point> sample_respawn_points();
// Every uid the campaign's levels place, once for each record that
// carries it.
std::vector<int32_t> sample_level_uids();
// The door's and the lift's brushes and movers.
std::vector<zql_mover_brush> sample_mover_brushes();
std::vector<zql_mover> sample_movers();
// The lower workings: a cavern and a tunnel off it, lit by one lamp, with a
// ledge of rock in the cavern's far corner, too high to jump onto, and a
// ladder up its face.
zql_level sample_level2_describe();
zql_climb_region sample_ladder();
// Deathmatch level n (0 or 1) of SAMPLE_DM_LEVEL_NAMES.
zql_level sample_dm_level_describe(int n);
// SAMPLE_CTF_LEVEL_NAME, and where its flags and bases lie.
zql_level sample_ctf_level_describe();
std::vector<zql_item> sample_ctf_items();
std::vector<zql_respawn_point> sample_ctf_respawn_points();
// The textures the level names, drawn by code.
std::vector<sample_picture> sample_level_textures();
