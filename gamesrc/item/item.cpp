// The item classes of "items.tbl" and the item objects: made, faded,
// drawn, hidden and shown again, limited when dropped, saved and restored.

#include "gamesrc/item/item.h"
#include "gamesrc/gamewide/ctf_carriers.h"
#include "gamesrc/item/item_game.h"

#include "gamesrc/gamewide/game.h"
#include "gamesrc/entity/entity_frame_hooks.h"
#include "gamesrc/entity/entity_weapon_hooks.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/local_players.h"
#include "gamesrc/gamewide/localize.h"
#include "gamesrc/gamewide/player_head.h"
#include "gamesrc/item/item_hooks.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/object/obj_save.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/object/world_hooks.h"
#include "gamesrc/save_restore/save_bytes.h"
#include "gamesrc/save_restore/save_pack.h"
#include "gamesrc/entity/weapon_class.h"
#include "ysdk/console/console.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/math/constants.h"
#include "ysdk/os/error.h"
#include "ysdk/os/hook.h"
#include "ysdk/parse/parse.h"
#include "ysdk/sound/snd.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/timer/timestamp.h"
#include "ysdk/yfile/yfile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// An item's class_index and the last word of its saved record are indexes into this table, so a
// save depends on the order of the entries in items.tbl. Only the first item_class_count entries
// are in use.
item_info item_classes[MAX_ITEM_CLASSES];
int item_class_count = 0;
item_hooks item_hook = {};

const float item_health_factor[4] = {2.0f, 1.0f, 0.8f, 0.7f};
const float item_ammo_factor[4] = {1.5f, 0.9f, 0.8f, 0.6f};

using namespace item_game;

