/*
 * Reads the level's light records and drives the matching lights in the geometry library's table.
 * level_read_lights picks a record layout by file version, and level_light_create then turns the
 * record's kind and state into a table light whose slot is kept in handle. From there
 * level_light_do_frame flips flickering lights between their two phases and sends the new
 * intensity to that slot. A handle of -1 means that the record has no table light.
 */
#include "gamesrc/level/level_light.h"

#include <cstring>

#include "g_solid/g_light.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_records.h"
#include "ysdk/gr/gr.h"
#include "ysdk/math/constants.h"
#include "ysdk/yfile/yfile_record.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/strings/str_util.h"

namespace {

// Cosine wins when both flags are set, and linear is what remains when neither is.
int falloff_index(const level_light *l) {
    if (l->cosine_falloff) return G_LIGHT_FALLOFF_COSINE;
    return l->squared_falloff ? G_LIGHT_FALLOFF_SQUARED : G_LIGHT_FALLOFF_LINEAR;
}

// Spreads the length around time: with time 2 and spread 0.5, a frand of 0 gives 1.5 and one of
// 0.5 gives 2. The floor of 0.1 also keeps level_light_do_frame from dividing by zero.
float phase_length(float time, float spread) {
    float t = frand() * spread * 2.0f + (time - spread);
    return t < 0.1f ? 0.1f : t;
}

void read_colour(yfile_stream &s, level_light *l) {
    uint8_t c[4] = {255, 255, 255, 255};
    yrec_color(s, c);
    // Bytes become fractions, so 51 turns into 0.2; the fourth byte is read but not used.
    l->r = c[0] * (1.0f / 255.0f);
    l->g = c[1] * (1.0f / 255.0f);
    l->b = c[2] * (1.0f / 255.0f);
}

// Files from version 67 on.
void read_record(yfile_stream &s, level_light *l) {
    int v = yrec_version(s);
    const level_object_head h =
        level_read_object_head(s, false, nullptr, 0, l->script_name, sizeof l->script_name);
    l->uid = h.uid;
    l->pos = h.pos;
    l->orient = h.orient;
    // From version 98 on the switches come packed in one word, with the colour right after. Before
    // that, kind and state are integers of their own, and the colour comes later in the record.
    if (v >= 98) {
        level_light_set_flags(l, yrec_uint(s));
        read_colour(s, l);
        // Older files switch every light on, whatever the flag says.
        if (v < 106) l->on = 1;
    } else {
        l->kind = yrec_int(s);
        l->state = yrec_int(s);
        l->on = 1;
        l->fade = 0;
        l->cosine_falloff = 0;
    }
    l->radius = yrec_float(s);
    // Files before version 120 split the radius in two: 4 and 1.5 make 5.5.
    if (v < 120) l->radius += yrec_float(s);
    l->spot_inner = yrec_float(s);
    l->spot_margin = yrec_float(s);
    l->spot_value = yrec_float(s, 120, 0.0f);
    l->option = yrec_int(s, 121, 0);
    l->tube_length = yrec_float(s, 74, 0.0f);
    if (v >= 98) {
        l->on_intensity = yrec_float(s);
        l->on_time = yrec_float(s);
        l->on_spread = yrec_float(s);
        l->off_intensity = yrec_float(s);
        l->off_time = yrec_float(s);
        l->off_spread = yrec_float(s);
    } else {
        // These files bring no off values, so the defaults of zero stay. A flickering light from
        // one goes fully dark in its off phase, and its phases last the 0.1 floor of phase_length.
        l->on_intensity = yrec_float(s);
        read_colour(s, l);
        l->squared_falloff = yrec_u8(s);
        l->dynamic = yrec_u8(s);
    }
}

// Files up to version 66: a point light.
void read_old_record(yfile_stream &s, level_light *l) {
    l->uid = yrec_int(s);
    yrec_skip_string(s);
    l->pos = yrec_vec(s);
    yrec_string(s, l->script_name, sizeof l->script_name);
    yrec_skip_string(s);
    yrec_u8(s);
    char state[16];
    yrec_string(s, state, sizeof state);
    // Any text but "Off" counts as on, so lights from these files don't flicker.
    l->state = str_icmp(state, "Off") == 0 ? LEVEL_LIGHT_OFF : LEVEL_LIGHT_ON;
    yrec_skip_string(s);
    read_colour(s, l);
    l->on_intensity = yrec_float(s);
    l->radius = yrec_float(s);
    yrec_float(s);
    l->squared_falloff = yrec_u8(s);
    l->dynamic = yrec_u8(s, 51, 0);
    l->kind = LEVEL_LIGHT_POINT;
}

} // namespace

// Unpacks the flag word: 0x219 gives dynamic (0x1), on (0x8), kind 1 for a point light and state 2
// for steadily on.
void level_light_set_flags(level_light *l, uint32_t flags) {
    l->dynamic = (flags & 0x1) != 0;
    l->fade = (flags & 0x2) != 0;
    l->squared_falloff = (flags & 0x4) != 0;
    l->on = (flags & 0x8) != 0;
    l->kind = (int32_t)(flags >> 4 & 0xF);
    l->state = (int32_t)(flags >> 8 & 0xF);
    l->cosine_falloff = (flags & 0x2000) != 0;
}

