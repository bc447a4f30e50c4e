// Entities drawn on the GL device as the level view draws them: a
// character's silhouette where its mesh projects, and the cases in which a
// body is left out of the view (a rider, the viewer's own body, a camera
// inside it), with the level of detail by the class's distances; a corpse
// darkened by the fire that burns it.
#include "gamesrc/entity/burn.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/entity/entity_render.h"
#include "gamesrc/object/obj_render.h"
#include "gamesrc/player/player.h"
#include "platform/gfx/plat_gfx_window.h"
#include "tests/gamesrc/entity/entity_fixture.h"
#include "tests/support/stand_ins.h"
#include "tests/ysdk/gr/draw3d_fixture.h"
#include "ysdk/bmpman/bmpman.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

class EntityRender : public Entities {
  protected:
    static constexpr int W = 96, H = 72;
    temp_dir report{"entity_render_gl"};
    static inline player viewer;
    player *was_local = nullptr;
    const vector eye{0, 0.9f, -3.0f};

    void SetUp() override {
        Entities::SetUp();
        entity_render_install();
        bm_init();
        open_gl_screen(W, H, report);
        viewer = player{};
        was_local = local_player;
        local_player = &viewer;
    }
    void TearDown() override {
        gr_direct3d_texture_close();
        gr_close();
        plat_gfx_private_window_close();
        bm_close();
        STAND_IN_SET(obj_render_queue, nullptr);
        local_player = was_local;
        Entities::TearDown();
    }
    // Magenta behind: faces turned from the light draw black.
    void start() {
        gr_reset_clip();
        gr_set_color(255, 0, 255, 255);
        gr_clear();
        gr_start_frame_3d(&identity_matrix, &eye, 90.0f, true, true);
    }
    // The lit pixels' bounds after drawing the entity; false when none.
    bool drawn(entity *e, int *x0, int *y0, int *x1, int *y1) {
        start();
        obj_render(e);
        gr_direct3d_flush_batch();
        std::vector<uint8_t> px(W * H * 4);
        EXPECT_EQ(gr_read_pixels(0, 0, W, H, px.data()), 7);
        *x0 = W, *y0 = H, *x1 = -1, *y1 = -1;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const uint8_t *p = &px[size_t(y * W + x) * 4];
                if (p[0] == 255 && p[1] == 0 && p[2] == 255) continue;
                *x0 = std::min(*x0, x), *x1 = std::max(*x1, x);
                *y0 = std::min(*y0, y), *y1 = std::max(*y1, y);
            }
        return *x1 >= 0;
    }
    bool drawn(entity *e) {
        int a, b, c, d;
        return drawn(e, &a, &b, &c, &d);
    }
};

TEST_F(EntityRender, ACharactersSilhouetteLiesWithinAPixelOfItsProjection) {
    entity *e = make("soldier");
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->mesh, nullptr);
    // Every box corner of the figure, carried by its bone in the pose drawn.
    start();
    float px0 = 1e9f, py0 = 1e9f, px1 = -1e9f, py1 = -1e9f;
    const std::vector<vector> joints = figure_rest_joints();
    for (size_t i = 0; i < figure_bones().size(); i++) {
        const figure_bone &b = figure_bones()[i];
        if (!(b.box_max.x > b.box_min.x)) continue;
        vector joint;
        matrix turn;
        ASSERT_TRUE(
            ymesh_get_prop_transform(e->mesh, ymesh_find_prop(e->mesh, b.name), &joint, &turn))
            << b.name;
        for (int k = 0; k < 8; k++) {
            const vector c{(k & 1) ? b.box_max.x : b.box_min.x, (k & 2) ? b.box_max.y : b.box_min.y,
                           (k & 4) ? b.box_max.z : b.box_min.z};
            vector p;
            vector_unrotate(p, c, turn);
            p += joint + e->pos;
            float sx = 0, sy = 0;
            ASSERT_TRUE(gr_point_to_screen(&p, &sx, &sy));
            px0 = std::min(px0, sx), px1 = std::max(px1, sx);
            py0 = std::min(py0, sy), py1 = std::max(py1, sy);
        }
    }
    int x0, y0, x1, y1;
    ASSERT_TRUE(drawn(e, &x0, &y0, &x1, &y1));
    EXPECT_NEAR(x0, px0, 1.0f);
    EXPECT_NEAR(x1 + 1, px1, 1.0f);
    EXPECT_NEAR(y0, py0, 1.0f);
    EXPECT_NEAR(y1 + 1, py1, 1.0f);
}

TEST_F(EntityRender, ARiderShowsOnlyOnAJeepAndTheViewersBodyOnlyFromOutside) {
    entity *rider = make("soldier");
    entity *cart = make("cart", {4, 0, 4});
    ASSERT_TRUE(rider && cart);
    EXPECT_TRUE(drawn(rider));
    rider->host_handle = cart->handle;
    EXPECT_FALSE(drawn(rider));
    // A host that is no vehicle (a turret's seat) shows its rider.
    rider->host_handle = -1;
    // The viewer's own body: hidden in the first-person view, shown while a
    // monitor draws the scene or the viewer looks through another object.
    rider->player = &viewer;
    viewer.entity_handle = rider->handle;
    EXPECT_FALSE(drawn(rider));
    monitor_view_on = true;
    EXPECT_TRUE(drawn(rider));
    monitor_view_on = false;
    viewer.controlled_object = cart->handle;
    EXPECT_TRUE(drawn(rider));
    rider->player = nullptr;
}

