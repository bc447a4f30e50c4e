#pragma once

// Shared vertices and their pool.

#include "g_solid/types.h"

constexpr int G_VERTEX_POOL_SIZE = 50000;

// Null when the pool is empty.
g_vertex *g_vertex_create(const vector &pos);
void g_vertex_free(g_vertex *v);

int g_vertex_pool_free_count();
// The free list counted by walking it (-1 when it is broken).
int g_vertex_pool_recount_free();
// A value no vertex's scratch field holds: a walk marks the vertices it
// has seen with it.
int g_vertex_new_stamp();
int g_vertex_pool_take_peak();
