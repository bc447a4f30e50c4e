/*
 * Reads the level's surface, light and fog settings and its crater regions into the global level,
 * then answers crater requests from them. The two chunk readers must have run before
 * level_find_crater_surface, which combines the regions holding the point: the highest hardness
 * shrinks the crater, any ice region marks it, and up to two directed regions stretch it. A
 * request with directions then has its position lined up against the craters already in delvecut's
 * arrays. Kept regions live on the heap, with their pointers held by level.crater_regions.
 */
#include "gamesrc/level/level_props.h"

#include <algorithm>

#include "g_solid/delvecut.h"
#include "g_solid/g_light.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/material.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/math/collide.h"
#include "ysdk/yfile/yfile_record.h"

namespace {

// Maps a colour byte to 0..1: 255 gives about 1.0 and 128 about 0.502.
constexpr float k_byte_to_unit = 0.003921569f;
constexpr int k_name_size = 260;

// Consumes one record in file order, fields without a use included, because the next record starts
// where this one ends. The layout changes at versions 67, 99 and 163. Only a bad bitmap name
// returns early; read failures are tested once at the end.
bool read_region(yfile_stream &s, crater_region *r) {
    int v = yrec_version(s);
    yrec_int(s);
    if (v < 67) yrec_skip_string(s);
    if (v >= 99) {
        // The low three bits are the kind and bits 16..23 the hardness: 0x00320002 is a sphere (2)
        // of hardness 50 (0x32).
        uint32_t flags = yrec_uint(s);
        r->kind = (int32_t)(flags & 7);
        r->hardness = (int32_t)(flags >> 16 & 0xFF);
        // Versions 99 to 162 have no ice bit; ice follows from the material of a named bitmap
        // instead. Their regions also stay undirected, so neither a strength nor a sphere's
        // orientation is read for them.
        if (v < 163 && (flags & 0x10)) {
            char name[k_name_size];
            yrec_string(s, name, sizeof name);
            if (!bm_can_load(name, -1))
                return yrec_fail("\"%s\" is not a bitmap that can be loaded", name);
            r->ice = material_from_bitmap(bm_load(name, -1, true)) == MATERIAL_ICE;
        }
        if (v >= 163) {
            r->directed = (flags & 0x20) != 0;
            r->ice = (flags & 0x40) != 0;
        }
        if (r->directed) r->strength = yrec_float(s);
    } else {
        yrec_u8(s);
        yrec_skip_string(s);
        r->kind = yrec_int(s);
        // Only a placeholder: files before version 99 store the hardness after the shape, where
        // the read below replaces this.
        r->hardness = 50;
    }
    switch (r->kind) {
    case CRATER_REGION_SPHERE:
        r->centre = yrec_vec(s);
        if (r->directed) r->orient = yrec_matrix(s);
        if (v < 163) yrec_float(s);
        r->radius = yrec_float(s);
        break;
    case CRATER_REGION_BOX:
        r->centre = yrec_vec(s);
        r->orient = yrec_matrix(s);
        r->size = yrec_vec(s);
        if (v < 163) yrec_float(s);
        break;
    case CRATER_REGION_DROPPED:
        // The fields of a dropped region must still be consumed to reach the next record; the
        // caller then deletes the region.
        yrec_vec(s);
        yrec_vec(s);
        yrec_float(s);
        break;
    default:
        break;
    }
    if (v < 99) r->hardness = yrec_int(s);
    if (v < 163) {
        yrec_int(s, 132, 64);
        uint8_t c[4];
        yrec_color(s, c, 133);
    }
    // The packed byte can hold up to 255 and the old field any int, while the crater scale counts
    // on 0..100.
    r->hardness = std::clamp(r->hardness, 0, 100);
    return !yrec_failed(s, "crater regions");
}

// Gives a zero vector for a zero input rather than dividing by zero. An absent second stretch
// direction thus has a dot product of 0 with everything and matches no earlier crater.
vector unit_or_zero(const vector &v) {
    float len = vector_length(v);
    return len > 0.0f ? v * (1.0f / len) : vector{0, 0, 0};
}

// Moves p onto the planes of earlier craters that point the way of the new
// request's stretch directions, so that neighbouring craters line up.
vector align_with_earlier_craters(const vector &p, const delvecut_request *req, int directions) {
    // corr[i] is the move for direction i, and zero also means that none has been found, so the
    // first earlier crater that fits settles that direction.
    vector corr[2] = {{0, 0, 0}, {0, 0, 0}};
    const vector dirs[2] = {unit_or_zero(req->stretch_a), unit_or_zero(req->stretch_b)};
    const g_solid *cutter = delvecut_get_cutter(req->shape);
    float cutter_radius = cutter ? cutter->radius : 0.0f;
    for (int k = 0; k < delvecut_num_craters; k++) {
        bool done0 = !vector_is_zero(corr[0]);
        if ((directions == 1 && done0) || (directions == 2 && done0 && !vector_is_zero(corr[1])))
            break;
        const delvecut_crater_fit &fit = delvecut_crater_fits[k];
        if (vector_is_zero(fit.stretch_a)) continue;
        // Without a cutter the reach is 0, and the strict comparison then rejects every earlier
        // crater.
        float reach = cutter_radius * delvecut_craters[k].scale;
        if (!(vector_distance_squared(fit.pos, p) < reach * reach)) continue;
        vector u = unit_or_zero(p - fit.pos);
        const vector earlier[2] = {fit.stretch_a, fit.stretch_b};
        int earlier_count = vector_is_zero(fit.stretch_b) ? 1 : 2;
        for (int e = 0; e < earlier_count; e++) {
            float len_sq = vector_length_squared(earlier[e]);
            vector d = unit_or_zero(earlier[e]);
            for (int i = 0; i < directions; i++) {
                if (!vector_is_zero(corr[i])) continue;
                // The directions must agree within about 18 degrees, and p must lie on the side of
                // the earlier crater that its stretch points to.
                if (vector_dot(d, dirs[i]) >= 0.95f && vector_dot(d, u) > 0.0f) {
                    vector on_plane;
                    vector_project_to_plane(on_plane, p, fit.pos, d);
                    // Moves p only if the plane is nearer than the earlier stretch is long. With
                    // fit.pos at the origin and a stretch of (0, 2, 0), p = (1, 1.5, 0) gets the
                    // correction (0, -1.5, 0), as 2.25 < 4; at height 2.5 it stays, as 6.25 is not
                    // below 4.
                    if (vector_distance_squared(p, on_plane) < len_sq) corr[i] = on_plane - p;
                }
            }
        }
    }
    return p + corr[0] + corr[1];
}

} // namespace

