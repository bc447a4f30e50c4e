#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "g_solid/bbox.h"
#include "g_solid/face.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/math/crt_rand.h"

namespace {

struct TreeFixture : ::testing::Test {
    g_solid *s = g_solid_new();
    g_room *room = g_room_new(s, {0, 0, 0}, {0, 0, 0});
    solid_builder b;
    TreeFixture() { b.solid = s; }
    ~TreeFixture() override { g_solid_delete(s, 1); }

    // A small triangle spanning the box mn..mx (grown by the face epsilon).
    g_face *tri(const vector &mn, const vector &mx) {
        vector c[3] = {mn, {mx.x, mn.y, mx.z}, mx};
        if (mn.y == mx.y) c[2] = {mn.x, mx.y, mx.z};
        g_face *f = sb_add_face(b, room, c, 3);
        return f;
    }
};

int leaf_count(const g_bbox *n) {
    if (!n) return 0;
    if (!n->left) return 1;
    return leaf_count(n->left) + leaf_count(n->right);
}

TEST(BboxTree, SplitAxisFollowsTheLongestExtent) {
    struct {
        vector ext;
        int axis;
    } cases[] = {{{4, 4, 2}, 0}, {{2, 4, 4}, 1}, {{2, 3, 4}, 2}, {{4, 2, 2}, 0}};
    for (auto &c : cases) {
        g_solid *s = g_solid_new();
        g_room *room = g_room_new(s, {0, 0, 0}, {0, 0, 0});
        solid_builder b;
        b.solid = s;
        // Two small faces at opposite corners of the box.
        vector lo[3] = {{0, 0, 0}, {0.1f, 0.1f, 0}, {0, 0.1f, 0.1f}};
        vector hi[3];
        for (int i = 0; i < 3; i++)
            hi[i] = c.ext - lo[2 - i];
        sb_add_face(b, room, lo, 3);
        sb_add_face(b, room, hi, 3);
        g_room_build_bbox_tree(room);
        ASSERT_NE(room->tree->left, nullptr);
        // The halves meet at the middle of the chosen axis.
        EXPECT_LT(room->tree->left->max[c.axis], c.ext[c.axis] * 0.5f);
        EXPECT_GT(room->tree->right->min[c.axis], c.ext[c.axis] * 0.5f);
        g_solid_delete(s, 1);
    }
}

TEST_F(TreeFixture, StraddlingFacesStayAbove) {
    // Every face crosses the middle of x: the root stays a leaf.
    for (int i = 0; i < 4; i++)
        tri({0, (float)i, 0}, {10, (float)i + 0.5f, 1});
    g_room_build_bbox_tree(room);
    EXPECT_EQ(room->tree->left, nullptr);
    EXPECT_EQ(room->tree->faces.count, 4);

    // One face each side plus a straddler: the straddler stays in the root.
    g_solid_delete(s, 0);
    b.verts.clear();
    room = g_room_new(s, {0, 0, 0}, {0, 0, 0});
    g_face *l = tri({0, 0, 0}, {1, 1, 1});
    g_face *r = tri({9, 0, 0}, {10, 1, 1});
    g_face *m = tri({4, 0, 0}, {6, 1, 1});
    g_room_build_bbox_tree(room);
    EXPECT_EQ(m->tree_node, room->tree);
    EXPECT_EQ(l->tree_node, room->tree->left);
    EXPECT_EQ(r->tree_node, room->tree->right);
    EXPECT_STREQ(sb_check(s), nullptr);
}

TEST_F(TreeFixture, FaceTouchingTheSplitFromBelowCountsAsLower) {
    // Boxes grow by 0.0001, so place the faces to make the lower face's
    // maximum land exactly on the centre (5.0).
    g_face *lower = tri({0.0001f, 0, 0}, {4.9999f, 1, 1});
    g_face *upper = tri({8, 0, 0}, {9.9999f, 1, 1});
    g_room_build_bbox_tree(room);
    float centre = (room->tree->min.x + room->tree->max.x) * 0.5f;
    ASSERT_FLOAT_EQ(lower->bbox_max.x, centre);
    EXPECT_EQ(lower->tree_node, room->tree->left);
    EXPECT_EQ(upper->tree_node, room->tree->right);
}

TEST_F(TreeFixture, EmptyListBuildsAZeroLeaf) {
    g_room_build_bbox_tree(room);
    ASSERT_NE(room->tree, nullptr);
    EXPECT_EQ(room->tree->left, nullptr);
    EXPECT_TRUE(vec3_equal(room->tree->min, {0, 0, 0}));
    EXPECT_TRUE(vec3_equal(room->tree->max, {0, 0, 0}));
}

int tree_depth(const g_bbox *n) {
    if (!n) return -1;
    return 1 + std::max(tree_depth(n->left), tree_depth(n->right));
}

// A subtree goes beside the node whose box it grows least: one outside
// the root lands beside the nearer leaf, whose content moves down, and the
// boxes above grow to hold it.
TEST_F(TreeFixture, GraftGoesBesideTheNodeItGrowsLeast) {
    g_face *l = tri({0, 0, 0}, {1, 1, 1});
    g_face *r = tri({9, 0, 0}, {10, 1, 1});
    g_room_build_bbox_tree(room);
    g_bbox *old_left = room->tree->left;
    g_bbox *r_leaf = r->tree_node;
    int grafted = g_bbox_grafted_count();
    g_face *n = tri({20, 0, 0}, {21, 1, 1});
    g_bbox_add_new_faces(room->tree, room->faces);
    EXPECT_EQ(g_bbox_grafted_count(), grafted + 1);
    EXPECT_EQ(room->tree->left, old_left);
    EXPECT_EQ(l->tree_node, old_left);
    EXPECT_EQ(room->tree->right, r_leaf);
    EXPECT_EQ(r->tree_node, r_leaf->left);
    EXPECT_EQ(n->tree_node, r_leaf->right);
    EXPECT_GT(room->tree->max.x, 21.0f);
    EXPECT_STREQ(sb_check(s), nullptr);

    // Inside a box already: down to the leaf holding it (r's).
    g_bbox *r_now = r->tree_node;
    g_face *in = tri({9.2f, 0.2f, 0.2f}, {9.8f, 0.8f, 0.8f});
    g_bbox_add_new_faces(room->tree, room->faces);
    EXPECT_STREQ(sb_check(s), nullptr);
    EXPECT_EQ(r_leaf->left, r_now);
    EXPECT_EQ(in->tree_node, r_now->right);
    EXPECT_EQ(r->tree_node, r_now->left);
}

// Faces added one by one, each past all the others, would chain every
// graft below the last: the tree is built anew where it grows too deep,
// and stays searchable throughout.
TEST_F(TreeFixture, GraftsPastTheEdgeKeepTheTreeShallow) {
    tri({0, 0, 0}, {1, 1, 1});
    g_room_build_bbox_tree(room);
    const int rebuilt = g_bbox_rebuilt_count();
    const int free_before = g_bbox_pool_free_count();
    for (int i = 1; i <= 300; i++) {
        tri({2.0f * i, 0, 0}, {2.0f * i + 1, 1, 1});
        g_bbox_add_new_faces(room->tree, room->faces);
    }
    EXPECT_GT(g_bbox_rebuilt_count(), rebuilt);
    EXPECT_LE(tree_depth(room->tree), 2 * 9 + 5);
    EXPECT_STREQ(sb_check(s), nullptr);
    varray<g_face *> found;
    EXPECT_EQ(g_bbox_collect_faces(room->tree, {99.5f, 0.5f, 0.5f}, {104.5f, 0.6f, 0.6f}, found),
              3);
    varray_release(found);
    // A rebuild takes no more nodes than the grafts it replaced.
    EXPECT_GT(g_bbox_pool_free_count(), free_before - 300);
}

// Pieces left in a node above (as a split leaves them in their face's
// node) go down to the deepest node whose box holds them, near the cut
// only; a leaf they fill splits.
TEST_F(TreeFixture, PiecesGoDownToTheNodesThatHoldThem) {
    tri({0, 0, 0}, {1, 1, 1});
    tri({9, 0, 0}, {10, 1, 1});
    tri({4, 0, 0}, {6, 1, 1});
    g_room_build_bbox_tree(room);
    g_bbox *root = room->tree, *left = root->left;
    auto piece = [&](const vector &mn, const vector &mx, g_bbox *node) {
        g_face *f = tri(mn, mx);
        f->tree_node = node;
        g_face_list_append(node->faces, f, &g_face::tree_next);
        return f;
    };
    g_face *near = piece({0.2f, 0.2f, 0.2f}, {0.4f, 0.4f, 0.4f}, root);
    g_face *far = piece({0.6f, 0.6f, 0.6f}, {0.8f, 0.8f, 0.8f}, root);
    g_face *across = piece({0.5f, 0, 0}, {9.5f, 1, 1}, root);
    // Small beside the root but in neither child's box: into the nearer.
    g_face *beside = piece({0.3f, 0.2f, 0.2f}, {1.5f, 0.4f, 0.4f}, root);
    g_bbox_push_down(root, {0.1f, 0.1f, 0.1f}, {0.5f, 0.5f, 0.5f});
    EXPECT_EQ(near->tree_node, left);
    EXPECT_EQ(far->tree_node, root);
    EXPECT_EQ(across->tree_node, root);
    EXPECT_EQ(beside->tree_node, left);
    EXPECT_GE(left->max.x, 1.5f);
    EXPECT_STREQ(sb_check(s), nullptr);

    // The left leaf filled with pieces (one side of its box each) splits.
    std::vector<g_face *> pieces;
    for (int i = 0; i < 60; i++) {
        float x = i < 30 ? 0.01f * i : 0.9f + 0.002f * (i - 30);
        pieces.push_back(piece({x, 0.1f, 0.1f}, {x + 0.001f, 0.2f, 0.2f}, left));
    }
    g_bbox_push_down(root, {0, 0, 0}, {1, 1, 1});
    ASSERT_NE(left->left, nullptr);
    EXPECT_NE(pieces.front()->tree_node, pieces.back()->tree_node);
    EXPECT_STREQ(sb_check(s), nullptr);
}

// The nodes a crater's faces took come back when the faces go, and the
// boxes on the way shrink to what is left; adding no faces takes no node.
TEST_F(TreeFixture, NodesFacesLeaveGoBackToThePool) {
    for (int i = 0; i < 8; i++)
        tri({(float)i, 0, 0}, {i + 0.5f, 1, 1});
    g_room_build_bbox_tree(room);
    const int free_before = g_bbox_pool_free_count();
    const vector old_max = room->tree->max;
    std::vector<g_face *> fresh;
    for (int i = 0; i < 40; i++)
        fresh.push_back(tri({20.0f + i, 0, 0}, {20.5f + i, 1, 1}));
    g_bbox_add_faces(room->tree, fresh.data(), (int)fresh.size());
    EXPECT_LT(g_bbox_pool_free_count(), free_before - 2);
    EXPECT_STREQ(sb_check(s), nullptr);
    for (g_face *f : fresh)
        g_solid_delete_face(s, f, false);
    g_bbox_prune(room->tree, {19, -1, -1}, {61, 2, 2});
    EXPECT_EQ(g_bbox_pool_free_count(), free_before);
    EXPECT_TRUE(vec3_equal(room->tree->max, old_max));
    EXPECT_STREQ(sb_check(s), nullptr);
    g_bbox_add_faces(room->tree, nullptr, 0);
    g_bbox_add_new_faces(room->tree, room->faces);
    EXPECT_EQ(g_bbox_pool_free_count(), free_before);
}

// A node's list runs through tree_next in the given order; the first
// face's back link names the last, every other face's its predecessor.
void expect_node_list(const g_bbox *n, const std::vector<g_face *> &want) {
    std::vector<g_face *> got;
    for (g_face *f = n->faces.first; f; f = f->tree_next)
        got.push_back(f);
    ASSERT_EQ(got, want);
    EXPECT_EQ(n->faces.count, (int)want.size());
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i]->tree_node, n) << i;
        EXPECT_EQ(got[i]->tree_prev, i ? got[i - 1] : got.back()) << i;
    }
}

