#include "gamesrc/gameplay/level_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "g_solid/g_decal.h"
#include "g_solid/g_light.h"
#include "g_solid/lightmap_page.h"
#include "g_solid/proctex.h"
#include "g_solid/render_batch.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "g_solid/solid_file.h"
#include "gamesrc/camera/level_cameras.h"
#include "gamesrc/clutter/level_objects.h"
#include "gamesrc/clutter/monitor.h"
#include "gamesrc/effects/bolt_emitter.h"
#include "gamesrc/effects/emitter_sound_list.h"
#include "gamesrc/entity/blood.h"
#include "gamesrc/entity/entity_seat.h"
#include "gamesrc/event/cutscene_player.h"
#include "gamesrc/event/event.h"
#include "gamesrc/event/level_markers.h"
#include "gamesrc/gamewide/game_constants.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/gamewide/localize.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/gamewide/startup.h"
#include "gamesrc/item/level_placed.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_groups.h"
#include "gamesrc/level/level_light.h"
#include "gamesrc/level/level_navpoints.h"
#include "gamesrc/level/level_props.h"
#include "gamesrc/level/level_regions.h"
#include "gamesrc/level/level_sound.h"
#include "gamesrc/level/level_text.h"
#include "gamesrc/multi_rules/level_respawn.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_rules/multi_respawn.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj_render.h"
#include "gamesrc/object/object.h"
#include "gamesrc/particle/explosion.h"
#include "gamesrc/particle/level_emitters.h"
#include "gamesrc/particle/particle.h"
#include "gamesrc/particle/particle_emitter.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_cockpit.h"
#include "gamesrc/gameplay/game_save.h"
#include "gamesrc/save_restore/save_restore.h"
#include "gamesrc/trigger/trigger.h"
#include "gamesrc/yclip/yclip.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/ca/character.h"
#include "ysdk/ca/motion.h"
#include "ysdk/console/console.h"
#include "ysdk/geom/anim_fx.h"
#include "ysdk/geom/anim_fx_light.h"
#include "ysdk/mesh/mesh.h"
#include "ysdk/gr/gr_light.h"
#include "ysdk/net/bxnet.h"
#include "ysdk/os/cmdline.h"
#include "ysdk/os/os.h"
#include "ysdk/sound/eax.h"
#include "ysdk/sound/snd.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/yfile/yfile.h"
#include "ysdk/yfile/yfile_record.h"
#include "ysdk/yfile/yfile_stream.h"

