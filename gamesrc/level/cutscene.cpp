#include "gamesrc/level/cutscene.h"

#include <vector>

#include "gamesrc/ai/ai_requests.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/burn.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/event/event.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_records.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_hooks.h"
#include "gamesrc/player/undercover.h"
#include "gamesrc/trigger/trigger.h"
#include "ysdk/sound/snd.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/yfile/yfile_record.h"

namespace {

// The fewest bytes a record takes (empty strings, nothing gated).
constexpr int MIN_CAMERA_RECORD = 57;
constexpr int MIN_NODE_RECORD = 57;
constexpr int MIN_CUTSCENE_RECORD = 8;
constexpr int MIN_SHOT = 26;
constexpr int MIN_PATH_RECORD = 6;

std::vector<cutscene_camera> cameras;
std::vector<cutscene_path_node> nodes;
std::vector<cutscene_path> paths;
std::vector<cutscene> cutscenes;
cutscene *playing = nullptr;
// The cameras chunk being read has put a fixed camera in the list.
bool fixed_list_emptied = false;

// The music a film plays, by the level it plays on; other levels' films
// play none.
struct film_music {
    const char *level;
    const char *music;
};
constexpr film_music FILM_MUSIC[] = {
    {"l6s3.zql", "ZQCS_02_FinalMix.wav"},  {"l7s4.zql", "ZQCS_03_FinalMix.wav"},
    {"l8s4.zql", "ZQCS_04_FinalMix.wav"},  {"l11s3.zql", "ZQCS_05_FinalMix.wav"},
    {"l13s3.zql", "ZQCS_06_FinalMix.wav"}, {"l14s3.zql", "ZQCS_07_FinalMix.wav"},
    {"l15s4.zql", "ZQCS_08_FinalMix.wav"}, {"l17s4.zql", "ZQCS_09_FinalMix.wav"},
    {"l20s3.zql", "ZQCS_10_FinalMix.wav"},
};
// The levels whose films hold every AI still.
constexpr const char *FILM_AI_PAUSE_LEVELS[] = {"L6S3.zql", "L8S4.zql", "L11S3.zql", "L14S3.zql"};

bool ai_pauses_for_films(const char *level_name) {
    for (const char *l : FILM_AI_PAUSE_LEVELS)
        if (str_icmp(level_name, l) == 0) return true;
    return false;
}

int shot_ms(float seconds) {
    return (int)(seconds * CUTSCENE_MS_PER_SECOND + 0.5f);
}

bool read_camera(yfile_stream &s) {
    cutscene_camera c;
    c.uid = yrec_int(s);
    yrec_skip_string(s);
    c.pos = yrec_vec(s);
    c.orient = yrec_matrix(s);
    yrec_skip_string(s);
    yrec_u8(s);
    if (yrec_failed(s, "camera")) return false;
    if (!level.fixed_cameras) {
        cameras.push_back(c);
        return true;
    }
    // The level's first fixed camera replaces the camera module's default.
    if (!fixed_list_emptied) camera_clear_fixed_list();
    fixed_list_emptied = true;
    camera_add_fixed(c.pos, c.orient);
    return true;
}

bool read_node(yfile_stream &s) {
    cutscene_path_node n;
    n.uid = yrec_int(s);
    yrec_skip_string(s);
    n.pos = yrec_vec(s);
    yrec_matrix(s);
    yrec_skip_string(s);
    yrec_u8(s);
    if (yrec_failed(s, "path node")) return false;
    // Nodes beyond the table are read through and dropped.
    if (nodes.size() < (size_t)CUTSCENE_MAX_PATH_NODES) nodes.push_back(n);
    return true;
}

bool read_shot(yfile_stream &s, cutscene_shot &shot) {
    shot.camera_uid = yrec_int(s);
    shot.start_delay = yrec_float(s);
    shot.travel_time = yrec_float(s);
    shot.end_hold = yrec_float(s);
    shot.look_at_uid = yrec_int(s);
    shot.fire_uid = yrec_int(s);
    char path[64];
    yrec_string(s, path, sizeof path);
    shot.path_name = path;
    return !yrec_failed(s, "cutscene shot");
}

bool read_cutscene(yfile_stream &s) {
    cutscene c;
    c.uid = yrec_int(s);
    c.hide_player = yrec_u8(s, 143, 0) != 0;
    c.fov = yrec_float(s, 146, 90.0f);
    const uint32_t n = yrec_uint(s);
    if (!yrec_count_fits(s, n, MIN_SHOT, "cutscene shots")) return false;
    // Shots beyond the record's room are read and dropped.
    cutscene_shot spare;
    for (uint32_t i = 0; i < n; i++)
        if (!read_shot(s, i < CUTSCENE_MAX_SHOTS ? c.shots[i] : spare)) return false;
    c.shot_count = (int32_t)std::min<uint32_t>(n, CUTSCENE_MAX_SHOTS);
    cutscenes.push_back(c);
    return true;
}

bool read_path(yfile_stream &s) {
    char name[64];
    yrec_string(s, name, sizeof name);
    const uint32_t n = yrec_uint(s);
    if (!yrec_count_fits(s, n, 4, "path nodes")) return false;
    std::vector<int32_t> uids(n);
    for (int32_t &uid : uids)
        uid = yrec_int(s);
    if (yrec_failed(s, "cutscene path")) return false;
    if (paths.size() >= (size_t)CUTSCENE_MAX_PATHS) return true;
    // A curve needs exactly four nodes the level has; other paths are
    // dropped, and shots naming them keep their camera still.
    if (n != 4) return true;
    vector points[4];
    for (int i = 0; i < 4; i++) {
        const int node = cutscene_find_path_node(uids[(size_t)i]);
        if (node < 0) return true;
        points[i] = nodes[(size_t)node].pos;
    }
    cutscene_path p;
    p.name = name;
    bezier_ctor_points(p.curve, points);
    paths.push_back(p);
    return true;
}

void fire(int32_t uid) {
    if (uid < 0) return;
    object *o = obj_find_by_uid(uid);
    if (!o) return;
    if (o->type == OBJ_TRIGGER)
        trigger_activate(static_cast<trigger *>(o), -1, false);
    else if (o->type == OBJ_EVENT)
        event_activate_by_handle(o->handle, -1, -1);
    else if (o->type == OBJ_MOVER)
        mover_activate(o->handle, -1, -1);
}

void start_shot(cutscene &c, int n) {
    c.shot_index = n;
    const cutscene_shot &shot = c.shots[n];
    c.camera_index = cutscene_find_camera(shot.camera_uid);
    timestamp_set(c.shot_timer, shot_ms(shot.start_delay + shot.travel_time + shot.end_hold));
    c.path = shot.path_name.empty() ? nullptr : cutscene_find_path(shot.path_name.c_str());
    timestamp_reset(c.path_start_timer);
    timestamp_reset(c.path_end_timer);
    if (c.path) timestamp_set(c.path_start_timer, shot_ms(shot.start_delay));
    c.path_time = 0;
    c.moving = false;
    if (c.camera_index >= 0) {
        c.camera_pos = cameras[(size_t)c.camera_index].pos;
        c.camera_orient = cameras[(size_t)c.camera_index].orient;
    }
    fire(shot.fire_uid);
}

entity *player_body() {
    return local_player ? entity_from_handle(local_player->entity_handle) : nullptr;
}

// The player's camera looks through the film's, unless it flies free.
void film_camera() {
    camera *c = local_player ? local_player->camera : nullptr;
    if (c && camera_get_mode(c) != CAMERA_FREE) camera_set_cutscene(c);
}

void cutscene_over() {
    cutscene_stop();
    for (int i = 0; i < event_count(); i++)
        if (event *e = event_get(i); e && e->type == EVENT_WHEN_CUTSCENE_OVER)
            event_activate(e, -1, -1, true);
}

void glide(cutscene &c) {
    const cutscene_shot &shot = c.shots[c.shot_index];
    if (c.path_start_timer.value != -1 && timestamp_elapsed(c.path_start_timer)) {
        timestamp_reset(c.path_start_timer);
        c.path_time = 0;
        c.moving = true;
        if (c.camera_index >= 0) c.camera_pos = cameras[(size_t)c.camera_index].pos;
        timestamp_set(c.path_end_timer, shot_ms(shot.travel_time));
    }
    if (c.moving) {
        c.path_time += frametime * 0.9827238f;
        const float t = shot.travel_time > 0 ? c.path_time / shot.travel_time : 1.0f;
        bezier_eval(c.path->curve, &c.camera_pos, t < 1.0f ? t : 1.0f);
        if (timestamp_elapsed(c.path_end_timer)) {
            c.moving = false;
            timestamp_reset(c.path_end_timer);
        }
    }
}

void look(cutscene &c) {
    const int32_t uid = c.shots[c.shot_index].look_at_uid;
    object *o = uid >= 0 ? obj_find_by_uid(uid) : nullptr;
    if (!o) return;
    vector at = o->pos;
    if (o->type == OBJ_ENTITY) at = static_cast<entity *>(o)->eye_pos;
    vector dir = at - c.camera_pos;
    if (vector_is_zero(dir)) return;
    vector_normalize(dir);
    matrix_from_fvec(c.camera_orient, dir);
}

} // namespace

