/*
 * Turns level chunk records into bolt emitters, clutter, decals and lights. A chunk function hands
 * level_read_records a smallest record size and a reader for one record; that reader takes its
 * fields in file order and tests the stream for failure before it creates anything. Fields have no
 * names in the stream, so one must be read even when its value goes unused. Clutter looks up its
 * level lights by uid while it is read, so those must exist by then, whereas bolt emitters find
 * their targets in a separate pass after the load.
 */
#include "gamesrc/clutter/level_objects.h"

#include "gamesrc/clutter/clutter.h"
#include "gamesrc/effects/bolt_emitter.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_light.h"
#include "gamesrc/level/level_records.h"
#include "gamesrc/particle/level_emitters.h"
#include "g_solid/g_decal.h"
#include "g_solid/solid.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/gr/gr_light.h"
#include "ysdk/os/os.h"
#include "ysdk/yfile/yfile.h"
#include "ysdk/yfile/yfile_record.h"

namespace {

// The fewest bytes a record takes (empty strings, nothing gated).
constexpr int MIN_BOLT_RECORD = 108;
constexpr int MIN_CLUTTER_RECORD = 57;
constexpr int MIN_LIGHT_RECORD = 67;
constexpr int MIN_DECAL_RECORD = 71;
// A clutter record links at most this many lights; more is a damaged record.
constexpr uint32_t MAX_LINKS = 4096;

// A value and its variance.
void value_and_variance(yfile_stream &s, float &value, float &variance) {
    value = yrec_float(s);
    variance = yrec_float(s);
}

bool read_bolt(yfile_stream &s) {
    bolt_emitter_record r;
    const level_object_head h = level_read_object_head(s, false);
    r.uid = h.uid;
    r.pos = h.pos;
    r.orient = h.orient;
    // A uid, not a handle: the target may not be loaded yet, so bolt_emitter_post_load resolves it
    // later.
    const int32_t target = yrec_int(s);
    r.length = yrec_float(s);
    r.end_offset = yrec_float(s);
    r.width = yrec_float(s);
    r.jitter = yrec_float(s);
    r.points = yrec_int(s);
    value_and_variance(s, r.delay, r.delay_variance);
    value_and_variance(s, r.life, r.life_variance);
    yrec_color(s, r.color);
    char bitmap[YFILE_PATH_SIZE];
    yrec_string(s, bitmap, sizeof bitmap);
    r.flags = yrec_uint(s);
    const bool on = yrec_u8(s) != 0;
    // Placed after the last field, so one test covers the whole record before the bitmap name is
    // used.
    if (yrec_failed(s, "bolt emitter")) return false;
    if (!particle_level_load_bitmap(bitmap, &r.bitmap, &r.frames)) return false;
    varray_push(level.bolt_emitters, bolt_emitter_init(target, r, on));
    return true;
}

bool read_clutter(yfile_stream &s) {
    const int v = yrec_version(s);
    char class_name[64], script[64], skin[64];
    const level_object_head h =
        level_read_object_head(s, true, class_name, sizeof class_name, script, sizeof script);
    const int32_t uid = h.uid;
    if (!level_read_skin_list(s)) return false;
    // Records of versions 103 to 123 hold one more integer here. It is read and dropped, since
    // leaving it would shift the fields that follow.
    if (v >= 103 && v <= 123) yrec_int(s);
    yrec_string(s, skin, sizeof skin, 118, "");
    const uint32_t links = yrec_uint(s, 125, 0);
    // This test must precede the loop below, because light_uids has exactly MAX_LINKS places: 4096
    // links fit, 4097 fail the record.
    if (links > MAX_LINKS) return yrec_fail("a clutter record links %u lights", links);
    // A uid takes 4 bytes, so 100 links call for 400 more bytes of stream.
    if (!yrec_count_fits(s, links, 4, "clutter light links")) return false;
    int32_t light_uids[MAX_LINKS];
    for (uint32_t i = 0; i < links; i++)
        light_uids[i] = yrec_int(s);
    if (yrec_failed(s, "clutter")) return false;
    clutter *c = clutter_create(clutter_find_class(class_name), script, -1, h.pos, h.orient, true);
    // When no prop could be made the record still counts as read, so the load goes on with the
    // next one.
    if (c) {
        // The file links lights by uid, the prop by handle. A uid that matches no light is
        // dropped.
        for (uint32_t i = 0; i < links; i++)
            if (level_light *l = level_find_light(light_uids[i]))
                varray_push(c->light_links, int32_t(l->handle));
        // Gives the prop its uid from the level, the key by which clutter_restore finds its save
        // record.
        c->uid = uid;
        if (skin[0]) clutter_set_skin(c, skin);
    }
    busy_poll(0, 0);
    return true;
}

// The room of the level solid holding the centre, else the first corner of
// the box's back face, then of its front face, that lies in one.
g_room *find_decal_room(const vector &centre, const matrix &orient, const vector &size) {
    if (g_room *r = g_solid_find_room_at(level.solid, centre)) return r;
    // Corners lie half the size from the centre. A size of (2, 4, 6) gives half sizes of (1, 2,
    // 3), and the first corner tried is at x -1, y -2, depth -3; y changes fastest.
    const vector half = size * 0.5f;
    for (float depth : {-half.z, half.z})
        for (float x : {-half.x, half.x})
            for (float y : {-half.y, half.y}) {
                const vector corner =
                    centre + orient.rvec * x + orient.uvec * y + orient.fvec * depth;
                if (g_room *r = g_solid_find_room_at(level.solid, corner)) return r;
            }
    return nullptr;
}

bool read_decal(yfile_stream &s) {
    const level_object_head h = level_read_object_head(s, false);
    g_decal_info d;
    d.pos = h.pos;
    d.orient = h.orient;
    d.extent.x = yrec_float(s);
    d.extent.y = yrec_float(s);
    d.extent.z = yrec_float(s);
    char texture[YFILE_PATH_SIZE];
    yrec_string(s, texture, sizeof texture);
    d.alpha = (uint8_t)yrec_int(s, 95, 255);
    if (yrec_u8(s, 137, 0)) d.flags |= 0x20;
    const int32_t tiling = yrec_int(s, 151, 0);
    if (tiling == 1) d.flags |= GD_WRAP_U;
    if (tiling == 2) d.flags |= GD_WRAP_V;
    d.texture_scale = yrec_float(s, 151, 1.0f);
    if (yrec_failed(s, "decal")) return false;
    // A refused texture fails the record even if the decal would have touched no room.
    if (const char *why = bm_load_refusal(texture)) return yrec_fail("%s", why);
    if (level.solid) d.room = find_decal_room(d.pos, d.orient, d.extent);
    // Dropping a decal is not a failure: the function still returns true, so one stray decal does
    // not end the chunk.
    if (d.room) {
        d.flags |= GD_PROTECTED | GD_KEEP_ORIENT | GD_WRAP;
        d.solid = level.solid;
        d.bitmap = texture[0] ? bm_load(texture, 0, false) : -1;
        g_decal_create_from_info(d);
    }
    busy_poll(0, 0);
    return true;
}

bool read_light(yfile_stream &s) {
    const level_object_head h = level_read_object_head(s, true);
    const vector &pos = h.pos;
    const matrix &orient = h.orient;
    const int32_t kind = yrec_int(s);
    float radius = 0.0f;
    vector size{0, 0, 0};
    // The kind decides which fields follow: a point light has one radius, a box has three sizes in
    // the order y, x, z. Another kind has neither; its colour and intensity are still read, but no
    // light is made.
    if (kind == GR_LIGHT_POINT) {
        radius = yrec_float(s);
    } else if (kind == GR_LIGHT_BOX) {
        size.y = yrec_float(s);
        size.x = yrec_float(s);
        size.z = yrec_float(s);
    }
    uint8_t c[4];
    yrec_color(s, c);
    const float intensity = yrec_float(s);
    if (yrec_failed(s, "light of the 3-D layer")) return false;
    if (kind == GR_LIGHT_POINT)
        gr_light_create_point(&pos, radius, intensity, c[0], c[1], c[2]);
    else if (kind == GR_LIGHT_BOX)
        gr_light_create_box(&pos, &orient, &size, intensity, c[0], c[1], c[2]);
    return true;
}

} // namespace

bool level_read_chunk_e00(yfile_stream &s) {
    return level_read_records(s, MIN_BOLT_RECORD, "bolt emitters", read_bolt);
}

bool level_read_clutter(yfile_stream &s) {
    return level_read_records(s, MIN_CLUTTER_RECORD, "clutter", read_clutter);
}

bool level_read_decals(yfile_stream &s) {
    return level_read_records(s, MIN_DECAL_RECORD, "decals", read_decal);
}

bool level_read_chunk_b00(yfile_stream &s) {
    return level_read_records(s, MIN_LIGHT_RECORD, "lights of the 3-D layer", read_light);
}

// Must run after the objects are loaded, because the targets are looked up by uid.
void clutter_bolt_emitters_post_load() {
    for (bolt_emitter *e : level.bolt_emitters)
        bolt_emitter_post_load(e);
}
