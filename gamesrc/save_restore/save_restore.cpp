/*
 * Lays levels out in one fixed-size image, a header followed by a row of slots, and reads, checks
 * and describes files of the same layout. To store a level, room is made first, then its slot is
 * claimed and begun, and then the block records and their counts are written. To restore one, its
 * craters are replayed before its decals are read, because the replay makes marks that the saved
 * decals replace. ponr.tbl has to be read before room is made, as it decides which level goes. The
 * image, the save directory, the ponr table, the carried bitmaps and the quick requests are kept
 * here between calls.
 */
#include "gamesrc/save_restore/save_restore.h"

#include "g_solid/delvecut.h"
#include "g_solid/g_decal.h"
#include "g_solid/solid.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/local_players.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/gamewide/level_limits.h"
#include "gamesrc/save_restore/save_bytes.h"
#include "gamesrc/gamewide/startup.h"
#include "platform/fs/plat_fs.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/console/console.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/math/quat.h"
#include "ysdk/os/error.h"
#include "ysdk/os/hook.h"
#include "ysdk/parse/parse.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/timer/timestamp.h"
#include "ysdk/yfile/yfile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int SAVE_DIR_SIZE = 260;
constexpr int SAVE_PATH_SIZE = 256;

// The message log accessors work on this image directly. The slot functions take a pointer
// instead, so they serve a copy or a file's bytes just as well.
alignas(8) uint8_t image[SAVE_IMAGE_SIZE];
char save_dir[SAVE_DIR_SIZE];

ponr_entry ponr[PONR_MAX_ENTRIES];
int ponr_entries = 0;

bool quick_save_pending = false;
bool quick_load_pending = false;

// Pairs the handle a bitmap had when it was carried with its file name, so that
// reload_decal_bitmap can go from the old handle to a fresh load.
struct carried_bitmap {
    char name[SAVE_NAME_SIZE];
    int bitmap;
};
carried_bitmap carried_bitmaps[SAVE_MAX_TRANSITION_DECALS];
int carried_bitmap_count = 0;

// ---- the image's fields

int in_use(const uint8_t *img) {
    // Clamped so that loops over the slots stay inside the image whatever the header says: with
    // four slots, a stored 9 counts as 4 and a stored -3 as 0.
    return std::clamp(save_get_int(img + SAVE_H_IN_USE), 0, SAVE_MAX_SLOTS);
}

void header_name(const uint8_t *img, int i, char out[SAVE_NAME_SIZE + 1]) {
    save_get_text(img + SAVE_H_NAMES + i * SAVE_NAME_SIZE, SAVE_NAME_SIZE - 1, out);
}

// A level name as a slot keeps it: at most 31 characters.
void slot_name(const char *name, char out[SAVE_NAME_SIZE]) {
    save_put_text(reinterpret_cast<uint8_t *>(out), name, SAVE_NAME_SIZE);
}

int find_slot(const uint8_t *img, const char *level_name) {
    char want[SAVE_NAME_SIZE], have[SAVE_NAME_SIZE + 1];
    // The wanted name is cut the same way as the stored ones before comparing. A 40-character name
    // was stored as its first 31 and would not match uncut. Case is ignored.
    slot_name(level_name, want);
    for (int i = 0; i < in_use(img); i++) {
        header_name(img, i, have);
        if (str_icmp(have, want) == 0) return i;
    }
    return -1;
}

void start_header(uint8_t *img) {
    // A count of zero is how a cleared image is told from one in use, so a header that already
    // lists levels is left alone. Current starts as -1, no slot, until claim_slot sets it.
    if (in_use(img) != 0) return;
    save_put32(img + SAVE_H_SIZE, SAVE_HEADER_SIZE);
    save_put32(img + SAVE_H_VERSION, SAVE_VERSION);
    save_put32(img + SAVE_H_CURRENT, uint32_t(-1));
}

const ponr_entry *ponr_find(const char *level_name) {
    for (int i = 0; i < ponr_entries; i++)
        if (str_icmp(ponr[i].level, level_name) == 0) return &ponr[i];
    return nullptr;
}

bool ponr_keeps(const ponr_entry *e, const char *level_name) {
    // A level without an entry keeps nothing, which makes give_up_slot drop slot 0, the oldest.
    if (!e) return false;
    for (int k = 0; k < e->count; k++)
        if (str_icmp(e->keep[k], level_name) == 0) return true;
    return false;
}