namespace {

// Larger files are refused before anything is allocated for them.
constexpr int k_max_file_size = 256 << 20;
constexpr int k_mod_name_size = 12;

enum : uint32_t {
    CHUNK_GEOMETRY = 0x100,
    CHUNK_CRATER_REGIONS = 0x200,
    CHUNK_LIGHTS = 0x300,
    CHUNK_CAMERAS = 0x400,
    CHUNK_SOUNDS = 0x500,
    CHUNK_EVENTS = 0x600,
    CHUNK_RESPAWN_POINTS = 0x700,
    CHUNK_EMITTERS = 0xA00,
    CHUNK_PROPERTIES = 0x900,
    CHUNK_LAYER_LIGHTS = 0xB00,
    CHUNK_CLIMB_REGIONS = 0xD00,
    CHUNK_BOLT_EMITTERS = 0xE00,
    CHUNK_MARKERS = 0xF00,
    CHUNK_DECALS = 0x1000,
    CHUNK_REGIONS = 0x1100,
    CHUNK_LIGHTMAP_PAGES = 0x1200,
    CHUNK_MOVER_SOLIDS = 0x2000,
    CHUNK_MOVERS = 0x3000,
    CHUNK_CUTSCENES = 0x4000,
    CHUNK_PATH_NODES = 0x5000,
    CHUNK_PATHS = 0x6000,
    CHUNK_CHARACTERS = 0x7001,
    CHUNK_MOTIONS = 0x7002,
    CHUNK_STATIC_MESHES = 0x7003,
    CHUNK_EFFECTS = 0x7004,
    CHUNK_GROUPS = 0x10000,
    CHUNK_NAVPOINTS = 0x20000,
    CHUNK_ENTITIES = 0x30000,
    CHUNK_ITEMS = 0x40000,
    CHUNK_CLUTTER = 0x50000,
    CHUNK_TRIGGERS = 0x60000,
    CHUNK_PLAYER_START = 0x70000,
    CHUNK_DROPPED_LIGHTS = 0x4000000,
};

char load_error[512];

void set_error(const char *file, const char *format, ...) __attribute__((format(printf, 2, 3)));
void set_error(const char *file, const char *format, ...) {
    char what[400];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(what, sizeof what, format, ap);
    va_end(ap);
    std::snprintf(load_error, sizeof load_error, "Error loading level \"%s\": %s", file, what);
    console_printf("%s\n", load_error);
}

struct level_bytes {
    const char *name;
    const uint8_t *data = nullptr;
    int size = 0;
    int version = 0;
};

struct chunk {
    uint32_t id = 0;
    int at = 0;   // offset of its header
    int size = 0; // of the body
};

// 1: a chunk; 0: the end of the chunks; -1: a damaged chunk header.
int next_chunk(const level_bytes &f, int &pos, chunk &c) {
    int left = f.size - pos;
    if (left == 0) return 0;
    const uint8_t *p = f.data + pos;
    auto u32 = [](const uint8_t *b) {
        return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    };
    if (left >= 4 && u32(p) == 0 && f.version >= 114) return 0;
    if (left < 8) {
        set_error(f.name, "the file ends inside a chunk header at offset %d", pos);
        return -1;
    }
    c.id = u32(p);
    uint32_t size = u32(p + 4);
    c.at = pos;
    if (size > (uint32_t)(left - 8)) {
        set_error(f.name, "chunk 0x%X at offset %d holds %u bytes, the file has %d left", c.id, pos,
                  size, left - 8);
        return -1;
    }
    c.size = (int)size;
    pos += 8 + c.size;
    return 1;
}

// Runs a chunk reader over the chunk's body alone; it must read the body
// exactly unless exact is false.
template <class Reader>
bool run_chunk(const level_bytes &f, const chunk &c, Reader reader, bool exact = true) {
    yfile_stream s;
    yfile_stream_init_memory(s, f.data + c.at + 8, c.size, f.name);
    yfile_stream_set_version(s, f.version);
    yrec_clear_error();
    bool ok = reader(s);
    if (ok && s.error) ok = yrec_fail("the data ends inside the chunk");
    if (ok && exact && s.position != s.size)
        ok = yrec_fail("%d bytes of the chunk are left unread", s.size - s.position);
    if (!ok)
        set_error(f.name, "chunk 0x%X at offset %d: %s", c.id, c.at,
                  yrec_error()[0] ? yrec_error() : "refused");
    return ok;
}

void resolve_title(char *title) {
    const char *x = std::strstr(title, "XSTR(");
    if (!x) return;
    size_t n = std::strlen(title);
    title[n - 1] = 0; // the closing parenthesis
    long id = std::strtol(x + 5, nullptr, 10);
    const char *text = "?";
    // An index beyond the string table is taken like a negative one.
    if (id >= 0 && id < LOCALIZE_MAX_STRINGS) {
        char **slot = localize_get_string("", (int)id);
        text = slot && *slot ? *slot : "";
    }
    std::snprintf(level.title, sizeof level.title, "%s", text);
}

const char *running_mod() {
    const char *mod = zq_opt_mod.found ? zq_opt_mod.get_string() : nullptr;
    return mod ? mod : "";
}

bool read_header(level_bytes &f, int &pos, uint32_t &info_offset) {
    yfile_stream s;
    yfile_stream_init_memory(s, f.data, f.size, f.name);
    uint32_t magic = yfile_stream_read_uint(s, 0, 0);
    uint32_t version = yfile_stream_read_uint(s, 0, 0);
    if (s.error) {
        set_error(f.name, "the file is too short for a level header");
        return false;
    }
    if (magic != LEVEL_FILE_MAGIC) {
        set_error(f.name, "not a level file (magic 0x%08X)", magic);
        return false;
    }
    if (version < LEVEL_FILE_MIN_VERSION || version > LEVEL_FILE_MAX_VERSION) {
        set_error(f.name, "version %u is outside %d..%d", version, LEVEL_FILE_MIN_VERSION,
                  LEVEL_FILE_MAX_VERSION);
        return false;
    }
    f.version = (int)version;
    yfile_stream_set_version(s, f.version);
    yrec_uint(s, 114, 0);
    yrec_uint(s);
    info_offset = yrec_uint(s);
    yrec_uint(s, 160, 35);
    yrec_uint(s, 160, 0);
    char title[LEVEL_TITLE_SIZE];
    yrec_string(s, title, sizeof title, 170, "<untitled>");
    char mod[k_mod_name_size];
    yrec_string(s, mod, sizeof mod, 178, "");
    if (s.error) {
        set_error(f.name, "the file ends inside its header");
        return false;
    }
    std::snprintf(level.title, sizeof level.title, "%s", title);
    resolve_title(title);
    if (mod[0] && str_icmp(mod, running_mod()) != 0) {
        set_error(f.name, "the level is made for the mod \"%s\"", mod);
        return false;
    }
    level.file_version = f.version;
    pos = s.position;
    return true;
}

bool read_info(const level_bytes &f, uint32_t offset) {
    if (offset > (uint32_t)f.size || (uint32_t)f.size - offset < 8) {
        set_error(f.name, "the info block offset %u lies outside the file", offset);
        return false;
    }
    yfile_stream s;
    yfile_stream_init_memory(s, f.data + offset + 8, f.size - (int)offset - 8, f.name);
    yfile_stream_set_version(s, f.version);
    yrec_uint(s);
    yrec_skip_string(s);
    yrec_string(s, level.caption1, sizeof level.caption1, 0, "none");
    yrec_string(s, level.caption2, sizeof level.caption2, 0, "none");
    yrec_u8(s);
    level.fixed_cameras = yrec_u8(s);
    for (int i = 0; i < 4; i++) {
        if (yrec_uint(s) != 0) yrec_float(s);
        yrec_vec(s);
        yrec_matrix(s);
    }
    if (s.error) {
        set_error(f.name, "the info block at offset %u runs past the end of the file", offset);
        return false;
    }
    return true;
}

bool read_file(const char *name, std::vector<uint8_t> &data) {
    yfile file;
    int opened = yfile_open(file, name, YFILE_READ, YFILE_ANY_PATH_TYPE);
    if (opened != YFILE_OK) {
        if (opened == YFILE_ERR_NOT_FOUND)
            set_error(name, "there is no such level; %s", LEVEL_WHERE);
        else
            set_error(name, "the file cannot be opened");
        return false;
    }
    const yfile_slot *slot = yfile_get_slot(file);
    int size = slot ? slot->size : 0;
    bool ok = size > 0 && size <= k_max_file_size;
    if (ok) {
        data.resize((size_t)size);
        ok = yfile_read(file, data.data(), size, 0) == size;
    }
    yfile_close(file);
    if (!ok) set_error(name, "the file cannot be read whole (%d bytes)", size);
    return ok;
}

// Static meshes the level names, loaded before anything is placed. A mesh
// that cannot be loaded fails the load instead of ending the program.
// A preload list: names, then as many values that are not used; each name
// is loaded in order.
template <class Load> bool read_preload_list(yfile_stream &s, const char *failure, Load load) {
    uint32_t n = yrec_uint(s);
    if (!yrec_count_fits(s, n, 6, "resource names")) return false;
    std::vector<std::string> names(n);
    for (std::string &name : names) {
        char buf[YFILE_PATH_SIZE];
        yrec_string(s, buf, sizeof buf);
        name = buf;
    }
    for (uint32_t i = 0; i < n; i++)
        yrec_uint(s);
    if (yrec_failed(s, "resource list")) return false;
    for (const std::string &name : names) {
        if (!load(name.c_str())) return yrec_fail(failure, name.c_str());
        busy_poll(0, 0);
    }
    return true;
}

bool read_static_meshes(yfile_stream &s) {
    return read_preload_list(
        s, "Failed to load a Y3D specified in the level resource! (%s)",
        [](const char *name) { return mesh_load(name, 1, YFILE_ANY_PATH_TYPE) != nullptr; });
}

// A character is named by its file; the name up to its first '.' is the
// character's. One that cannot be loaded fails the load, as a mesh does,
// instead of ending the program.
bool read_characters(yfile_stream &s) {
    return read_preload_list(s, "the character %s cannot be loaded", [](const char *name) {
        char base[64];
        std::snprintf(base, sizeof base, "%s", name);
        if (char *dot = std::strchr(base, '.')) *dot = 0;
        return character_find(base) || character_load(base);
    });
}

// A motion that cannot be loaded is told on the console and the load goes on:
// what plays it later finds no data and stands still.
bool read_motions(yfile_stream &s) {
    return read_preload_list(s, "", [](const char *name) {
        motion_load(name);
        const motion_slot *slot = motion_cache_find(name);
        if (!slot || !slot->data)
            console_printf("%s: the motion %s could not be loaded\n", level.current_file_name,
                           name);
        return true;
    });
}

bool read_effects(yfile_stream &s) {
    return read_preload_list(s, "Failed to load a YFX specified in the level resource! (%s)",
                             [](const char *name) {
                                 return anim_fx_cache_has_room_for(name) &&
                                        anim_fx_try_load(name, YFILE_ANY_PATH_TYPE) != nullptr;
                             });
}

// First pass: resources, ending with the level geometry.
bool read_pass_one(const level_bytes &f, int &pos) {
    chunk c;
    int r;
    while ((r = next_chunk(f, pos, c)) > 0) {
        switch (c.id) {
        case CHUNK_PROPERTIES:
            if (!run_chunk(f, c, level_read_properties)) return false;
            busy_poll(0, 0);
            break;
        case CHUNK_LIGHTMAP_PAGES:
            g_lightmap_free_pages();
            if (!run_chunk(f, c, g_lightmap_read_pages)) return false;
            break;
        case CHUNK_GEOMETRY:
            // The geometry chunk may hold bytes past its record.
            if (!run_chunk(f, c, level_read_static_geometry, false)) return false;
            busy_poll(0, 0);
            particle_level_init(level.solid);
            return true;
        case CHUNK_CHARACTERS:
            if (!run_chunk(f, c, read_characters)) return false;
            break;
        case CHUNK_MOTIONS:
            if (!run_chunk(f, c, read_motions)) return false;
            break;
        case CHUNK_STATIC_MESHES:
            if (!run_chunk(f, c, read_static_meshes)) return false;
            break;
        case CHUNK_EFFECTS:
            if (!run_chunk(f, c, read_effects)) return false;
            break;
        default:
            break;
        }
    }
    if (r == 0) set_error(f.name, "the file holds no level geometry");
    return false;
}

// Second pass: what is placed in the level.
bool read_pass_two(const level_bytes &f, int &pos) {
    // A netgame client is sent the server's entities and items.
    const bool netgame_client = game_in_netgame() && !game_is_server();
    chunk c;
    int r;
    while ((r = next_chunk(f, pos, c)) > 0) {
        bool ok = true;
        switch (c.id) {
        case CHUNK_CRATER_REGIONS:
            ok = run_chunk(f, c, level_read_chunk_200);
            break;
        case CHUNK_LIGHTS:
            ok = run_chunk(f, c, [](yfile_stream &s) { return level_read_lights(s, false); });
            break;
        case CHUNK_DROPPED_LIGHTS:
            ok = run_chunk(f, c, [](yfile_stream &s) { return level_read_lights(s, true); });
            break;
        case CHUNK_GROUPS:
            ok = run_chunk(f, c, level_groups_read);
            break;
        case CHUNK_NAVPOINTS:
            ok = run_chunk(f, c, level_read_navpoints);
            break;
        case CHUNK_EVENTS:
            ok = run_chunk(f, c, level_read_events);
            break;
        case CHUNK_TRIGGERS:
            ok = run_chunk(f, c, level_read_triggers);
            break;
        case CHUNK_PLAYER_START:
            ok = run_chunk(f, c, level_read_player_start);
            break;
        case CHUNK_EMITTERS:
            ok = run_chunk(f, c, level_read_emitters);
            break;
        case CHUNK_LAYER_LIGHTS:
            ok = run_chunk(f, c, level_read_chunk_b00);
            break;
        case CHUNK_BOLT_EMITTERS:
            ok = run_chunk(f, c, level_read_chunk_e00);
            break;
        case CHUNK_CLUTTER:
            ok = run_chunk(f, c, level_read_clutter);
            break;
        case CHUNK_REGIONS:
            ok = run_chunk(f, c, level_read_regions);
            break;
        case CHUNK_CLIMB_REGIONS:
            ok = run_chunk(f, c, level_read_climb_regions);
            break;
        case CHUNK_MARKERS:
            ok = run_chunk(f, c, level_read_markers);
            break;
        case CHUNK_SOUNDS:
            ok = run_chunk(f, c, level_read_sounds);
            break;
        case CHUNK_DECALS:
            ok = run_chunk(f, c, level_read_decals);
            break;
        case CHUNK_RESPAWN_POINTS:
            ok = run_chunk(f, c, level_read_respawn_points);
            break;
        case CHUNK_CAMERAS:
            ok = run_chunk(f, c, level_read_fixed_cameras);
            break;
        case CHUNK_PATH_NODES:
            ok = run_chunk(f, c, level_read_chunk_5000);
            break;
        case CHUNK_CUTSCENES:
            ok = run_chunk(f, c, level_read_chunk_4000);
            break;
        case CHUNK_PATHS:
            ok = run_chunk(f, c, level_read_cutscenes);
            break;
        case CHUNK_ENTITIES:
            if (!netgame_client) ok = run_chunk(f, c, level_read_entities);
            break;
        case CHUNK_ITEMS:
            if (!netgame_client) ok = run_chunk(f, c, level_read_items);
            break;
        case CHUNK_MOVER_SOLIDS:
            ok = run_chunk(f, c, level_read_mover_solids);
            break;
        case CHUNK_MOVERS:
            ok = run_chunk(f, c, level_read_movers);
            break;
        default:
            break;
        }
        if (!ok) return false;
    }
    return r == 0;
}

// A level that restores nothing starts its clock at 0, and a new game its
// play time and countdown; a level transition keeps those running.
void start_level_clocks() {
    level.level_time = 0.0f;
    int state = gameseq_get_state();
    if (state != GS_LEVEL_TRANSITION && state != 8) {
        level.play_time = 0.0f;
        level.countdown = 0.0f;
    }
}

} // namespace

