#include "g_solid/bbox.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "g_solid/face.h"
#include "ysdk/containers/pool.h"

static pool<g_bbox, G_BBOX_POOL_SIZE> bbox_pool("g_bbox");
static int grafted_count = 0;
static int rebuilt_count = 0;
// Faces a leaf of a grafted subtree may hold: the pool's nodes must last
// as long as the faces do.
constexpr int k_graft_leaf_faces = 16;

g_bbox *g_bbox_alloc() {
    g_bbox *n = pool_alloc(bbox_pool);
    if (!n) return nullptr;
    n->min = n->max = {0, 0, 0};
    n->faces = {};
    n->left = n->right = nullptr;
    return n;
}

void g_bbox_free_tree(g_bbox *node) {
    if (!node || !pool_may_free(bbox_pool, node)) return;
    g_bbox_free_tree(node->left);
    g_bbox_free_tree(node->right);
    // Faces still listed here lose their node.
    for (g_face *f = node->faces.first; f;) {
        g_face *nx = f->tree_next;
        f->tree_node = nullptr;
        f->tree_next = f->tree_prev = nullptr;
        f = nx;
    }
    pool_free(bbox_pool, node);
}

int g_bbox_pool_free_count() {
    return pool_free_count(bbox_pool);
}

int g_bbox_pool_recount_free() {
    return pool_recount_free(bbox_pool);
}

int g_bbox_pool_take_peak() {
    return pool_reset_peak(bbox_pool);
}

int g_bbox_grafted_count() {
    return grafted_count;
}

int g_bbox_rebuilt_count() {
    return rebuilt_count;
}

// Appends in O(1) when the caller keeps the tail.
static void add_face_tail(g_bbox *node, g_face *f, g_face *&tail) {
    f->tree_node = node;
    f->tree_next = nullptr;
    if (tail) {
        tail->tree_next = f;
        f->tree_prev = tail;
    } else {
        node->faces.first = f;
    }
    node->faces.first->tree_prev = f;
    tail = f;
    node->faces.count++;
}

int g_bbox_build(g_bbox *root, const g_face_list &room_faces) {
    g_face *tail = nullptr;
    for (g_face *f = root->faces.first; f; f = f->tree_next)
        tail = f;
    for (g_face *f = room_faces.first; f; f = f->room_next)
        add_face_tail(root, f, tail);
    g_bbox_fit(root);
    g_bbox_split(root, 0);
    return 0;
}

void g_bbox_fit(g_bbox *node) {
    g_face *f = node->faces.first;
    if (!f) {
        node->min = node->max = {0, 0, 0};
        return;
    }
    node->min = f->bbox_min;
    node->max = f->bbox_max;
    for (f = f->tree_next; f; f = f->tree_next)
        g_box_union(node->min, node->max, f->bbox_min, f->bbox_max);
}

bool g_bbox_face_in_box(const g_face *f, const vector &mn, const vector &mx) {
    for (int k = 0; k < 3; k++)
        if (f->bbox_min[k] < mn[k] || f->bbox_max[k] > mx[k]) return false;
    return true;
}

bool g_bbox_inside_box(const vector &amin, const vector &amax, const vector &bmin,
                       const vector &bmax) {
    for (int k = 0; k < 3; k++) {
        if (!(amin[k] > bmin[k] && amin[k] < bmax[k])) return false;
        if (!(amax[k] > bmin[k] && amax[k] < bmax[k])) return false;
    }
    return true;
}

bool g_bbox_face_inside_box(const g_face *f, const vector &mn, const vector &mx) {
    return g_bbox_inside_box(f->bbox_min, f->bbox_max, mn, mx);
}

bool g_bbox_point_in_box(const vector &p, const vector &mn, const vector &mx) {
    for (int k = 0; k < 3; k++)
        if (!(p[k] > mn[k] && p[k] < mx[k])) return false;
    return true;
}