void cutscene_init() {
    cutscene_level_init();
}

void cutscene_level_init() {
    cutscene_stop();
    cameras.clear();
    nodes.clear();
    paths.clear();
    cutscenes.clear();
}

bool level_read_fixed_cameras(yfile_stream &s) {
    fixed_list_emptied = false;
    return level_read_records(s, MIN_CAMERA_RECORD, "cameras", read_camera);
}

bool level_read_chunk_5000(yfile_stream &s) {
    return level_read_records(s, MIN_NODE_RECORD, "path nodes", read_node);
}

bool level_read_chunk_4000(yfile_stream &s) {
    return level_read_records(s, MIN_CUTSCENE_RECORD, "cutscenes", read_cutscene);
}

bool level_read_cutscenes(yfile_stream &s) {
    return level_read_records(s, MIN_PATH_RECORD, "cutscene paths", read_path);
}

void cutscene_start(int32_t uid) {
    entity *body = player_body();
    if (!body || (body->flags & OF_DEAD)) return;
    snd_music_stop();
    snd_stop_all();
    // A film ends the level alarm (its siren went with the sounds).
    undercover_stop_alert();
    cutscene *c = cutscene_find(uid);
    if (!c || c->shot_count <= 0) return;
    playing = c;
    // Nothing burns through a film.
    entity_fire_reset_all();
    start_shot(*c, 0);
    film_camera();
    if (const char *music = cutscene_music(level.current_file_name)) snd_play_by_name(music, 1.0f);
    if (local_player && player_hook.fp_reset_zoom) player_hook.fp_reset_zoom(local_player);
    // No shot still flying lands during the film.
    for (object *o = obj_type_first(OBJ_WEAPON); o; o = obj_type_next(o))
        obj_flag_dead(o);
    body->ai.move_input = body->ai.turn_input = {0, 0, 0};
    if (body->ai.weapon >= 0) entity_weapon_off(body->handle, body->ai.weapon);
    if (entity *host = entity_from_handle(body->host_handle); host && host->ai.weapon >= 0)
        entity_weapon_off(host->handle, host->ai.weapon);
    if (c->hide_player) body->flags |= OF_HIDDEN;
    if (local_player) local_player->view_fov = c->fov;
    if (ai_pauses_for_films(level.current_file_name)) ai_pause_all();
}

