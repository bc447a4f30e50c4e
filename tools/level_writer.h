#pragma once

// Writes level files (.zql): the header, the info block and the chunks, each
// record field by field in the layout of a chosen file version (40..180), so
// that tests can build files of every version the reader accepts. A level is
// a description (zql_level) whose chunks are bodies built by the zql_*_body
// writers below, or raw bytes for chunks this writer does not describe.
//
//   zql_level lv;
//   lv.chunks.push_back({ZQL_GEOMETRY, zql_solid_body(solid, lv.version)});
//   zql_write("x.zql", lv);
//
// Defaults build a valid file; the size fields, the magic and the end
// marker can be set to build the damaged ones tests need.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

using zql_bytes = std::vector<uint8_t>;

constexpr uint32_t ZQL_MAGIC = 0xD4BADA55;

// Chunk ids of the records written here.
enum : uint32_t {
    ZQL_GEOMETRY = 0x100,
    ZQL_CRATER_REGIONS = 0x200,
    ZQL_LIGHTS = 0x300,
    ZQL_CAMERAS = 0x400,
    ZQL_SOUNDS = 0x500,
    ZQL_EVENTS = 0x600,
    ZQL_RESPAWN_POINTS = 0x700,
    ZQL_EMITTERS = 0xA00,
    ZQL_LAYER_LIGHTS = 0xB00,
    ZQL_CLIMB_REGIONS = 0xD00,
    ZQL_BOLT_EMITTERS = 0xE00,
    ZQL_MARKERS = 0xF00,
    ZQL_DECALS = 0x1000,
    ZQL_REGIONS = 0x1100,
    ZQL_PROPERTIES = 0x900,
    ZQL_CHARACTERS = 0x7001,
    ZQL_MOTIONS = 0x7002,
    ZQL_STATIC_MESHES = 0x7003,
    ZQL_EFFECTS = 0x7004,
    ZQL_LIGHTMAP_PAGES = 0x1200,
    ZQL_MOVER_BRUSHES = 0x2000,
    ZQL_MOVERS = 0x3000,
    ZQL_CUTSCENES = 0x4000,
    ZQL_PATH_NODES = 0x5000,
    ZQL_PATHS = 0x6000,
    ZQL_GROUPS = 0x10000,
    ZQL_NAVPOINTS = 0x20000,
    ZQL_ENTITIES = 0x30000,
    ZQL_ITEMS = 0x40000,
    ZQL_CLUTTER = 0x50000,
    ZQL_TRIGGERS = 0x60000,
    ZQL_PLAYER_START = 0x70000,
    ZQL_DROPPED_LIGHTS = 0x4000000,
    ZQL_INFO = 0x80000, // the id this writer gives the info block (the reader ignores it)
};

