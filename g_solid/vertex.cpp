#include "g_solid/vertex.h"

#include <new>

#include "ysdk/containers/pool.h"

static pool<g_vertex, G_VERTEX_POOL_SIZE> vertex_pool("g_vertex");

g_vertex *g_vertex_create(const vector &pos) {
    g_vertex *v = pool_alloc(vertex_pool);
    if (!v) return nullptr;
    new (v) g_vertex();
    v->pos = pos;
    v->work = {0, 0, 0};
    v->index = -1;
    v->work_slot = nullptr;
    v->scratch = 0;
    v->visited = 0;
    v->render_codes = 0;
    return v;
}

void g_vertex_free(g_vertex *v) {
    varray_release(v->faces);
    v->~g_vertex();
    pool_free(vertex_pool, v);
}

int g_vertex_pool_free_count() {
    return pool_free_count(vertex_pool);
}

int g_vertex_pool_index(const g_vertex *v) {
    return vertex_pool.index_of(v);
}

int g_vertex_pool_take_peak() {
    return pool_reset_peak(vertex_pool);
}