namespace {

constexpr int SOUND_RESPAWN = 1;

// The order follows the IIF_ bits: the first name is 0x1, the second 0x2. A new flag needs its
// name here, its bit in the header and a higher count in read_entry's call.
const char *const flag_names[] = {"no_pickup", "spins_in_multi"};

timestamp drop_check_timer;

// XSTR(id, "text") as a string-table slot.
char **read_text(parse_ctx &ctx) {
    // What is kept is the slot localize_get_string returns; this buffer ends with the call.
    char text[ITEM_TEXT_MAX + 1];
    const int id = parse_xstr(ctx, text, sizeof text, '"', '"');
    return localize_get_string(text, id);
}

char **optional_text(parse_ctx &ctx, const char *key) {
    return parse_optional(ctx, key) ? read_text(ctx) : nullptr;
}

// The name becomes a weapon type at once, so the weapon types have to be known before the item
// table is read.
int read_weapon(parse_ctx &ctx) {
    char name[256];
    parse_string(ctx, name, sizeof name, '"', '"');
    return weapon_lookup(name);
}

void read_entry(parse_ctx &ctx, item_info &c) {
    // A fresh item_info gives the keys left out their defaults: no sound, no weapon, null
    // messages. It also clears pickup_fn, so reading the table again loses the special pickups
    // until they are registered again.
    c = item_info{};
    parse_required(ctx, "$Class Name:");
    parse_string_obj(ctx, c.class_name, '"', '"');
    parse_required(ctx, "$HUD Msg Name:");
    c.hud_msg_name = read_text(ctx);
    c.pickup_msg_single = optional_text(ctx, "$Pickup Msg Single:");
    c.pickup_msg_multi = optional_text(ctx, "$Pickup Msg Multi:");
    c.pickup_msg_wa_single = optional_text(ctx, "$Pickup Msg W&A Single:");
    c.pickup_msg_wa_multi = optional_text(ctx, "$Pickup Msg W&A Multi:");
    parse_required(ctx, "$Y3D Filename:");
    parse_string_obj(ctx, c.mesh_file, '"', '"');
    parse_required(ctx, "$Y3D Type:");
    char kind[32];
    parse_string(ctx, kind, sizeof kind, '"', '"');
    c.mesh_kind = obj_mesh_kind_from_name(kind);
    parse_required(ctx, "$Count:");
    c.count = parse_int(ctx);
    // Without its own key the netgame count is the single-play one, which must therefore be read
    // first.
    c.count_multi = parse_optional(ctx, "$Count Multi:") ? parse_int(ctx) : c.count;
    parse_required(ctx, "$Respawn Time:");
    // The table gives whole seconds: 30 becomes 30000 ms.
    c.respawn_ms = timestamp_ms_clamped(float(parse_int(ctx)) * 1000.0f);
    if (parse_optional(ctx, "$Pickup Sound:")) c.pickup_sound = gamesound_parse_sound(ctx);
    if (parse_optional(ctx, "$Ammo For:")) c.ammo_for = read_weapon(ctx);
    if (parse_optional(ctx, "$Gives Weapon:")) c.gives_weapon = read_weapon(ctx);
    parse_required(ctx, "$Flags:");
    c.flags = parse_flags_list(ctx, flag_names, 2);
}

void register_pickup_fn(const char *class_name, item_pickup_fn fn) {
    const int i = item_lookup_type(class_name);
    // A class the table does not hold is passed over, so items.tbl may leave out any of the
    // special items.
    if (i < 0) return;
    item_classes[i].pickup_fn = fn;
    item_classes[i].pickup_fn_value = 0;
}

object *make_record(void *storage, int) {
    // The object pool's records have one fixed size. An item that outgrows it must fail the build
    // here, or the construction below would write past its record.
    static_assert(sizeof(item) <= OBJ_POOL_RECORD_SIZE);
    return new (storage) item();
}

// Ends the item's life without freeing its storage, which make_record was handed and does not own.
void unmake_record(object *o) {
    static_cast<item *>(o)->~item();
}

void remove_record(object *o) {
    static_cast<item *>(o)->item_name = "";
}

void do_frame(object *o) {
    item *it = static_cast<item *>(o);
    // A hidden item's fade stands still. Otherwise it runs from ITEM_FADE_SECONDS down to zero,
    // where the item is flagged dead: with frames of 0.25 s that takes four.
    if ((it->flags & OF_HIDDEN) || !(it->item_flags & ITEM_FADING)) return;
    it->fade -= frametime;
    if (it->fade <= 0.0f) obj_flag_dead(it);
}

// The flag the local player carries is not drawn in its own first-person
// view.
bool carried_by_viewer(const item *it) {
    const bool red = it->item_flags & ITEM_RED_FLAG, blue = it->item_flags & ITEM_BLUE_FLAG;
    if (!game_in_netgame() || !(red || blue)) return false;
    player *holder = red ? multi_ctf_get_red_flag_holder() : multi_ctf_get_blue_flag_holder();
    player *local = local_player_count > 0 ? local_players[0] : nullptr;
    return holder && holder == local && game_player_camera_mode(holder) == 0;
}

void render(object *o) {
    item *it = static_cast<item *>(o);
    if ((it->flags & OF_HIDDEN) || !it->mesh || carried_by_viewer(it)) return;
    ymesh_render_info info;
    info.vertex_colors = it->light_colors;
    // The fade left becomes the alpha, rounded to the nearest step: 1.0 gives 255 and 0.5 gives
    // 128. A fade already below zero counts as 0, so the alpha cannot go negative.
    if (it->item_flags & ITEM_FADING)
        info.alpha = int(std::trunc(std::fmax(it->fade, 0.0f) * 255.0f + 0.5f));
    const item_info *c = item_class_get(it->class_index);
    if (game_in_netgame() && c && (c->flags & IIF_SPINS_IN_MULTI)) {
        // The angle advances in drawing, not in do_frame, so the pause has to be tested here to
        // hold the item still.
        if (!game_is_paused()) {
            it->spin_angle += frametime * ITEM_SPIN_RATE;
            // One subtraction keeps the angle within a turn as long as a frame lasts less than
            // about 2.67 seconds, the time of a full turn at ITEM_SPIN_RATE.
            if (it->spin_angle > TWO_PI) it->spin_angle -= TWO_PI;
        }
        const float s = std::sin(it->spin_angle), k = std::cos(it->spin_angle);
        // A turn about the vertical axis that stands in for the item's own orientation while
        // drawing; it->orient is left as it was.
        const matrix turned{{k, 0, -s}, {0, 1, 0}, {s, 0, k}};
        ymesh_render(it->mesh, it->pos, turned, info);
        return;
    }
    ymesh_render(it->mesh, it->pos, it->orient, info);
}

// The saved record of one item.
void write_record(item *it, uint8_t *r) {
    // The common part comes first and begins with the uid, by which item_restore_all finds the
    // record. The item's own words follow from byte 60 and fill the record up to its 80 bytes.
    // apply_own_words and item_restore_all read the same offsets, so a change of layout must be
    // made in all three.
    obj_save_record common;
    obj_save_pack(it, common);
    std::memcpy(r, common.bytes, OBJ_SAVE_RECORD_SIZE);
    save_put32(r + 60, uint32_t(save_pack_timestamp(it->respawn_timer)));
    save_put_float(r + 64, it->fade);
    save_put_float(r + 68, it->created_time);
    save_put32(r + 72, it->item_flags);
    save_put32(r + 76, uint32_t(it->class_index));
}

// A NaN fails every comparison, so std::clamp cannot be relied on to bring it into range; it has
// to be replaced first.
float finite_or(float v, float fallback) {
    return std::isfinite(v) ? v : fallback;
}

// The words of the record after the common part.
void apply_own_words(item *it, const uint8_t *r) {
    save_unpack_timestamp(save_get_int(r + 60), it->respawn_timer);
    // A fade starts at its full time and only runs down.
    it->fade = std::clamp(finite_or(save_get_float(r + 64), 0.0f), 0.0f, ITEM_FADE_SECONDS);
    // A time that is not finite becomes 0, which makes a dropped item count as old when
    // item_expire_do_frame picks the one to fade.
    it->created_time = finite_or(save_get_float(r + 68), 0.0f);
    // The saved flags replace the present ones whole, including those item_create has just set.
    // The class index at byte 76 is not applied here: it only serves to make an item again.
    it->item_flags = save_get32(r + 72);
}

void restore_record(item *it, const uint8_t *r) {
    obj_save_record common;
    std::memcpy(common.bytes, r, OBJ_SAVE_RECORD_SIZE);
    obj_restore_unpack(it, common);
    apply_own_words(it, r);
}

} // namespace

