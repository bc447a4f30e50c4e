#include "gr_fixture.h"

#include "platform/gfx/plat_gfx.h"
#include "tools/font_writer.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/console/console.h"
#include "ysdk/gr/directx/gr_direct3d_texture.h"
#include "ysdk/gr/gr_font.h"
#include "ysdk/yfile/yfile.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr uint8_t X = 14; // full alpha level

// Glyphs A (3 wide, an arch), B (2 wide, solid) and C (1 wide, half alpha),
// 4 rows high. A before B kerns -2, B before A kerns -1.
yf_font_desc abc_font() {
    yf_font_desc f;
    f.first_char = 'A';
    f.height = 4;
    f.default_spacing = 5;
    f.glyphs = {{4, 3, {X, 0, X, X, X, X, X, 0, X, X, 0, X}},
                {3, 2, {X, X, X, X, X, X, X, X}},
                {2, 1, {7, 7, 7, 7}}};
    f.kerns = {{1, 0, -1}, {0, 1, -2}};
    return f;
}

// Every printable character one pixel wide and one high.
yf_font_desc mono_font() {
    yf_font_desc f;
    f.first_char = 32;
    f.height = 1;
    f.default_spacing = 1;
    for (int c = 32; c < 127; ++c)
        f.glyphs.push_back({1, 1, {X}});
    return f;
}

// A root folder holding the fonts a test writes; the file system is
// restarted after each write so that it sees them.
class FontFiles {
  protected:
    temp_dir root_{"font_test"};
    void write(const std::string &name, const yf_font_desc &f) {
        ASSERT_TRUE(yf_font_write(root_.path() + "/" + name, f));
        restart_files();
    }
    void restart_files() {
        yfile_shutdown();
        yfile_init(root_.path().c_str(), false);
        yfile_add_path_type("", ".yf", true);
    }
};

class Fonts : public testing::Test, protected FontFiles {
  protected:
    void SetUp() override { restart_files(); }
    void TearDown() override {
        gr_font_close();
        yfile_shutdown();
    }
};

TEST_F(Fonts, ImageSizeFollowsThePixelCount) {
    struct {
        int pixels, side;
    } const cases[] = {{1000, 64}, {2047, 64}, {2048, 128}, {8191, 128}, {8192, 256}};
    for (const auto &c : cases) {
        yf_font_desc f = abc_font();
        f.padding = c.pixels - 24; // the glyphs hold 24
        std::string name = "size" + std::to_string(c.pixels) + ".yf";
        write(name, f);
        int i = gr_load_font(name.c_str(), -1);
        ASSERT_GE(i, 0) << c.pixels;
        EXPECT_EQ(gr_fonts[i].bitmap_w, c.side) << c.pixels;
        EXPECT_EQ(gr_fonts[i].bitmap_h, c.side) << c.pixels;
    }
}

TEST_F(Fonts, MetricsAndKerning) {
    write("abc.yf", abc_font());
    int font = gr_load_font("abc.yf", -1);
    ASSERT_EQ(font, 0);
    EXPECT_EQ(gr_get_font_height(font), 4);
    EXPECT_EQ(gr_get_font_metric2(font), 4);
    struct {
        const char *text;
        int w, h;
    } const cases[] = {
        {"AB", 5, 4},      // 4 + 3 - 2
        {"BA", 6, 4},      // 3 + 4 - 1
        {"AA", 8, 4},      // the pair for B never applies to A
        {"A B", 12, 4},    // a character the font lacks advances by the default
        {"AB\nA\n", 5, 8}, // the final newline adds no line
        {"A\n\nB", 4, 12}, {"", 0, 4},
    };
    for (const auto &c : cases) {
        int w = -1, h = -1;
        gr_get_string_size(&w, &h, c.text, -1, font);
        EXPECT_EQ(w, c.w) << c.text;
        EXPECT_EQ(h, c.h) << c.text;
    }
    int w, h;
    gr_get_string_size(&w, &h, "ABAB", 2, -1);
    EXPECT_EQ(w, 5);
    gr_get_string_size(&w, &h, nullptr, -1, font);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);

    int width, spacing;
    EXPECT_EQ(gr_font_char_width('A', 'B', &width, &spacing), 0);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(spacing, 2);
    EXPECT_EQ(gr_font_char_width('@', 0, &width, &spacing), -1);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(spacing, 5);

    // A line spacing given to the loader replaces the font's own.
    EXPECT_EQ(gr_load_font("abc.yf", 7), font);
    EXPECT_EQ(gr_get_font_metric2(font), 7);
    EXPECT_EQ(gr_get_font_height(font), 4);
}

