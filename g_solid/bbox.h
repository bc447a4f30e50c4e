#pragma once

// Bounding-box trees over the faces of a room.

#include "g_solid/types.h"

constexpr int G_BBOX_POOL_SIZE = 5000;

// A node with no children and an empty face list; null when the pool is empty.
g_bbox *g_bbox_alloc();
void g_bbox_free_tree(g_bbox *node);
int g_bbox_build(g_bbox *root, const g_face_list &room_faces);
void g_bbox_fit(g_bbox *node);
void g_bbox_split(g_bbox *node, int depth);
void g_bbox_add_new_faces(g_bbox *root, const g_face_list &room_faces);
// Builds the given faces (none in a tree yet) into a subtree and grafts it
// in; no faces take no node.
void g_bbox_add_faces(g_bbox *root, g_face *const *faces, int count);
// Gives back the nodes that faces have left within the box mn..mx (an empty
// leaf, or a node left with one child and no faces of its own) and shrinks
// the boxes there to what they still hold.
void g_bbox_prune(g_bbox *root, const vector &mn, const vector &mx);
// Pieces a cut left in the nodes it touched within mn..mx go down to the
// deepest node whose box holds them, or that a small one grows least.
void g_bbox_push_down(g_bbox *root, const vector &mn, const vector &mx);
void g_bbox_graft(g_bbox *root, g_bbox *subtree);

bool g_bbox_inside_box(const vector &amin, const vector &amax, const vector &bmin,
                       const vector &bmax);
bool g_bbox_face_inside_box(const g_face *f, const vector &mn, const vector &mx);
bool g_bbox_face_in_box(const g_face *f, const vector &mn, const vector &mx);
bool g_bbox_point_in_box(const vector &p, const vector &mn, const vector &mx);

int g_bbox_pool_free_count();
// The free list counted by walking it (-1 when it is broken).
int g_bbox_pool_recount_free();
int g_bbox_pool_take_peak();
int g_bbox_grafted_count();
// Subtrees built anew because grafts left them too deep.
int g_bbox_rebuilt_count();

// Appends to out every face of the tree whose box overlaps the query box
// strictly; returns the number appended. Node by node, a node before its
// right subtree and that before its left, each node's faces in its chain's
// order.
int g_bbox_collect_faces(const g_bbox *root, const vector &mn, const vector &mx,
                         varray<g_face *> &out);