// ---- the table

void item_read_table() {
    parse_ctx ctx;
    if (parse_open(ctx, "items.tbl", YFILE_ANY_PATH_TYPE) != 0)
        ERROR_FATAL("Unable to open items.tbl");
    item_class_count = 0;
    parse_required(ctx, "#Items");
    while (!parse_optional(ctx, "#End")) {
        // Tested before the entry is read, so a 97th class stops the program instead of being
        // written past the array. A table of exactly 96 passes, because the loop looks for #End
        // first.
        if (item_class_count == MAX_ITEM_CLASSES)
            ERROR_FATAL("items.tbl holds more than the 96 item classes it may have");
        read_entry(ctx, item_classes[item_class_count]);
        ++item_class_count;
    }
    parse_close(ctx);
    // read_entry leaves count_cur at 0, so it is filled here for single play. A netgame has to
    // call item_set_counts_multi after this.
    item_set_counts_single();
}

void item_init() {
    for (item_info &c : item_classes) {
        c.pickup_fn = nullptr;
        c.pickup_fn_value = 0;
    }
    timestamp_set(drop_check_timer, ITEM_DROP_CHECK_MS);
    // Must come before the registrations below: they find their classes by name, and reading an
    // entry clears its pickup function.
    item_read_table();
    register_pickup_fn("Suit Repair", item_pickup_armour);
    register_pickup_fn("Miner Envirosuit", item_pickup_envirosuit);
    register_pickup_fn("Medical Kit", item_pickup_health);
    register_pickup_fn("First Aid Kit", item_pickup_health);
    for (const char *name : {"Multi Invulnerability", "Multi Damage Amplifier", "Multi Super Armor",
                             "Multi Super Health", "Multi Nanoshield"})
        register_pickup_fn(name, item_pickup_powerup);
}

void item_set_counts_single() {
    for (int i = 0; i < item_class_count; ++i)
        item_classes[i].count_cur = item_classes[i].count;
}