// Splits one node into two children; false when it stays a leaf.
static bool split_node(g_bbox *node, int leaf_faces) {
    if (node->faces.count <= leaf_faces) return false;
    vector c = (node->min + node->max) * 0.5f;
    float ex = node->max.x - node->min.x;
    float ey = node->max.y - node->min.y;
    float ez = node->max.z - node->min.z;
    int axis;
    if (ez > (ex > ey ? ex : ey))
        axis = 2;
    else if (ey > ex)
        axis = 1;
    else
        axis = 0;
    vector lo_max = node->max, hi_min = node->min;
    lo_max[axis] = c[axis];
    hi_min[axis] = c[axis];
    int n_lo = 0, n_hi = 0;
    for (g_face *f = node->faces.first; f; f = f->tree_next) {
        if (g_bbox_face_in_box(f, node->min, lo_max))
            n_lo++;
        else if (g_bbox_face_in_box(f, hi_min, node->max))
            n_hi++;
    }
    if (n_lo == 0 || n_hi == 0) return false;
    if (g_bbox_pool_free_count() < 2) return false;
    g_bbox *left = g_bbox_alloc();
    g_bbox *right = g_bbox_alloc();
    g_face *stay = nullptr, *stay_tail = nullptr, *lt = nullptr, *rt = nullptr;
    int stay_count = 0;
    for (g_face *f = node->faces.first; f;) {
        g_face *nx = f->tree_next;
        if (g_bbox_face_in_box(f, node->min, lo_max)) {
            add_face_tail(left, f, lt);
        } else if (g_bbox_face_in_box(f, hi_min, node->max)) {
            add_face_tail(right, f, rt);
        } else {
            f->tree_next = nullptr;
            if (stay_tail) {
                stay_tail->tree_next = f;
                f->tree_prev = stay_tail;
            } else {
                stay = f;
            }
            stay->tree_prev = f;
            stay_tail = f;
            stay_count++;
        }
        f = nx;
    }
    node->faces.first = stay;
    node->faces.count = stay_count;
    node->left = left;
    node->right = right;
    g_bbox_fit(left);
    g_bbox_fit(right);
    return true;
}

// Level by level: each node's split depends only on its own faces, so the
// finished tree is the same in any order, but when the node pool runs out
// the tree is left evenly coarse instead of fine on one side and a single
// huge leaf on the other. Nodes of at most leaf_faces faces stay leaves.
static void split_levels(g_bbox *node, int leaf_faces) {
    varray<g_bbox *> level, next;
    varray_add(level, node);
    while (level.count) {
        varray_clear(next);
        for (int i = 0; i < level.count; i++) {
            g_bbox *n = level.data[i];
            if (split_node(n, leaf_faces)) {
                varray_add(next, n->left);
                varray_add(next, n->right);
            }
        }
        std::swap(level, next);
    }
}

void g_bbox_split(g_bbox *node, int depth) {
    (void)depth;
    split_levels(node, 1);
}

// Moves every face of a subtree into node 'to'.
static void move_faces(g_bbox *x, g_bbox *to, g_face *&tail) {
    if (!x) return;
    for (g_face *f = x->faces.first; f;) {
        g_face *nx = f->tree_next;
        add_face_tail(to, f, tail);
        f = nx;
    }
    x->faces = {};
    move_faces(x->left, to, tail);
    move_faces(x->right, to, tail);
}

// Gives back a subtree's nodes; its faces were moved elsewhere.
static void free_nodes(g_bbox *n) {
    if (!n) return;
    free_nodes(n->left);
    free_nodes(n->right);
    pool_free(bbox_pool, n);
}

// Half a box's surface: near enough what a search pays to enter it.
static float box_cost(const vector &mn, const vector &mx) {
    vector d = mx - mn;
    return d.x * d.y + d.y * d.z + d.z * d.x;
}

static float union_cost(const g_bbox *n, const g_bbox *s) {
    vector mn = n->min, mx = n->max;
    g_box_union(mn, mx, s->min, s->max);
    return box_cost(mn, mx);
}

static int subtree_faces(const g_bbox *n) {
    if (!n) return 0;
    return n->faces.count + subtree_faces(n->left) + subtree_faces(n->right);
}

static const g_face *any_face(const g_bbox *n) {
    if (!n) return nullptr;
    if (n->faces.first) return n->faces.first;
    const g_face *f = any_face(n->left);
    return f ? f : any_face(n->right);
}

// How deep below a node holding this many faces a graft may land before
// the node's subtree is built anew.
static int depth_allowed(int faces) {
    return 2 * (int)std::ceil(std::log2((double)faces + 1.0)) + 4;
}