const char *gameplay_level_load_error() {
    return load_error;
}

bool level_read_static_geometry(yfile_stream &s) {
    g_solid *solid = g_solid_read(s, level.solid, 1);
    if (!solid) return false;
    level.solid = solid;
    return true;
}

bool level_read_player_start(yfile_stream &s) {
    vector pos = yrec_vec(s);
    matrix orient = yrec_matrix(s);
    if (yrec_failed(s, "player start")) return false;
    level.player_start_pos = pos;
    level.player_start_orient = orient;
    return true;
}

int level_load_file(const char *file, const char *restore) {
    load_error[0] = 0;
    std::vector<uint8_t> data;
    if (!read_file(file, data)) {
        level_set_current_name(file);
        level_clear_pending_level_name();
        return -1;
    }
    return gameplay_level_load_file_bytes(file, data.data(), data.size(), restore);
}

int gameplay_level_load_file_bytes(const char *file, const uint8_t *data, size_t size,
                                   const char *restore) {
    load_error[0] = 0;
    level_set_current_name(file);
    level_bytes f;
    f.name = file;
    f.data = data;
    f.size = (int)size;
    int pos = 0;
    uint32_t info_offset = 0;
    // A level without a start of its own begins at the origin, not where
    // the last level began.
    level.player_start_pos = {0, 0, 0};
    level.player_start_orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    bool ok = size <= (size_t)k_max_file_size;
    if (!ok) set_error(file, "the file is too large (%zu bytes)", size);
    ok = ok && read_header(f, pos, info_offset) && read_info(f, info_offset) &&
         read_pass_one(f, pos) && read_pass_two(f, pos);
    if (!ok) {
        level_clear_pending_level_name();
        return -1;
    }
    // Records name each other by uid; now that all are read, by handle.
    event_resolve_links();
    trigger_resolve_links();
    clutter_bolt_emitters_post_load();
    // Movers take their brushes and riders, and everything is placed.
    mover_post_load();
    bool restoring = restore && restore[0];
    if (!restoring) start_level_clocks();
    busy_poll(0, 0);
    // The objects carried from the level left, then the level's saved state
    // (its slot of the image, or the save file asked for). A level without
    // one starts fresh; a refused save may have begun to change the level,
    // which is read again without it.
    save_reinit_carried_objects();
    bool restored = save_game_load(restoring ? restore : SAVE_AUTO_FILE, local_player);
    if (restoring && !restored) return LEVEL_LOAD_SAVE_REFUSED;
    return 0;
}

