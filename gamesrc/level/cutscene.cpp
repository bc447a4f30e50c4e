/*
 * Holds the film data of a level in four file-local tables, plus a pointer to the film playing.
 * The chunk functions hand a record reader to level_read_records, and the readers fill the tables.
 * Paths resolve their node uids while being read, so the path nodes have to be read before the
 * paths. Lookups scan from the front and give an index, or a pointer into a table that holds until
 * that table grows or is cleared. The player sets the playing film, and the camera getters read
 * its position and orientation from there.
 */
#include "gamesrc/level/cutscene.h"

#include <algorithm>
#include <vector>

#include "gamesrc/level/level_records.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/yfile/yfile_record.h"

namespace {

// The fewest bytes a record takes (empty strings, nothing gated).
constexpr int MIN_NODE_RECORD = 57;
// The uid and the shot count, four bytes each; the hide flag and the field of view are missing
// from older files and so don't count.
constexpr int MIN_CUTSCENE_RECORD = 8;
// Six four-byte fields make 24, which leaves 2 for an empty path name.
constexpr int MIN_SHOT = 26;
constexpr int MIN_PATH_RECORD = 6;

std::vector<cutscene_camera> cameras;
std::vector<cutscene_path_node> nodes;
std::vector<cutscene_path> paths;
std::vector<cutscene> cutscenes;
// Not owned here. A film got from cutscene_find lives inside the cutscenes vector, so this must be
// null before that vector is cleared.
cutscene *playing = nullptr;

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

bool read_node(yfile_stream &s) {
    cutscene_path_node n;
    const level_object_head h = level_read_object_head(s, false);
    n.uid = h.uid;
    n.pos = h.pos;
    // Checked before storing, so that a damaged node does not get into the table.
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
    // Files before version 146 have no field of view and get 90.
    c.fov = yrec_float(s, 146, 90.0f);
    const uint32_t n = yrec_uint(s);
    // Tests the count against the bytes left before any shot is read: 10 shots need at least 260
    // bytes.
    if (!yrec_count_fits(s, n, MIN_SHOT, "cutscene shots")) return false;
    // Shots beyond the record's room are read and dropped.
    cutscene_shot spare;
    for (uint32_t i = 0; i < n; i++)
        if (!read_shot(s, i < CUTSCENE_MAX_SHOTS ? c.shots[i] : spare)) return false;
    // A film of 70 shots keeps 64, so shot_count stays a valid bound for the shots array.
    c.shot_count = (int32_t)std::min<uint32_t>(n, CUTSCENE_MAX_SHOTS);
    cutscenes.push_back(c);
    return true;
}

bool read_path(yfile_stream &s) {
    char name[64];
    yrec_string(s, name, sizeof name);
    const uint32_t n = yrec_uint(s);
    if (!yrec_count_fits(s, n, 4, "path nodes")) return false;
    // Sized by the file's count, which is why the count is checked first: a damaged one could
    // otherwise ask for a huge block.
    std::vector<int32_t> uids(n);
    for (int32_t &uid : uids)
        uid = yrec_int(s);
    if (yrec_failed(s, "cutscene path")) return false;
    // A full table is tested after the uids are read, so the stream already stands at the next
    // record. The same holds for the two drops below, and all three return true because the record
    // itself is sound.
    if (paths.size() >= (size_t)CUTSCENE_MAX_PATHS) return true;
    // A curve needs exactly four nodes the level has; other paths are
    // dropped, and shots naming them keep their camera still.
    if (n != 4) return true;
    vector points[4];
    for (int i = 0; i < 4; i++) {
        const int node = cutscene_find_path_node(uids[(size_t)i]);
        if (node < 0) return true;
        // The curve gets copies of the positions and keeps no tie to the nodes table.
        points[i] = nodes[(size_t)node].pos;
    }
    cutscene_path p;
    p.name = name;
    bezier_ctor_points(p.curve, points);
    paths.push_back(p);
    return true;
}

} // namespace

// The playing pointer goes first, as it may point into the cutscenes; a film's own path pointer
// likewise points into the paths.
void cutscene_free_all() {
    playing = nullptr;
    cameras.clear();
    nodes.clear();
    paths.clear();
    cutscenes.clear();
}

void cutscene_add_camera(const cutscene_camera &c) {
    cameras.push_back(c);
}

// The pointer is into the vector, so adding a camera may leave it dangling; an index stays good
// until the tables are freed.
const cutscene_camera *cutscene_get_camera(int index) {
    return index >= 0 && (size_t)index < cameras.size() ? &cameras[(size_t)index] : nullptr;
}

void cutscene_set_playing(cutscene *c) {
    playing = c;
}

cutscene *cutscene_current() {
    return playing;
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

// Case is ignored in the match, and a null level name gives null.
const char *cutscene_music(const char *level_name) {
    for (const film_music &m : FILM_MUSIC)
        if (level_name && str_icmp(level_name, m.level) == 0) return m.music;
    return nullptr;
}

bool cutscene_is_playing() {
    return playing != nullptr;
}

const cutscene *cutscene_playing() {
    return playing;
}

// With a film playing, the reference is to its live field and follows the player's updates;
// otherwise it is to a static origin, so callers have a valid vector either way.
const vector &cutscene_get_camera_pos() {
    static const vector none{0, 0, 0};
    return playing ? playing->camera_pos : none;
}

const matrix &cutscene_get_camera_orient() {
    static const matrix none{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    return playing ? playing->camera_orient : none;
}

// With duplicate uids the first one read wins, here and in the camera and node lookups.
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

// A path that read_path dropped is not in the table, so its name gives null like an unknown one.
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