// item_create_placed takes count_cur in a netgame, so this has to run before the level places its
// items.
void item_set_counts_multi() {
    for (int i = 0; i < item_class_count; ++i)
        item_classes[i].count_cur = item_classes[i].count_multi;
}

int item_lookup_type(const char *name) {
    if (!name) return -1;
    for (int i = 0; i < item_class_count; ++i)
        if (string_equal_cstr(item_classes[i].class_name, name)) return i;
    return -1;
}

int item_class_for_ammo(int weapon) {
    // Classes that give no ammunition hold -1 in ammo_for, so without this test a weapon of -1
    // would match the first of them. item_class_for_weapon guards gives_weapon in the same way.
    if (weapon < 0) return -1;
    for (int i = 0; i < item_class_count; ++i)
        if (item_classes[i].ammo_for == weapon) return i;
    return -1;
}

int item_class_for_weapon(int weapon) {
    if (weapon < 0) return -1;
    for (int i = 0; i < item_class_count; ++i)
        if (item_classes[i].gives_weapon == weapon) return i;
    return -1;
}

const item_info *item_class_get(int class_index) {
    return class_index >= 0 && class_index < item_class_count ? &item_classes[class_index]
                                                              : nullptr;
}

// ---- item objects

item *item_create(int class_index, const char *name, int count, int32_t parent, const vector &pos,
                  const matrix &orient, int respawn_ms, bool placed_by_level,
                  bool allow_on_client) {
    if (client() && !allow_on_client) return nullptr;
    item_info *c = const_cast<item_info *>(item_class_get(class_index));
    // Until item_install has set the make hook, obj_create would not build an item in the record,
    // and the cast below would be wrong.
    if (!c || obj_type_table[OBJ_ITEM].make != make_record) return nullptr;
    obj_create_info info;
    // A class without a mesh file makes an item whose mesh may be null, so users of it->mesh test
    // it first.
    info.mesh_file = string_is_empty(c->mesh_file) ? nullptr : c->mesh_file.c_str();
    info.mesh_kind = c->mesh_kind;
    info.drag = 2.0f;
    info.mass = 1.0f;
    info.pos = pos;
    info.orient = orient;
    info.radius = 0.25f;
    info.physics_flags =
        PF_GRAVITY | PF_WORLD_COLLIDE | PF_PAIRS | PF_ENTITY_COLLIDE | PF_TOUCH_AT_ONCE;
    item *it = static_cast<item *>(obj_create(OBJ_ITEM, class_index, parent, info, 0, nullptr));
    if (!it) return nullptr;

    // Points into the fixed class table, so the item does not own it and must not free it.
    it->type_class = c;
    it->class_index = class_index;
    it->item_name = name ? name : "";
    it->count = count;
    it->respawn_ms = respawn_ms;
    timestamp_reset(it->respawn_timer);
    it->item_flags = 0;
    // item_expire_do_frame compares these times to find the oldest dropped item.
    it->created_time = level.level_time;
    it->spin_angle = 0.0f;
    it->fade = 0.0f;
    physics_info &p = it->physics_info;
    // The item starts inactive, marked as already in contact and without any motion, so that it is
    // taken to be lying still where it was put.
    p.flags = (p.flags & ~PF_ACTIVE) | PF_WAS_IN_CONTACT | PF_IN_CONTACT;
    p.velocity = p.rot_velocity = p.ang_momentum = {0, 0, 0};

    // Keeps the item out of the count of dropped items, so it is not faded for being one too many.
    if (placed_by_level) it->item_flags |= ITEM_PLACED;
    if (c->flags & IIF_NO_PICKUP) it->item_flags |= ITEM_NO_PICKUP;
    // The part an item plays in capture the flag hangs on its class name alone, case ignored.
    // Renaming one of these four classes in items.tbl makes it an ordinary item.
    const char *cls = c->class_name.c_str();
    const bool red_flag = str_icmp(cls, "flag_red") == 0;
    if (red_flag || str_icmp(cls, "flag_blue") == 0) {
        it->item_flags |= (red_flag ? ITEM_RED_FLAG : ITEM_BLUE_FLAG) | ITEM_FLAG_AT_BASE;
        if (item_hook.ctf_register_flag) item_hook.ctf_register_flag(it, red_flag);
    } else if (str_icmp(cls, "base_red") == 0) {
        it->item_flags |= ITEM_RED_BASE;
    } else if (str_icmp(cls, "base_blue") == 0) {
        it->item_flags |= ITEM_BLUE_BASE;
    }

    it->material = 2;
    obj_pairs_join(it);
    // Comes last, when the fields and flags set here are complete. Items made while the level is
    // still loading are not announced.
    if (server() && level_is_loaded() && item_hook.send_item_create) item_hook.send_item_create(it);
    return it;
}