// Every node's list of the tree holds together as it runs.
void expect_tree_lists(const g_bbox *n) {
    if (!n) return;
    std::vector<g_face *> own;
    for (g_face *f = n->faces.first; f; f = f->tree_next)
        own.push_back(f);
    expect_node_list(n, own);
    expect_tree_lists(n->left);
    expect_tree_lists(n->right);
}

// Split pieces join their face's node at the end and a taken-back face its
// old node at the front; faces leave from anywhere in the list. The lists a
// build leaves (the faces that stay above a split, and each half's) keep
// their order and links through all of it.
TEST_F(TreeFixture, NodeListsKeepOrderAsFacesComeAndGo) {
    std::vector<g_face *> stay;
    for (int i = 0; i < 5; i++)
        stay.push_back(tri({0, (float)i, 0}, {10, i + 0.5f, 1}));
    for (float x : {0.0f, 1.5f, 3.0f, 7.0f, 9.0f})
        tri({x, 0, 2}, {x + 1, 1, 3});
    g_room_build_bbox_tree(room);
    g_bbox *root = room->tree;
    ASSERT_NE(root->left, nullptr);
    expect_node_list(root, stay);
    expect_tree_lists(root);

    // Out of the middle, then the first and the last.
    for (size_t at : {2u, 0u, 2u}) {
        g_solid_delete_face(s, stay[at], false);
        stay.erase(stay.begin() + (long)at);
        expect_node_list(root, stay);
    }
    g_face *piece = tri({0, 0.2f, 0}, {10, 0.4f, 1});
    piece->tree_node = root;
    g_face_list_append(root->faces, piece, &g_face::tree_next);
    stay.push_back(piece);
    expect_node_list(root, stay);
    g_face *back = tri({0, 1.2f, 0}, {10, 1.4f, 1});
    back->tree_node = root;
    g_face_list_push(root->faces, back, &g_face::tree_next);
    stay.insert(stay.begin(), back);
    expect_node_list(root, stay);
    g_solid_delete_face(s, piece, false);
    stay.pop_back();
    expect_node_list(root, stay);
    EXPECT_STREQ(sb_check(s), nullptr);
}