// Reads and checks the whole record before it changes the level, so a damaged record or an
// unloadable texture leaves the old settings in place. The one light colour goes to the sun or to
// the ambient light, depending on the sun byte.
bool level_read_properties(yfile_stream &s) {
    char name[k_name_size];
    yrec_string(s, name, sizeof name, 0, "rock01.tga");
    int32_t hardness = yrec_int(s);
    uint8_t light[4];
    yrec_color(s, light);
    uint8_t sun = yrec_u8(s, 56, 0);
    static const uint8_t fog_default[4] = {40, 40, 40, 255};
    uint8_t fog[4];
    yrec_color(s, fog, 135, fog_default);
    float fog_near = yrec_float(s, 135, 0.0f);
    float fog_far = yrec_float(s, 135, 0.0f);
    if (yrec_failed(s, "level properties")) return false;
    if (!bm_can_load(name, -1)) return yrec_fail("\"%s\" is not a bitmap that can be loaded", name);

    level.crater_texture = bm_load(name, -1, true);
    // A hardness of 0 in the file counts as unset and becomes 55; a crater region's 0, by
    // contrast, is kept.
    level.default_hardness = hardness == 0 ? 55 : hardness;
    float r = light[0] * k_byte_to_unit, g = light[1] * k_byte_to_unit,
          b = light[2] * k_byte_to_unit;
    if (sun == 1) {
        vector dir{0.5f, -1.0f, 0.0f};
        vector_normalize(dir);
        // Frees the sun of an earlier read first, since its handle is overwritten next.
        if (level.sun_light >= 0) g_light_free(level.sun_light);
        level.sun_light =
            g_light_create_directional(dir, 1.0f, r, g, b, false, 0, G_LIGHT_FALLOFF_LINEAR);
    } else {
        std::copy(light, light + 4, level.ambient);
        g_light_set_ambient(r, g, b);
    }
    std::copy(fog, fog + 4, level.fog_color);
    level.fog_near = fog_near;
    level.fog_far = level.default_fog_far = fog_far;
    return true;
}