item *item_create_placed(int class_index, const char *name, int count, const vector &pos,
                         const matrix &orient, int respawn_seconds) {
    const item_info *c = item_class_get(class_index);
    if (!c || client()) return nullptr;
    // The count given in the level file holds in single play only.
    if (game_in_netgame()) count = c->count_cur;
    // Seconds from a level file are held within the clock.
    int respawn = int(std::clamp<int64_t>(int64_t(respawn_seconds) * 1000, -(TIMESTAMP_HALF - 1),
                                          TIMESTAMP_HALF - 1));
    // In respawn_ms a 0 would mean that the item stays when taken, so a level's 0 becomes -1, gone
    // when taken. A level's -1 has become -1000 above, which also means gone in single play; in a
    // netgame the class's time replaces it. 30 seconds stay 30000 ms.
    if (respawn_seconds == 0)
        respawn = -1;
    else if (respawn_seconds == -1 && game_in_netgame())
        respawn = c->respawn_ms;
    return item_create(class_index, name, count, -1, pos, orient, respawn, true, false);
}

item *item_from_handle(int32_t handle) {
    object *o = obj_from_handle(handle);
    // A handle may name an object of another type, which must not be cast to an item.
    return o && o->type == OBJ_ITEM ? static_cast<item *>(o) : nullptr;
}

item *item_find_by_uid(int32_t uid) {
    // -1 stands for no uid, so it must not find an item that has none.
    if (uid == -1) return nullptr;
    for (item *it = item_first(); it; it = item_next(it))
        if (it->uid == uid) return it;
    return nullptr;
}

item *item_first() {
    return static_cast<item *>(obj_type_first(OBJ_ITEM));
}

item *item_next(const item *it) {
    return static_cast<item *>(obj_type_next(it));
}

void item_level_init() {
    timestamp_set(drop_check_timer, ITEM_DROP_CHECK_MS);
}

void item_preload_textures() {
    for (item *it = item_first(); it; it = item_next(it))
        if (it->mesh) ymesh_preload_textures(it->mesh);
}

void item_respawn(item *it) {
    if (!it) return;
    obj_unhide(it);
    snd_play_3d(SOUND_RESPAWN, it->pos, 1.0f, 0);
    // Tells the clients, which do not run the respawn timers themselves.
    if (server() && item_hook.send_respawn) item_hook.send_respawn(it->handle);
}

void item_respawn_do_frame() {
    if (client()) return;
    for (item *it = item_first(), *next; it; it = next) {
        // Read before item_respawn runs, so the walk does not depend on what showing the item
        // again does to it.
        next = item_next(it);
        if ((it->flags & OF_HIDDEN) && timestamp_elapsed(it->respawn_timer)) item_respawn(it);
    }
}

void item_expire_do_frame() {
    if (!timestamp_elapsed(drop_check_timer)) return;
    timestamp_set(drop_check_timer, ITEM_DROP_CHECK_MS);
    int dropped = 0;
    item *oldest = nullptr;
    for (item *it = item_first(); it; it = item_next(it)) {
        // A fading item is already on its way out. Counting it would start another fade at the
        // next check although the number is coming down.
        if (!(it->item_flags & ITEM_DROPPED) || (it->item_flags & (ITEM_FADING | ITEM_PLACED)))
            continue;
        ++dropped;
        // Items of the same age keep the one met first.
        if (!oldest || it->created_time < oldest->created_time) oldest = it;
    }
    const int limit =
        game_in_netgame() || split_screen() ? ITEM_DROPPED_LIMIT_MULTI : ITEM_DROPPED_LIMIT;
    // At most one item starts to fade at each check. With a limit of 6 and 8 items dropped, one
    // goes now and one at the next check 1.5 seconds later, when the fading one no longer counts;
    // after that 6 are left and nothing more fades. Being over the limit also ensures that oldest
    // is not null.
    if (dropped <= limit) return;
    oldest->fade = ITEM_FADE_SECONDS;
    oldest->item_flags |= ITEM_FADING;
    if (server() && item_hook.send_item_apply)
        item_hook.send_item_apply(oldest->handle, -1, -1, -1, -1);
}

