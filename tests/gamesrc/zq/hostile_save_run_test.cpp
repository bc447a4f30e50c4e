// The program on the sample level takes a quick save, then quick-loads
// damaged copies of it from savegame/quicksav.svl: each one loads, or is
// refused with its popup and the game goes on. A copy the game can tell is
// damaged before it loads leaves the level as it was; one the game can only
// refuse once the level is read (the player's body cannot be put back)
// leaves the level as its file has it. A save whose item claimed to outlive
// its level loads, and the next load finds no object of the old level; one
// whose items fade for ages loads twice over, each drawn fading.
#include "g_solid/delvecut.h"
#include "g_solid/face.h"
#include "g_solid/solid.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/level/level.h"
#include "gamesrc/item/item.h"
#include "gamesrc/object/object.h"
#include "gamesrc/player/player.h"
#include "gamesrc/save_restore/save_bytes.h"
#include "gamesrc/save_restore/save_image.h"
#include "gamesrc/save_restore/save_pack.h"
#include "tests/support/program_child.h"
#include "tests/support/heap_use.h"
#include "tools/file_writer.h"
#include "tools/svl_writer.h"
#include "ysdk/console/console.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace program_child;

using bytes = std::vector<uint8_t>;

run_log out;

std::string quick_save_path() {
    return run_root + "/savegame/quicksav.svl";
}