inline const matrix zql_identity{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// --- the solid record

struct zql_room {
    int32_t id = -1;
    vector min{0, 0, 0}, max{0, 0, 0};
    bool sky = false, option_a = false, option_b = false, option_c = false;
    bool liquid = false, own_ambient = false, detail = false, sorted = false;
    float life = -1.0f;
    std::string text;
    // liquid block
    float liquid_depth = 0.0f;
    uint8_t liquid_color[4] = {90, 95, 152, 255};
    std::string liquid_texture;
    float liquid_visibility = 128.0f;
    int32_t liquid_type = 1, liquid_alpha = 60;
    bool liquid_option = true;
    int32_t tiling_u = 64, tiling_v = 64;
    float liquid_angle = 180.0f;
    int32_t proctex_kind = 0;
    float scroll_u = 0.0f, scroll_v = 0.0f;
    uint8_t ambient[4] = {100, 100, 100, 255};
};

struct zql_corner {
    int32_t vertex = 0;
    float u = 0, v = 0;
    float lu = 0, lv = 0; // written only for faces with a lightmap surface
};

struct zql_face {
    vector normal{0, 0, 0};
    float dist = 0.0f;
    int32_t texture = 0;   // index into the solid's textures, negative: "misc-static.tga"
    int32_t lightmap = -1; // surface index
    int32_t group = -1;
    int32_t portal = 0; // 0 none, n >= 2 portal n - 2
    uint32_t flags = 0x100;
    int32_t smooth = 0;
    int32_t room = -1;
    std::vector<zql_corner> corners;
};

struct zql_surface {
    int32_t page = 0;
    uint8_t x = 0, y = 0, width = 4, height = 4;
    float density_u = 1, density_v = 1;
    vector min{0, 0, 0}, max{0, 0, 0};
    vector normal{0, 1, 0};
    float dist = 0;
    int32_t smooth = 0, unlit = 0;
    int32_t dropped_axis = 1, u_axis = 0, v_axis = 2;
    float u_offset = 0, v_offset = 0, u_scale = 1, v_scale = 1;
    int32_t room = -1;
};

struct zql_portal {
    int32_t room_a = 0, room_b = 0;
    vector min{0, 0, 0}, max{0, 0, 0};
};

struct zql_detail_list {
    int32_t room = 0;
    std::vector<int32_t> rooms;
};

struct zql_face_group {
    int32_t id = 0;
    float u_speed = 0, v_speed = 0;
};

// A texture stored with its pixels (the negative-count form of the list).
struct zql_texture_pixels {
    std::string name;
    int16_t width = 0, height = 0, format = 0;
    std::vector<uint8_t> pixels;
};

struct zql_solid {
    std::string name;
    uint32_t header = 0;
    std::vector<std::string> textures;
    bool textures_with_pixels = false; // write pixel_textures instead of textures
    std::vector<zql_texture_pixels> pixel_textures;
    int32_t legacy_records = 0; // 41 zero bytes each
    std::vector<zql_room> rooms;
    std::vector<zql_detail_list> detail_lists;
    std::vector<zql_portal> portals;
    std::vector<vector> vertices;
    std::vector<zql_face> faces;
    std::vector<zql_surface> surfaces;
    std::vector<zql_face_group> face_groups;
};

// --- the other chunks

// Texels as stored: r, g, b bytes (version 128 on) or 16-bit 1-5-5-5 words
// (little-endian) before it.
struct zql_page {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> texels;
};

struct zql_properties {
    std::string crater_texture = "rock01.tga";
    int32_t hardness = 0;
    uint8_t light[4] = {64, 64, 64, 255};
    bool sun = false;
    uint8_t fog[4] = {40, 40, 40, 255};
    float fog_near = 0, fog_far = 0;
};

struct zql_crater_region {
    int32_t kind = 2; // 2 sphere, 3 (dropped), 4 box
    int32_t hardness = 50;
    bool directed = false, ice = false;
    float strength = 0;
    vector centre{0, 0, 0};
    matrix orient = zql_identity;
    float radius = 1;
    vector size{1, 1, 1};
    std::string texture; // before 163: a texture whose material may make the region ice
};

struct zql_light {
    int32_t uid = 0;
    vector pos{0, 0, 0};
    matrix orient = zql_identity;
    std::string script;
    int32_t kind = 1;  // 1 point, 2 spot, 3 tube
    int32_t state = 2; // 1 off, 2 on, 3 flicker from off, 4 flicker from on
    bool dynamic = false, fade = false, squared = false, on = true, cosine = false;
    uint8_t color[4] = {255, 255, 255, 255};
    float radius = 10, radius2 = 0; // before 120 the file holds both and the reader adds them
    float inner = 30, margin = 10, spot_value = 0;
    int32_t option = 0;
    float tube_length = 0;
    float on_intensity = 1, on_time = 1, on_spread = 0;
    float off_intensity = 0, off_time = 1, off_spread = 0;
};

struct zql_waypoint {
    vector pos{0, 0, 0};
    float radius = 1;
};

struct zql_group {
    std::string name;
    std::vector<int32_t> members;        // uids (version 140 on)
    std::vector<zql_waypoint> waypoints; // before 140
};

// A navigation point of the level solid: its room for an entity, where a
// waypoint walker faces and how long it stands there, the events it sets
// off, and its links (indices in the chunk's list; files before 140 count
// them from the chunk's first point, as the reader does too).
struct zql_navpoint {
    int32_t uid = 0;
    vector pos{0, 0, 0};
    float radius = 2, height = 3;
    int32_t value = 0;
    bool directional = false;
    matrix orient = zql_identity;
    float hold = 0; // version 140 on
    std::vector<int32_t> events, links;
};

// An event: its type by name and the generic parameters each type reads
// its own from.
struct zql_event {
    int32_t uid = 0;
    std::string type = "Delay";
    vector pos{0, 0, 0};
    std::string script;
    bool flag = true;
    float delay = 0;
    bool b1 = true, b2 = false;
    int32_t i1 = 0, i2 = 0;
    float f1 = 0, f2 = 0;
    std::string s1, s2;
    std::vector<int32_t> links;
    // Written for Teleport, Teleport_Player and Play_Yclip (version 145 on)
    // and Alarm (152 on).
    matrix orient = zql_identity;
    uint8_t color[4] = {0, 0, 0, 0};
};

struct zql_trigger {
    int32_t uid = 0;
    std::string script;
    int32_t shape = 0;    // 0 sphere, 1 box; others have no volume
    float reset_time = 0; // seconds (whole milliseconds before version 134)
    int32_t max_activations = -1;
    bool use_key = false, weapon = false, use_linked = false, auto_fire = false;
    bool vehicle_rider = false;
    std::string key_item;
    uint8_t mode = 0;
    vector pos{0, 0, 0};
    float radius = 1;             // sphere
    matrix orient = zql_identity; // box
    vector size{1, 1, 1};         // box: width, height, depth
    bool one_way = false;         // box
    int32_t elevator_room = -1, attachment = -1, required_clutter = -1;
    bool disabled = false;
    float switch_return = 0, inside_time = 0;
    int32_t team = -1;
    std::vector<int32_t> links;
};

// A particle emitter of the level (the same fields as an emitters.tbl type;
// values and their variances as the file keeps them).
struct zql_emitter {
    int32_t uid = 0;
    vector pos{0, 0, 0};
    matrix orient = zql_identity; // the up row is the emitter's direction
    std::string script;
    float spawn_radius = 0;
    std::string bitmap;
    float delay = 0.1f, delay_variance = 0;
    float speed = 1, speed_variance = 0;
    float acceleration = 0;
    float life = 1, life_variance = 0;
    float radius = 0.2f, radius_variance = 0;
    float growth = 0;
    float gravity_scale = 0;
    float spread_degrees = 0;
    uint8_t color[4] = {255, 255, 255, 255};
    uint8_t dest_color[4] = {0, 0, 0, 0}; // version 158 on
    int32_t emitter_flags = 0;
    int32_t particle_flags = 0;
    bool on = true;
    float on_time = 0, on_variance = 0, off_time = 0, off_variance = 0; // version 119 on
    float level_value = 0;                                              // version 136 on
};

// A prop: its class by name, where it stands, and the level lights it
// carries (version 125 on).
struct zql_clutter {
    int32_t uid = 0;
    std::string class_name;
    vector pos{0, 0, 0};
    matrix orient = zql_identity;
    std::string script;
    std::vector<std::pair<std::string, int32_t>> skins; // version 52 on, dropped by the reader
    int32_t extra = 0;                                  // versions 103 to 123
    std::string skin;                                   // version 118 on
    std::vector<int32_t> light_links;                   // version 125 on
};

// A lightning-bolt emitter: bolts from pos to the origin of the target
// object, the up row of orient scaled by length leaving pos.
struct zql_bolt {
    int32_t uid = 0;
    vector pos{0, 0, 0};
    matrix orient = zql_identity;
    std::string script;
    int32_t target_uid = -1;
    float length = 1, end_offset = 0, width = 0.1f, jitter = 0;
    int32_t points = 8;
    float delay = 1, delay_variance = 0, life = 0.2f, life_variance = 0;
    uint8_t color[4] = {255, 255, 255, 255};
    std::string bitmap;
    uint32_t flags = 0;
    bool on = true;
};

// A light of the 3-D layer: kind 1 a point of radius, kind 2 an oriented box.
struct zql_layer_light {
    vector pos{0, 0, 0};
    matrix orient = zql_identity;
    int32_t kind = 1;
    float radius = 5;
    float width = 1, height = 1, depth = 1;
    uint8_t color[4] = {255, 255, 255, 255};
    float intensity = 1;
};

// A mover brush: a solid placed at a pose (its faces in its own space).
struct zql_mover_brush {
    int32_t uid = 0;
    vector pos{0, 0, 0};
    matrix orient = zql_identity;
    zql_solid solid;
};

struct zql_keyframe {
    int32_t uid = 0;
    vector pos{0, 0, 0};
    matrix orient = zql_identity; // version 107 on; its up row is a rotation's axis
    float pause = 0, forward_time = 1, back_time = 1, accel = 0, decel = 0;
    int32_t event = -1;          // version 92 on
    int32_t items[2] = {-1, -1}; // version 149 on
    float degrees = 0;           // version 142 on
};

struct zql_mover {
    std::vector<zql_keyframe> keyframes;
    int32_t path_points = 0; // records the reader skips
    uint8_t waits_trigger = 1, rotating = 0, starts_backwards = 0, speeds = 0, face_travel = 0,
            weapons_only = 0;
    int32_t path_mode = 1, start_keyframe = 0;
    std::string sounds[4];
    float volumes[4] = {1, 1, 1, 1};
    std::vector<int32_t> brush_uids, carried_uids;
};

// A placed entity: every field of its record, in file order; those a
// version lacks are not written.
struct zql_entity {
    int32_t uid = 0;
    std::string class_name;
    vector pos{0, 0, 0};
    matrix orient = zql_identity;
    std::string script;
    int32_t ai_a = 0, team = 1, parent_byte = 0;
    std::string waypoint_group, waypoint_mode;
    uint8_t lights_on = 1;
    uint8_t flag14 = 0, players_only = 0, unholster = 0, ignore_noise = 0; // v54, 64, 70, 72
    int32_t ai_b = 0, ai_c = 0;                                            // v72
    uint8_t always_sees = 0;                                               // v76
    uint8_t flag22 = 0;                                                    // v114
    float life = -1, armor = -1;                                           // v102, v158
    int32_t fov_degrees = 180;                                             // v139
    std::string primary = "none", secondary = "none", carried_item = "none", list_name = "none";
    std::string corpse_state, skin, class_text; // v80, v80, v136
    int8_t ai_mode_code = 0, attack_code = 0;   // v64
    std::vector<std::pair<std::string, int32_t>> skins;
    int32_t ai_d = -1, ai_e = -1, alarm_event = -1; // v98, v116, v150
    // Fields 40..53 and 55, 56 in order (index 1 is created hidden, 15 no
    // player collision).
    uint8_t flag_bytes[16] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    uint8_t custom_on = 0;
    float custom_value = 15.0f;
    std::string clutter[2] = {"none", "none"}; // v154
};

// A placed item: its class by name, count and respawn seconds.
struct zql_item {
    int32_t uid = 0;
    std::string class_name;
    vector pos{0, 0, 0};
    matrix orient = zql_identity;
    std::string script;
    int32_t count = 1, respawn_seconds = 0, parent_byte = 0;
};

// A push region: shape 1 a sphere of radius, 2 a box, 3 an oriented box of
// size.
struct zql_region {
    int32_t uid = 0;
    vector pos{0, 0, 0};
    matrix orient = zql_identity;
    int32_t shape = 1;
    float radius = 1; // version 103 on
    vector size{1, 1, 1};
    float strength = 1;
    uint32_t flags = 0;
};

// A climbing region: an oriented box of extent (a ladder, a fence).
struct zql_climb_region {
    vector pos{0, 0, 0};
    matrix orient = zql_identity;
    int32_t kind = 1; // version 96 on
    vector extent{1, 1, 1};
};

struct zql_marker {
    int32_t uid = 0;
    vector pos{0, 0, 0};
    matrix orient = zql_identity;
    std::string name;
};

// A looping level sound.
struct zql_sound {
    int32_t uid = 0;
    vector pos{0, 0, 0};
    std::string file;
    float min_distance = 1, volume = 1;
    float rolloff = 1;       // version 103 on
    int32_t start_delay = 0; // ms, version 103 on
};

// A camera (of a cutscene, or fixed when the level says so), or a path
// node of the cutscene paths (its orientation is dropped by the reader).
struct zql_camera {
    int32_t uid = 0;
    vector pos{0, 0, 0};
    matrix orient = zql_identity;
};

struct zql_shot {
    int32_t camera_uid = -1;
    float start_delay = 0, travel_time = 0, end_hold = 1; // seconds
    int32_t look_at_uid = -1, fire_uid = -1;
    std::string path;
};

struct zql_cutscene {
    int32_t uid = 0;
    bool hide_player = false; // version 143 on
    float fov = 90;           // version 146 on
    std::vector<zql_shot> shots;
};

// A path through the path nodes of these uids (a curve needs four).
struct zql_path {
    std::string name;
    std::vector<int32_t> node_uids;
};

// A multiplayer respawn point; the three flags appear in version 172.
struct zql_respawn_point {
    vector pos{0, 0, 0};
    matrix orient = zql_identity;
    std::string name;
    int32_t team = 0;
    uint8_t flags[3] = {1, 1, 1};
};

// A decal: a box of width (along the right row), height and depth
// (forward), its texture projected on the faces inside it.
struct zql_decal {
    vector pos{0, 0, 0};
    matrix orient = zql_identity;
    float width = 1, height = 1, depth = 1;
    std::string texture;
    int32_t alpha = 255;       // version 95 on
    uint8_t option = 0;        // version 137 on
    int32_t tiling = 0;        // version 151 on: 1 along u, 2 along v
    float tiling_scale = 1.0f; // version 151 on
};

struct zql_chunk {
    uint32_t id = 0;
    zql_bytes body;
    int64_t size_field = -1; // -1: the body's size
};

struct zql_info {
    uint32_t word = 0;
    std::string text;
    std::string caption1 = "none", caption2 = "none";
    bool flag = false, fixed_cameras = false;
};

struct zql_level {
    uint32_t magic = ZQL_MAGIC;
    int32_t version = 180;
    std::string title = "<untitled>";
    std::string mod;
    zql_info info;
    std::vector<zql_chunk> chunks;
    bool end_marker = true;   // a chunk id of 0 after the chunks (version 114 on)
    bool info_first = false;  // the info block before the chunks instead of after them
    int64_t info_offset = -1; // -1: where the info block is written
    int64_t truncate_to = -1; // cut the finished file to this many bytes
};

zql_bytes zql_solid_body(const zql_solid &s, int version);
zql_bytes zql_pages_body(const std::vector<zql_page> &pages);
zql_bytes zql_properties_body(const zql_properties &p, int version);
zql_bytes zql_crater_regions_body(const std::vector<zql_crater_region> &regions, int version);
zql_bytes zql_lights_body(const std::vector<zql_light> &lights, int version);
zql_bytes zql_emitters_body(const std::vector<zql_emitter> &emitters, int version);
zql_bytes zql_groups_body(const std::vector<zql_group> &groups, int version);
zql_bytes zql_navpoints_body(const std::vector<zql_navpoint> &points, int version);
zql_bytes zql_events_body(const std::vector<zql_event> &events, int version);
zql_bytes zql_triggers_body(const std::vector<zql_trigger> &triggers, int version);
zql_bytes zql_regions_body(const std::vector<zql_region> &regions, int version);
zql_bytes zql_climb_regions_body(const std::vector<zql_climb_region> &regions, int version);
zql_bytes zql_markers_body(const std::vector<zql_marker> &markers, int version);
zql_bytes zql_sounds_body(const std::vector<zql_sound> &sounds, int version);
zql_bytes zql_cameras_body(const std::vector<zql_camera> &cameras, int version);
zql_bytes zql_path_nodes_body(const std::vector<zql_camera> &nodes, int version);
zql_bytes zql_cutscenes_body(const std::vector<zql_cutscene> &cutscenes, int version);
zql_bytes zql_paths_body(const std::vector<zql_path> &paths, int version);
zql_bytes zql_respawn_points_body(const std::vector<zql_respawn_point> &points, int version);
zql_bytes zql_decals_body(const std::vector<zql_decal> &decals, int version);
zql_bytes zql_entities_body(const std::vector<zql_entity> &entities, int version);
zql_bytes zql_items_body(const std::vector<zql_item> &items, int version);
zql_bytes zql_clutter_body(const std::vector<zql_clutter> &props, int version);
zql_bytes zql_bolts_body(const std::vector<zql_bolt> &bolts, int version);
zql_bytes zql_layer_lights_body(const std::vector<zql_layer_light> &lights, int version);
zql_bytes zql_mover_brushes_body(const std::vector<zql_mover_brush> &brushes, int version);
zql_bytes zql_movers_body(const std::vector<zql_mover> &movers, int version);
// Where the player begins: a position and an orientation, no count.
zql_bytes zql_player_start_body(const vector &pos, const matrix &orient);
// A list of resources to load first (characters, motions, meshes, effects):
// the names, then a number for each.
zql_bytes zql_preload_body(const std::vector<std::string> &names);

// Sets a face's stored plane from its corners, as the library computes it
// (Newell's normal through the corners' average).
void zql_set_plane(zql_face &f, const std::vector<vector> &vertices);

// The description of a built solid (rooms, portals, vertices, faces, face
// groups; no lightmap surfaces). Each face's texture handle is taken as an
// index into textures; other values become -1.
struct g_solid;
zql_solid zql_describe_solid(const g_solid *s, const std::vector<std::string> &textures);

zql_bytes zql_build(const zql_level &level);
bool zql_write(const std::string &path, const zql_level &level, std::string *error = nullptr);

// Offset of the first byte of chunk i's header in a file zql_build made.
size_t zql_chunk_offset(const zql_level &level, size_t i);