// Refuses a count that cannot fit at 8 bytes a record before allocating anything. If a later
// record is damaged, the regions added before it stay in the list.
bool level_read_chunk_200(yfile_stream &s) {
    uint32_t n = yrec_uint(s);
    if (!yrec_count_fits(s, n, 8, "crater regions")) return false;
    for (uint32_t i = 0; i < n; i++) {
        crater_region *r = new crater_region();
        if (!read_region(s, r)) {
            delete r;
            return false;
        }
        if (r->kind == CRATER_REGION_DROPPED)
            delete r;
        else
            varray_add(level.crater_regions, r);
    }
    return true;
}

// The sphere's surface itself lies outside, and a region of a kind without a shape holds no point.
bool crater_region_contains(const vector &p, const crater_region *r) {
    switch (r->kind) {
    case CRATER_REGION_SPHERE:
        return vector_distance(p, r->centre) < r->radius;
    case CRATER_REGION_BOX:
        return point_in_obb(p, r->centre, r->orient, r->size);
    default:
        return false;
    }
}

bool level_find_crater_surface(const vector &p, delvecut_request *req, bool scale_by_hardness) {
    req->stretch_a = req->stretch_b = {0, 0, 0};
    int hardness = -1;
    int directed = 0;
    float s1 = 0.0f, s2 = 0.0f;
    if (level.crater_regions.count == 0) hardness = level.default_hardness;
    for (crater_region *r : level.crater_regions) {
        if (!crater_region_contains(p, r)) continue;
        if (r->directed) {
            const vector &up = r->orient.uvec;
            // A second region pointing the same way adds no direction.
            if (!(directed == 1 && vector_dot(req->stretch_a, up) > 0.95f)) {
                directed++;
                if (directed == 1) {
                    req->stretch_a = up;
                    s1 = r->strength;
                } else if (directed == 2) {
                    req->stretch_b = up;
                    s2 = r->strength;
                    // Two directions more than about 96 degrees apart allow no crater;
                    // perpendicular ones (dot 0) pass. A third direction is refused as well.
                    if (vector_dot(req->stretch_a, req->stretch_b) < -0.1f) return false;
                } else {
                    return false;
                }
            }
        }
        hardness = std::max(hardness, r->hardness);
        if (r->ice) req->flags |= DELVECUT_ICE;
    }
    // The default applies only where no region holds the point, so a region of hardness 0 still
    // overrides it.
    if (hardness == -1) hardness = level.default_hardness;
    if (scale_by_hardness) {
        // Hardness 60 leaves 0.4 of the requested scale, and 100 refuses the crater. Callers that
        // pass false skip both.
        if (hardness == 100) return false;
        req->scale *= std::clamp(1.0f - (float)hardness * 0.01f, 0.0f, 1.0f);
    }
    // The stretch points against the region's up row: up (0, 1, 0) with strength 2 gives (0, -2,
    // 0). This has to come before the alignment, which reads both vectors from the request.
    req->stretch_a = req->stretch_a * -s1;
    req->stretch_b = req->stretch_b * -s2;
    req->pos = p;
    if (directed == 0) return true;
    req->pos = align_with_earlier_craters(p, req, directed);
    return true;
}