TEST_F(TreeFixture, BoxTests) {
    vector mn{0, 0, 0}, mx{1, 1, 1};
    EXPECT_TRUE(g_bbox_point_in_box({0.5f, 0.5f, 0.5f}, mn, mx));
    EXPECT_FALSE(g_bbox_point_in_box({0, 0.5f, 0.5f}, mn, mx));
    EXPECT_TRUE(g_bbox_inside_box({0.1f, 0.1f, 0.1f}, {0.9f, 0.9f, 0.9f}, mn, mx));
    EXPECT_FALSE(g_bbox_inside_box({0, 0.1f, 0.1f}, {0.9f, 0.9f, 0.9f}, mn, mx));
    g_face *f = tri({0.0001f, 0.0001f, 0.0001f}, {0.9999f, 0.9999f, 0.9999f});
    EXPECT_TRUE(g_bbox_face_in_box(f, mn, mx));
    EXPECT_FALSE(g_bbox_face_inside_box(f, mn, mx));
}

float frand01() {
    return (float)crt_rand() / 32768.0f;
}

// Query results must be exactly the faces whose boxes overlap the query box,
// also after grafting new faces in.
TEST(BboxTree, QueriesMatchBruteForceOnRandomBoxes) {
    crt_srand(7);
    g_solid *s = g_solid_new();
    g_room *room = g_room_new(s, {0, 0, 0}, {0, 0, 0});
    solid_builder b;
    b.solid = s;
    auto random_face = [&](float scale) {
        vector p{frand01() * 100, frand01() * 100, frand01() * 100};
        vector c[3] = {p, p + vector{frand01() * scale, 0, frand01() * scale},
                       p + vector{0, frand01() * scale + 0.01f, frand01() * scale}};
        sb_add_face(b, room, c, 3);
    };
    for (int i = 0; i < 600; i++)
        random_face(i % 10 == 0 ? 40.0f : 4.0f);
    g_room_build_bbox_tree(room);
    EXPECT_GT(leaf_count(room->tree), 20);
    for (int round = 0; round < 2; round++) {
        for (int q = 0; q < 300; q++) {
            vector mn{frand01() * 110 - 5, frand01() * 110 - 5, frand01() * 110 - 5};
            vector mx = mn + vector{frand01() * 30, frand01() * 30, frand01() * 30};
            varray<g_face *> got;
            g_bbox_collect_faces(room->tree, mn, mx, got);
            std::set<g_face *> have(got.begin(), got.end());
            EXPECT_EQ(have.size(), (size_t)got.count) << "a face was listed twice";
            std::set<g_face *> want;
            for (g_face *f = room->faces.first; f; f = f->room_next) {
                bool overlap = true;
                for (int k = 0; k < 3; k++)
                    overlap &= f->bbox_min[k] < mx[k] && f->bbox_max[k] > mn[k];
                if (overlap) want.insert(f);
            }
            ASSERT_EQ(have, want) << "round " << round << " query " << q;
            // Node by node, a node's own faces in their chain's order: a
            // scorch sums the normals in this order, so faces handed out
            // interleaved across nodes would turn it by a rounding.
            std::vector<g_face *> ordered;
            std::vector<const g_bbox *> stack{room->tree};
            while (!stack.empty()) {
                const g_bbox *n = stack.back();
                stack.pop_back();
                bool meets = true;
                for (int k = 0; k < 3; k++)
                    meets &= n->min[k] < mx[k] && n->max[k] > mn[k];
                if (!meets) continue;
                for (g_face *f = n->faces.first; f; f = f->tree_next)
                    if (want.count(f)) ordered.push_back(f);
                for (const g_bbox *c : {n->left, n->right})
                    if (c) stack.push_back(c);
            }
            ASSERT_EQ(std::vector<g_face *>(got.begin(), got.end()), ordered)
                << "round " << round << " query " << q;
        }
        // Graft a batch of new faces (some reaching outside) and query again.
        for (int i = 0; i < 80; i++)
            random_face(round ? 60.0f : 3.0f);
        g_bbox_add_new_faces(room->tree, room->faces);
        ASSERT_STREQ(sb_check(s), nullptr);
    }
    g_solid_delete(s, 1);
}

TEST(BboxTree, EmptyNodePoolLeavesCoarserButCorrectTrees) {
    std::vector<g_bbox *> held;
    while (g_bbox_pool_free_count() > 3)
        held.push_back(g_bbox_alloc());
    g_solid *s = sb_make_box_room({0, 0, 0}, {8, 8, 8}, 4);
    g_room *room = s->rooms.data[0];
    EXPECT_STREQ(sb_check(s), nullptr);
    // Grafting with an empty pool folds the new faces into the tree.
    while (g_bbox_pool_free_count() > 0)
        held.push_back(g_bbox_alloc());
    solid_builder b;
    b.solid = s;
    vector c[3] = {{1, 1, 1}, {2, 1, 2}, {1, 2, 2}};
    g_face *f = sb_add_face(b, room, c, 3);
    g_bbox_add_new_faces(room->tree, room->faces);
    EXPECT_NE(f->tree_node, nullptr);
    EXPECT_STREQ(sb_check(s), nullptr);
    for (g_bbox *n : held)
        g_bbox_free_tree(n);
    g_solid_delete(s, 1);
}

} // namespace