TEST_F(Fonts, GlyphsArePackedInRows) {
    yf_font_desc f;
    f.height = 2;
    for (int i = 0; i < 10; ++i)
        f.glyphs.push_back({10, 10, std::vector<uint8_t>(20, 3)});
    for (int k = 0; k < 256; ++k)
        gr_gamma_table[k] = k;
    write("rows.yf", f);
    int i = gr_load_font("rows.yf", -1);
    ASSERT_GE(i, 0);
    const gr_font &g = gr_fonts[i];
    ASSERT_EQ(g.bitmap_w, 64);
    // A glyph reaching the right edge goes to the next row (x + width >= 64).
    const int xs[] = {0, 10, 20, 30, 40, 50, 0};
    const int ys[] = {0, 0, 0, 0, 0, 0, 2};
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(g.glyph_x[k], xs[k]) << k;
        EXPECT_EQ(g.glyph_y[k], ys[k]) << k;
    }
    // Level 3 of 14 through the identity gamma: alpha 54 >> 4 = 3, white.
    EXPECT_EQ(g.image[0], 0x3FFF);
    EXPECT_EQ(g.image[4 * 64], 0);
}

TEST_F(Fonts, PaletteAnd4444Kinds) {
    yf_font_desc pal = abc_font();
    pal.kind = -16;
    pal.palette.assign(1024, 0);
    pal.palette[X * 4 + 0] = 0x31; // blue 1
    pal.palette[X * 4 + 1] = 0x42; // green 2
    pal.palette[X * 4 + 2] = 0x53; // red 3
    pal.palette[X * 4 + 3] = 0x6F; // alpha 15
    write("pal.yf", pal);
    int i = gr_load_font("pal.yf", -1);
    ASSERT_GE(i, 0);
    EXPECT_EQ(gr_fonts[i].image[0], 0xF321);

    yf_font_desc raw;
    raw.kind = 0x0F0F0F0F;
    raw.height = 1;
    raw.glyphs = {{2, 2, {0x34, 0x12, 0xCD, 0xAB}}};
    write("raw.yf", raw);
    i = gr_load_font("raw.yf", -1);
    ASSERT_GE(i, 0);
    EXPECT_EQ(gr_fonts[i].image[0], 0x1234);
    EXPECT_EQ(gr_fonts[i].image[1], 0xABCD);

    yf_font_desc odd = abc_font();
    odd.kind = 3;
    write("odd.yf", odd);
    EXPECT_EQ(gr_load_font("odd.yf", -1), -1);
}