namespace {

// The list the light module tells of light changes.
g_light_watch *light_watches = nullptr;

// The local player gets a body at the level's player start, unless a
// server's messages make it (a client), it has one, or a level transition
// brings it along.
void create_local_body() {
    if (!local_player || player_get_entity(local_player)) return;
    if (game_in_netgame() && !game_is_server()) return;
    if (gameseq_get_state() == GS_LEVEL_TRANSITION) return;
    vector pos = level.player_start_pos;
    matrix orient = level.player_start_orient;
    // A host starts at a respawn point, when its level has one.
    if (game_in_netgame() && multi_respawn_point_count() > 0)
        multi_pick_respawn_point(&pos, &orient, local_player);
    player_create_entity(local_player, local_player->entity_class, pos, orient,
                         game_in_netgame() ? local_player->multi_character : -1);
}

// Loads the named level, from its file or from bytes in memory.
int load(const char *file, const char *restore, const uint8_t *data, size_t size) {
    // The load state closes the old level first; a level still open here
    // would take the new file's surfaces into its solid.
    if (level.solid || level_is_loaded()) level_close();
    snd_music_stop();
    snd_do_fades();
    snd_level_mark_loaded();
    // Until the level closes, bitmaps load with mip levels and the
    // textures the level leaves untouched are dropped at its close.
    bm_page_in_start();
    char name[LEVEL_NAME_SIZE], restore_name[LEVEL_NAME_SIZE];
    level_copy_name(name, file);
    level_copy_name(restore_name, restore);
    if (!name[0]) {
        level_copy_name(name, game_first_level_filename);
        restore_name[0] = 0;
    }
    eax_unpause();
    // Effect lights of the old level give their slots up with it.
    scene_light_reset_all();
    const uint8_t fog[4] = {100, 100, 100, 255};
    std::memcpy(level.fog_color, fog, 4);
    level.fog_near = 0.0f;
    level.fog_far = level.default_fog_far = 100.0f;
    level.sky_axis = 'x';
    level.sky_speed = 0.0f;
    snd_music_stop();
    snd_pause_all(true);
    snd_stop_all();
    level_text_load(name);
    int result = data ? gameplay_level_load_file_bytes(name, data, size, restore_name)
                      : level_load_file(name, restore_name);
    if (result != 0) {
        level_close();
        return result == LEVEL_LOAD_SAVE_REFUSED ? result : -1;
    }
    level.has_sky_room = 0;
    for (g_room *r : level.solid->normal_rooms) {
        g_room_make_liquid_surface(r, level.solid);
        // The elevator state starts opposite to the room's elevator stop.
        g_room_update_derived(r);
        if (r->sky) level.has_sky_room = 1;
    }
    create_local_body();
    g_light_set_change_list(level.solid, &light_watches);
    level.flags |= LEVEL_LOADED;
    return 0;
}

} // namespace