bytes read_quick_save() {
    std::ifstream in(quick_save_path(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// ---- the blocks of the current level's slot in a save

uint8_t *current_slot(bytes &b) {
    return b.data() + SAVE_HEADER_SIZE + save_get_int(b.data() + SAVE_H_CURRENT) * SAVE_SLOT_SIZE;
}

int count_of(const uint8_t *slot, save_block_id id) {
    return slot[save_blocks[id].count_at];
}

uint8_t *record(uint8_t *slot, save_block_id id, int i) {
    return slot + save_blocks[id].offset + i * save_blocks[id].record_size;
}

// Appends a record to a block with a one-byte count.
void append(uint8_t *slot, save_block_id id, const bytes &rec) {
    int n = count_of(slot, id);
    std::copy(rec.begin(), rec.end(), record(slot, id, n));
    slot[save_blocks[id].count_at] = uint8_t(n + 1);
}

uint8_t *player_record(uint8_t *slot) {
    for (int i = 0; i < count_of(slot, SAVE_BLOCK_ENTITIES); i++)
        if (save_get_int(record(slot, SAVE_BLOCK_ENTITIES, i)) == UID_LOCAL_PLAYER)
            return record(slot, SAVE_BLOCK_ENTITIES, i);
    return nullptr;
}

bool floor(const g_face *f) {
    return f->pl.normal.y >= 0.9f && f->room && !f->room->sky && !f->room->detail;
}

// A crater record on the n-th floor face of the level.
bytes floor_crater(int n, float scale) {
    int left = n;
    for (g_face *f = level.solid->faces.first; f; f = f->solid_next) {
        if (!floor(f) || left-- > 0) continue;
        svl_crater c;
        c.shape = uint16_t(n & 3);
        c.flags = DELVECUT_QUIET;
        c.room = f->room->index;
        save_pack_pos(level.solid, g_face_get_centroid(f), c.pos);
        c.scale = scale;
        return svl_crater_record(c);
    }
    return {};
}

int floors() {
    int n = 0;
    for (g_face *f = level.solid->faces.first; f; f = f->solid_next)
        n += floor(f);
    return n;
}

// ---- the damaged saves

enum outcome {
    REFUSED,        // a popup at once; the level goes on as it was
    REFUSED_LOADED, // a popup; the level is loaded again from its file
    LOADED,
};

struct hostile_save {
    const char *what;
    std::function<void(bytes &)> spoil;
    outcome expect;
    // What else must hold once it has loaded: the reason it does not.
    std::function<std::string()> also = nullptr;
};

// A mark by the player's start with a picture the game cannot show.
hostile_save mark_of(const char *what, const char *picture) {
    return {what,
            [picture](bytes &b) {
                svl_decal d;
                d.pos = level.player_start_pos;
                d.bitmap = picture;
                append(current_slot(b), SAVE_BLOCK_DECALS, svl_decal_record(d));
            },
            REFUSED};
}

// Every item of the level fading for far longer than a fade lasts; loaded
// twice in a row, as a player trying again would.
hostile_save items_fading(const char *what) {
    return {what,
            [](bytes &b) {
                uint8_t *slot = current_slot(b);
                out.check(count_of(slot, SAVE_BLOCK_ITEMS) > 0, "the quick save holds no item");
                for (int i = 0; i < count_of(slot, SAVE_BLOCK_ITEMS); i++) {
                    uint8_t *r = record(slot, SAVE_BLOCK_ITEMS, i);
                    save_put_float(r + 64, 1e30f);
                    save_put32(r + 72, save_get32(r + 72) | ITEM_FADING);
                }
            },
            LOADED,
            [] {
                int drawn = 0;
                for (item *it = item_first(); it; it = item_next(it)) {
                    if (!(it->item_flags & ITEM_FADING) || (it->flags & OF_DEAD)) continue;
                    if (it->fade > ITEM_FADE_SECONDS) return std::string("an item fades for ages");
                    drawn += (it->flags & OF_RENDERED) != 0;
                }
                return drawn > 0 ? std::string() : std::string("no fading item was drawn");
            }};
}

std::vector<hostile_save> cases() {
    return {
        items_fading("items fading for 1e30 seconds"),
        items_fading("items fading for 1e30 seconds, loaded again"),
        {"an item that claims to outlive its level",
         [](bytes &b) {
             uint8_t *slot = current_slot(b);
             out.check(count_of(slot, SAVE_BLOCK_ITEMS) > 0, "the quick save holds no item");
             uint8_t *flags = record(slot, SAVE_BLOCK_ITEMS, 0) + 36;
             save_put32(flags, save_get32(flags) | OF_PERSISTENT);
         },
         LOADED},
        mark_of("a mark whose picture is a PCX that is not there", "x.pcx"),
        mark_of("a mark whose picture has no type", "x"),
        mark_of("a mark whose picture is a type the game does not read", "stone.bmp"),
        {"a crater that fills the player's place",
         [](bytes &b) {
             uint8_t *slot = current_slot(b);
             const uint8_t *body = player_record(slot);
             out.check(body != nullptr, "the quick save holds no player");
             if (!body) return;
             svl_crater c;
             c.flags = DELVECUT_QUIET | DELVECUT_ADD;
             c.room = -1;
             for (int k = 0; k < 3; k++)
                 c.pos[k] = save_get16(body + 12 + 2 * k);
             c.scale = 4.0f;
             append(slot, SAVE_BLOCK_CRATERS, svl_crater_record(c));
         },
         REFUSED},
        {"a level time of 1e20",
         [](bytes &b) { save_put_float(current_slot(b) + SAVE_S_LEVEL_TIME, 1e20f); }, REFUSED},
        {"a player inside the rock, with a crater",
         [](bytes &b) {
             uint8_t *slot = current_slot(b);
             uint8_t *body = player_record(slot);
             out.check(body != nullptr, "the quick save holds no player");
             out.check(!g_solid_find_room_at(level.solid, level.solid->bbox_min),
                       "the level's box corner is not in the rock");
             if (!body) return;
             for (int k = 0; k < 3; k++)
                 save_put16(body + 12 + 2 * k, 0);
             append(slot, SAVE_BLOCK_CRATERS, floor_crater(0, 1.0f));
         },
         REFUSED_LOADED},
        {"the save itself", [](bytes &) {}, LOADED},
    };
}

// ---- the run

constexpr int MEMORY_LOADS = 10;

enum phase { START, SAVING, NEXT, WAITING, DISMISSING, MEMORY, QUITTING };
phase at = START;
int game_frames = 0, waited = 0;
bytes saved;
std::vector<hostile_save> table;
size_t current = 0;
bool reloaded = false;
std::vector<size_t> heap;
std::vector<int> textures;

bool playing() {
    return gameseq_get_state() == GS_GAMEPLAY && level_is_loaded();
}

void quick_load(const bytes &b) {
    out.check(file_write(quick_save_path(), b.data(), b.size()), "cannot write the save");
    reloaded = false;
    waited = 0;
    tap(SDL_SCANCODE_F9);
}

bool any_persistent_object() {
    for (object *o = obj_first(); o; o = obj_next(o))
        if (o->flags & OF_PERSISTENT) return true;
    return false;
}

// A save of 128 large craters on the level's floors.
bytes many_craters() {
    bytes b = saved;
    uint8_t *slot = current_slot(b);
    const int n = floors();
    for (int i = 0; i < DELVECUT_MAX_CRATERS; i++) {
        bytes c = floor_crater(i % n, 5.0f);
        std::copy(c.begin(), c.end(), record(slot, SAVE_BLOCK_CRATERS, i));
    }
    slot[save_blocks[SAVE_BLOCK_CRATERS].count_at] = DELVECUT_MAX_CRATERS;
    return b;
}

// The outcome of the case just loaded, once it has settled.
void judge(const hostile_save &c) {
    const std::string what = std::string(c.what) + ": ";
    out.check(playing(), what + "the game is not being played");
    out.check(player_get_entity(local_player) != nullptr, what + "the player has no body");
    out.check(reloaded == (c.expect != REFUSED),
              what + (reloaded ? "the level was loaded again" : "the level was not loaded"));
    out.check(popup_is_open() == (c.expect != LOADED),
              what + (popup_is_open() ? "a popup is open" : "no popup"));
    if (c.expect == REFUSED_LOADED)
        out.check(delvecut_num_craters == 0, what + "the refused save's crater stayed");
    if (c.expect == LOADED) out.check(!any_persistent_object(), what + "an object outlives it");
    if (c.also) {
        const std::string why = c.also();
        out.check(why.empty(), what + why);
    }
}

void trace(const char *step) {
    if (!out.frame_ended(step, 30000, at)) {
        if (gameseq_get_state() == GS_LOAD_LEVEL) reloaded = true;
        return;
    }
    if (playing()) game_frames++;
    switch (at) {
    case START:
        if (game_frames < 5) break;
        tap(SDL_SCANCODE_F6);
        at = SAVING;
        break;
    case SAVING:
        if (!std::filesystem::exists(quick_save_path())) break;
        saved = read_quick_save();
        out.check(saved.size() == size_t(SAVE_IMAGE_SIZE), "the quick save was not written whole");
        table = cases();
        at = NEXT;
        break;
    case NEXT: {
        if (current == table.size()) {
            saved = many_craters();
            quick_load(saved);
            at = MEMORY;
            break;
        }
        bytes b = saved;
        table[current].spoil(b);
        quick_load(b);
        at = WAITING;
        break;
    }
    case WAITING:
        // A load is over a few frames into play again; a refusal before the
        // load shows its popup over the level as it was.
        if (reloaded) {
            if (!playing() || ++waited < 4) break;
        } else if (!popup_is_open() && ++waited < 400) {
            break;
        }
        judge(table[current]);
        if (popup_is_open()) tap(SDL_SCANCODE_RETURN);
        at = DISMISSING;
        break;
    case DISMISSING:
        if (popup_is_open()) break;
        current++;
        at = NEXT;
        break;
    case MEMORY:
        if (!playing() || !reloaded || ++waited < 4) break;
        out.check(delvecut_num_craters == DELVECUT_MAX_CRATERS,
                  "the level came back with " + std::to_string(delvecut_num_craters) + " craters");
        heap.push_back(heap_bytes_in_use());
        textures.push_back(plat_gfx_texture_count());
        if (heap.size() < MEMORY_LOADS) {
            quick_load(saved);
            break;
        }
        {
            // The heap, and the textures the level's bitmaps were drawn
            // from: a released bitmap's texture stayed behind.
            std::string figures;
            for (size_t i = 0; i < heap.size(); i++)
                figures += " " + std::to_string(heap[i] >> 20) + "/" + std::to_string(textures[i]);
            out.check(heap.back() <= heap.front() + heap.front() / 10 &&
                          textures.back() <= textures.front() + textures.front() / 10,
                      "heap in use (MiB) / textures after each load:" + figures);
        }
        quit(at);
        break;
    case QUITTING:
        break;
    }
}

} // namespace

TEST(HostileSaveRun, DamagedQuickSavesLoadOrAreRefusedAndTenLoadsHoldMemoryFlat) {
    expect_sample_level_played("cindrath_hostile_save_run", 320, 240, trace, at, out.why);
}
