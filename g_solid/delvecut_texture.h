#pragma once

// Texturing of faces made by geometry operations (craters, primitives,
// editing), after a module-wide mode: 1 keep, 2 set the wall texture,
// 3 planar on the face's own plane, 4 planar on the normal's dominant axis.

#include "g_solid/types.h"

struct matrix;

enum {
    DELVECUT_TEX_KEEP = 1,
    DELVECUT_TEX_SET = 2,
    DELVECUT_TEX_PLANAR = 3,
    DELVECUT_TEX_AXIS = 4,
};

// Negative handles leave the texture as it was.
void delvecut_set_texture(int bm);
void delvecut_set_ceiling_texture(int bm);
void delvecut_set_floor_texture(int bm);
void delvecut_set_texture_mode(int mode);
void delvecut_set_texture_scale(float scale);
int delvecut_get_texture_mode();
float delvecut_get_texture_scale();
int delvecut_get_texture();
int delvecut_get_ceiling_texture();
int delvecut_get_floor_texture();

// Loads a bitmap by name for the reset below; filled by g_solid_install.
extern int (*delvecut_bitmap_loader)(const char *name);

// Mode 4, scale 32 and every texture set to the default rock bitmap.
void delvecut_reset_texturing();

void delvecut_apply_texture(g_solid *s, g_face *f);

// Re-map the textured faces of the solid's face selection.
void delvecut_align_textures_placed(g_solid *s, const vector &position, const matrix &orientation);
void delvecut_align_textures_planar(g_solid *s, const vector &position, const matrix &orientation,
                                    const vector &origin, const matrix &axes);
void delvecut_align_textures_cylinder(g_solid *s, const vector &position, const matrix &orientation,
                                      const vector &origin, const matrix &axes, float u_factor);