// A version 0 file laid out by hand: no kind field (so alpha levels), two
// reserved values before the pixel size, then kern pairs, glyph records and
// pixels.
TEST_F(Fonts, HandBuiltVersionZeroFile) {
    std::vector<uint8_t> b;
    auto le = [&b](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    le(0x1234, 4);                   // signature
    le(0, 4);                        // version
    le(2, 4);                        // characters
    le('A', 4);                      // first character
    le(5, 4);                        // default spacing
    le(1, 4);                        // height
    le(1, 4);                        // kern pairs
    le(77, 4);                       // reserved
    le(88, 4);                       // reserved
    le(3, 4);                        // pixel data bytes
    b.insert(b.end(), {0, 1, 0xFE}); // A before B: -2
    const std::array<std::array<int, 4>, 2> glyphs = {{{4, 2, 0, 0}, {3, 1, 2, -1}}};
    for (const auto &g : glyphs) {
        le(static_cast<uint32_t>(g[0]), 4); // spacing
        le(static_cast<uint32_t>(g[1]), 4); // width
        le(static_cast<uint32_t>(g[2]), 4); // pixel offset
        le(static_cast<uint32_t>(g[3]), 2); // first kern pair
        le(0, 2);
    }
    b.insert(b.end(), {14, 0, 14});
    {
        std::FILE *fp = std::fopen((root_.path() + "/v0.yf").c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        std::fwrite(b.data(), 1, b.size(), fp);
        std::fclose(fp);
    }
    restart_files();
    for (int k = 0; k < 256; ++k)
        gr_gamma_table[k] = k;
    int i = gr_load_font("v0.yf", -1);
    ASSERT_GE(i, 0);
    const gr_font &f = gr_fonts[i];
    EXPECT_EQ(f.signature, 0x1234);
    EXPECT_EQ(f.kind, 15);
    EXPECT_EQ(f.char_count, 2);
    EXPECT_EQ(f.pixel_size, 3);
    EXPECT_EQ(f.chars[1].first_kern, -1);
    EXPECT_EQ(f.glyph_x[1], 2);
    EXPECT_EQ(f.image[0], 0xFFFF); // level 14: alpha 255 >> 4, white
    EXPECT_EQ(f.image[1], 0x0FFF);
    EXPECT_EQ(f.image[2], 0xFFFF);
    int w, h;
    gr_get_string_size(&w, &h, "AB", -1, i);
    EXPECT_EQ(w, 4 - 2 + 3);
}

TEST_F(Fonts, LoadingByName) {
    write("abc.yf", abc_font());
    write("mono.yf", mono_font());
    // Failed loads leave the table as it was, however many there are.
    for (int k = 0; k < 20; ++k)
        EXPECT_EQ(gr_load_font("missing.yf", -1), -1);
    EXPECT_EQ(gr_load_font("abc.yf", -1), 0);
    EXPECT_EQ(gr_load_font("mono.yf", -1), 1);
    // A second load answers from the table without the file.
    std::filesystem::remove(root_.path() + "/abc.yf");
    restart_files();
    EXPECT_EQ(gr_load_font("abc.yf", -1), 0);
    // Names are case-sensitive.
    EXPECT_EQ(gr_font_find_or_load("ABC.yf"), -1);

    // The first font loaded is the default until gr_set_font.
    EXPECT_EQ(gr_get_font_height(-1), 4);
    EXPECT_TRUE(gr_set_font("mono.yf"));
    EXPECT_EQ(gr_get_font_height(-1), 1);

    // Truncated files are refused.
    std::vector<uint8_t> bytes = yf_font_bytes(abc_font());
    bytes.erase(bytes.end() - 3, bytes.end());
    {
        std::FILE *fp = std::fopen((root_.path() + "/short.yf").c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), fp);
        std::fclose(fp);
    }
    restart_files();
    EXPECT_EQ(gr_load_font("short.yf", -1), -1);
}

TEST_F(Fonts, FieldsPastTheFormatsLimitsAreRefused) {
    // Each of these overflowed a sum or an index once the font was drawn.
    struct {
        const char *what;
        void (*spoil)(yf_font_desc &);
    } cases[] = {
        {"first char far below", [](yf_font_desc &f) { f.first_char = INT32_MIN; }},
        {"first char past a byte", [](yf_font_desc &f) { f.first_char = 256; }},
        {"default spacing", [](yf_font_desc &f) { f.default_spacing = INT32_MAX; }},
        {"glyph spacing", [](yf_font_desc &f) { f.glyphs[0].spacing = INT32_MAX; }},
        {"negative glyph spacing", [](yf_font_desc &f) { f.glyphs[1].spacing = INT32_MIN; }},
    };
    for (auto &c : cases) {
        yf_font_desc font = abc_font();
        c.spoil(font);
        write("bad.yf", font);
        EXPECT_EQ(gr_load_font("bad.yf", -1), -1) << c.what;
        EXPECT_EQ(gr_font_count, 0) << c.what;
    }
    // The limits themselves still load.
    yf_font_desc edge = abc_font();
    edge.first_char = 255 - int(edge.glyphs.size()) + 1;
    edge.glyphs[0].spacing = -4096;
    write("edge.yf", edge);
    EXPECT_EQ(gr_load_font("edge.yf", -1), 0);
}

// A font file the game cannot use is refused like a missing one, with a
// line that says why; only a full table still ends the program.
TEST_F(Fonts, UnusableFilesAreRefused) {
    console_install(); // the console says why, as in the game
    yf_font_desc newer = abc_font();
    newer.version = 2;
    yf_font_desc tall = abc_font();
    tall.height = 80; // one glyph taller than its 64 x 64 image
    tall.glyphs = {{1, 1, std::vector<uint8_t>(80, X)}};
    const struct {
        const char *file;
        yf_font_desc font;
        const char *line;
    } cases[] = {
        {"newer.yf", newer,
         "Trying to read a newer font version than supported!! Font file: newer.yf is not used."},
        {"tall.yf", tall, "Font too big! Font file: tall.yf is not used."},
    };
    for (const auto &c : cases) {
        write(c.file, c.font);
        testing::internal::CaptureStdout();
        EXPECT_EQ(gr_load_font(c.file, -1), -1) << c.file;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(c.line) + "\n");
        EXPECT_EQ(gr_font_count, 0) << c.file;
    }
}