bool item_drop_weapon(int weapon, int32_t parent, const vector *floor, const matrix *orient,
                      int count) {
    int cls = item_class_for_weapon(weapon);
    // The remote charges come as one charge.
    if (cls >= 0 && str_icmp(item_classes[cls].class_name.c_str(), "Remote Charges") == 0)
        cls = item_lookup_type("Remote Charge");
    // Also reached when the table has Remote Charges but no Remote Charge to stand in for it.
    if (cls < 0) return false;
    // Without a place the call only asks whether the weapon has an item to drop; the answer is yes
    // and nothing is made.
    if (!floor || !orient) return true;
    item *it = item_create(cls, "", count, parent, *floor, *orient, -1, false, false);
    if (!it) return false;
    // Set after the item is made, since item_create starts its flags afresh. It puts the item
    // under the limit on dropped items.
    it->item_flags |= ITEM_DROPPED;
    if (it->mesh) {
        vector lo{0, 0, 0}, hi{0, 0, 0};
        ymesh_get_bbox(it->mesh, &lo, &hi);
        // Raised along the given up vector by the upper x bound of the mesh's box: with uvec {0,
        // 1, 0} and hi.x 0.1 the item ends 0.1 above the floor point.
        obj_set_pos(it, *floor + orient->uvec * hi.x);
    }
    return true;
}

// ---- saved games

int item_save_all(uint8_t *records, int capacity) {
    int n = 0, left_out = 0;
    for (item *it = item_first(); it; it = item_next(it)) {
        // Items carried across levels are not part of this level's save. item_restore_all relies
        // on this when it leaves those without a record alone.
        if (it->flags & OF_PERSISTENT) continue;
        // The walk goes on when the records are full, only to count what the message reports. The
        // buffer must hold capacity records of 80 bytes, and the number returned stays within
        // that.
        if (n == capacity) {
            ++left_out;
            continue;
        }
        write_record(it, records + n * ITEM_SAVE_RECORD_SIZE);
        ++n;
    }
    if (left_out > 0)
        console_printf("The save keeps %d items of the level; %d more are left out.\n", capacity,
                       left_out);
    return n;
}

void item_restore_all(const uint8_t *records, int count) {
    // Gives the first record with the uid, as a pointer into the caller's buffer, or null.
    auto find = [&](int32_t uid) -> const uint8_t * {
        for (int i = 0; i < count; ++i)
            if (save_get_int(records + i * ITEM_SAVE_RECORD_SIZE) == uid)
                return records + i * ITEM_SAVE_RECORD_SIZE;
        return nullptr;
    };
    // The first pass settles the items the level already has. If it holds uids 5 and 7 and the
    // save has 5 and 9, then 5 takes its record, 7 goes, and 9 is left for the second pass to
    // make.
    for (item *it = item_first(); it; it = item_next(it)) {
        // A dead item takes no record. The second pass does not count it as live either, so its
        // record makes a new item.
        if (it->flags & OF_DEAD) continue;
        if (const uint8_t *r = find(it->uid))
            restore_record(it, r);
        else if (!(it->flags & OF_PERSISTENT))
            obj_flag_dead(it);
    }
    // The second pass makes an item for each record whose uid no live item has, such as one
    // dropped in play. A record with an unknown class or an unusable place is left out, and the
    // rest still load.
    for (int i = 0; i < count; ++i) {
        const uint8_t *r = records + i * ITEM_SAVE_RECORD_SIZE;
        const int32_t uid = save_get_int(r);
        bool live = false;
        for (item *it = item_first(); it && !live; it = item_next(it))
            live = it->uid == uid && !(it->flags & OF_DEAD);
        if (live) continue;
        const int cls = save_get_int(r + 76);
        const item_info *c = item_class_get(cls);
        if (!c) continue;
        obj_save_record common;
        std::memcpy(common.bytes, r, OBJ_SAVE_RECORD_SIZE);
        vector pos;
        matrix orient;
        if (!obj_save_place(common, pos, orient)) continue;
        // The item starts with its class's count, no parent and no respawn; restore_record then
        // lays the saved state over it. It must be made before that, as item_create would reset
        // the fade, the flags and the creation time.
        item *it = item_create(cls, "", c->count_cur, -1, pos, orient, -1, false, false);
        if (it) restore_record(it, r);
    }
}