// Builds a subtree anew from the faces it holds, in the nodes it frees.
static void rebuild(g_bbox *n) {
    g_face *tail = nullptr;
    for (g_face *f = n->faces.first; f; f = f->tree_next)
        tail = f;
    for (g_bbox *c : {n->left, n->right}) {
        move_faces(c, n, tail);
        free_nodes(c);
    }
    n->left = n->right = nullptr;
    g_bbox_fit(n);
    split_levels(n, k_graft_leaf_faces);
    rebuilt_count++;
}

// A graft that landed too deep for the faces above it rebuilds the lowest
// ancestor whose subtree it left too deep; sizes are counted only up to
// there, so the walk costs what the rebuild does.
static void keep_depth(std::vector<g_bbox *> &path, g_bbox *s, int room_faces) {
    const int depth = (int)path.size();
    if (depth <= depth_allowed(room_faces)) return;
    int size = subtree_faces(s);
    const g_bbox *child = s;
    for (int i = depth - 1; i >= 0; i--) {
        g_bbox *a = path[(size_t)i];
        const g_bbox *other = a->left == child ? a->right : a->left;
        size += a->faces.count + subtree_faces(other);
        if (depth - i > depth_allowed(size)) {
            rebuild(a);
            return;
        }
        child = a;
    }
}

// The subtree goes beside the node whose box it makes dearest to enter
// least, as deep as that stays cheaper than going in higher up. Grafting
// only inside a box that holds it already would put every crater that digs
// past a room's faces above all the older ones.
void g_bbox_graft(g_bbox *root, g_bbox *s) {
    std::vector<g_bbox *> path;
    g_bbox *n = root;
    while (n->left && n->right) {
        float here = union_cost(n, s);
        float inherit = 2.0f * (here - box_cost(n->min, n->max));
        float down[2];
        for (int k = 0; k < 2; k++) {
            const g_bbox *c = k ? n->right : n->left;
            float u = union_cost(c, s);
            down[k] = inherit + (c->left || c->right ? u - box_cost(c->min, c->max) : u);
        }
        if (2.0f * here <= std::min(down[0], down[1])) break;
        path.push_back(n);
        n = down[0] <= down[1] ? n->left : n->right;
    }
    for (g_bbox *a : path)
        g_box_union(a->min, a->max, s->min, s->max);
    g_bbox *p = g_bbox_alloc();
    if (!p) {
        // No node for the old content: fold the subtree's faces into n
        // instead, so every face stays listed once.
        g_face *tail = nullptr;
        for (g_face *f = n->faces.first; f; f = f->tree_next)
            tail = f;
        move_faces(s, n, tail);
        g_box_union(n->min, n->max, s->min, s->max);
        g_bbox_free_tree(s);
        return;
    }
    p->min = n->min;
    p->max = n->max;
    p->left = n->left;
    p->right = n->right;
    p->faces = n->faces;
    for (g_face *f = p->faces.first; f; f = f->tree_next)
        f->tree_node = p;
    n->faces = {};
    g_box_union(n->min, n->max, s->min, s->max);
    n->left = p;
    n->right = s;
    grafted_count++;
    path.push_back(n);
    const g_face *f = any_face(s);
    if (f && f->room) keep_depth(path, s, f->room->faces.count);
}

void g_bbox_add_faces(g_bbox *root, g_face *const *faces, int count) {
    if (count <= 0) return;
    // The subtree and the graft need two nodes at least.
    g_bbox *sub = g_bbox_pool_free_count() >= 2 ? g_bbox_alloc() : nullptr;
    g_bbox *target = sub ? sub : root;
    g_face *tail = nullptr;
    for (g_face *f = target->faces.first; f; f = f->tree_next)
        tail = f;
    for (int i = 0; i < count; i++)
        add_face_tail(target, faces[i], tail);
    if (!sub) {
        // No node left: the new faces join the root directly.
        vector mn = root->min, mx = root->max;
        g_bbox_fit(root);
        g_box_union(root->min, root->max, mn, mx);
        return;
    }
    g_bbox_fit(sub);
    // A long game grafts a subtree for every crater; leaves of a few faces
    // keep the pool for as many trees as the faces can fill.
    split_levels(sub, k_graft_leaf_faces);
    g_bbox_graft(root, sub);
}