TEST_F(Fonts, TooManyFontsIsFatal) {
    write("abc.yf", abc_font());
    EXPECT_EXIT(
        {
            for (int k = 0; k < 13; ++k) {
                std::string name = "copy" + std::to_string(k) + ".yf";
                std::filesystem::copy_file(root_.path() + "/abc.yf", root_.path() + "/" + name);
                restart_files();
                gr_load_font(name.c_str(), -1);
            }
        },
        testing::ExitedWithCode(1), "Too many fonts!");
}

TEST_F(Fonts, WordWrap) {
    write("mono.yf", mono_font());
    int font = gr_load_font("mono.yf", -1);
    struct {
        const char *text;
        int width, max_lines;
        std::vector<std::string> lines;
    } const cases[] = {
        {"hello world again", 10, 5, {"hello", "world", "again"}},
        {"well-known fact", 8, 5, {"well-", "known", "fact"}},
        {"ab\ncd", 10, 5, {"ab", "cd"}},
        {"a b c", 2, 2, {"a", "b"}},
        {"abcdefghij", 4, 5, {"abc", "def", "ghi", "j"}},
        {"  \n  hi", 10, 5, {"hi"}},
        {"short", 10, 5, {"short"}},
    };
    for (const auto &c : cases) {
        int lengths[8], starts[8];
        int n = gr_split_string(lengths, starts, c.text, c.width, c.max_lines, 0, font);
        std::vector<std::string> got;
        for (int k = 0; k < n; ++k)
            got.push_back(std::string(c.text + starts[k], static_cast<size_t>(lengths[k])));
        EXPECT_EQ(got, c.lines) << c.text;
    }
    // The measuring buffer holds a line of at most 511 characters.
    std::string word(600, 'w');
    int lengths[4], starts[4];
    ASSERT_EQ(gr_split_string(lengths, starts, word.c_str(), 100000, 4, 0, font), 2);
    EXPECT_EQ(lengths[0], 511);
    EXPECT_EQ(starts[1], 511);
    EXPECT_EQ(lengths[1], 89);

    int at = -1;
    const char *text = "hello world";
    EXPECT_EQ(gr_next_line(&at, text, 8, font), text + 6);
    EXPECT_EQ(at, 5);
    EXPECT_EQ(gr_next_line(&at, "fits", 8, font), nullptr);
}

// Drawn text on the GL device.
class FontPixels : public GlScreen, protected FontFiles {
  protected:
    void SetUp() override {
        GlScreen::SetUp();
        bm_init();
        gr_direct3d_texture_init();
        write("abc.yf", abc_font());
        font = gr_load_font("abc.yf", -1);
        ASSERT_EQ(font, 0);
        ASSERT_GE(gr_fonts[font].bitmap, 0);
        background(0, 0, 0);
        gr_set_color(255, 255, 255, 255);
    }
    void TearDown() override {
        gr_font_close();
        gr_direct3d_texture_close();
        bm_close();
        yfile_shutdown();
        GlScreen::TearDown();
    }
    bool lit(int x, int y) { return channel(px(x, y), 16) > 200; }
    int font = -1;
};