int level_load(const char *file, const char *restore) {
    return load(file, restore, nullptr, 0);
}

int level_load_bytes(const char *file, const uint8_t *data, size_t size) {
    return load(file, "", data ? data : (const uint8_t *)"", size);
}

void level_close() {
    cockpit_shutdown();
    // The next level load frees the mesh the jeep gun draws from.
    jeep_gun_mesh_free();
    snd_stop_all();
    snd_level_free_unused();
    g_render_reset_buffer();
    g_light_free_watches();
    g_light_set_change_list(nullptr, nullptr);
    // Decals are bound to the solid's rooms: they go before the rooms do.
    g_decal_level_reset();
    if (level.solid) g_solid_delete(level.solid, 1);
    level.solid = nullptr;
    level_free_list(level.lights, level_light_delete);
    if (level.sun_light >= 0) g_light_free(level.sun_light);
    level.sun_light = -1;
    // The 3-D layer's lights are the level's own.
    gr_light_free_all();
    level_free_list(level.crater_regions, [](crater_region *r) { delete r; });
    level_regions_level_close();
    multi_respawn_points_clear();
    level_sounds_level_init();
    cutscene_level_init();
    // Pools point into the solid's rooms.
    blood_level_init();
    level_free_list(level.particle_emitters, emitter_delete);
    level_free_list(level.bolt_emitters, bolt_emitter_free);
    emitter_sound_list_clear(&emitter_sound_list_game);
    level.flags &= ~LEVEL_LOADED;
    // Closing the level is no deletion the save image should remember.
    event_record_deletions_off();
    obj_level_close();
    event_record_deletions_on();
    monitor_free_all();
    // Groups name what a failed load may have left half read.
    level_groups_level_init();
    explosion_kill_all();
    yclip_kill_all();
    particle_level_close();
    obj_light_colors_free();
    g_proctex_free_all();
    bm_page_in_end();
}

void level_load_busy_callback(int, int, int) {
    // A long load must not let the socket's buffer overflow.
    if (game_in_netgame()) bxnet_poll();
}
