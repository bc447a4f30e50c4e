/*
 * Drives the walk over a level's rooms and portals and compares what it lists and draws with
 * expected rooms, screen rectangles and orders. The fixture swaps the global renderer table for
 * lambdas that append short strings to a shared log, so draw order can be checked as text on a
 * device that draws nothing. A test builds a solid, calls look to set the view, calls
 * g_solid_render, and then reads visible() or the log. The log is static and keeps growing, so a
 * test that renders more than once clears it between renders it checks. A slow reference walk and
 * a fixture that queues objects through the room hook build on the same path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "g_solid/g_csg.h"
#include "g_solid/render_walk.h"
#include "tests/g_solid/render/render_fixture.h"
#include "g_solid/solid_file.h"
#include "tests/support/owned_solid.h"
#include "tools/levels/hostile_levels.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/gr/gr_3d_draw.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/yfile/yfile_record.h"
#include "ysdk/yfile/yfile_stream.h"

namespace {

// The walk on the null device, with the face renderers replaced by a log.
class Walk : public NullLevel {
  protected:
    // Static so that the lambdas in SetUp, which capture nothing, can name it. It therefore
    // outlives one test, and SetUp empties it.
    static inline std::vector<std::string> log;
    // The global renderer table as it stood before the lambdas went in. TearDown puts it back,
    // since the table outlives the fixture.
    gr_level_renderers saved{};

    // The base sets up first because it plugs in the level renderer; the table is copied after
    // that and then overwritten field by field.
    void SetUp() override {
        NullLevel::SetUp();
        saved = gr_level_renderer;
        gr_level_renderer.rooms = [](g_solid *, g_room **, int n) {
            log.push_back("rooms " + std::to_string(n));
        };
        // The room argument tells the callers apart. A null room is logged as "detail", a room
        // with alpha set as "liquid" and one without as "faces", each followed by the face count,
        // as in "liquid 1".
        gr_level_renderer.faces = [](g_solid *, g_room *room, int n, g_face **, bool alpha, bool) {
            log.push_back(std::string(room ? (alpha ? "liquid " : "faces ") : "detail ") +
                          std::to_string(n));
        };
        gr_level_renderer.sky = [](g_room *) { log.push_back("sky"); };
        // The flat counterpart of faces: a null room gives "flat 2" for two faces, a room gives
        // "flat liquid 2".
        gr_level_renderer.face_list = [](g_solid *, g_room *room, int n, g_face **, bool, bool) {
            log.push_back(std::string(room ? "flat liquid " : "flat ") + std::to_string(n));
        };
        log.clear();
        frame_count++;
    }
    // Undoes the global changes before the base closes the screen. Clearing the hook here also
    // covers Queue, which installs one and has no TearDown of its own.
    void TearDown() override {
        gr_level_renderer = saved;
        g_render_room_hook = {};
        NullLevel::TearDown();
    }

    // The direction need not have unit length, as a copy is normalized before the matrix is made
    // from it. This lets the cases write plain vectors such as {0, -1, 0.1}.
    void look(const vector &eye, const vector &dir) {
        matrix m;
        vector f = dir;
        vector_normalize(f);
        matrix_from_fvec_raw(m, f);
        gr_start_frame_3d(&m, &eye, 90.0f, true, true);
    }

    // Copies the list out of the renderer in its order, so that a test can sort or search it
    // without touching the renderer's own array.
    std::vector<g_room *> visible() {
        int n = 0;
        g_room **r = g_render_get_visible_rooms(&n);
        return {r, r + n};
    }
};

// Three rooms in a row along +z, each open to the next.
g_solid *row_of_rooms() {
    // Neighbours share a whole 8 x 8 side, at z 8 and at z 16, so the openings lie straight behind
    // one another for an eye looking along +z.
    const sb_box boxes[] = {
        {{0, 0, 0}, {8, 8, 8}, 0}, {{0, 0, 8}, {8, 8, 16}, 1}, {{0, 0, 16}, {8, 8, 24}, 2}};
    return sb_make_rooms(boxes, 3, 1);
}

// The camera room is a in each case, and only the view and the stopped room change. A room with
// walk_stop is still listed but not looked through: stopping b leaves {a, b}, while the same mark
// on the camera room a leaves all three.
TEST_F(Walk, PortalsLeadOnWhileTheyShowThroughTheRectangle) {
    OwnedSolid s(row_of_rooms());
    g_room *a = s->rooms.data[0], *b = s->rooms.data[1], *c = s->rooms.data[2];
    struct {
        const char *name;
        vector eye, dir;
        std::vector<g_room *> want;
        int stop_room; // -1 none
    } cases[] = {
        {"down the row", {4, 4, 2}, {0, 0, 1}, {a, b, c}, -1},
        {"facing away", {4, 4, 4}, {0, 0, -1}, {a}, -1},
        // The portal is behind the eye but within 1.0 of it: full screen.
        {"backing into a portal", {4, 4, 7.5f}, {0, 0, -1}, {a, b}, -1},
        {"a room that stops the walk", {4, 4, 2}, {0, 0, 1}, {a, b}, 1},
        {"the camera room stops nothing", {4, 4, 2}, {0, 0, 1}, {a, b, c}, 0},
    };
    // The cases share one solid, so the walk_stop set by one case has to be cleared before the
    // next, or the stop on b would also cut the last case short.
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        for (g_room *r : s->rooms)
            r->walk_stop = 0;
        if (k.stop_room >= 0) s->rooms.data[k.stop_room]->walk_stop = 1;
        look(k.eye, k.dir);
        g_solid_render(s, a, 0, nullptr);
        EXPECT_EQ(visible(), k.want);
        for (g_room *r : k.want)
            EXPECT_EQ(r->visible, 1);
    }
    // Through the first portal the next room's rectangle is narrower.
    look({4, 4, 2}, {0, 0, 1});
    // From z 2 the first opening is 6 away and the second 14, both with a half width of 4. Their
    // edges lie at slopes 4/6 = 0.67 and 4/14 = 0.29, inside the view's edge, which gives the
    // strict order of widths below.
    g_solid_render(s, a, 0, nullptr);
    EXPECT_EQ(a->screen_rect[2] - a->screen_rect[0], 640.0f);
    EXPECT_LT(c->screen_rect[2] - c->screen_rect[0], b->screen_rect[2] - b->screen_rect[0]);
    EXPECT_LT(b->screen_rect[2] - b->screen_rect[0], 640.0f);
}

TEST_F(Walk, WithoutACameraRoomOfTheSolidEveryNormalRoomIsListed) {
    OwnedSolid s(row_of_rooms());
    OwnedSolid other(sb_make_box_room({0, 0, 0}, {1, 1, 1}, 1));
    // This is the "facing away" view of the test above, where the portals lead to a alone. Three
    // rooms in the list therefore show that portals were not followed.
    look({4, 4, 4}, {0, 0, -1});
    // A room that belongs to another solid counts the same as no camera room.
    for (g_room *cam : {(g_room *)nullptr, other->rooms.data[0]}) {
        g_solid_render(s, cam, 0, nullptr);
        EXPECT_EQ(visible().size(), 3u);
    }
}

TEST_F(Walk, ARoomReachedTwiceTakesBothRectanglesAndItsLaterPlace) {
    // A hall opens into two rooms with rock between them, both open into a
    // far hall.
    const sb_box boxes[] = {{{0, 0, 0}, {24, 8, 8}, 0},
                            {{0, 0, 8}, {8, 8, 16}, 1},
                            {{16, 0, 8}, {24, 8, 16}, 2},
                            {{0, 0, 16}, {24, 8, 24}, 3}};
    OwnedSolid s(sb_make_rooms(boxes, 4, 1));
    g_room *far = s->rooms.data[3];
    // The eye stands in the middle of the hall at x 12. Through the left room the far hall shows
    // at slopes from -0.8 (12 across over 15 ahead) to -0.57 (4 over 7), and through the right
    // room at the mirrored range. One path alone would leave the rectangle on one side of the
    // screen's centre at 320.
    look({12, 4, 1}, {0, 0, 1});
    g_solid_render(s, s->rooms.data[0], 0, nullptr);
    std::vector<g_room *> v = visible();
    ASSERT_EQ(v.size(), 4u);
    // Seen through both side rooms: the rectangle spans both sides.
    EXPECT_LT(far->screen_rect[0], 320.0f - 100.0f);
    EXPECT_GT(far->screen_rect[2], 320.0f + 100.0f);
    // Its last visit came after both side rooms were entered.
    const auto at = [&](g_room *r) { return std::find(v.begin(), v.end(), r) - v.begin(); };
    EXPECT_GT(at(far), std::min(at(s->rooms.data[1]), at(s->rooms.data[2])));
}

// Turns a described level into record bytes and reads them back from memory. The 180 given to the
// writer and the one set on the stream have to agree, since the version decides which fields the
// record holds. The caller owns the result, which is null when the record is refused.
g_solid *read_solid(const zql_solid &d) {
    const zql_bytes b = zql_solid_body(d, 180);
    yfile_stream s;
    yfile_stream_init_memory(s, b.data(), (int)b.size(), "walk");
    yfile_stream_set_version(s, 180);
    return g_solid_read(s, nullptr, 0);
}

// The counters measure work, not only the result: a walk along each path would list the same rooms
// but take far too many steps.
TEST_F(Walk, LevelsOfMorePathsThanRoomsCostTheirRoomsAndPortals) {
    // With ten rooms all joined there are 986410 paths from the first room that repeat no room.
    // The bound checked below allows 20 room walks.
    zql_solid clique = hostile_portal_clique(10);
    // A portal back into its own room, from each of two rooms.
    zql_solid self = hostile_portal_clique(2);
    // Both ends of these portals name the same room. Following one must neither list the room
    // again nor go round without end.
    self.portals.push_back({0, 0, self.rooms[0].min, self.rooms[0].max});
    self.portals.push_back({1, 1, self.rooms[0].min, self.rooms[0].max});
    // Longer than the visible list.
    zql_solid chain = hostile_portal_clique(1);
    // The list ends up with G_RENDER_MAX_VISIBLE_ROOMS + 100 rooms, each a copy of the first with
    // the same box. Their portals fill the view, so it is the length of the visible list that ends
    // the walk and not a rectangle shrinking to nothing.
    for (int i = 1; i < G_RENDER_MAX_VISIBLE_ROOMS + 100; i++) {
        chain.rooms.push_back(chain.rooms[0]);
        chain.portals.push_back({i - 1, i, chain.rooms[0].min, chain.rooms[0].max});
    }
    struct {
        const char *name;
        // A reference to the local solids above, which spares a copy of the long chain.
        const zql_solid &solid;
        int visible;
    } cases[] = {
        {"every room joined to every other", clique, 10},
        {"portals into their own rooms", self, 2},
        {"a chain of rooms", chain, G_RENDER_MAX_VISIBLE_ROOMS},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        OwnedSolid s(read_solid(k.solid));
        ASSERT_NE(s.s, nullptr) << yrec_error();
        look({0, 0, 0}, {0, 0, 1});
        g_solid_render(s, s->rooms.data[0], 0, nullptr);
        std::vector<g_room *> v = visible();
        // An ASSERT, because the next lines index the first two entries.
        ASSERT_EQ((int)v.size(), k.visible);
        EXPECT_EQ(v[0], s->rooms.data[0]);
        EXPECT_EQ(v[1]->screen_rect[2], 640.0f);
        // Each room's portals followed about once, each portal looked
        // through from both sides in finding the rooms and in ordering them.
        const g_render_walk_counts &c = g_render_get_walk_counts();
        EXPECT_LE(c.room_walks, 2 * s->rooms.count);
        EXPECT_LE(c.portal_steps, 4 * s->portals.count);
    }
}

TEST_F(Walk, ARoomSeenWiderAlongEachLongerPathIsWalkedABoundedNumberOfTimes) {
    // A chain of rooms around the eye, each also open to one last room
    // through a window straight ahead, the windows side by side along the
    // chain: each step of the chain shows more of the last room.
    const int chain = 40;
    // Room 0 holds the eye, rooms 1 to 40 form the chain and room 41 is the last room, 42 in all.
    zql_solid d = hostile_portal_clique(1);
    const vector mn = d.rooms[0].min, mx = d.rooms[0].max;
    for (int i = 1; i <= chain + 1; i++)
        d.rooms.push_back(d.rooms[0]);
    const int last = chain + 1;
    for (int i = 1; i <= chain; i++) {
        d.portals.push_back({i - 1, i, mn, mx});
        // Window i covers x from 0.1 i to 0.1 i + 0.1 at z 6, so window 1 starts at 0.1 and window
        // 40 ends at 4.1. That is a slope of 4.1 / 6 = 0.68, still within the view.
        const float x = 0.1f * (float)i;
        d.portals.push_back({i, last, {x, -1, 6}, {x + 0.1f, 1, 6.5f}});
    }
    OwnedSolid s(read_solid(d));
    ASSERT_NE(s.s, nullptr) << yrec_error();
    look({0, 0, 0}, {0, 0, 1});
    g_solid_render(s, s->rooms.data[0], 0, nullptr);
    g_room *far = s->rooms.data[last];
    ASSERT_EQ(visible().size(), (size_t)s->rooms.count);
    // Each of the 40 chain rooms brings a wider rectangle for the last room, so walking it again
    // at each widening could take 40 visits.
    EXPECT_LT((int)far->walks, 12);
    EXPECT_LE(g_render_get_walk_counts().room_walks, 2 * s->rooms.count);
    // It shows at least through every window.
    const g_portal *first = s->portals.data[1], *widest = s->portals.data[s->portals.count - 1];
    // Chain portals and windows were added in turn, so portal 1 is the window of chain room 1 and
    // the final portal is that of chain room 40.
    EXPECT_LE(far->screen_rect[0], first->screen_rect[0]);
    EXPECT_GE(far->screen_rect[2], widest->screen_rect[2]);
}

// The walk that follows every path from the camera room: each room takes
// the union of the rectangles of every path to it and the place of its last
// visit. Portals as the walk under test projected them.
struct every_path_walk {
    // Kept because walk_stop is ignored on the room the walk began in.
    g_room *camera;
    // By room index, the depth of a room on the path being followed, or 255 when it is not on that
    // path.
    std::vector<int> depth;
    std::vector<std::array<float, 4>> rect;
    std::vector<g_room *> list;

    // Build it after g_solid_render for the same view, as it reads the culled marks and rectangles
    // which that render left on the portals. The full rectangle has to match the 640 x 480 screen
    // of NullLevel.
    every_path_walk(g_solid *s, g_room *cam) : camera(cam) {
        depth.assign((size_t)s->rooms.count, 255);
        rect.resize((size_t)s->rooms.count);
        const float full[4] = {0, 0, 640, 480};
        walk(cam, full, 0);
    }
    // Goes depth first, with r the part of the screen through which this path sees the room. Sky
    // and detail rooms end a path without being listed. The cost grows with the number of paths,
    // so it suits small levels only.
    void walk(g_room *room, const float *r, int d) {
        if (room->sky || room->detail) return;
        const size_t i = (size_t)room->index;
        auto at = std::find(list.begin(), list.end(), room);
        if (at == list.end()) {
            list.push_back(room);
            rect[i] = {r[0], r[1], r[2], r[3]};
        } else {
            // Moves the room to the end and keeps the order of the others: visiting b again turns
            // {a, b, c} into {a, c, b}.
            std::rotate(at, at + 1, list.end());
            rect[i] = {std::min(rect[i][0], r[0]), std::min(rect[i][1], r[1]),
                       std::max(rect[i][2], r[2]), std::max(rect[i][3], r[3])};
        }
        depth[i] = d;
        if (room->walk_stop && room != camera) return;
        for (g_portal *p : room->portals) {
            g_room *o = p->room_a == room ? p->room_b : p->room_a;
            // A smaller depth means the room is already on the current path, so this keeps the
            // walk from turning back or circling.
            if (depth[(size_t)o->index] < d || p->culled) continue;
            const float n[4] = {
                std::max(r[0], p->screen_rect[0]), std::max(r[1], p->screen_rect[1]),
                std::min(r[2], p->screen_rect[2]), std::min(r[3], p->screen_rect[3])};
            // The comparison is strict, so a portal that only touches the edge of r, leaving no
            // width or height, is not followed.
            if (n[0] < n[2] && n[1] < n[3]) {
                walk(o, n, d + 1);
                // Takes the room off the path once its branch is finished, so that another path
                // may enter it.
                depth[(size_t)o->index] = 255;
            }
        }
    }
};

TEST_F(Walk, ListsTheRoomsAndRectanglesOfTheWalkAlongEveryPath) {
    // The same rooms with rectangles at least as large, from views all over
    // the sample level (no room seen along two paths: in the same order too)
    // and a 4 x 4 grid of rooms open to their neighbours (rooms seen along
    // many paths, around loops).
    std::vector<sb_box> grid;
    for (int x = 0; x < 4; x++)
        for (int z = 0; z < 4; z++)
            grid.push_back({{x * 8.0f, 0, z * 8.0f}, {x * 8.0f + 8, 8, z * 8.0f + 8}, x * 4 + z});
    struct {
        const char *name;
        g_solid *solid;
        bool same_order;
    } levels[] = {
        {"sample level", sb_make_sample_level(1), true},
        {"grid", sb_make_rooms(grid.data(), (int)grid.size(), 1), false},
    };
    for (const auto &l : levels) {
        SCOPED_TRACE(l.name);
        OwnedSolid s(l.solid);
        int views = 0;
        for (int k = 0; k < 200; k++) {
            // Two units less than the level, which together with the 1 added below keeps the eye
            // one unit inside its bounds. As 37 and 61 share no factor with 100, the steps visit
            // all hundredths in scattered order: k = 3 gives 0.11 along x and 0.83 along z.
            const vector span = s->bbox_max - s->bbox_min - vector{2, 2, 2};
            const vector eye{s->bbox_min.x + 1 + span.x * (float)(k * 37 % 100) / 100.0f, 3,
                             s->bbox_min.z + 1 + span.z * (float)(k * 61 % 100) / 100.0f};
            g_room *cam = g_solid_find_room_at(s, eye);
            // The eye may fall into solid rock or into the sky, and such views are skipped. The
            // count of views at the end makes sure that enough of them were compared.
            if (!cam || cam->sky) continue;
            const float a = (float)k * 0.7f;
            look(eye, {std::cos(a), 0.1f * std::sin(3 * a), std::sin(a)});
            g_solid_render(s, cam, 0, nullptr);
            every_path_walk want(s, cam);
            std::vector<g_room *> got = visible();
            if (l.same_order) {
                EXPECT_EQ(got, want.list) << "view " << k;
            }
            // Sorting copies by address compares the lists as sets, which is all that holds where
            // a room is reached along several paths.
            std::vector<g_room *> a1 = got, a2 = want.list;
            std::sort(a1.begin(), a1.end());
            std::sort(a2.begin(), a2.end());
            ASSERT_EQ(a1, a2) << "view " << k;
            for (g_room *r : got) {
                const std::array<float, 4> &w = want.rect[(size_t)r->index];
                // The left and top may lie further out and the right and bottom likewise. A
                // smaller rectangle would hide something that can be seen along some path.
                EXPECT_LE(r->screen_rect[0], w[0]);
                EXPECT_LE(r->screen_rect[1], w[1]);
                EXPECT_GE(r->screen_rect[2], w[2]);
                EXPECT_GE(r->screen_rect[3], w[3]);
            }
            views++;
        }
        EXPECT_GT(views, 50);
    }
}

TEST_F(Walk, SkyFirstThenTheRoomsThenSeeThroughDetailRoomsAsSortedThings) {
    // A room with the sky above it and a see-through crate standing in it.
    solid_builder sb;
    sb_begin(sb, 1);
    const sb_box boxes[] = {{{0, 0, 0}, {8, 8, 8}, 0}, {{0, 8, 0}, {8, 16, 8}, 1}};
    ASSERT_TRUE(sb_add_rooms(sb, boxes, 2));
    g_room *crate = g_room_new(sb.solid, {3, 0, 3}, {5, 2, 5});
    ASSERT_TRUE(sb_add_block(sb, crate, {3, 0, 3}, {5, 2, 5}));
    OwnedSolid s(sb_finish(sb));
    g_room *room = s->rooms.data[0];
    s->rooms.data[1]->sky = 1;
    g_room_set_detail(crate, s, true);
    crate->alpha_detail = 1;
    crate->sort_plane = crate->faces.first->pl;
    for (g_face *f : faces_of(crate))
        f->attr.flags |= GF_SEE_THROUGH;
    // g_room_set_detail is not told where the crate stands, so this entry ties it to the room that
    // draws it.
    varray_push(room->detail_rooms, crate);

    // The crate and the opening to the sky both in view.
    look({4, 4, 0.5f}, {0, 0, 1});
    g_solid_render(s, room, 0, nullptr);
    // From (4, 4, 0.5) the crate shows its front at z 3 and its top at y 2, while its other sides
    // face away: hence 2 faces. The sky room is not counted in "rooms 1".
    EXPECT_EQ(log, (std::vector<std::string>{"sky", "rooms 1", "detail 2"}));
    EXPECT_EQ(crate->claimed_by, room);

    log.clear();
    g_solid_render(s, room, G_RENDER_FLAT, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"sky", "rooms 1", "flat 2"}));
}

TEST_F(Walk, TheSkyIsDrawnOnlyWhenSomethingInViewOpensOntoIt) {
    // Two rooms in a row, the sky above the first; a face of the second
    // stands for a way out that is not drawn.
    const sb_box boxes[] = {
        {{0, 0, 0}, {8, 8, 8}, 0}, {{0, 0, 8}, {8, 8, 16}, 1}, {{0, 8, 0}, {8, 16, 8}, 2}};
    OwnedSolid s(sb_make_rooms(boxes, 3, 1));
    s->rooms.data[2]->sky = 1;
    g_room *near = s->rooms.data[0], *far = s->rooms.data[1];
    // Normals point into the room, so the one along -z belongs to the end wall at z 16.
    g_face *far_wall = wall_of(far, 2, -1).front();
    const struct {
        const char *name;
        vector eye, dir;
        uint32_t far_wall_flags;
        bool sky;
    } cases[] = {
        {"down at the floor", {4, 4, 4}, {0, -1, 0.1f}, 0, false},
        {"up at the opening", {4, 4, 4}, {0, 1, 0.1f}, 0, true},
        {"along the rooms", {4, 4, 7.5f}, {0, 0, 1}, 0, false},
        {"at a wall never drawn", {4, 4, 7.5f}, {0, 0, 1}, GF_NOT_DRAWN, true},
        {"at a wall of holes", {4, 4, 7.5f}, {0, 0, 1}, GF_SEE_THROUGH, true},
        {"away from the wall never drawn", {4, 4, 6}, {0, -1, -1}, GF_NOT_DRAWN, false},
    };
    // In the views along +z from z 7.5, the opening above reaches at most 0.5 ahead at a height of
    // 4 over the eye, far outside the view. Sky there can come from the end wall's flags alone.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The wall keeps its flags from case to case, so both bits are cleared before this case's
        // are set.
        far_wall->attr.flags =
            (far_wall->attr.flags & ~(GF_NOT_DRAWN | GF_SEE_THROUGH)) | c.far_wall_flags;
        log.clear();
        look(c.eye, c.dir);
        g_solid_render(s, near, 0, nullptr);
        EXPECT_EQ(std::count(log.begin(), log.end(), "sky"), c.sky ? 1 : 0);
    }
}

// --- the object queue

struct entry {
    const char *name;
    vector pos;
    // A negative radius marks a thing to be drawn after the other sorted ones.
    float radius;
    // 0 draws the thing at once, 1 puts it among the sorted things.
    uint8_t sorted;
    // The plane of a see-through pane, or null for a plain object.
    const plane *pl;
};
// The queue is given the addresses of these elements and hands them back when drawing, so the
// vector must not change during a render.
std::vector<entry> entries;
// The way for the free function below to reach Walk::log, which is protected; Queue::SetUp points
// it there.
std::vector<std::string> *drawn_log;

void draw_logged(void *item, g_solid *) {
    drawn_log->push_back(static_cast<const entry *>(item)->name);
}

void queue_entries(g_room *, bool) {
    for (const entry &e : entries)
        g_render_queue_object((void *)&e, &e.pos, &e.pos, e.radius, draw_logged, e.sorted, e.pl,
                              nullptr, nullptr, 0, 0);
}

class Queue : public Walk {
  protected:
    void SetUp() override {
        Walk::SetUp();
        drawn_log = &log;
        g_render_room_hook.objects = queue_entries;
        entries.clear();
    }
    // Drops the lines that begin with "rooms", leaving the queued things and the liquid in their
    // order.
    std::vector<std::string> draws() {
        std::vector<std::string> out;
        for (const std::string &s : log)
            if (s.rfind("rooms", 0) != 0) out.push_back(s);
        return out;
    }
};

TEST_F(Queue, OpaqueAtOnceThenSortedFarToNearWithNegativeRadiusLast) {
    OwnedSolid s(sb_make_box_room({-20, -20, -20}, {20, 20, 40}, 1));
    // "opaque" is farther than "far" and yet comes out first because it skips the sorting. "last"
    // is the farthest of all and would lead the sorted ones if its radius did not hold it back.
    entries = {{"near", {0, 0, 5}, 1, 1, nullptr},
               {"opaque", {0, 0, 30}, 1, 0, nullptr},
               {"last", {0, 0, 35}, -1, 1, nullptr},
               {"far", {0, 0, 20}, 1, 1, nullptr}};
    look({0, 0, 0}, {0, 0, 1});
    g_solid_render(s, s->rooms.data[0], 0, nullptr);
    EXPECT_EQ(draws(), (std::vector<std::string>{"opaque", "far", "near", "last"}));
}

TEST_F(Queue, ThingsBehindASeeThroughPlaneDrawBeforeItOnceEach) {
    OwnedSolid s(sb_make_box_room({-20, -20, -20}, {20, 20, 40}, 1));
    // Two panes across the view, the nearer at z 10, the farther at z 20.
    const plane near_pane{{0, 0, 1}, -10}, far_pane{{0, 0, 1}, -20};
    // "behind both" goes before pane20, "between" lies past pane10 only and goes between the
    // panes, and "in front" is past neither and ends the list.
    entries = {{"pane10", {0, 0, 10}, 1, 1, &near_pane},
               {"behind both", {0, 0, 25}, 1, 1, nullptr},
               {"between", {0, 0, 15}, 1, 1, nullptr},
               {"pane20", {0, 0, 20}, 1, 1, &far_pane},
               {"in front", {0, 0, 5}, 1, 1, nullptr}};
    look({0, 0, 0}, {0, 0, 1});
    g_solid_render(s, s->rooms.data[0], 0, nullptr);
    EXPECT_EQ(draws(),
              (std::vector<std::string>{"behind both", "pane20", "between", "pane10", "in front"}));
}

TEST_F(Queue, TheLiquidSurfaceSplitsTheSortedThings) {
    g_csg_init();
    OwnedSolid s(sb_make_box_room({-20, 0, -20}, {20, 20, 40}, 1));
    g_room *room = s->rooms.data[0];
    room->has_liquid = 1;
    room->liquid_depth = 5;
    room->liquid_waveform = -1;
    g_room_make_liquid_surface(room, s);
    // The surface lies at y 5. The fish reaches from 1 to 3, the bird from 11 to 13, and the
    // wading thing from 4 to 6, which puts it beyond the surface from either eye. Within one side
    // the farther thing still goes first.
    entries = {{"fish", {0, 2, 20}, 1, 1, nullptr},
               {"bird", {0, 12, 25}, 1, 1, nullptr},
               {"wading", {0, 5, 10}, 1, 1, nullptr}};
    struct {
        const char *name;
        vector eye;
        std::vector<std::string> want;
    } cases[] = {
        // From above: what reaches below the surface is beyond it.
        {"eye above", {0, 10, 0}, {"fish", "wading", "liquid 1", "bird"}},
        // From below: what reaches above the surface is beyond it.
        {"eye below", {0, 2, 0}, {"bird", "wading", "liquid 1", "fish"}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        log.clear();
        look(k.eye, {0, 0, 1});
        g_solid_render(s, room, 0, nullptr);
        EXPECT_EQ(draws(), k.want);
    }
}

TEST_F(Queue, AFullQueueRefusesAndPlanesBeyondTheTableStillDraw) {
    OwnedSolid s(sb_make_box_room({-20, -20, -20}, {20, 20, 40}, 1));
    static std::vector<plane> panes;
    // Five planes more than the table of groups holds. The vector is sized once before its
    // addresses are taken, so they stay valid.
    panes.assign(G_RENDER_MAX_GROUPS + 5, plane{{0, 0, 1}, -30});
    entries.clear();
    for (size_t i = 0; i < panes.size(); i++)
        entries.push_back({"pane", {0, 0, 30}, 1, 1, &panes[i]});
    // Static so that the hook, which captures nothing, can count in it; set to 0 apart because a
    // static is initialised only once.
    static int refused;
    refused = 0;
    // The panes take their places first, then as many fillers are offered as the whole queue
    // holds. The fillers left over equal the number of panes, which shows that things drawn at
    // once use up places too.
    g_render_room_hook.objects = [](g_room *r, bool first) {
        queue_entries(r, first);
        static entry filler{"filler", {0, 0, 10}, 1, 0, nullptr};
        for (int i = 0; i < G_RENDER_QUEUE_SIZE; i++)
            if (!g_render_queue_object(&filler, &filler.pos, &filler.pos, 1, draw_logged, 0,
                                       nullptr, nullptr, nullptr, 0, 0))
                refused++;
    };
    look({0, 0, 0}, {0, 0, 1});
    g_solid_render(s, s->rooms.data[0], 0, nullptr);
    EXPECT_EQ(refused, (int)panes.size());
    std::vector<std::string> d = draws();
    EXPECT_EQ(std::count(d.begin(), d.end(), "pane"), (long)panes.size());
    EXPECT_EQ(d.size(), (size_t)G_RENDER_QUEUE_SIZE);
    // A thing outside the view is refused too; without a callback it is a
    // visibility test.
    const vector behind{0, 0, -10}, ahead{0, 0, 10};
    EXPECT_FALSE(g_render_queue_object(nullptr, &behind, &behind, 1, nullptr, 0, nullptr, nullptr,
                                       nullptr, 0, 0));
    EXPECT_TRUE(g_render_queue_object(nullptr, &ahead, &ahead, 1, nullptr, 0, nullptr, nullptr,
                                      nullptr, 0, 0));
}

} // namespace