// The image is full and the current level has no slot: the oldest slot
// whose level the current level's ponr.tbl entry does not keep goes, the
// later ones move down. When every stored level is kept (or the current
// level has no entry) the oldest goes: the rest of the game expects room
// for the current level as the newest slot.
void give_up_slot(uint8_t *img, const char *current) {
    const ponr_entry *e = ponr_find(current);
    // Stays 0 when the loop finds every level kept. With slots A, B, C, D and an entry keeping A
    // and C, the loop stops at B; C and D then move to slots 1 and 2, and slot 3 is emptied.
    int drop = 0;
    char name[SAVE_NAME_SIZE + 1];
    for (int i = 0; i < SAVE_MAX_SLOTS; i++) {
        header_name(img, i, name);
        if (!ponr_keeps(e, name)) {
            drop = i;
            break;
        }
    }
    // Names and slots move together, because a slot is found by the index of its name in the
    // header. The shift runs upwards from the gap, so each slot is copied before it is
    // overwritten.
    for (int i = drop; i + 1 < SAVE_MAX_SLOTS; i++) {
        std::memcpy(img + SAVE_H_NAMES + i * SAVE_NAME_SIZE,
                    img + SAVE_H_NAMES + (i + 1) * SAVE_NAME_SIZE, SAVE_NAME_SIZE);
        std::memcpy(save_slot_at(img, i), save_slot_at(img, i + 1), SAVE_SLOT_SIZE);
    }
    std::memset(img + SAVE_H_NAMES + (SAVE_MAX_SLOTS - 1) * SAVE_NAME_SIZE, 0, SAVE_NAME_SIZE);
    std::memset(save_slot_at(img, SAVE_MAX_SLOTS - 1), 0, SAVE_SLOT_SIZE);
    // Only the count is brought up to date here. The header's current index may now point at
    // another level until claim_slot sets it.
    save_put32(img + SAVE_H_IN_USE, SAVE_MAX_SLOTS - 1);
}

// Finds or appends the current level in a header; its index, -1 when the
// header is full.
int claim_slot(uint8_t *img, const char *current) {
    // A level already stored gets its old slot back and keeps its place in the age order. A new
    // one is appended, so a higher index means stored later. Only the header is written; the
    // slot's own bytes are save_slot_begin's work.
    int i = find_slot(img, current);
    if (i < 0) {
        i = in_use(img);
        if (i >= SAVE_MAX_SLOTS) return -1;
        save_put_text(img + SAVE_H_NAMES + i * SAVE_NAME_SIZE, current, SAVE_NAME_SIZE);
        save_put32(img + SAVE_H_IN_USE, uint32_t(i + 1));
    }
    save_put32(img + SAVE_H_CURRENT, uint32_t(i));
    return i;
}

} // namespace

// ---- craters

int save_write_craters(uint8_t *block, int capacity) {
    // Craters past the block's capacity are left out, the ones latest in the list first. The
    // return value is the number of records written.
    int n = std::min(delvecut_num_craters, capacity);
    for (int i = 0; i < n; i++) {
        const delvecut_crater &c = delvecut_craters[i];
        uint8_t *r = block + i * save_blocks[SAVE_BLOCK_CRATERS].record_size;
        save_put16(r + 0, c.shape);
        save_put16(r + 2, c.flags);
        save_put32(r + 4, uint32_t(c.room));
        for (int k = 0; k < 3; k++) {
            // One loop fills two separate triples: pos takes bytes 8 to 13 and normal 14 to 19.
            // The four orient values follow at 20 to 27 and scale at 28. save_read_craters has to
            // use the same offsets.
            save_put16(r + 8 + 2 * k, c.pos[k]);
            save_put16(r + 14 + 2 * k, uint16_t(c.normal[k]));
        }
        for (int k = 0; k < 4; k++)
            save_put16(r + 20 + 2 * k, uint16_t(c.orient[k]));
        save_put_float(r + 28, c.scale);
    }
    return n;
}

// The flags a crater the game made is stored with; a crater that adds to
// the level is never one of them.
constexpr uint16_t SAVED_CRATER_FLAGS =
    DELVECUT_QUIET | DELVECUT_NO_SCORCH | DELVECUT_DRILLER | DELVECUT_ICE;

namespace {

bool crater_record_sound(const uint8_t *r) {
    // One bit outside SAVED_CRATER_FLAGS is enough to refuse the record, and through slot_damage
    // the whole file with it.
    return !(save_get16(r + 2) & ~SAVED_CRATER_FLAGS);
}

} // namespace