TEST_F(EntityRender, ACameraInsideAStandingCharacterDoesNotDrawIt) {
    // The eye at the height of the figure's middle, 0.2 from its axis.
    entity *e = make("soldier", {eye.x, 0, eye.z + 0.2f});
    ASSERT_NE(e, nullptr);
    e->ai.height = 1.8f;
    start();
    EXPECT_TRUE(entity_render_hidden_in_view(e));
    e->pos.z = eye.z + 0.5f;
    EXPECT_FALSE(entity_render_hidden_in_view(e));
    // Above its head the camera is outside it.
    e->pos = {eye.x, -1.0f, eye.z + 0.2f};
    EXPECT_FALSE(entity_render_hidden_in_view(e));
    // A body that is not humanoid is drawn even around the camera.
    entity *post = make("sentry", {eye.x, 0, eye.z + 0.2f});
    post->ai.height = 1.8f;
    EXPECT_FALSE(entity_render_hidden_in_view(post));
}

TEST_F(EntityRender, TheLevelOfDetailCountsTheClassDistancesReached) {
    entity *e = make("soldier", {0, 0, 20});
    entity_info &c = *entity_class_of(e);
    start();
    EXPECT_EQ(entity_render_lod(e), -1); // the class gives none
    c.lod_count = 2;
    c.lod_distances[0] = 5.0f;
    c.lod_distances[1] = 200.0f;
    EXPECT_EQ(entity_render_lod(e), 1);
    e->pos.z = eye.z + 1.0f;
    EXPECT_EQ(entity_render_lod(e), 0);
    c.lod_count = 0;
}

std::vector<obj_queue_entry> queued;

TEST_F(EntityRender, AClassGlareIsQueuedAtItsMuzzleWhileTheFlashLasts) {
    entity *e = make("soldier");
    entity_info &c = *entity_class_of(e);
    const int saved_glare = c.primary_muzzle_glare, saved_prop = c.muzzle_prop;
    c.primary_muzzle_glare = 3;
    c.muzzle_prop = ymesh_find_prop(e->mesh, "primary_weapon_1");
    ASSERT_GE(c.muzzle_prop, 0);
    queued.clear();
    STAND_IN_SET(obj_render_queue, [](const obj_queue_entry &q) {
        queued.push_back(q);
        return true;
    });
    entity_queue_glares(e);
    EXPECT_TRUE(queued.empty());
    timestamp_set(e->muzzle_flash_timer, 50);
    entity_queue_glares(e);
    ASSERT_EQ(queued.size(), 1u);
    vector at;
    matrix m;
    ASSERT_TRUE(ymesh_get_prop_world_transform(e->mesh, c.muzzle_prop, e->orient, e->pos, &m, &at));
    EXPECT_LT(vector_distance(queued[0].pos, at), 1e-4f);
    EXPECT_EQ(obj_get_glare_slot(queued[0].item)->glare_class, 3);
    timestamp_advance_clocks(60);
    entity_queue_glares(e);
    EXPECT_EQ(queued.size(), 1u);
    c.primary_muzzle_glare = saved_glare;
    c.muzzle_prop = saved_prop;
}

// A burning corpse darkens with the fire's progress, toward the burnt
// shade it keeps once the fire is out.
TEST_F(EntityRender, ABurningCorpseDarkensAsTheFireGoesOn) {
    entity *post = make("post");
    ASSERT_NE(post->mesh, nullptr);
    // The brightest channel drawn of a corpse that wears the post's mesh.
    auto brightest = [&](uint32_t cflags, float burnt_seconds) {
        corpse c;
        c.mesh = post->mesh;
        c.orient = identity_matrix;
        c.light = {200, 200, 200, 255};
        c.cflags = cflags;
        burn_record fire;
        fire.burn_time = burnt_seconds;
        c.fire = &fire;
        start();
        corpse_render(&c);
        c.mesh = nullptr; // the post's own
        gr_direct3d_flush_batch();
        std::vector<uint8_t> px(W * H * 4);
        EXPECT_EQ(gr_read_pixels(0, 0, W, H, px.data()), 7);
        int best = 0;
        for (size_t i = 0; i < px.size(); i += 4)
            if (!(px[i] == 255 && px[i + 1] == 0 && px[i + 2] == 255))
                best = std::max({best, int(px[i]), int(px[i + 1]), int(px[i + 2])});
        return best;
    };
    const float whole = float(brightest(0, 0.0f));
    ASSERT_GT(whole, 60.0f);
    struct row {
        uint32_t cflags;
        float seconds, share;
    };
    const row rows[] = {{CF_BURNING, 0.0f, 1.0f},
                        {CF_BURNING, 6.0f, 0.6f},
                        {CF_BURNING, 30.0f, 0.2f}, // no darker than burnt
                        {CF_BURNT, 0.0f, 0.2f}};
    for (const row &r : rows)
        EXPECT_NEAR(brightest(r.cflags, r.seconds), whole * r.share, whole * 0.04f + 2.0f)
            << r.cflags << " " << r.seconds;
}

} // namespace