void cutscene_stop() {
    if (!playing) return;
    const bool hid = playing->hide_player;
    playing = nullptr;
    if (local_player && local_player->camera) camera_sync_to_player(local_player->camera);
    if (local_player) local_player->view_fov = 90.0f;
    if (entity *body = player_body()) {
        if (hid) body->flags &= ~OF_HIDDEN;
        body->ai.move_input = body->ai.turn_input = {0, 0, 0};
    }
    ai_unpause_all();
}

const char *cutscene_music(const char *level_name) {
    for (const film_music &m : FILM_MUSIC)
        if (level_name && str_icmp(level_name, m.level) == 0) return m.music;
    return nullptr;
}

void cutscene_do_frame(bool frozen) {
    if (!playing) return;
    film_camera();
    if (frozen) return;
    cutscene &c = *playing;
    if (timestamp_elapsed(c.shot_timer)) {
        if (c.shot_index + 1 < c.shot_count)
            start_shot(c, c.shot_index + 1);
        else
            cutscene_over();
        return;
    }
    if (c.path) glide(c);
    look(c);
}

bool cutscene_is_playing() {
    return playing != nullptr;
}

const cutscene *cutscene_playing() {
    return playing;
}

const vector &cutscene_get_camera_pos() {
    static const vector none{0, 0, 0};
    return playing ? playing->camera_pos : none;
}

const matrix &cutscene_get_camera_orient() {
    static const matrix none{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    return playing ? playing->camera_orient : none;
}

cutscene *cutscene_find(int32_t uid) {
    for (cutscene &c : cutscenes)
        if (c.uid == uid) return &c;
    return nullptr;
}

int cutscene_find_camera(int32_t uid) {
    for (size_t i = 0; i < cameras.size(); i++)
        if (cameras[i].uid == uid) return (int)i;
    return -1;
}

const cutscene_path *cutscene_find_path(const char *name) {
    for (const cutscene_path &p : paths)
        if (str_icmp(p.name.c_str(), name) == 0) return &p;
    return nullptr;
}

int cutscene_find_path_node(int32_t uid) {
    for (size_t i = 0; i < nodes.size(); i++)
        if (nodes[i].uid == uid) return (int)i;
    return -1;
}

int cutscene_count() {
    return (int)cutscenes.size();
}

int cutscene_camera_count() {
    return (int)cameras.size();
}

int cutscene_path_count() {
    return (int)paths.size();
}

int cutscene_path_node_count() {
    return (int)nodes.size();
}