void save_read_craters(const uint8_t *block, int count) {
    // Counts the accepted records, which are packed to the front of the list: if record 1 of 3 is
    // skipped, record 2 lands at index 1.
    int kept = 0;
    for (int i = 0; i < count; i++) {
        const uint8_t *r = block + i * save_blocks[SAVE_BLOCK_CRATERS].record_size;
        delvecut_crater c;
        c.shape = save_get16(r + 0);
        c.flags = save_get16(r + 2);
        c.room = save_get_int(r + 4);
        for (int k = 0; k < 3; k++) {
            c.pos[k] = save_get16(r + 8 + 2 * k);
            // The cast brings the sign back: a stored 0xFFFF has to become -1, not 65535.
            c.normal[k] = int16_t(save_get16(r + 14 + 2 * k));
        }
        for (int k = 0; k < 4; k++)
            c.orient[k] = int16_t(save_get16(r + 20 + 2 * k));
        c.scale = save_get_float(r + 28);
        // save_get_float reads a value that is not finite as 0, so a spoiled scale ends up refused
        // by the test for a positive size.
        if (!delvecut_get_cutter(c.shape) || !std::isfinite(c.scale) || c.scale <= 0.0f) continue;
        delvecut_craters[kept++] = c;
    }
    // The count has to be set before the replay, which works from the list just filled.
    delvecut_num_craters = kept;
    delvecut_replay_craters();
}

// ---- decals

