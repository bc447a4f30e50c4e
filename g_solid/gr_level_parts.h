#pragma once

// The level renderers' pieces shared between gr_level.cpp and
// gr_level_sky.cpp. Callers outside them draw through the front end's
// gr_level_renderer, which gr_level_plug_in fills.

#include "g_solid/types.h"
#include "ysdk/math/matrix.h"

void gr_level_render_faces(g_solid *s, g_room *room, int count, g_face **faces, bool alpha_faces,
                           bool see_through);
void gr_level_sky(g_room *room);
void gr_level_render_solid(g_solid *s, const vector *pos, const matrix *orient);