TEST_F(FontPixels, GlyphPixelsAndKerning) {
    gr_string(10, 10, "AB", font, gr_mode_bitmap_point);
    gr_direct3d_flush_batch();
    EXPECT_TRUE(lit(10, 10));
    EXPECT_FALSE(lit(11, 10)); // the arch's gap
    EXPECT_TRUE(lit(11, 11));
    EXPECT_TRUE(lit(12, 13));
    EXPECT_FALSE(lit(11, 12));
    EXPECT_FALSE(lit(10, 14)); // below the glyph
    EXPECT_FALSE(lit(9, 10));
    // B follows at 10 + 4 - 2 and is two wide.
    EXPECT_TRUE(lit(13, 10));
    EXPECT_TRUE(lit(13, 13));
    EXPECT_FALSE(lit(14, 10));
    int x, y;
    gr_get_string_pen(&x, &y);
    EXPECT_EQ(x, 15);
    EXPECT_EQ(y, 10);

    // Half alpha blends half way.
    gr_string(30, 30, "C", font, gr_mode_bitmap_point);
    gr_direct3d_flush_batch();
    EXPECT_NEAR(channel(px(30, 30), 16), 119, 20);
}

TEST_F(FontPixels, CentredAndAlignedText) {
    // Each line is centred on its own: (64 - 4) / 2 and (64 - 5) / 2.
    gr_string(GR_FONT_CENTER, 20, "A\nAB", font, gr_mode_bitmap_point);
    gr_string_aligned(2, 40, 30, "B", font, gr_mode_bitmap_point);
    gr_string_aligned(1, 20, 40, "B", font, gr_mode_bitmap_point);
    gr_direct3d_flush_batch();
    EXPECT_TRUE(lit(30, 20));
    EXPECT_FALSE(lit(29, 20));
    EXPECT_TRUE(lit(29, 24));
    EXPECT_FALSE(lit(28, 24));
    // Right-aligned at 40 - 3 (B's advance), two pixels wide.
    EXPECT_TRUE(lit(37, 30));
    EXPECT_TRUE(lit(38, 30));
    EXPECT_FALSE(lit(39, 30));
    EXPECT_FALSE(lit(36, 30));
    EXPECT_TRUE(lit(19, 40)); // 20 - 3 / 2
    EXPECT_FALSE(lit(18, 40));
    EXPECT_EQ(gr_string_center_x("AB"), 29);
}

TEST_F(FontPixels, TextClippedAndForgottenTextures) {
    gr_set_clip(0, 0, 12, 48);
    gr_string(10, 10, "AB", font, gr_mode_bitmap_point);
    gr_direct3d_flush_batch();
    gr_reset_clip();
    EXPECT_TRUE(lit(10, 10));
    EXPECT_FALSE(lit(13, 10));
    // A forgotten texture is given back, and made again on the next use.
    const int textures = plat_gfx_texture_count();
    gr_font_forget_bitmaps();
    EXPECT_EQ(plat_gfx_texture_count(), textures - 1);
    gr_string(40, 10, "B", font, gr_mode_bitmap_point);
    gr_direct3d_flush_batch();
    EXPECT_GE(gr_fonts[font].bitmap, 0);
    EXPECT_TRUE(lit(40, 10));
}

TEST_F(FontPixels, TextIntoABitmap) {
    bm_handle bm = bm_create(BM_FORMAT_4444, 16, 16);
    ASSERT_GE(bm, 0);
    bm_clear(bm);
    // B at (1, 2), then A at 1 + 3 - 1 (the B-A kern).
    gr_string_to_bitmap(1, 2, bm, "BA", font);
    gr_lock_info info{};
    ASSERT_TRUE(bm_get_services().lock(bm, 0, &info, 0));
    auto at = [&](int x, int y) {
        return info.pixels[y * info.pitch + x * 2] | info.pixels[y * info.pitch + x * 2 + 1] << 8;
    };
    EXPECT_EQ(info.format, BM_FORMAT_4444);
    EXPECT_EQ(at(1, 2), 0xFFFF);
    EXPECT_EQ(at(2, 5), 0xFFFF);
    EXPECT_EQ(at(1, 6), 0);
    EXPECT_EQ(at(0, 2), 0);
    EXPECT_EQ(at(3, 2), 0xFFFF); // A's left column
    EXPECT_EQ(at(4, 2), 0x0FFF); // the arch's gap: white, no alpha
    bm_get_services().unlock(&info);
    bm_release(bm);
}

} // namespace
