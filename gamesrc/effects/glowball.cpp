/*
 * Drifts and draws a fixed set of glowing motes around the camera while it is in liquid. The motes
 * are never created or destroyed: one that strays too far is put back on the surface of a cube
 * around the camera, so the same set follows the view everywhere. Rendering also does the
 * stepping, with pushes from a particle region where there is one and a shared random gust
 * elsewhere. Brightness depends only on the distance to the eye.
 */
#include "gamesrc/effects/glowball.h"

#include <algorithm>
#include <cmath>

#include "g_solid/room.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/level/level_view.h"
#include "gamesrc/particle/particle_hooks.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_3d_draw.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/timer/timestamp.h"

namespace {

// Ten percent larger than the cube that motes come back onto, so a mote just put back at 6.0 is
// not at once outside again at 6.6.
constexpr float KEEP = 1.1f * GLOWBALL_CUBE;
constexpr float FADE_D2 = GLOWBALL_CUBE * GLOWBALL_CUBE;
constexpr float MAX_ALPHA = 128.0f;
constexpr uint8_t BASE_COLOR[3] = {60, 90, 70};

glowball motes[GLOWBALL_COUNT];
int bitmap = -1;
vector gust{0, 0, 0};
timestamp gust_timer;
int drawn = 0, drawn_frame = -1;

vector region_push(const glowball &m, const particle_region &r) {
    vector dir = r.direction;
    // A spread_cos of 1 means no spread, and the direction is used as it is.
    if (r.spread_cos < 1.0f) {
        vector turned;
        vector_random_in_cone(turned, dir, std::clamp(r.spread_cos, -1.0f, 1.0f));
        dir = turned;
    }
    float strength = r.strength;
    if (r.radius_sq > 0.0f) {
        // The share is a ratio of squared distances: halfway out it is 0.25, so a push that
        // weakens outwards keeps 75 percent there and one that strengthens outwards has 25
        // percent. A zero radius skips this and avoids the division.
        const float share = vector_distance_squared(m.pos, r.centre) / r.radius_sq;
        if (r.flags & PARTICLE_REGION_WEAKER_OUT)
            strength *= 1.0f - share;
        else if (r.flags & PARTICLE_REGION_STRONGER_OUT)
            strength *= share;
    }
    return dir * strength;
}

// Back onto a face of the cube around the camera, slowed when it was fast.
void respawn(glowball &m, const vector &eye) {
    const float speed2 = vector_length_squared(m.velocity);
    // Dividing by the squared speed turns a speed of 4 into 0.25, so motes driven fast by a region
    // come back slow.
    if (speed2 > 1.0f) m.velocity *= 1.0f / speed2;
    // Two faces per axis, odd ones on the negative side: 5 gives axis 2 at -GLOWBALL_CUBE. The
    // other two coordinates are random.
    const int face = crt_rand() % 6;
    const int axis = face / 2;
    for (int k = 0; k < 3; k++)
        m.pos[k] = eye[k] + (k == axis ? (face % 2 ? -GLOWBALL_CUBE : GLOWBALL_CUBE)
                                       : frand_range(-GLOWBALL_CUBE, GLOWBALL_CUBE));
}

bool inside_keep_box(const vector &p, const vector &eye) {
    for (int k = 0; k < 3; k++)
        if (!(p[k] > eye[k] - KEEP && p[k] < eye[k] + KEEP)) return false;
    return true;
}

// The fade of a mote at squared distance d2; negative when it is too near.
float fade_at(float d2) {
    // Takes the squared distance. The fade rises from 0.2 at 1 to almost 1 just below 5, then
    // falls from about 0.86 at 5 through 0.5 at 18 to 0 at 36. The fmax keeps it at 0 beyond that,
    // since a negative value is reserved for too near.
    if (d2 < 1.0f) return -1.0f;
    if (d2 < 5.0f) return 0.2f * d2;
    return 1.0f - d2 / std::fmax(d2, FADE_D2);
}

} // namespace

void glowball_init() {
    bitmap = bm_load("glowball.tga", -1, true);
    for (glowball &m : motes) {
        // Motes starting at the origin are spread around the camera by their first step, unless
        // the camera is close to the origin.
        m.pos = m.velocity = {0, 0, 0};
        m.size = frand_range(0.02f, 0.05f);
        for (int k = 0; k < 3; k++)
            m.color[k] = uint8_t(int(float(BASE_COLOR[k]) + frand() * 20.0f - 10.0f));
        m.color[3] = 255;
    }
    timestamp_set(gust_timer, 0);
}

int glowball_alpha(float d2) {
    // Must match the cutoff in glowball_render: at 18 the alpha is 64, and results of 5 or less
    // count as not drawn.
    const float fade = fade_at(d2);
    if (fade < 0.0f) return 0;
    const int alpha = int(MAX_ALPHA * fade);
    return alpha > 5 ? alpha : 0;
}

void glowball_render() {
    if (drawn_frame != frame_count) {
        drawn_frame = frame_count;
        drawn = 0;
    }
    const gameplay_camera &cam = level_get_camera();
    g_room *room = cam.room;
    const vector eye = cam.pos;
    // With the camera out of the liquid the motes are not stepped either; they stay where they
    // were until it dives again.
    if (!room || !g_room_point_in_liquid(room, eye)) return;
    gr_set_bitmap(bitmap, -1);
    // One gust serves all motes outside a region and changes every 100 to 200 ms, so they drift
    // together without settling on a course.
    if (timestamp_elapsed(gust_timer)) {
        vector_random_unit(gust);
        gust *= frand_range(0.2f, 0.5f);
        timestamp_set_random(gust_timer, 100, 200);
    }
    const bool paused = game_is_paused();
    const float ft = frametime;
    for (glowball &m : motes) {
        // While paused the motes are still drawn, but hold their places.
        if (!paused) {
            particle_region r;
            if (particle_region_at(m.pos, &r))
                m.velocity += region_push(m, r) * ft;
            else
                m.velocity += gust * ft;
            m.pos += m.velocity * ft;
            if (!inside_keep_box(m.pos, eye)) respawn(m, eye);
        }
        const vector o = m.pos - eye;
        // Skips drawing for motes behind the camera or out of the liquid; they have already been
        // stepped above.
        if (!(vector_dot(o, cam.orient.fvec) > 0.0f) || !g_room_point_in_liquid(room, m.pos))
            continue;
        const float fade = fade_at(vector_dot(o, o));
        if (fade < 0.0f) continue;
        const int alpha = int(MAX_ALPHA * fade);
        // A small jitter that shrinks with the fade. It comes before the alpha cutoff, so motes
        // too faint to draw still get it.
        if (!paused)
            for (int k = 0; k < 3; k++)
                m.pos[k] += frand_range(-0.01f * fade, 0.01f * fade);
        if (alpha <= 5) continue;
        gr_set_color(m.color[0], m.color[1], m.color[2], alpha);
        gr_3d_marker(&m.pos, 0.0f, m.size, gr_mode_glow);
        drawn++;
    }
}

glowball *glowball_motes() {
    // Gives out the live array of GLOWBALL_COUNT motes, not a copy.
    return motes;
}

int glowball_drawn_count() {
    return drawn_frame == frame_count ? drawn : 0;
}