void g_bbox_add_new_faces(g_bbox *root, const g_face_list &room_faces) {
    varray<g_face *> fresh;
    for (g_face *f = room_faces.first; f; f = f->room_next)
        if (!f->tree_node && !g_face_is_liquid_surface(f)) varray_add(fresh, f);
    // Nothing new takes no node.
    g_bbox_add_faces(root, fresh.data, fresh.count);
}

static bool boxes_overlap_inclusive(const vector &amin, const vector &amax, const vector &bmin,
                                    const vector &bmax) {
    for (int k = 0; k < 3; k++)
        if (!(amin[k] <= bmax[k] && amax[k] >= bmin[k])) return false;
    return true;
}

static bool empty_leaf(const g_bbox *n) {
    return !n->faces.first && !n->left && !n->right;
}

// Gives back the nodes under n that faces have left, where n meets the
// box: returns true when n itself is left an empty leaf, for its parent to
// free.
static bool prune(g_bbox *n, const vector &mn, const vector &mx) {
    if (!boxes_overlap_inclusive(n->min, n->max, mn, mx)) return empty_leaf(n);
    for (g_bbox **child : {&n->left, &n->right}) {
        if (*child && prune(*child, mn, mx)) {
            pool_free(bbox_pool, *child);
            *child = nullptr;
        }
    }
    // A node with no faces of its own and one child is only a step on the
    // way: the child takes its place.
    if (!n->faces.first && (!n->left) != (!n->right)) {
        g_bbox *c = n->left ? n->left : n->right;
        n->faces = c->faces;
        for (g_face *f = n->faces.first; f; f = f->tree_next)
            f->tree_node = n;
        n->left = c->left;
        n->right = c->right;
        n->min = c->min;
        n->max = c->max;
        pool_free(bbox_pool, c);
        return false;
    }
    if (empty_leaf(n)) return true;
    // The box shrinks to what is left in it.
    g_bbox_fit(n);
    bool boxed = n->faces.first != nullptr;
    for (g_bbox *c : {n->left, n->right}) {
        if (!c) continue;
        if (boxed) {
            g_box_union(n->min, n->max, c->min, c->max);
        } else {
            n->min = c->min;
            n->max = c->max;
            boxed = true;
        }
    }
    return false;
}

void g_bbox_prune(g_bbox *root, const vector &mn, const vector &mx) {
    // The root stays, empty or not: its room holds on to it.
    if (root && prune(root, mn, mx)) g_bbox_fit(root);
}

static float face_growth(const g_bbox *n, const g_face *f) {
    vector mn = n->min, mx = n->max;
    g_box_union(mn, mx, f->bbox_min, f->bbox_max);
    return box_cost(mn, mx) - box_cost(n->min, n->max);
}

// The deepest node below n whose box holds f; a face small beside a node
// whose children both miss it joins the child it grows least.
static g_bbox *holder_below(g_bbox *n, const g_face *f) {
    g_bbox *to = n;
    for (;;) {
        g_bbox *l = to->left, *r = to->right;
        if (l && g_bbox_face_in_box(f, l->min, l->max)) {
            to = l;
            continue;
        }
        if (r && g_bbox_face_in_box(f, r->min, r->max)) {
            to = r;
            continue;
        }
        if (!l || !r) return to;
        float reach = 0.0f;
        for (int k = 0; k < 3; k++)
            reach = std::max(reach, to->max[k] - to->min[k]);
        for (int k = 0; k < 3; k++)
            if (f->bbox_max[k] - f->bbox_min[k] > 0.25f * reach) return to;
        to = face_growth(l, f) <= face_growth(r, f) ? l : r;
        g_box_union(to->min, to->max, f->bbox_min, f->bbox_max);
    }
}

