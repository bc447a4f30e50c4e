#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "g_solid/g_csg.h"
#include "g_solid/render_walk.h"
#include "tests/g_solid/render/render_fixture.h"
#include "tests/support/owned_solid.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/gr/gr_3d_draw.h"
#include "ysdk/timer/frametime.h"

namespace {

// The walk on the null device, with the face renderers replaced by a log.
class Walk : public NullLevel {
  protected:
    static inline std::vector<std::string> log;
    gr_level_renderers saved{};

    void SetUp() override {
        NullLevel::SetUp();
        saved = gr_level_renderer;
        gr_level_renderer.rooms = [](g_solid *, g_room **, int n) {
            log.push_back("rooms " + std::to_string(n));
        };
        gr_level_renderer.faces = [](g_solid *, g_room *room, int n, g_face **, bool alpha, bool) {
            log.push_back(std::string(room ? (alpha ? "liquid " : "faces ") : "detail ") +
                          std::to_string(n));
        };
        gr_level_renderer.sky = [](g_room *) { log.push_back("sky"); };
        gr_level_renderer.face_list = [](g_solid *, g_room *room, int n, g_face **, bool, bool) {
            log.push_back(std::string(room ? "flat liquid " : "flat ") + std::to_string(n));
        };
        log.clear();
        frame_count++;
    }
    void TearDown() override {
        gr_level_renderer = saved;
        g_render_room_hook = {};
        NullLevel::TearDown();
    }

    void look(const vector &eye, const vector &dir) {
        matrix m;
        vector f = dir;
        vector_normalize(f);
        matrix_from_fvec_raw(m, f);
        gr_start_frame_3d(&m, &eye, 90.0f, true, true);
    }

    std::vector<g_room *> visible() {
        int n = 0;
        g_room **r = g_render_get_visible_rooms(&n);
        return {r, r + n};
    }
};

// Three rooms in a row along +z, each open to the next.
g_solid *row_of_rooms() {
    const sb_box boxes[] = {{{0, 0, 0}, {8, 8, 8}, 0},
                            {{0, 0, 8}, {8, 8, 16}, 1},
                            {{0, 0, 16}, {8, 8, 24}, 2}};
    return sb_make_rooms(boxes, 3, 1);
}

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
    g_solid_render(s, a, 0, nullptr);
    EXPECT_EQ(a->screen_rect[2] - a->screen_rect[0], 640.0f);
    EXPECT_LT(c->screen_rect[2] - c->screen_rect[0], b->screen_rect[2] - b->screen_rect[0]);
    EXPECT_LT(b->screen_rect[2] - b->screen_rect[0], 640.0f);
}

TEST_F(Walk, WithoutACameraRoomOfTheSolidEveryNormalRoomIsListed) {
    OwnedSolid s(row_of_rooms());
    OwnedSolid other(sb_make_box_room({0, 0, 0}, {1, 1, 1}, 1));
    look({4, 4, 4}, {0, 0, -1});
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
    varray_push(room->detail_rooms, crate);

    look({4, 6, 0.5f}, {0, -0.5f, 1});
    g_solid_render(s, room, 0, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"sky", "rooms 1", "detail 2"}));
    EXPECT_EQ(crate->claimed_by, room);

    log.clear();
    g_solid_render(s, room, G_RENDER_FLAT, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"sky", "rooms 1", "flat 2"}));
}

// --- the object queue

struct entry {
    const char *name;
    vector pos;
    float radius;
    uint8_t sorted;
    const plane *pl;
};
std::vector<entry> entries;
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
    std::vector<std::string> draws() {
        std::vector<std::string> out;
        for (const std::string &s : log)
            if (s.rfind("rooms", 0) != 0) out.push_back(s);
        return out;
    }
};

TEST_F(Queue, OpaqueAtOnceThenSortedFarToNearWithNegativeRadiusLast) {
    OwnedSolid s(sb_make_box_room({-20, -20, -20}, {20, 20, 40}, 1));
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
    entries = {{"pane10", {0, 0, 10}, 1, 1, &near_pane},
               {"behind both", {0, 0, 25}, 1, 1, nullptr},
               {"between", {0, 0, 15}, 1, 1, nullptr},
               {"pane20", {0, 0, 20}, 1, 1, &far_pane},
               {"in front", {0, 0, 5}, 1, 1, nullptr}};
    look({0, 0, 0}, {0, 0, 1});
    g_solid_render(s, s->rooms.data[0], 0, nullptr);
    EXPECT_EQ(draws(), (std::vector<std::string>{"behind both", "pane20", "between", "pane10",
                                                 "in front"}));
}

TEST_F(Queue, TheLiquidSurfaceSplitsTheSortedThings) {
    g_csg_init();
    OwnedSolid s(sb_make_box_room({-20, 0, -20}, {20, 20, 40}, 1));
    g_room *room = s->rooms.data[0];
    room->has_liquid = 1;
    room->liquid_depth = 5;
    room->liquid_waveform = -1;
    g_room_make_liquid_surface(room, s);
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
    panes.assign(G_RENDER_MAX_GROUPS + 5, plane{{0, 0, 1}, -30});
    entries.clear();
    for (size_t i = 0; i < panes.size(); i++)
        entries.push_back({"pane", {0, 0, 30}, 1, 1, &panes[i]});
    static int refused;
    refused = 0;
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
