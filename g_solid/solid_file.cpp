/*
 * Turns a stored solid record into a live solid and back, and loads stored lightmap pages.
 * g_solid_read takes the stages in file order and passes one set of lookup lists along, because
 * later fields name textures, rooms and vertices by their place in the file. Faces come after the
 * lists they refer to, and lightmap surfaces and face groups follow them. g_solid_write puts out
 * the same fields in the same order, so a change on one side needs its twin on the other. From
 * version 128 the pages must already be in the page list when surfaces naming them are read.
 */
#include "g_solid/solid_file.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <vector>

#include "g_solid/face.h"
#include "g_solid/face_group.h"
#include "g_solid/lightmap_page.h"
#include "g_solid/lightmap_surface.h"
#include "g_solid/portal.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "g_solid/vertex.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_mode.h"
#include "ysdk/os/os.h"
#include "ysdk/yfile/yfile.h"
#include "ysdk/yfile/yfile_record.h"
#include "ysdk/yfile/yfile_stream.h"

namespace {

constexpr int k_name_size = 260;

// Rejects infinities as well as NaN, so one bad component is enough to refuse a position, box or
// normal.
bool finite(const vector &v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A texture named by the file; false for a name the bitmap manager could not
// take without ending the program. An empty name is no texture.
bool load_texture(const char *name, int &out) {
    // Set before any return, so an empty name and a refused one both leave the caller with -1
    // rather than an unset value.
    out = -1;
    if (!name[0]) return true;
    if (!bm_can_load(name, -1)) return yrec_fail("\"%s\" is not a bitmap that can be loaded", name);
    out = bm_load(name, -1, true);
    return true;
}

// --- the lightmap-surface block

bool read_surface(yfile_stream &s, g_solid *solid, int pages_at_start) {
    // Before version 128 the stored page number counts from the pages that existed when the block
    // began: with 3 pages at the start, a stored 2 means page 5. Later versions store the index in
    // the whole list. The sum is made in long long so that a huge stored number cannot overflow
    // before the range check sends it to page 0.
    int version = yrec_version(s);
    long long page = yrec_int(s);
    if (version < 128) page += pages_at_start;
    if (page < 0 || page >= g_lightmap_page_count()) page = 0;
    g_lightmap_surface *ls = g_lightmap_surface_new(solid);
    ls->page = g_lightmap_get_page((int)page);
    ls->x = yrec_u8(s);
    ls->y = yrec_u8(s);
    ls->width = yrec_u8(s);
    ls->height = yrec_u8(s);
    // These bytes have no use here but must be consumed, or the fields after them would be read
    // from the wrong place.
    if (version < 115) yrec_skip(s, 48);
    ls->density_u = yrec_float(s);
    ls->density_v = yrec_float(s);
    ls->bbox_min = yrec_vec(s);
    ls->bbox_max = yrec_vec(s);
    // From here on many fields carry a version and a fallback. A record older than 110 gets the
    // axes 0, 1, 2 and scales of 1, which pass the axis check below.
    ls->pl.normal = yrec_vec(s, 110, {0, 0, 0});
    ls->pl.d = yrec_float(s, 110, 0.0f);
    ls->smooth = yrec_int(s, 110, 0) != 0;
    ls->unlit = yrec_int(s, 123, 0) != 0;
    ls->dropped_axis = yrec_int(s, 110, 0);
    ls->u_axis = yrec_int(s, 110, 1);
    ls->v_axis = yrec_int(s, 110, 2);
    ls->u_offset = yrec_float(s, 110, 0.0f);
    ls->v_offset = yrec_float(s, 110, 0.0f);
    ls->u_scale = yrec_float(s, 110, 1.0f);
    ls->v_scale = yrec_float(s, 110, 1.0f);
    // Versions 110 to 114 hold a counted list of 32-byte entries here. The count is checked before
    // the skip, and the product is taken in long long so that it cannot wrap.
    if (version >= 110 && version < 115) {
        int32_t k = yrec_int(s);
        if (!yrec_count_fits(s, k, 32, "old surface records")) return false;
        yrec_skip(s, (long long)k * 32);
    }
    ls->room_index = yrec_int(s, 115, -1);
    ls->state_flags = 1;
    // The reads above are not tested one by one; a record that ended early is caught here, before
    // the axes are judged.
    if (yrec_failed(s, "lightmap surfaces")) return false;
    // The texture code indexes vectors by these and writes the rectangle
    // into its page.
    for (int a : {ls->dropped_axis, ls->u_axis, ls->v_axis})
        if (a < 0 || a > 2) return yrec_fail("lightmap surface %d has axis %d", ls->index, a);
    // A rectangle that does not fit its page (a page index that fell back to
    // page 0) gets no texels rather than writing past the page.
    if (ls->page && (ls->x + ls->width > ls->page->width || ls->y + ls->height > ls->page->height))
        ls->page = nullptr;
    return true;
}

// --- the solid record

struct record {
    // What the stages of one read share. The stream moves forward only, so the stages must run in
    // the order of the record.
    yfile_stream &s;
    int version;
    g_solid *solid;
    // Bitmap handles by file index. An unnamed texture still takes a slot, holding -1, so the
    // indexes after it stay right.
    std::vector<int> textures;
    // Rooms by file position, which is how detail lists, portals and faces name them; a room's id
    // plays no part in that lookup.
    std::vector<g_room *> rooms;
    std::vector<g_vertex *> vertices;
};

// A new face joins the solid and, with a room index, that room (as
// g_room_add_face does).
void keep_face(record &r, g_face *f, int32_t room) {
    // Called once the face has its corners and plane, so a dropped face never gets onto either
    // list. The room index must have been checked by the caller; a negative one leaves the face
    // without a room.
    g_face_list_append(r.solid->faces, f, &g_face::solid_next);
    if (room < 0) return;
    g_room_add_face(r.rooms[(size_t)room], f);
}

// Reads either of two layouts. A first number of zero or more is the count of plain names. A
// negative one is only a marker: the real count follows, and each name then comes with a size, a
// format and pixels, which are skipped because the bitmap is loaded by name.
bool read_textures(record &r) {
    yfile_stream &s = r.s;
    int32_t n = yrec_int(s);
    char name[k_name_size];
    if (n >= 0) {
        // The last number is the least space one entry can take, so an absurd count is refused
        // before the loop starts. The other lists are guarded in the same way.
        if (!yrec_count_fits(s, n, 2, "textures")) return false;
        for (int i = 0; i < n; i++) {
            yrec_string(s, name, sizeof name);
            int t;
            if (!load_texture(name, t)) return false;
            r.textures.push_back(t);
        }
    } else {
        int32_t m = yrec_int(s);
        if (!yrec_count_fits(s, m, 8, "textures")) return false;
        for (int i = 0; i < m; i++) {
            yrec_string(s, name, sizeof name);
            int16_t w = yfile_stream_read_short(s), h = yfile_stream_read_short(s);
            int16_t format = yfile_stream_read_short(s);
            if (w < 0 || h < 0) return yrec_fail("texture %d has a size of %d x %d", i, w, h);
            // Needs more than 32 bits: 32767 x 32767 at 4 bytes a pixel is over four thousand
            // million.
            long long bytes = (long long)w * h * bm_bytes_per_pixel(format);
            if (bytes > yrec_left(s))
                return yrec_fail("the pixels of texture %d run past the record", i);
            yrec_skip(s, bytes);
            int t;
            if (!load_texture(name, t)) return false;
            r.textures.push_back(t);
        }
    }
    if (yrec_failed(s, "texture list")) return false;
    busy_poll(0, 0);
    return true;
}

// Builds the rooms in file order. The liquid and ambient blocks are present only when their flag
// byte is set, so a flag and its block must be written and read together.
bool read_rooms(record &r) {
    yfile_stream &s = r.s;
    int32_t n = yrec_int(s);
    if (!yrec_count_fits(s, n, 24, "rooms")) return false;
    for (int i = 0; i < n; i++) {
        int32_t id = yrec_int(s, 86, -1);
        vector mn = yrec_vec(s), mx = yrec_vec(s);
        if (!finite(mn) || !finite(mx))
            return yrec_fail("room %d has a box that is not a number", i);
        g_room *room = g_room_new(r.solid, mn, mx);
        r.rooms.push_back(room);
        // A stored -1, which is also the fallback before version 86, leaves the id that g_room_new
        // gave the room.
        if (id != -1) room->id = id;
        room->sky = yrec_bool(s, 75, false);
        room->file_bytes[0] = yrec_bool(s, 101, false);
        room->file_bytes[1] = yrec_bool(s, 104, false);
        room->file_bytes[2] = yrec_bool(s, 104, false);
        room->has_liquid = yrec_bool(s, 83, false);
        room->has_ambient = yrec_bool(s, 120, false);
        bool detail = yrec_bool(s, 113, false);
        // Set through the function that takes the solid, not by writing the field;
        // finish_detail_rooms later walks the solid's own list of detail rooms.
        if (detail) g_room_set_detail(room, r.solid, true);
        room->alpha_detail = yrec_bool(s, 117, false);
        room->life = yrec_float(s, 122, -1.0f);
        // Only a positive life makes the room breakable. The fallback of -1 leaves the flag as
        // g_room_new set it.
        if (room->life > 0.0f) room->unbreakable = 0;
        yrec_string(s, room->name, sizeof room->name, 180, "");
        if (room->has_liquid) {
            room->liquid_depth = yrec_float(s);
            yfile_stream_read_color(s, room->liquid_color, 0, room->liquid_color);
            char name[k_name_size];
            yrec_string(s, name, sizeof name);
            if (!load_texture(name, room->liquid_texture)) return false;
            room->liquid_visibility = yrec_float(s);
            room->liquid_type = yrec_int(s, 89, 1);
            room->liquid_alpha = yrec_int(s, 109, 60);
            room->liquid_flag = yrec_bool(s, 116, true);
            room->liquid_tiling_u = yrec_int(s, 116, 64);
            room->liquid_tiling_v = yrec_int(s, 116, 64);
            room->liquid_angle = yrec_float(s, 116, 180.0f);
            room->liquid_waveform = yrec_int(s, 116, 0);
            room->liquid_scroll_u = yrec_float(s, 129, 0.0f);
            room->liquid_scroll_v = yrec_float(s, 129, 0.0f);
        }
        if (room->has_ambient) {
            const g_color_rgba grey{100, 100, 100, 255};
            yfile_stream_read_color(s, room->ambient, 120, grey);
        }
        if (yrec_failed(s, "rooms")) return false;
    }
    busy_poll(0, 0);
    return true;
}

// Refuses negative indexes too, so a caller for which a negative number means no room must test
// for that first, as read_faces does. The last argument opens the error text, as in "a portal
// names room 7 of 5".
bool room_index_ok(const record &r, int32_t i, const char *what) {
    if (i >= 0 && i < (int)r.rooms.size()) return true;
    return yrec_fail("%s names room %d of %d", what, i, (int)r.rooms.size());
}

// Needs the full room list, since both parts link rooms by index and an owner may list a room that
// stands later in the file.
bool read_detail_lists_and_portals(record &r) {
    yfile_stream &s = r.s;
    int32_t n = yrec_int(s, 113, 0);
    if (!yrec_count_fits(s, n, 8, "detail-room lists")) return false;
    for (int i = 0; i < n; i++) {
        int32_t owner = yrec_int(s);
        int32_t k = yrec_int(s);
        // The order of the tests matters: a failed read is caught before the owner index is
        // judged, and the owner is judged before it is used to reach a room below.
        if (yrec_failed(s, "detail-room lists") || !room_index_ok(r, owner, "a detail-room list") ||
            !yrec_count_fits(s, k, 4, "detail rooms"))
            return false;
        for (int j = 0; j < k; j++) {
            int32_t d = yrec_int(s);
            if (!room_index_ok(r, d, "a detail-room list")) return false;
            varray_add(r.rooms[owner]->detail_rooms, r.rooms[d]);
        }
    }
    n = yrec_int(s);
    if (!yrec_count_fits(s, n, 32, "portals")) return false;
    for (int i = 0; i < n; i++) {
        int32_t a = yrec_int(s), b = yrec_int(s);
        vector mn = yrec_vec(s), mx = yrec_vec(s);
        if (yrec_failed(s, "portals") || !room_index_ok(r, a, "a portal") ||
            !room_index_ok(r, b, "a portal"))
            return false;
        // The view projects it.
        if (!finite(mn) || !finite(mx))
            return yrec_fail("portal %d has a box that is not a number", i);
        // Portals are made in file order because faces name them by position. The stored box then
        // replaces whatever box the new portal had.
        g_portal *p = g_portal_new(r.solid, r.rooms[a], r.rooms[b]);
        p->bbox_min = mn;
        p->bbox_max = mx;
    }
    return !yrec_failed(s, "portals");
}

bool read_vertices(record &r) {
    yfile_stream &s = r.s;
    int32_t n = yrec_int(s);
    if (!yrec_count_fits(s, n, 12, "vertices")) return false;
    // Asked up front so that a record too large for the pool is refused before it takes any
    // vertices. The null test in the loop still covers a creation that fails.
    if (n > g_vertex_pool_free_count())
        return yrec_fail("%d vertices, the vertex pool has room for %d", n,
                         g_vertex_pool_free_count());
    r.vertices.reserve((size_t)n);
    for (int i = 0; i < n; i++) {
        vector p = yrec_vec(s);
        if (!finite(p)) return yrec_fail("vertex %d is not a number", i);
        // Adds without looking for an equal position. Merging duplicates here would shift the
        // list, and corners name vertices by their index in it.
        g_vertex *v = g_solid_add_vertex(r.solid, p);
        if (!v) return yrec_fail("the vertex pool is full at vertex %d", i);
        r.vertices.push_back(v);
    }
    if (yrec_failed(s, "vertices")) return false;
    busy_poll(0, 0);
    return true;
}

// Each face is read whole, checked against the lists built earlier, given its corners and plane,
// and only then handed to the solid. The record's layout varies with both the version and the face
// itself, so a field skipped or added here displaces everything after it.
bool read_faces(record &r) {
    yfile_stream &s = r.s;
    int v = r.version;
    int32_t n = yrec_int(s);
    if (!yrec_count_fits(s, n, 16, "faces")) return false;
    if (n > g_face_pool_free_count())
        return yrec_fail("%d faces, the face pool has room for %d", n, g_face_pool_free_count());
    // A value of -2 means not tried yet. It differs from the -1 that load_texture leaves on
    // failure, so a failed load is not repeated for each untextured face.
    int misc_static = -2; // loaded on first use
    for (int i = 0; i < n; i++) {
        g_face_attributes attr;
        g_face_attributes_init(attr);
        plane stored{{0, 0, 0}, 0};
        if (v >= 167) {
            stored.normal = yrec_vec(s);
            stored.d = yrec_float(s);
            if (!finite(stored.normal) || !std::isfinite(stored.d))
                return yrec_fail("face %d has a plane that is not a number", i);
        }
        int32_t tex = yrec_int(s);
        attr.lightmap = (int16_t)yrec_int(s);
        attr.group = yrec_int(s, 49, -1);
        // Two numbers that are read and dropped; g_solid_write fills their place with -1.
        if (v >= 66) {
            yrec_int(s);
            yrec_int(s);
        }
        attr.portal = (int16_t)yrec_int(s, 63, 0);
        // Before version 77 there is no flag word. Versions 75 and 76 hold a single byte that
        // becomes GF_NOT_DRAWN, and older ones hold nothing.
        if (v >= 77) {
            attr.flags = yrec_uint(s);
        } else {
            attr.flags = 0;
            if (yrec_bool(s, 75, false)) attr.flags |= GF_NOT_DRAWN;
        }
        attr.extra = yrec_int(s, 79, 0);
        int32_t room = yrec_int(s);
        int32_t corners = yrec_int(s);
        if (yrec_failed(s, "faces")) return false;
        // A negative index is legal and gives the face the static texture. An index past the end
        // of the list refuses the record.
        if (tex < 0) {
            if (misc_static == -2) load_texture("misc-static.tga", misc_static);
            attr.texture = misc_static;
        } else if (tex < (int)r.textures.size()) {
            attr.texture = r.textures[(size_t)tex];
        } else {
            return yrec_fail("face %d names texture %d of %d", i, tex, (int)r.textures.size());
        }
        // Portal numbers from 2 up name a portal, offset by 2: a stored 5 means portal 3, so the
        // solid must have at least 4. Smaller values name no entry in the list.
        if (attr.portal >= 2 && attr.portal - 2 >= r.solid->portals.count)
            return yrec_fail("face %d names portal %d of %d", i, attr.portal - 2,
                             r.solid->portals.count);
        if (room >= 0 && !room_index_ok(r, room, "a face")) return false;
        // A face with a lightmap stores two more floats per corner, 20 bytes instead of 12. The
        // size check and the corner loop must both follow this test.
        bool with_lightmap = attr.lightmap >= 0;
        if (!yrec_count_fits(s, corners, with_lightmap ? 20 : 12, "corners")) return false;
        // Until keep_face runs, the solid does not know this face, and deleting the solid would
        // not reach it. Each early exit below therefore has to free it by hand.
        g_face *f = g_face_create(attr);
        if (!f) return yrec_fail("the face pool is full at face %d", i);
        for (int c = 0; c < corners; c++) {
            int32_t vi = yrec_int(s);
            float u = yrec_float(s), tv = yrec_float(s), lu = 0.0f, lv = 0.0f;
            if (with_lightmap) {
                lu = yrec_float(s);
                lv = yrec_float(s);
            }
            if (vi < 0 || vi >= (int)r.vertices.size()) {
                g_face_free(f);
                return yrec_fail("face %d names vertex %d of %d", i, vi, (int)r.vertices.size());
            }
            if (!g_face_add_corner(f, r.vertices[(size_t)vi], u, tv, lu, lv)) {
                g_face_free(f);
                return yrec_fail("the corner pool is full at face %d", i);
            }
        }
        // A blank face that only carries the stored plane, since g_face_calc_plane takes its
        // source as a face. Records before version 167 have no plane and pass null.
        g_face source{};
        source.pl = stored;
        // Tested after the corners have been consumed, so dropping the face leaves the stream at
        // the start of the next one. The solid can thus end up with fewer faces than the record
        // counts.
        if (!g_face_calc_plane(f, v >= 167 ? &source : nullptr)) {
            g_face_free(f); // a degenerate face is dropped
            continue;
        }
        keep_face(r, f, room);
    }
    if (yrec_failed(s, "faces")) return false;
    busy_poll(0, 0);
    return true;
}

// Gives each alpha detail room the plane of its largest face as its sort plane, so it must run
// after the faces have joined their rooms. On a tie the first face wins: areas 3, 8, 8 pick the
// second. A room without faces keeps the plane it had.
void finish_detail_rooms(g_solid *solid) {
    for (g_room *room : solid->detail_rooms) {
        if (!room->alpha_detail) continue;
        g_face *best = nullptr;
        float best_area = 0.0f;
        for (g_face *f = room->faces.first; f; f = f->room_next) {
            float a = g_face_get_area(f);
            if (!best || a > best_area) {
                best = f;
                best_area = a;
            }
        }
        if (best) room->sort_plane = best->pl;
    }
    // Covers the other detail rooms as well as the alpha ones, and starts only when the sort
    // planes are set.
    for (g_room *room : solid->detail_rooms)
        g_room_update_flag2(room);
}

// Each group joins the solid as it is read, so after a refusal an existing solid can be left with
// some of them. Records before version 94 have no groups.
bool read_face_groups(yfile_stream &s, g_solid *solid) {
    int32_t n = yrec_int(s, 94, 0);
    if (!yrec_count_fits(s, n, 12, "face groups")) return false;
    for (int i = 0; i < n; i++) {
        g_face_group *g = g_face_group_new();
        g->id = yrec_int(s);
        g->u_speed = yrec_float(s);
        g->v_speed = yrec_float(s);
        varray_add(solid->face_groups, g);
    }
    if (yrec_failed(s, "face groups")) return false;
    // One pass over the faces: many groups must not each scan them all.
    g_face_group_collect_all(solid);
    return true;
}

} // namespace

bool g_solid_read_lightmaps(yfile_stream &s, g_solid *solid) {
    yrec_clear_error();
    // Taken before a page may be made below, because older records count their page numbers from
    // this point.
    int pages_at_start = g_lightmap_page_count();
    int32_t n = yrec_int(s);
    if (!yrec_count_fits(s, n, 24, "lightmap surfaces")) return false;
    // Index 0 must always lead to a page.
    if (n > 0 && g_lightmap_page_count() == 0 && !g_lightmap_page_new(128, 128, false, nullptr))
        return yrec_fail("no lightmap page can be made");
    for (int i = 0; i < n; i++)
        if (!read_surface(s, solid, pages_at_start)) return false;
    return !yrec_failed(s, "lightmap surfaces");
}

// Reads into a new solid throughout, so that a refusal in the geometry can delete everything at
// once and leave an existing solid untouched. The surfaces and face groups then go to whichever
// solid is kept.
g_solid *g_solid_read(yfile_stream &s, g_solid *existing, int) {
    yrec_clear_error();
    record r{s, yrec_version(s), g_solid_new(), {}, {}, {}};
    yrec_string(s, r.solid->name, 63);
    r.solid->file_value = yrec_uint(s);
    bool ok = !yrec_failed(s, "header") && read_textures(r);
    if (ok) {
        int32_t legacy = yrec_int(s, 66, 0);
        ok = yrec_count_fits(s, legacy, 41, "legacy records");
        if (ok) yrec_skip(s, (long long)legacy * 41);
    }
    // Each stage leans on the ones before it, and the chain stops at the first refusal, so no
    // stage works from a half-filled list.
    ok = ok && read_rooms(r) && read_detail_lists_and_portals(r) && read_vertices(r) &&
         read_faces(r);
    if (!ok) {
        g_solid_delete(r.solid, 1);
        return nullptr;
    }
    finish_detail_rooms(r.solid);
    g_solid *solid = r.solid;
    // The geometry had to be read even if unwanted, to bring the stream to the lightmap block.
    // After this delete the pointers in r's lists are dead and must not be used.
    if (existing) {
        g_solid_delete(r.solid, 1);
        solid = existing;
    }
    int surfaces_before = solid->lightmap_surfaces.count;
    if (!g_solid_read_lightmaps(s, solid)) {
        // On failure only a solid made here is deleted; an existing one belongs to the caller. The
        // face group step below follows the same rule.
        if (!existing) g_solid_delete(solid, 1);
        return nullptr;
    }
    // Surfaces follow the faces in the record, so the faces' indexes can only be checked now. With
    // 4 surfaces, index 3 passes, 4 is refused and -1 means no lightmap. For an existing solid the
    // faces just read are already gone.
    if (!existing) {
        for (g_face *f = solid->faces.first; f; f = f->solid_next) {
            if (f->attr.lightmap >= solid->lightmap_surfaces.count) {
                yrec_fail("a face names lightmap surface %d of %d", f->attr.lightmap,
                          solid->lightmap_surfaces.count - surfaces_before);
                g_solid_delete(solid, 1);
                return nullptr;
            }
        }
    }
    busy_poll(0, 0);
    g_solid_calc_bounds(solid);
    for (g_room *room : solid->rooms)
        g_room_build_bbox_tree(room);
    // Must come after the faces are settled, since the groups collect their faces from the kept
    // solid.
    if (!read_face_groups(s, solid)) {
        if (!existing) g_solid_delete(solid, 1);
        return nullptr;
    }
    return solid;
}

// --- the writer

namespace {

// A page that is null or not in the list is written as 0, the same page the reader falls back to
// for a bad index.
int page_index(const g_lightmap_page *p) {
    for (int i = 0; i < g_lightmap_page_count(); i++)
        if (g_lightmap_get_page(i) == p) return i;
    return 0;
}

void write_name(yfile &f, const char *text) {
    yfile_write_string(f, text ? text : "", -1);
}

} // namespace

// Writes a record without a version of its own; the reader takes that from its stream. Leaving the
// lightmaps out touches three places that must agree: the faces get index -1, their corners lose
// two floats, and the surface count is 0.
bool g_solid_write(yfile &f, g_solid *solid, bool without_lightmaps) {
    write_name(f, solid->name);
    yfile_write_uint(f, solid->file_value);

    // Lists each texture in use once, in order of first use. Handles 7, 9, 7, 0 give the list 7, 9
    // and the face indexes 0, 1, 0, -1. Handles of 0 or less are left out, and read_faces turns
    // their -1 into the static texture.
    std::vector<int> textures;
    for (g_face *fc = solid->faces.first; fc; fc = fc->solid_next) {
        int t = fc->attr.texture;
        if (t <= 0) continue;
        bool known = false;
        for (int k : textures)
            known = known || k == t;
        if (!known) textures.push_back(t);
    }
    auto texture_index = [&](int t) {
        for (size_t i = 0; i < textures.size(); i++)
            if (textures[i] == t) return (int)i;
        return -1;
    };
    yfile_write_int(f, (int32_t)textures.size());
    for (int t : textures)
        write_name(f, bm_get_filename(t));
    // The count of the legacy records that g_solid_read expects between textures and rooms; none
    // are written.
    yfile_write_int(f, 0);

    yfile_write_int(f, solid->rooms.count);
    for (g_room *r : solid->rooms) {
        yfile_write_int(f, r->id);
        yfile_write_vector(f, r->bbox_min);
        yfile_write_vector(f, r->bbox_max);
        // These eight bytes must keep the order of the single-byte reads in read_rooms.
        const uint8_t bytes[8] = {r->sky,           r->file_bytes[0], r->file_bytes[1],
                                  r->file_bytes[2], r->has_liquid,    r->has_ambient,
                                  r->detail,        r->alpha_detail};
        yfile_write(f, bytes, sizeof bytes);
        yfile_write_float(f, r->life);
        write_name(f, r->name);
        if (r->has_liquid) {
            yfile_write_float(f, r->liquid_depth);
            yfile_write_color(f, r->liquid_color);
            write_name(f, bm_get_filename(r->liquid_texture));
            yfile_write_float(f, r->liquid_visibility);
            yfile_write_int(f, r->liquid_type);
            yfile_write_int(f, r->liquid_alpha);
            yfile_write_u8(f, r->liquid_flag);
            yfile_write_int(f, r->liquid_tiling_u);
            yfile_write_int(f, r->liquid_tiling_v);
            yfile_write_float(f, r->liquid_angle);
            yfile_write_int(f, r->liquid_waveform);
            yfile_write_float(f, r->liquid_scroll_u);
            yfile_write_float(f, r->liquid_scroll_v);
        }
        if (r->has_ambient) yfile_write_color(f, r->ambient);
    }
    // Each room gets an entry, even with no detail rooms. The reader looks rooms up by position,
    // so a room's index field must equal its place in solid->rooms; it is not renumbered here.
    yfile_write_int(f, solid->rooms.count);
    for (g_room *r : solid->rooms) {
        yfile_write_int(f, r->index);
        yfile_write_int(f, r->detail_rooms.count);
        for (g_room *d : r->detail_rooms)
            yfile_write_int(f, d->index);
    }
    yfile_write_int(f, solid->portals.count);
    for (g_portal *p : solid->portals) {
        yfile_write_int(f, p->room_a->index);
        yfile_write_int(f, p->room_b->index);
        yfile_write_vector(f, p->bbox_min);
        yfile_write_vector(f, p->bbox_max);
    }
    // Freed vertices can leave null slots, which the loop below would dereference and the count
    // would include. Once they are closed up, each vertex is numbered by its place so that the
    // corners can name it.
    g_solid_close_vertex_holes(solid);
    yfile_write_int(f, solid->vertices.count);
    for (int i = 0; i < solid->vertices.count; i++) {
        solid->vertices.data[i]->index = i;
        yfile_write_vector(f, solid->vertices.data[i]->pos);
    }
    yfile_write_int(f, solid->faces.count);
    for (g_face *fc = solid->faces.first; fc; fc = fc->solid_next) {
        const g_face_attributes &a = fc->attr;
        bool lit = a.lightmap >= 0 && !without_lightmaps;
        yfile_write_vector(f, fc->pl.normal);
        yfile_write_float(f, fc->pl.d);
        yfile_write_int(f, texture_index(a.texture));
        yfile_write_int(f, lit ? a.lightmap : -1);
        yfile_write_int(f, a.group);
        yfile_write_int(f, -1);
        yfile_write_int(f, -1);
        yfile_write_int(f, a.portal);
        // Run-time bits stay out of the file.
        yfile_write_uint(f, a.flags & 0x2BFF);
        yfile_write_int(f, a.extra);
        yfile_write_int(f, fc->room ? fc->room->index : -1);
        yfile_write_int(f, g_face_num_vertices(fc));
        // Corners form a ring, so the loop tests after each step and ends on returning to the
        // first. The count written just before must match the ring's length, or the reader loses
        // its place.
        g_face_vertex *c = fc->corners;
        if (c) {
            do {
                yfile_write_int(f, c->vertex->index);
                yfile_write_float(f, c->u);
                yfile_write_float(f, c->v);
                if (lit) {
                    yfile_write_float(f, c->lu);
                    yfile_write_float(f, c->lv);
                }
                c = c->next;
            } while (c != fc->corners);
        }
    }
    if (without_lightmaps) {
        yfile_write_int(f, 0);
    } else {
        yfile_write_int(f, solid->lightmap_surfaces.count);
        for (g_lightmap_surface *ls : solid->lightmap_surfaces) {
            yfile_write_int(f, page_index(ls->page));
            // The reader takes one byte for each of these, so position and size must stay below
            // 256.
            const uint8_t rect[4] = {(uint8_t)ls->x, (uint8_t)ls->y, (uint8_t)ls->width,
                                     (uint8_t)ls->height};
            yfile_write(f, rect, 4);
            yfile_write_float(f, ls->density_u);
            yfile_write_float(f, ls->density_v);
            yfile_write_vector(f, ls->bbox_min);
            yfile_write_vector(f, ls->bbox_max);
            yfile_write_vector(f, ls->pl.normal);
            yfile_write_float(f, ls->pl.d);
            yfile_write_int(f, ls->smooth);
            yfile_write_int(f, ls->unlit);
            yfile_write_int(f, ls->dropped_axis);
            yfile_write_int(f, ls->u_axis);
            yfile_write_int(f, ls->v_axis);
            yfile_write_float(f, ls->u_offset);
            yfile_write_float(f, ls->v_offset);
            yfile_write_float(f, ls->u_scale);
            yfile_write_float(f, ls->v_scale);
            yfile_write_int(f, ls->room_index);
        }
    }
    // Only the id and speeds are stored. The faces carry their group number, and membership is
    // gathered again after reading.
    yfile_write_int(f, solid->face_groups.count);
    for (g_face_group *g : solid->face_groups) {
        yfile_write_int(f, g->id);
        yfile_write_float(f, g->u_speed);
        yfile_write_float(f, g->v_speed);
    }
    // The writes are not checked one by one; the file's error state answers for the whole record
    // here.
    return yfile_error(f) == 0;
}

// --- the lightmap pages chunk

namespace {

// A stored page's texels go to its bitmap with every channel at least 4 of
// 31, so that no lightmap of a file is quite black.
void upload_stored_page(g_lightmap_page *p) {
    g_lightmap_lock lock;
    if (!g_lightmap_page_lock(p, lock, 2)) return;
    // Texels are packed three bytes each with no gap between rows, so one pointer runs through the
    // page in step with x and y.
    const uint8_t *t = p->rgb;
    for (int y = 0; y < p->height; y++)
        for (int x = 0; x < p->width; x++, t += 3) {
            // Drops each channel from 8 bits to 5, then applies the floor. Texel 20, 200, 255
            // becomes 4, 25, 31 and is packed below as 0x933F, with the top bit set. Only the
            // bitmap gets the floor; the page's own rgb bytes are unchanged.
            int r = std::max(t[0] >> 3, 4), g = std::max(t[1] >> 3, 4), b = std::max(t[2] >> 3, 4);
            g_lightmap_lock_put(lock, x, y, (uint16_t)(0x8000 | r << 10 | g << 5 | b));
        }
    g_lightmap_page_unlock(lock);
}

} // namespace

// Makes pages in file order, which matters because surfaces name them by index. Texels are three
// bytes from version 128 on and 16-bit words before that; both end up as 8-bit rgb, so the later
// steps need only one form.
bool g_lightmap_read_pages(yfile_stream &s) {
    yrec_clear_error();
    bool rgb_texels = yrec_version(s) >= 128;
    int32_t n = yrec_int(s);
    if (yrec_failed(s, "page count")) return false;
    if (n <= 0) return true;
    if (!yrec_count_fits(s, n, 8, "lightmap pages")) return false;
    // Without the double-strength lightmap mode the texels are brightened
    // here instead.
    bool brighten = !gr_mode_supported(gr_mode_make(5, 2, 3, 3, 4, 0));
    for (int i = 0; i < n; i++) {
        int32_t w = yrec_int(s), h = yrec_int(s);
        if (yrec_failed(s, "lightmap pages")) return false;
        if (w < 1 || h < 1 || w > G_LIGHTMAP_MAX_PAGE_SIDE || h > G_LIGHTMAP_MAX_PAGE_SIDE)
            return yrec_fail("lightmap page %d has a size of %d x %d", i, w, h);
        long long texels = (long long)w * h;
        // Checked before the allocation, so a false size cannot claim memory for texels the chunk
        // does not hold.
        if (texels * (rgb_texels ? 3 : 2) > yrec_left(s))
            return yrec_fail("the texels of lightmap page %d run past the chunk", i);
        uint8_t *rgb = static_cast<uint8_t *>(std::malloc((size_t)texels * 3));
        if (!rgb) return yrec_fail("no memory for lightmap page %d", i);
        if (rgb_texels) {
            yfile_stream_read(s, rgb, (int)texels * 3);
        } else {
            // Widens 5 bits to 8 with the low three bits set, so 0 becomes 7 and 31 becomes 255.
            // The word 0x7C1F gives 255, 7, 255.
            for (long long t = 0; t < texels; t++) {
                uint16_t c = yfile_stream_read_u16(s);
                rgb[t * 3 + 0] = (uint8_t)(((c >> 10) & 31) << 3 | 7);
                rgb[t * 3 + 1] = (uint8_t)(((c >> 5) & 31) << 3 | 7);
                rgb[t * 3 + 2] = (uint8_t)((c & 31) << 3 | 7);
            }
        }
        // Doubles each byte, adds one and stops at 255: 7 becomes 15, 100 becomes 201 and 200
        // becomes 255. It must precede making the page, since the upload reads the page's texels.
        if (brighten)
            for (long long b = 0; b < texels * 3; b++)
                rgb[b] = (uint8_t)std::min(2 * rgb[b] + 1, 255);
        g_lightmap_page *page = g_lightmap_page_new(w, h, false, rgb);
        if (!page) return yrec_fail("lightmap page %d does not fit the page list", i);
        upload_stored_page(page);
    }
    return !yrec_failed(s, "lightmap pages");
}
