#pragma once

// Lightmap calculation: the texels of a lightmap surface from the level's
// lights, moved to the page bitmap the renderer draws.
//
// g_lightmap_calc_surface runs up to three passes, chosen by the surface's
// state flags (lightmap_surface.h), and clears them:
//   static  (flags 2 or 4): ambient plus the static lights, with optional
//           shadows, into the page's RGB buffer;
//   dynamic (flag 1): the dynamic lights added on top of the RGB buffer,
//           written to the bitmap only (they never accumulate);
//   upload  (flag 8): the RGB buffer to the bitmap.
// During play the renderer asks for surfaces whose flags are set (through
// g_lightmap_update_timed); level-file surfaces start with flag 1 and
// crater faces with flag 8, so only the dynamic pass and the upload run.
// The static pass, shadows, smooth surfaces and seams are there for tools
// that light a whole solid (g_lightmap_calc_all).
//
// A light's shadow kind is its mode (0 casts none; 1 in a full
// recomputation; 2 also in a partial one). At most 63 lights light a
// surface: with 64 or more the static pass paints it magenta.
//
// Work buffers: the float planes, shadow masks and clipping polygons are
// module globals shared by every calculation, one surface at a time. Call
// all of this from the main thread only, and never from inside a light
// or lightmap callback: calculations must not overlap.

#include <cstdint>

#include "g_solid/lightmap_surface.h"

// Shadow modes of a calculation.
enum { G_LIGHTMAP_NO_SHADOWS = 0, G_LIGHTMAP_PROJECT_SHADOWS = 1, G_LIGHTMAP_SHADOW_RAYS = 2 };

// Most lights gathered into one surface; one more paints it magenta.
constexpr int G_LIGHTMAP_MAX_LIGHTS = 63;
// Side of the float work planes. Surfaces wider or taller (only from a level
// file) are not calculated; surfaces above G_LIGHTMAP_MAX_SIDE texels a
// side are calculated without shadows (the masks are 64 x 64).
constexpr int G_LIGHTMAP_WORK_SIDE = 256;

// full: the tool preset (merged surfaces, no CSG lightmaps); second: search
// existing pages and keep a border (with full: no border). The game calls
// it once at start-up with (false, true).
void g_lightmap_settings_init(bool full, bool second);

// Runs the passes the surface's flags ask for, then clears them. Nothing
// happens to a surface without texels or whose rectangle does not lie
// inside its page.
void g_lightmap_calc_surface(g_lightmap_surface *ls, g_solid *s, int shadow_mode);
// Every surface recomputed (static, dynamic and upload), then the seams
// between smooth surfaces blended. start gets the number of surfaces, step
// the index of each surface done.
void g_lightmap_calc_all(g_solid *s, int shadow_mode, void (*start)(int surfaces),
                         void (*step)(int index));
// Surfaces with no pass pending get the dynamic pass where a sphere touches
// their faces.
void g_lightmap_mark_dirty(g_solid *s, const vector &p, float radius);

// Float texel (1.0 = full) to bytes: the integer part of c x 255 (negative
// 0); above 255 every channel is scaled by 255 / the largest (integer
// division), which keeps the hue.
void g_lightmap_texel_to_rgb(float r, float g, float b, uint8_t out[3]);
// The same on the 3 x 3 neighbourhood sum of texel (c, row) of w-wide planes.
void g_lightmap_filter_texel(const float *r, const float *g, const float *b, int w, int c, int row,
                             uint8_t out[3]);
// Area of a polygon of n (x, y) points by Heron's formula over its fan.
float g_lightmap_polygon_area(const float (*pts)[2], int n);
// Lowers every mask byte the polygon covers (scan lines at texel centres) by
// amount, never below 0; w x h mask, positions outside it are skipped.
void g_lightmap_raster_polygon(uint8_t *mask, int w, int h, const float (*pts)[2], int n,
                               int amount);