// Pieces of a face a cut split stay in that face's node, which may sit far
// above the small boxes they fit: each goes down to the deepest node whose
// box holds it, or that it grows least when small. A leaf they fill splits.
static void push_down(g_bbox *n, const vector &mn, const vector &mx,
                      std::vector<g_bbox *> &filled) {
    if (!n || !boxes_overlap_inclusive(n->min, n->max, mn, mx)) return;
    if (!n->left && !n->right) {
        // Pieces of a leaf's own faces stay in it; a leaf is reached
        // after the pieces pushed down into it. Pieces come a few at a
        // time: a leaf splits only at half as many again as a graft's
        // leaf holds, into leaves of three quarters of that, or the splits
        // would spend the node pool. Every walk through a much cratered
        // spot reads each face of each leaf it enters, so a leaf left at
        // dozens of faces costs every later crater there.
        if (n->faces.count > 3 * k_graft_leaf_faces / 2) filled.push_back(n);
        return;
    }
    for (g_face *f = n->faces.first; f;) {
        g_face *nx = f->tree_next;
        if (boxes_overlap_inclusive(f->bbox_min, f->bbox_max, mn, mx)) {
            g_bbox *to = holder_below(n, f);
            if (to != n) {
                g_bbox_unlink_face(n->faces, f);
                f->tree_node = to;
                g_face_list_append(to->faces, f, &g_face::tree_next);
            }
        }
        f = nx;
    }
    push_down(n->left, mn, mx, filled);
    push_down(n->right, mn, mx, filled);
}

void g_bbox_push_down(g_bbox *root, const vector &mn, const vector &mx) {
    std::vector<g_bbox *> filled;
    push_down(root, mn, mx, filled);
    for (g_bbox *leaf : filled)
        split_levels(leaf, 3 * k_graft_leaf_faces / 4);
}

static bool boxes_overlap_strict(const vector &amin, const vector &amax, const vector &bmin,
                                 const vector &bmax) {
    for (int k = 0; k < 3; k++)
        if (!(amin[k] < bmax[k] && amax[k] > bmin[k])) return false;
    return true;
}

int g_bbox_collect_faces(const g_bbox *root, const vector &mn, const vector &mx,
                         varray<g_face *> &out) {
    if (!root) return 0;
    // The nodes first, in the walk's order, then their face chains side by
    // side: a chain is one cache miss after another, and in a much cratered
    // room the nodes a small box meets hold dozens of faces no recent cut
    // touched. Walking the chains together waits on one miss per step of
    // the longest chain rather than one per face. Kept between calls: a
    // crater asks several times.
    static thread_local std::vector<const g_bbox *> stack, nodes;
    static thread_local std::vector<const g_face *> at;
    static thread_local std::vector<std::pair<int, g_face *>> hits;
    static thread_local std::vector<int> starts;
    stack.assign(1, root);
    nodes.clear();
    while (!stack.empty()) {
        const g_bbox *n = stack.back();
        stack.pop_back();
        if (!boxes_overlap_strict(n->min, n->max, mn, mx)) continue;
        if (n->faces.first) nodes.push_back(n);
        if (n->left) stack.push_back(n->left);
        if (n->right) stack.push_back(n->right);
    }
    auto fetch = [](const g_face *f) {
        __builtin_prefetch(&f->bbox_min);
        __builtin_prefetch(&f->tree_next);
    };
    const int count = (int)nodes.size();
    at.resize((size_t)count);
    for (int i = 0; i < count; i++) {
        at[(size_t)i] = nodes[(size_t)i]->faces.first;
        fetch(at[(size_t)i]);
    }
    hits.clear();
    starts.assign((size_t)count + 1, 0);
    for (int live = count; live > 0;) {
        for (int i = 0; i < count; i++) {
            const g_face *f = at[(size_t)i];
            if (!f) continue;
            const g_face *next = f->tree_next;
            if (next)
                fetch(next);
            else
                live--;
            at[(size_t)i] = next;
            if (boxes_overlap_strict(f->bbox_min, f->bbox_max, mn, mx)) {
                hits.push_back({i, const_cast<g_face *>(f)});
                starts[(size_t)i + 1]++;
            }
        }
    }
    // Handed out node by node, each node's in chain order, the order of a
    // walk one node at a time: callers sum the faces' normals in it.
    for (int i = 0; i < count; i++)
        starts[(size_t)i + 1] += starts[(size_t)i];
    const int base = out.count, added = (int)hits.size();
    if (base + added > out.capacity) varray_grow(out, std::max(base + added, 2 * out.capacity));
    out.count = base + added;
    for (const auto &[node, f] : hits)
        out.data[base + starts[(size_t)node]++] = f;
    return added;
}