bool level_read_lights(yfile_stream &s, bool drop) {
    int v = yrec_version(s);
    uint32_t n = yrec_uint(s);
    if (!yrec_count_fits(s, n, v >= 67 ? 60 : 30, "lights")) return false;
    level_light scratch;
    for (uint32_t i = 0; i < n; i++) {
        // Dropped records are all read into one scratch light, which is reset each time round.
        // Dropping applies from version 67 on; older records are kept whatever drop says.
        level_light *l = drop && v >= 67 ? &scratch : new level_light();
        *l = level_light();
        if (v >= 67) {
            read_record(s, l);
            if (!drop) {
                l->kept = 1;
                l->dynamic = 0;
                // With the light table disabled the record still joins the level's list, its
                // handle left at -1.
                if (g_light_is_enabled()) level_light_create(l);
            }
        } else {
            read_old_record(s, l);
            level_light_create(l);
            // Kept as well, so that events can switch them and the level's
            // close releases their lights.
            l->kept = 1;
        }
        // Tested before the light joins the list, so the one deleted here is not left behind in
        // it. The scratch light is on the stack and must not be deleted.
        if (yrec_failed(s, "lights")) {
            if (l != &scratch) level_light_delete(l);
            return false;
        }
        if (l->kept) varray_add(level.lights, l);
    }
    return true;
}

void level_light_create(level_light *l) {
    // Gives back the old slot first, so calling this again for the same light doesn't use up the
    // table.
    if (l->handle >= 0) g_light_free(l->handle);
    // Used as it is when the state is none of the four known ones.
    float intensity = 1.0f;
    switch (l->state) {
    case LEVEL_LIGHT_OFF:
        intensity = l->off_intensity;
        l->phase = 0;
        break;
    case LEVEL_LIGHT_ON:
        intensity = l->on_intensity;
        l->phase = 1;
        break;
    // The flickering states also draw a length for their first phase; the steady ones need none,
    // as level_light_do_frame skips them.
    case LEVEL_LIGHT_FLICKER_OFF:
        intensity = l->off_intensity;
        l->phase = 0;
        l->phase_timer = phase_length(l->off_time, l->off_spread);
        break;
    case LEVEL_LIGHT_FLICKER_ON:
        intensity = l->on_intensity;
        l->phase = 1;
        l->phase_timer = phase_length(l->on_time, l->on_spread);
        break;
    default:
        break;
    }
    int falloff = falloff_index(l);
    switch (l->kind) {
    case LEVEL_LIGHT_POINT:
        l->handle = g_light_create_point(l->pos, l->radius, intensity, l->r, l->g, l->b, l->dynamic,
                                         l->option, falloff);
        break;
    case LEVEL_LIGHT_SPOT:
        // The margin widens the inner angle: 30 and 10 degrees give an outer angle of 40, both
        // passed on in radians.
        l->handle = g_light_create_spot(l->pos, l->orient.fvec, l->spot_inner * DEG_TO_RAD,
                                        (l->spot_inner + l->spot_margin) * DEG_TO_RAD, l->radius,
                                        intensity, l->r, l->g, l->b, l->dynamic, l->option,
                                        l->spot_value, falloff, false);
        break;
    case LEVEL_LIGHT_TUBE: {
        // The position is the tube's middle: with a length of 4, the ends lie 2 units either way
        // along rvec.
        vector half = l->orient.rvec * (l->tube_length * 0.5f);
        l->handle = g_light_create_tube(l->pos + half, l->pos - half, l->radius, intensity, l->r,
                                        l->g, l->b, l->dynamic, l->option, falloff);
        break;
    }
    default:
        // An unknown kind has no table light, and the code below skips it by this handle.
        l->handle = -1;
        break;
    }
    l->phase_elapsed = 0.0f;
    if (l->handle >= 0) g_light_set_enabled(l->handle, l->on != 0);
}

void level_light_do_frame(level_light *l, float frame_time) {
    // A light switched off keeps its phase and elapsed time, and goes on from there when switched
    // on again.
    if (l->state == LEVEL_LIGHT_OFF || l->state == LEVEL_LIGHT_ON || !l->on) return;
    l->phase_elapsed += frame_time;
    if (l->phase_elapsed < l->phase_timer) {
        if (l->fade) {
            // A fading light slides towards the other phase's intensity. With on 1, off 0.2 and a
            // 2 second phase, 0.5 seconds in makes g 0.2: the on phase shows 0.8, the off phase
            // 0.4. Without fade the colour waits for the flip.
            float g = (l->on_intensity - l->off_intensity) * l->phase_elapsed / l->phase_timer;
            float intensity = l->phase ? l->on_intensity - g : l->off_intensity + g;
            g_light_set_color(l->handle, intensity, l->r, l->g, l->b);
        }
        return;
    }
    // Time beyond the phase's end is dropped, so one call flips the phase at most once, however
    // long the frame.
    l->phase_elapsed = 0.0f;
    l->phase = !l->phase;
    float intensity;
    if (l->phase) {
        l->phase_timer = phase_length(l->on_time, l->on_spread);
        intensity = l->on_intensity;
    } else {
        l->phase_timer = phase_length(l->off_time, l->off_spread);
        intensity = l->off_intensity;
    }
    g_light_set_color(l->handle, intensity, l->r, l->g, l->b);
}

void level_light_set_on(level_light *l, bool on) {
    // Stored even without a table light, so that a later level_light_create takes it over.
    l->on = on;
    if (l->handle >= 0) g_light_set_enabled(l->handle, on);
}

// The light must come from new. It is not taken out of level.lights here, so the caller has to see
// to that.
void level_light_delete(level_light *l) {
    if (l->handle >= 0) g_light_free(l->handle);
    delete l;
}