namespace {

// Shared by the writer, which leaves such decals out, and by the record check, which refuses a
// record that has either flag.
constexpr uint32_t UNSAVED_DECAL_FLAGS = GD_PROTECTED | GD_CARRY;

bool decal_saved(const g_decal *d) {
    return !(d->flags & UNSAVED_DECAL_FLAGS) && d->bitmap > 0;
}

void put_vector(uint8_t *p, const vector &v) {
    for (int k = 0; k < 3; k++)
        save_put_float(p + 4 * k, v[k]);
}

bool get_vector(const uint8_t *p, vector &v) {
    for (int k = 0; k < 3; k++)
        v[k] = save_get_float(p + 4 * k);
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

int save_write_decals(uint8_t *block, int capacity) {
    int count = 0;
    g_decal *first = g_decal_get_list(&count);
    int n = 0;
    g_decal *d = first;
    // The walk ends at a null link or after count decals, whichever comes first. n moves only for
    // decals that are written, so skipped ones leave no gaps in the block.
    for (int seen = 0; d && seen < count && n < capacity; seen++, d = d->next) {
        if (!decal_saved(d)) continue;
        // A placeholder's name that no picture answers would be refused
        // when the save is loaded.
        const char *name = bm_get_filename(d->bitmap);
        if (!name || !name[0] || !bm_can_load(name, -1)) continue;
        uint8_t *r = block + n * save_blocks[SAVE_BLOCK_DECALS].record_size;
        put_vector(r + SAVE_DECAL_POS, d->pos);
        put_vector(r + SAVE_DECAL_ORIENT, d->orient.rvec);
        put_vector(r + SAVE_DECAL_ORIENT + 12, d->orient.uvec);
        put_vector(r + SAVE_DECAL_ORIENT + 24, d->orient.fvec);
        put_vector(r + SAVE_DECAL_EXTENT, d->extent);
        // The picture is stored by name, not by its bitmap number; save_read_decals loads it again
        // from the name.
        save_put_text(r + SAVE_DECAL_BITMAP, name, SAVE_NAME_SIZE);
        // Alpha takes the low byte and the flags the 24 bits above it: alpha 0x80 with flags 0x12
        // is stored as 0x1280. Flag bits from 24 up are shifted out.
        save_put32(r + SAVE_DECAL_ALPHA_FLAGS, uint32_t(d->alpha) | d->flags << 8);
        save_put_float(r + SAVE_DECAL_SCALE, d->texture_scale);
        n++;
    }
    return n;
}

namespace {

// A record the save wrote: numbers for its place, turn, size and scale, a
// picture the game can load (or none: the record is skipped) and none of
// the flags of decals a save leaves out. A picture that cannot be loaded
// ended the game, and a carried decal outlived its level.
bool decal_record_sound(const uint8_t *r) {
    vector v;
    for (int at : {SAVE_DECAL_POS, SAVE_DECAL_ORIENT, SAVE_DECAL_ORIENT + 12,
                   SAVE_DECAL_ORIENT + 24, SAVE_DECAL_EXTENT})
        if (!get_vector(r + at, v)) return false;
    char name[SAVE_NAME_SIZE + 1];
    save_get_text(r + SAVE_DECAL_BITMAP, SAVE_NAME_SIZE - 1, name);
    uint32_t flags = uint32_t(save_get_int(r + SAVE_DECAL_ALPHA_FLAGS) >> 8);
    return std::isfinite(save_get_float(r + SAVE_DECAL_SCALE)) &&
           (!name[0] || bm_can_load(name, -1)) && !(flags & UNSAVED_DECAL_FLAGS);
}

} // namespace

// The saved decals stand for every decal a save keeps: the ones the crater
// replay just made again (its scorch marks) go first, or they would be
// doubled with each load.
void save_read_decals(const uint8_t *block, int count, g_solid *solid) {
    int used = 0;
    g_decal *first = g_decal_get_list(&used);
    // The decals to delete are collected first and deleted after the walk, since deleting during
    // it would mean following the link of a decal that is already gone.
    std::vector<g_decal *> stale;
    g_decal *d = first;
    for (int seen = 0; d && seen < used; seen++, d = d->next)
        if (!(d->flags & (GD_PROTECTED | GD_CARRY))) stale.push_back(d);
    for (g_decal *s : stale)
        g_decal_delete(s);

    // The old decals are gone by this point even when there is no solid or the count is 0, so an
    // empty block leaves only protected and carried ones.
    if (!solid) return;
    for (int i = 0; i < count; i++) {
        const uint8_t *r = block + i * save_blocks[SAVE_BLOCK_DECALS].record_size;
        char name[SAVE_NAME_SIZE + 1];
        save_get_text(r + SAVE_DECAL_BITMAP, SAVE_NAME_SIZE - 1, name);
        // The image in memory is checked as files are.
        if (!name[0] || !decal_record_sound(r)) continue;
        g_decal_info info;
        get_vector(r + SAVE_DECAL_POS, info.pos);
        get_vector(r + SAVE_DECAL_ORIENT, info.orient.rvec);
        get_vector(r + SAVE_DECAL_ORIENT + 12, info.orient.uvec);
        get_vector(r + SAVE_DECAL_ORIENT + 24, info.orient.fvec);
        get_vector(r + SAVE_DECAL_EXTENT, info.extent);
        info.texture_scale = save_get_float(r + SAVE_DECAL_SCALE);
        int bitmap = bm_load(name, -1, true);
        if (bitmap < 0) continue;
        int32_t packed = save_get_int(r + SAVE_DECAL_ALPHA_FLAGS);
        info.bitmap = bitmap;
        info.alpha = uint8_t(int8_t(packed & 0xFF));
        info.flags = uint32_t(packed >> 8);
        // The record holds no room, so it is looked up again from the saved position.
        info.room = g_solid_find_room_at(solid, info.pos);
        info.solid = solid;
        g_decal_create_from_info(info);
    }
}

// ---- the slot's records

void save_put_level_box(uint8_t *slot, const g_solid &solid) {
    put_vector(slot + SAVE_S_BOX_MIN, solid.bbox_min);
    put_vector(slot + SAVE_S_BOX_MAX, solid.bbox_max);
}

void save_get_level_box(const uint8_t *slot, vector &mn, vector &mx) {
    get_vector(slot + SAVE_S_BOX_MIN, mn);
    get_vector(slot + SAVE_S_BOX_MAX, mx);
}

namespace {

bool box_sound(const uint8_t *slot) {
    vector mn, mx;
    // If the minimum is refused, mx is never read; testing finite first keeps the comparisons
    // below off unset values. A box that is flat along an axis passes.
    bool finite = get_vector(slot + SAVE_S_BOX_MIN, mn) && get_vector(slot + SAVE_S_BOX_MAX, mx);
    return finite && mn.x <= mx.x && mn.y <= mx.y && mn.z <= mx.z;
}

bool clock_sound(const uint8_t *p) {
    return game_level_clock_fits(save_get_float(p));
}

// What of a slot's own records the game could not take: the level box and
// time, the craters and the decals. The other blocks' records are their
// modules' to check as they read them.
const char *slot_damage(const uint8_t *slot) {
    if (!box_sound(slot) || !clock_sound(slot + SAVE_S_LEVEL_TIME))
        return "a level in it is damaged";
    // save_block_count cuts the stored count to the block's capacity, so both loops stay inside
    // their blocks even with a damaged count. The texts returned are literals, so callers may hold
    // on to them.
    const save_block_layout &c = save_blocks[SAVE_BLOCK_CRATERS];
    for (int i = 0; i < save_block_count(slot, SAVE_BLOCK_CRATERS); i++)
        if (!crater_record_sound(slot + c.offset + i * c.record_size))
            return "a crater in it is not one the game makes";
    const save_block_layout &d = save_blocks[SAVE_BLOCK_DECALS];
    for (int i = 0; i < save_block_count(slot, SAVE_BLOCK_DECALS); i++)
        if (!decal_record_sound(slot + d.offset + i * d.record_size))
            return "a mark on a wall in it cannot be shown";
    return nullptr;
}

} // namespace

// ---- save files

bool save_build_path(const char *file, char *out, int size) {
    // "slot3.svl" gets the save directory put before it, while "old/slot3.svl" is used as it
    // stands.
    bool bare = !std::strchr(file, '/') && !std::strchr(file, '\\');
    int n = std::snprintf(out, size_t(size), "%s%s", bare ? save_dir : "", file);
    // snprintf returns the length the whole path needs, so a result of size or more means it was
    // cut. The cut text is still in out, and must not be used when this returns false.
    return n > 0 && n < size;
}

bool save_read_file(const char *path, std::vector<uint8_t> &out) {
    std::FILE *fp = plat_fopen(path, "rb");
    if (!fp) return false;
    // One byte more than an image is asked for. A file that is too long then comes back as
    // SAVE_IMAGE_SIZE + 1 bytes, which save_bytes_validate refuses by size, without the rest being
    // read. A short file also returns true here and is refused the same way.
    out.resize(SAVE_IMAGE_SIZE + 1);
    size_t n = std::fread(out.data(), 1, out.size(), fp);
    std::fclose(fp);
    out.resize(n);
    return true;
}

void save_settle(uint8_t *img) {
    // Every slot is settled, not just those in use. A zero in the last byte of each field stops a
    // string read from running into the next one.
    for (int i = 0; i < SAVE_MAX_SLOTS; i++) {
        img[SAVE_H_NAMES + i * SAVE_NAME_SIZE + SAVE_NAME_SIZE - 1] = 0;
        save_slot_at(img, i)[SAVE_S_NAME + SAVE_NAME_SIZE - 1] = 0;
    }
    img[SAVE_H_TITLE + SAVE_TITLE_SIZE - 1] = 0;
    img[SAVE_H_SAVE_NAME + SAVE_SAVE_NAME_SIZE - 1] = 0;
    for (int i = 0; i < SAVE_LOG_ENTRIES; i++)
        img[SAVE_H_LOG + i * SAVE_LOG_ENTRY_SIZE + SAVE_LOG_TEXT_SIZE - 1] = 0;
    // save_bytes_validate does not look at the message log, and the log getters return these
    // numbers unclamped, so they are brought into range here. A count of -5 becomes 0, and a
    // newest index of SAVE_LOG_ENTRIES becomes the last entry.
    save_put32(img + SAVE_H_LOG_COUNT,
               uint32_t(std::clamp(save_get_int(img + SAVE_H_LOG_COUNT), 0, SAVE_LOG_ENTRIES)));
    save_put32(img + SAVE_H_LOG_NEWEST, uint32_t(std::clamp(save_get_int(img + SAVE_H_LOG_NEWEST),
                                                            0, SAVE_LOG_ENTRIES - 1)));
    save_put32(img + SAVE_H_LOG_HEIGHT,
               uint32_t(std::max(save_get_int(img + SAVE_H_LOG_HEIGHT), 0)));
}

void save_say_unreadable(const char *file) {
    console_printf("The saved game %s cannot be read.\n", file);
}

namespace {

// Answers the decal code's reload hook. A handle that was not carried gives -1.
int reload_decal_bitmap(int old_bitmap) {
    for (int i = 0; i < carried_bitmap_count; i++)
        if (carried_bitmaps[i].bitmap == old_bitmap)
            return bm_load(carried_bitmaps[i].name, -1, true);
    return -1;
}

} // namespace

// ---- start-up and ponr.tbl

void save_restore_install() {
    HOOK_PTR(g_decal_reload_bitmap, reload_decal_bitmap);
}

bool save_restore_init() {
    const char *root = yfile_root();
    // The root is joined without a separator, so it has to end in its own. The one at the end here
    // lets save_build_path simply append a bare name.
    std::snprintf(save_dir, sizeof save_dir, "%ssavegame\\", root ? root : "");
    save_image_clear();
    quick_save_pending = quick_load_pending = false;
    ponr_read_table();
    return true;
}

void ponr_read_table() {
    parse_ctx ctx;
    if (parse_open(ctx, "ponr.tbl", YFILE_ANY_PATH_TYPE) < 0)
        ERROR_FATAL("Unable to open ponr.tbl");
    // Starting from zero lets the table be read again without doubling its entries.
    ponr_entries = 0;
    parse_required(ctx, "#Cindrath PONR");
    while (!parse_optional(ctx, "#End")) {
        if (parse_at_end(ctx)) break;
        // Tested after "#End", so a table of exactly 76 entries passes, and a 77th is stopped
        // before anything is written past the array.
        if (ponr_entries == PONR_MAX_ENTRIES)
            ERROR_FATAL("ponr.tbl holds more entries than the 76 it may have");
        ponr_entry &e = ponr[ponr_entries];
        std::memset(&e, 0, sizeof e);
        parse_required(ctx, "$Level:");
        parse_string(ctx, e.level, SAVE_NAME_SIZE, '"', '"');
        parse_required(ctx, "$Levels to save:");
        int n = parse_int(ctx);
        // Checked before the names are read, because keep has room for PONR_MAX_LEVELS of them.
        if (n < 0 || n > PONR_MAX_LEVELS)
            ERROR_FATAL("ponr.tbl: a level keeps between 0 and 4 levels");
        e.count = n;
        for (int k = 0; k < n; k++) {
            parse_required(ctx, "+Save:");
            parse_string(ctx, e.keep[k], SAVE_NAME_SIZE, '"', '"');
        }
        // Counted only once the entry is complete, so ponr_find does not see a half-read one.
        ponr_entries++;
    }
    parse_close(ctx);
}

// ---- the image

void save_image_clear() {
    // The message log is in the image's header, so it is emptied too. The carried bitmap names go
    // along with the levels they came from.
    std::memset(image, 0, sizeof image);
    carried_bitmap_count = 0;
}

const uint8_t *save_image_bytes() {
    return image;
}

uint8_t *save_image_data() {
    return image;
}

void save_image_make_room(uint8_t *img, const char *level_name) {
    start_header(img);
    // A level that already has a slot reuses it, so nothing is given up for it. Without this call
    // first, save_claim_slot returns -1 on a full image that lacks the level.
    if (in_use(img) >= SAVE_MAX_SLOTS && find_slot(img, level_name) < 0)
        give_up_slot(img, level_name);
}

int save_claim_slot(uint8_t *img, const char *level_name) {
    return claim_slot(img, level_name);
}

int save_find_slot(const uint8_t *img, const char *level_name) {
    return find_slot(img, level_name);
}

uint8_t *save_slot_at(uint8_t *img, int i) {
    // The index is not checked here; callers have to keep it from 0 to SAVE_MAX_SLOTS - 1.
    return img + SAVE_HEADER_SIZE + i * SAVE_SLOT_SIZE;
}

const uint8_t *save_slot_at(const uint8_t *img, int i) {
    return img + SAVE_HEADER_SIZE + i * SAVE_SLOT_SIZE;
}

void save_slot_begin(uint8_t *slot, const char *level_name, float level_time) {
    // Zeroing sets every block's count to 0, so a block that is not written afterwards reads as
    // empty and not as what the slot held before.
    std::memset(slot, 0, SAVE_SLOT_SIZE);
    save_put_text(slot + SAVE_S_NAME, level_name, SAVE_NAME_SIZE);
    save_put32(slot + SAVE_S_SIZE, SAVE_SLOT_SIZE);
    save_put_float(slot + SAVE_S_LEVEL_TIME, level_time);
}

int save_block_count(const uint8_t *slot, int id) {
    const save_block_layout &b = save_blocks[id];
    const uint8_t *at = slot + b.count_at;
    int n = b.count_bytes == 2 ? save_get16(at) : at[0];
    return std::min(n, b.capacity);
}

void save_set_block_count(uint8_t *slot, int id, int n) {
    const save_block_layout &b = save_blocks[id];
    // Clamped before it is narrowed: -1 is stored as 0, where a bare cast to one byte would give
    // 255.
    n = std::clamp(n, 0, b.capacity);
    if (b.count_bytes == 2)
        save_put16(slot + b.count_at, uint16_t(n));
    else
        slot[b.count_at] = uint8_t(n);
}

// ---- save files

const char *save_get_directory() {
    return save_dir;
}

bool save_bytes_validate(const uint8_t *data, size_t size, const char **why) {
    const char *unused;
    // Lets the checks below set a reason whether or not the caller asked for one. On success *why
    // is left untouched.
    const char *&w = why ? *why : unused;
    // The size comes first because every later read relies on the buffer holding a whole image.
    if (size != size_t(SAVE_IMAGE_SIZE)) {
        w = size < size_t(SAVE_IMAGE_SIZE) ? "the file is cut short" : "the file is too long";
        return false;
    }
    // Read raw and not through in_use, whose clamping would hide a damaged count.
    int used = save_get_int(data + SAVE_H_IN_USE);
    int current = save_get_int(data + SAVE_H_CURRENT);
    if (save_get32(data + SAVE_H_SIZE) != uint32_t(SAVE_HEADER_SIZE) ||
        save_get32(data + SAVE_H_VERSION) != SAVE_VERSION) {
        w = "it is not a saved game of this version";
        return false;
    }
    if (used < 1 || used > SAVE_MAX_SLOTS || current < 0 || current >= used) {
        w = "its list of levels is damaged";
        return false;
    }
    // A clock past any game's overflowed where it was counted in whole
    // seconds.
    if (!clock_sound(data + SAVE_H_GAME_TIME) || !clock_sound(data + SAVE_H_COUNTDOWN)) {
        w = "its game clock is damaged";
        return false;
    }
    char name[SAVE_NAME_SIZE + 1], listed[SAVE_NAME_SIZE + 1];
    for (int i = 0; i < used; i++) {
        const uint8_t *slot = save_slot_at(data, i);
        save_get_text(slot + SAVE_S_NAME, SAVE_NAME_SIZE - 1, name);
        bool known = false;
        // A slot's own name may match any listed name, so a mere difference in order is accepted.
        // The current slot is stricter and has to match the name at its own index. Empty listed
        // names match nothing.
        for (int k = 0; k < used && !known; k++) {
            header_name(data, k, listed);
            known = listed[0] && str_icmp(listed, name) == 0;
        }
        // Read again because the search above left the last name it looked at in listed.
        header_name(data, i, listed);
        if (save_get32(slot + SAVE_S_SIZE) != uint32_t(SAVE_SLOT_SIZE) || !known ||
            (i == current && str_icmp(listed, name) != 0)) {
            w = "a level in it is damaged";
            return false;
        }
        if (const char *damage = slot_damage(slot)) {
            w = damage;
            return false;
        }
    }
    return true;
}

void save_image_current_name(const uint8_t *img, char out[SAVE_NAME_SIZE + 1]) {
    header_name(img, save_get_int(img + SAVE_H_CURRENT), out);
}

bool save_file_validate(const char *file, char *level_name, float *game_time, char *title) {
    return save_file_describe(file, level_name, game_time, title, nullptr);
}

bool save_file_describe(const char *file, char *level_name, float *game_time, char *title,
                        char *save_name) {
    char path[SAVE_PATH_SIZE];
    std::vector<uint8_t> data;
    // The file is read into a buffer of its own, so the image in memory is not touched. The
    // outputs are written only after the whole file has passed, and any of them may be null.
    if (!file || !save_build_path(file, path, sizeof path) || !save_read_file(path, data) ||
        !save_bytes_validate(data.data(), data.size(), nullptr))
        return false;
    if (level_name)
        header_name(data.data(), save_get_int(data.data() + SAVE_H_CURRENT), level_name);
    if (game_time) *game_time = save_get_float(data.data() + SAVE_H_GAME_TIME);
    if (title) save_get_text(data.data() + SAVE_H_TITLE, SAVE_TITLE_SIZE - 1, title);
    if (save_name)
        save_get_text(data.data() + SAVE_H_SAVE_NAME, SAVE_SAVE_NAME_SIZE - 1, save_name);
    return true;
}

// ---- carried objects

void save_carry_decal_bitmap(int bitmap) {
    const char *name = bitmap >= 0 ? bm_get_filename(bitmap) : nullptr;
    if (!name || !name[0]) return;
    for (int i = 0; i < carried_bitmap_count; i++) {
        carried_bitmap &b = carried_bitmaps[i];
        // Matching by handle or by name keeps one entry per picture. A picture loaded again under
        // a new handle takes over its entry, and the old handle is then no longer found.
        if (b.bitmap == bitmap || str_icmp(b.name, name) == 0) {
            save_put_text(reinterpret_cast<uint8_t *>(b.name), name, SAVE_NAME_SIZE);
            b.bitmap = bitmap;
            return;
        }
    }
    // Once 32 pictures are held, further ones are dropped, and reload_decal_bitmap answers -1 for
    // them.
    if (carried_bitmap_count == SAVE_MAX_TRANSITION_DECALS) return;
    carried_bitmap &b = carried_bitmaps[carried_bitmap_count++];
    save_put_text(reinterpret_cast<uint8_t *>(b.name), name, SAVE_NAME_SIZE);
    b.bitmap = bitmap;
}

// ---- the HUD message log

uint8_t *save_get_message_log_entry(int index) {
    if (index < 0 || index >= SAVE_LOG_ENTRIES) return nullptr;
    // Points into the image itself, so what is written through it is stored at once.
    return image + SAVE_H_LOG + index * SAVE_LOG_ENTRY_SIZE;
}
int save_get_message_log_count() {
    return save_get_int(image + SAVE_H_LOG_COUNT);
}
void save_set_message_log_count(int count) {
    save_put32(image + SAVE_H_LOG_COUNT, uint32_t(std::clamp(count, 0, SAVE_LOG_ENTRIES)));
}
int save_get_message_log_newest() {
    return save_get_int(image + SAVE_H_LOG_NEWEST);
}
void save_set_message_log_newest(int index) {
    save_put32(image + SAVE_H_LOG_NEWEST, uint32_t(std::clamp(index, 0, SAVE_LOG_ENTRIES - 1)));
}
int save_get_message_log_height() {
    return save_get_int(image + SAVE_H_LOG_HEIGHT);
}
void save_set_message_log_height(int height) {
    save_put32(image + SAVE_H_LOG_HEIGHT, uint32_t(height));
}

// ---- slots, quick save and quick load

bool save_slot_file_name(int slot, char *out, int size) {
    // Tested before the range check, so the quick slot's number need not lie among the numbered
    // slots. Slot 3 gives "slot3.svl".
    if (slot == SAVE_QUICK_SLOT)
        return std::snprintf(out, size_t(size), "%s", SAVE_QUICK_FILE) < size;
    if (slot < 0 || slot >= SAVE_SLOT_COUNT) return false;
    return std::snprintf(out, size_t(size), "slot%d.svl", slot) < size;
}

bool save_slot_path(int slot, char *out, int size) {
    char name[16];
    return save_slot_file_name(slot, name, sizeof name) && save_build_path(name, out, size);
}

void save_slot_get_info(int slot, save_slot_info *out) {
    *out = save_slot_info{};
    char path[SAVE_PATH_SIZE];
    if (!save_slot_path(slot, path, sizeof path)) return;
    // The path already contains the save directory's separator, so save_build_path takes it as it
    // is and does not prefix it twice. A slot counts as used only if the file passes every check
    // and its time can be read.
    out->used = save_file_describe(path, out->level, &out->game_time, out->title, out->name) &&
                plat_file_mtime(path, &out->written);
}

void save_request_quicksave() {
    // Ignored in a netgame. Otherwise only the flag is set, and the request waits for
    // save_take_quick_request.
    if (game_in_netgame()) return;
    quick_save_pending = true;
}

void save_request_quickload() {
    if (game_in_netgame()) return;
    quick_load_pending = true;
}

bool save_quicksave_pending() {
    return quick_save_pending;
}

bool save_quickload_pending() {
    return quick_load_pending;
}

void save_cancel_quickload() {
    quick_load_pending = false;
}

save_quick_request save_take_quick_request() {
    // One request is handed out per call, the save first. If both are pending, the load stays
    // pending for the next call.
    if (quick_save_pending) {
        quick_save_pending = false;
        return SAVE_QUICK_SAVE;
    }
    if (quick_load_pending) {
        quick_load_pending = false;
        return SAVE_QUICK_LOAD;
    }
    return SAVE_QUICK_NONE;
}