void item_restore_mesh(object *o, const char *mesh_file) {
    item *it = o && o->type == OBJ_ITEM ? static_cast<item *>(o) : nullptr;
    if (!it) return;
    // The mesh must be loaded already; this call does not bring in one the new level lacks. Once
    // it is attached the item may be picked up again.
    if (mesh_file && ymesh_mesh_is_loaded(mesh_file) &&
        obj_load_mesh(it, mesh_file, MESH_KIND_STATIC)) {
        it->item_flags &= ~ITEM_NO_PICKUP;
        return;
    }
    obj_flag_dead(it);
}

// ---- start-up

static float item_max_life(object *) {
    return -1.0f;
}

static int item_use_type(object *, float *) {
    return int(USE_NONE);
}

static bool item_usable(object *, object *, float *) {
    // Items are taken by touch, through item_on_contact and item_touched, not by the use key.
    return false;
}

static float item_damage(object *, float, obj_handle, int, const collide_info *, int) {
    return 0.0f;
}

static int item_hit_world(object *) {
    return int(HIT_WORLD_BOUNCE);
}

static void item_on_contact(object *o) {
    // Needs no type test, because this hook stands only in the physics row of OBJ_ITEM.
    item_contact(static_cast<item *>(o));
}

static void item_touched(object *o, entity *e) {
    // The entity code may pass any object it walks into, so the type is tested before the cast.
    // The pickup checks the line to the item and is not forced.
    if (o && o->type == OBJ_ITEM) item_touch(static_cast<item *>(o), e, true, false);
}

// Fills the item rows of the object and physics tables, then the two entity hooks.
// object_does_nothing stands where items need no step of their own. It has to run before the first
// item is made.
void item_install() {
    HOOK(obj_type_table[OBJ_ITEM], make, make_record);
    HOOK(obj_type_table[OBJ_ITEM], unmake, unmake_record);
    HOOK(obj_type_table[OBJ_ITEM], remove, remove_record);
    HOOK(obj_type_table[OBJ_ITEM], move, do_frame);
    HOOK(obj_type_table[OBJ_ITEM], render, render);
    HOOK(obj_type_table[OBJ_ITEM], level_close, object_does_nothing);
    HOOK(obj_type_table[OBJ_ITEM], max_life, item_max_life);
    HOOK(obj_type_table[OBJ_ITEM], use_type, item_use_type);
    HOOK(obj_type_table[OBJ_ITEM], usable, item_usable);
    HOOK(obj_type_table[OBJ_ITEM], hide, object_does_nothing);
    HOOK(obj_type_table[OBJ_ITEM], unhide, object_does_nothing);
    HOOK(obj_type_table[OBJ_ITEM], damage, item_damage);
    HOOK(obj_phys_types[OBJ_ITEM], hit_world, item_hit_world);
    HOOK(obj_phys_types[OBJ_ITEM], post_move, object_does_nothing);
    HOOK(obj_phys_types[OBJ_ITEM], pre_move, object_does_nothing);
    HOOK(obj_phys_types[OBJ_ITEM], contact, item_on_contact);
    HOOK(entity_weapon_hook, weapon_item_drop, item_drop_weapon);
    // An entity walking into an item picks it up as the item's contact would.
    HOOK(entity_frame_hook, item_touch, item_touched);
}
