#pragma once

// Procedural textures: rippling copies of a liquid's texture. Each is a user
// bitmap (format 4, 4 bits each of alpha, red, green and blue) redrawn from
// its source texture through sine-wave offsets, once per frame and only in
// frames where a renderer drew it (g_proctex_find marks it). At most 16
// exist at a time; requests of the same kind, size and source share one.
// Main thread only.

constexpr int G_PROCTEX_MAX = 16;
constexpr int G_PROCTEX_MAX_SIDE = 256;
// The texture used when a source is not of format 4.
constexpr const char *G_PROCTEX_DEFAULT_SOURCE = "Rck_Default.tga";

// Start-up: every node free.
void g_proctex_init();
// A texture of w x h (kinds 0..2 ripple; other kinds are never redrawn):
// the node index, an existing node of the same kind, size and source, or
// -1 when a side is outside 1..256 or all 16 are in use. A source not of
// format 4 is replaced by the default texture, whose size the node takes.
int g_proctex_alloc(int w, int h, int kind, int source);
// Size and bitmap of a node; false and -1 for an index that is not in use.
bool g_proctex_get_size(int index, int *w, int *h);
int g_proctex_get_bitmap(int index);
// A renderer drew the bitmap this frame.
void g_proctex_find(int bitmap);
// Redraws the textures drawn this frame that were not redrawn yet.
void g_proctex_do_frame();
// Releases a node and its bitmap.
void g_proctex_free(int index);
// Every node (level start).
void g_proctex_free_nodes();
// Every node, then every lightmap page (level close, shutdown).
void g_proctex_free_all();
int g_proctex_used_count();
