#include "lightmap_fixture.h"

#include <random>
#include <vector>

namespace {

using LightmapPages = LightmapFixture;

int used_bytes(const g_lightmap_page *p) {
    int n = 0;
    for (int i = 0; i < p->width * p->height; i++)
        n += p->usage[i];
    return n;
}

struct placed {
    int page, x, y;
    bool operator==(const placed &) const = default;
};

placed alloc(int w, int h) {
    placed at{-1, -1, -1};
    EXPECT_TRUE(g_lightmap_alloc_rect(w, h, &at.page, &at.x, &at.y)) << w << "x" << h;
    return at;
}

TEST_F(LightmapPages, BorderedBlocksFillRowBandsThenANewPage) {
    EXPECT_EQ(alloc(64, 64), (placed{0, 1, 1}));
    g_lightmap_page *p = g_lightmap_get_page(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->width, 128);
    EXPECT_EQ(bm_get_format(p->bitmap), BM_FORMAT_1555);
    // 66 x 66 usage bytes: the rectangle and its border.
    EXPECT_EQ(used_bytes(p), 66 * 66);
    EXPECT_EQ(p->usage[65 * 128 + 65], 1);
    EXPECT_EQ(p->usage[66], 0);
    // Neither 66 columns beside it nor 66 rows below it are free.
    EXPECT_EQ(alloc(64, 64), (placed{1, 1, 1}));
    // 62 are: the newest page is tried first, row band by row band.
    EXPECT_EQ(alloc(60, 60), (placed{1, 67, 1}));
    EXPECT_EQ(alloc(60, 60), (placed{1, 67, 63}));
    EXPECT_EQ(alloc(60, 60), (placed{1, 1, 67}));
    EXPECT_EQ(alloc(60, 60), (placed{0, 67, 1}));
    EXPECT_EQ(g_lightmap_page_count(), 2);
}

TEST_F(LightmapPages, OnlyTheNewestThreePagesAreSearched) {
    EXPECT_EQ(alloc(10, 10).page, 0);
    for (int i = 1; i <= 3; i++)
        EXPECT_EQ(alloc(126, 126), (placed{i, 1, 1}));
    // Page 0 has room, but it is the fourth newest.
    EXPECT_EQ(alloc(10, 10), (placed{4, 1, 1}));
    EXPECT_EQ(alloc(10, 10), (placed{4, 13, 1}));
}

TEST_F(LightmapPages, AnEmptyRectangleStillTakesTwoByTwo) {
    EXPECT_EQ(alloc(0, 0), (placed{0, 1, 1}));
    EXPECT_EQ(used_bytes(g_lightmap_get_page(0)), 4);
    EXPECT_EQ(alloc(0, 0), (placed{0, 3, 1}));
}

TEST_F(LightmapPages, FilePagesTakeNothingAndImpossibleRequestsAreRefused) {
    g_lightmap_page *file_page = g_lightmap_page_new(128, 128, false, nullptr);
    ASSERT_NE(file_page, nullptr);
    EXPECT_EQ(file_page->index, 0);
    EXPECT_EQ(alloc(4, 4), (placed{1, 1, 1}));

    int page, x, y;
    // Larger than a new page with its border: refused before a page is made.
    EXPECT_FALSE(g_lightmap_alloc_rect(127, 4, &page, &x, &y));
    EXPECT_FALSE(g_lightmap_alloc_rect(4, 1000000, &page, &x, &y));
    EXPECT_EQ(g_lightmap_page_count(), 2);
    EXPECT_FALSE(g_lightmap_page_find_space(file_page, 4, 4, &x, &y));
    g_lightmap_page_mark_used(file_page, 4, 4, 1, 1); // no usage map: nothing to mark

    for (int bad : {0, -3, G_LIGHTMAP_MAX_PAGE_SIDE + 1})
        EXPECT_EQ(g_lightmap_page_new(bad, 8, false, nullptr), nullptr) << bad;
    // A full list refuses a new page.
    while (g_lightmap_page_count() < G_LIGHTMAP_MAX_PAGES)
        ASSERT_NE(g_lightmap_page_new(1, 1, true, nullptr), nullptr);
    EXPECT_EQ(g_lightmap_page_new(1, 1, true, nullptr), nullptr);
    EXPECT_FALSE(g_lightmap_alloc_rect(4, 4, &page, &x, &y));
    g_lightmap_free_pages();
    EXPECT_EQ(g_lightmap_page_count(), 0);
    EXPECT_EQ(alloc(4, 4).page, 0);
}

TEST_F(LightmapPages, ToolPresetsSizePagesToTheRectangle) {
    struct row {
        bool second;
        int w, h, page_w, page_h;
        placed at;
        int next_page;
    } rows[] = {
        {true, 10, 3, 128, 128, {0, 0, 0}, 0}, // search on, no border
        {false, 10, 3, 16, 8, {0, 1, 1}, 1},   // search off: pages of the rectangle's size
        {false, 1, 1, 4, 4, {0, 1, 1}, 1},     // at least 4
        {false, 60, 1, 64, 4, {0, 1, 1}, 1},
    };
    for (const row &r : rows) {
        g_lightmap_free_pages();
        g_lightmap_settings_init(true, r.second);
        EXPECT_EQ(alloc(r.w, r.h), r.at) << r.w << "x" << r.h;
        EXPECT_EQ(g_lightmap_get_page(0)->width, r.page_w);
        EXPECT_EQ(g_lightmap_get_page(0)->height, r.page_h);
        EXPECT_EQ(alloc(1, 1).page, r.next_page);
    }
}

// The allocator's search skips over used bytes and full rows; it must land
// exactly where testing every position in row-major order would.
TEST_F(LightmapPages, SearchLandsWhereAPlainFirstFitDoes) {
    struct page_model {
        std::vector<uint8_t> used = std::vector<uint8_t>(128 * 128);
        bool fit(int bw, int bh, int &x, int &y) {
            for (y = 0; y + bh <= 128; y++)
                for (x = 0; x + bw <= 128; x++) {
                    bool free = true;
                    for (int r = y; free && r < y + bh; r++)
                        for (int c = x; free && c < x + bw; c++)
                            free = !used[r * 128 + c];
                    if (!free) continue;
                    for (int r = y; r < y + bh; r++)
                        for (int c = x; c < x + bw; c++)
                            used[r * 128 + c] = 1;
                    return true;
                }
            return false;
        }
    };
    std::vector<page_model> pages;
    std::mt19937 rng(7);
    for (int i = 0; i < 600; i++) {
        // Mostly small faces, now and then a large one.
        int w = rng() % 8 == 0 ? (int)(rng() % 65) : (int)(rng() % 9);
        int h = rng() % 8 == 0 ? (int)(rng() % 65) : (int)(rng() % 9);
        placed want{-1, 0, 0};
        for (int p = (int)pages.size() - 1; p >= std::max((int)pages.size() - 3, 0); p--)
            if (pages[p].fit(w + 2, h + 2, want.x, want.y)) {
                want.page = p;
                break;
            }
        if (want.page < 0) {
            pages.emplace_back();
            ASSERT_TRUE(pages.back().fit(w + 2, h + 2, want.x, want.y));
            want.page = (int)pages.size() - 1;
        }
        want.x++;
        want.y++;
        ASSERT_EQ(alloc(w, h), want) << "request " << i << ": " << w << "x" << h;
    }
    EXPECT_GT(pages.size(), 3u);
}

TEST_F(LightmapPages, FillAndUploadWriteTheRectangleOnly) {
    placed at = alloc(4, 2);
    g_lightmap_page *p = g_lightmap_get_page(at.page);
    g_lightmap_page_fill(p, 0, 0, p->width, p->height, 0, 0, 0);
    ASSERT_TRUE(g_lightmap_page_upload(p, 0, 0, p->width, p->height));
    g_lightmap_page_fill(p, at.x, at.y, 4, 2, 255, 128, 8);
    // A rectangle reaching past the page is clipped to it.
    g_lightmap_page_fill(p, 126, 126, 10, 10, 9, 9, 9);
    ASSERT_TRUE(g_lightmap_page_upload(p, at.x, at.y, 4, 2));
    EXPECT_EQ(texel(p, at.x, at.y), 0x8000 | 31 << 10 | 16 << 5 | 1);
    EXPECT_EQ(texel(p, at.x + 3, at.y + 1), 0x8000 | 31 << 10 | 16 << 5 | 1);
    EXPECT_EQ(texel(p, at.x + 4, at.y), 0x8000);
    EXPECT_EQ(p->rgb[(127 * 128 + 127) * 3], 9);
}

// The unlock sends the device the box round the texels put and nothing
// more: a texel outside it would never reach the screen.
TEST_F(LightmapPages, ALockKeepsTheBoxOfTheTexelsPut) {
    g_lightmap_page *p = g_lightmap_get_page(alloc(4, 2).page);
    g_lightmap_lock lock;
    ASSERT_TRUE(g_lightmap_page_lock(p, lock, 2));
    EXPECT_LE(lock.x1, lock.x0); // nothing put yet
    g_lightmap_lock_put(lock, 5, 3, 0x8000);
    g_lightmap_lock_put(lock, 2, 9, 0x8000);
    g_lightmap_lock_put(lock, -1, 0, 0x8000); // dropped
    g_lightmap_lock_put(lock, p->width, 4, 0x8000);
    EXPECT_EQ(lock.x0, 2);
    EXPECT_EQ(lock.y0, 3);
    EXPECT_EQ(lock.x1, 6);
    EXPECT_EQ(lock.y1, 10);
    g_lightmap_page_unlock(lock);
    // A new lock starts empty.
    ASSERT_TRUE(g_lightmap_page_lock(p, lock, 0));
    EXPECT_LE(lock.x1, lock.x0);
    g_lightmap_page_unlock(lock);
}

} // namespace
