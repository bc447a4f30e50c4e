/*
 * Hands out shared vertices from a fixed pool of 50000 records, takes them back, and issues the
 * stamps by which a walk knows the vertices it has already seen.
 */
#include "g_solid/vertex.h"

#include <climits>
#include <new>

#include "ysdk/containers/pool.h"

static pool<g_vertex, G_VERTEX_POOL_SIZE> vertex_pool("g_vertex");

g_vertex *g_vertex_create(const vector &pos) {
    g_vertex *v = pool_alloc(vertex_pool);
    if (!v) return nullptr;
    new (v) g_vertex();
    v->pos = pos;
    v->work = {0, 0, 0};
    static uint32_t serials = 0;
    // Counts up over all creations and is not handed back by g_vertex_free, so a later vertex has
    // the larger serial.
    v->serial = ++serials;
    v->index = -1;
    v->work_slot = nullptr;
    v->scratch = 0;
    v->visited = 0;
    v->render_codes = 0;
    return v;
}

void g_vertex_free(g_vertex *v) {
    if (!pool_may_free(vertex_pool, v)) return;
    // Done while the record still holds the vertex: once freed, its first bytes carry the pool's
    // link.
    varray_release(v->faces);
    v->~g_vertex();
    pool_free(vertex_pool, v);
}

int g_vertex_new_stamp() {
    static int stamp = 0;
    if (stamp == INT_MAX) {
        // Once in billions of walks: every record forgets its stamp. A free
        // record keeps its link in its first bytes, before the scratch.
        for (int i = 0; i < G_VERTEX_POOL_SIZE; i++)
            vertex_pool.record(i)->scratch = 0;
        stamp = 0;
    }
    return ++stamp;
}

int g_vertex_pool_free_count() {
    return pool_free_count(vertex_pool);
}

int g_vertex_pool_recount_free() {
    return pool_recount_free(vertex_pool);
}

int g_vertex_pool_take_peak() {
    return pool_reset_peak(vertex_pool);
}
