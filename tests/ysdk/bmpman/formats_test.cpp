#include "tools/images/image_writers.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/bmpman/bmconvert.h"
#include "ysdk/bmpman/m2vutils.h"
#include "ysdk/bmpman/pcxutils.h"
#include "ysdk/bmpman/targautils.h"
#include "ysdk/bmpman/yafutils.h"
#include "ysdk/bmpman/ybmutils.h"
#include "ysdk/strings/str_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint8_t> pattern(size_t n, int seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = uint8_t((i * 7 + seed * 13) / 3);
    return v;
}

TEST(Targa, DecodesEveryKindInBothRowOrders) {
    for (int type : {1, 2, 3, 9, 10, 11}) {
        for (int bpp : {8, 16, 24, 32}) {
            for (bool top : {true, false}) {
                bool mapped = type == 1 || type == 9, grey = type == 3 || type == 11;
                if ((mapped || grey) != (bpp == 8)) continue;
                tga_fixture f;
                f.width = 5;
                f.height = 3;
                f.bpp = bpp;
                f.image_type = type;
                f.top_first = top;
                f.id_length = 3;
                f.pixels = pattern(size_t(5 * 3 * bpp / 8), bpp);
                if (mapped) {
                    f.cmap_length = 4;
                    f.palette = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
                }
                auto file = tga_fixture_bytes(f);
                std::vector<uint8_t> out(f.pixels.size(), 0xEE), pal(768, 0xEE);
                ASSERT_EQ(tga_decode(file.data(), file.size(), out.data(), out.size(), pal.data()),
                          0)
                    << type << " " << bpp << " " << top;
                EXPECT_EQ(out, f.pixels) << type << " " << bpp << " " << top;
                if (mapped) {
                    EXPECT_EQ(pal[0], 1);
                    EXPECT_EQ(pal[11], 12);
                    EXPECT_EQ(pal[12], 0); // past the map's length
                }
                if (grey) {
                    EXPECT_EQ(pal[3 * 77 + 1], 77);
                }
            }
        }
    }
}

TEST(Targa, RunLengthPacketsAsSpecified) {
    std::vector<uint8_t> row(130 * 3, 9);
    std::vector<uint8_t> out(tga_rle_max_size(130, 3));
    ASSERT_EQ(tga_rle_encode(out.data(), row.data(), 3, 3, int(row.size())), 8);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[4], 0x81);

    // Two equal 1-byte pixels do not pay for a run.
    uint8_t aab[] = {5, 5, 6};
    uint8_t packed[8];
    ASSERT_EQ(tga_rle_encode(packed, aab, 1, 1, 3), 4);
    EXPECT_EQ(packed[0], 2);

    // R5G6B5 widened to three bytes.
    uint8_t white565[] = {0xFF, 0xFF};
    ASSERT_EQ(tga_rle_encode(packed, white565, 3, 2, 2), 4);
    EXPECT_EQ(packed[1], 248);
    EXPECT_EQ(packed[2], 252);
    EXPECT_EQ(packed[3], 248);
}

// Packets grow pixel by pixel: a run found inside a raw packet splits it off,
// and a packet that reaches 128 pixels is closed before the next pixel.
TEST(Targa, RunLengthPacketBoundaries) {
    struct Case {
        const char *what;
        std::vector<uint8_t> in;
        int bpp;
        std::vector<uint8_t> want;
    };
    // 127 different 2-byte pixels, then two equal to the last of them: the
    // 128th pixel closes the raw packet, so the repeat makes no run.
    std::vector<uint8_t> full;
    for (int i = 0; i < 128; i++)
        full.insert(full.end(), {uint8_t(i), 0});
    full.insert(full.end(), {127, 0});
    std::vector<uint8_t> full_want = {0x7F};
    full_want.insert(full_want.end(), full.begin(), full.begin() + 256);
    full_want.insert(full_want.end(), {0x00, 127, 0});
    // Same, one pixel earlier: the repeat lies inside the open packet.
    std::vector<uint8_t> split(full.begin() + 2, full.end());
    std::vector<uint8_t> split_want = {0x7D};
    split_want.insert(split_want.end(), split.begin(), split.begin() + 252);
    split_want.insert(split_want.end(), {0x81, 127, 0});
    const Case cases[] = {
        {"raw packet full at 128", full, 2, full_want},
        {"run split off a raw packet", split, 2, split_want},
        {"1-byte run of three after raw", {1, 2, 2, 2, 3}, 1, {0x00, 1, 0x82, 2, 0x00, 3}},
        {"1-byte pair stays raw", {1, 2, 2, 3}, 1, {0x03, 1, 2, 2, 3}},
        {"2-byte pair is a run", {1, 0, 2, 0, 2, 0}, 2, {0x00, 1, 0, 0x81, 2, 0}},
    };
    for (const Case &c : cases) {
        int count = int(c.in.size()) / c.bpp;
        std::vector<uint8_t> out(tga_rle_max_size(count, c.bpp));
        int n = tga_rle_encode(out.data(), c.in.data(), c.bpp, c.bpp, int(c.in.size()));
        out.resize(size_t(n));
        EXPECT_EQ(out, c.want) << c.what;
        std::vector<uint8_t> back(c.in.size());
        EXPECT_EQ(tga_rle_decode(back.data(), out.data(), out.size(), count, c.bpp), n) << c.what;
        EXPECT_EQ(back, c.in) << c.what;
    }
}

TEST(Targa, MalformedFilesFailWithoutOverrun) {
    tga_fixture f;
    f.width = 4;
    f.height = 4;
    f.bpp = 24;
    f.pixels = pattern(48, 1);
    auto good = tga_fixture_bytes(f);
    std::vector<uint8_t> out(48), pal(768);

    auto raw_short = good;
    raw_short.resize(raw_short.size() - 1);
    EXPECT_EQ(tga_decode(raw_short.data(), raw_short.size(), out.data(), out.size(), nullptr), 1);

    f.image_type = 10;
    auto rle = tga_fixture_bytes(f);
    auto rle_short = rle;
    rle_short.resize(rle.size() - 2);
    EXPECT_EQ(tga_decode(rle_short.data(), rle_short.size(), out.data(), out.size(), nullptr), 1);

    // A header larger than the buffer it is decoded into.
    EXPECT_EQ(tga_decode(good.data(), good.size(), out.data(), 47, nullptr), 1);

    auto bad_depth = good;
    bad_depth[16] = 15;
    EXPECT_EQ(tga_decode(bad_depth.data(), bad_depth.size(), out.data(), out.size(), nullptr), 1);
    auto bad_type = good;
    bad_type[2] = 4;
    EXPECT_EQ(tga_decode(bad_type.data(), bad_type.size(), out.data(), out.size(), nullptr), 1);
    auto negative = good;
    negative[13] = 0x80;
    EXPECT_EQ(tga_decode(negative.data(), negative.size(), out.data(), out.size(), nullptr), 1);
    EXPECT_EQ(tga_decode(good.data(), 10, out.data(), out.size(), nullptr), 1);

    // A colour map claiming more entries than the file holds.
    tga_fixture m;
    m.width = 2;
    m.height = 1;
    m.bpp = 8;
    m.image_type = 1;
    m.cmap_length = 300; // past 256: the extra entries are skipped
    m.pixels = {0, 255};
    m.palette = pattern(900, 3);
    auto mapped = tga_fixture_bytes(m);
    std::vector<uint8_t> two(2);
    EXPECT_EQ(tga_decode(mapped.data(), mapped.size(), two.data(), 2, pal.data()), 0);
    EXPECT_EQ(pal[765], m.palette[765]);
    mapped.resize(18 + 200);
    EXPECT_EQ(tga_decode(mapped.data(), mapped.size(), two.data(), 2, pal.data()), 1);
}

TEST(Targa, PacketPastRowEndIsCut) {
    // A 2x2 run-length image whose first packet claims 4 pixels.
    std::vector<uint8_t> file(18, 0);
    file[2] = 10;
    file[12] = 2;
    file[14] = 2;
    file[16] = 8;
    file[17] = 0x20;
    file.insert(file.end(), {0x83, 7, 0x81, 9});
    std::vector<uint8_t> out(4, 0);
    ASSERT_EQ(tga_decode(file.data(), file.size(), out.data(), out.size(), nullptr), 0);
    EXPECT_EQ(out, (std::vector<uint8_t>{7, 7, 9, 9}));
}

// Files laid out byte by byte, independent of the fixture writers.
TEST(HandBuiltFiles, HeadersAndPixelsWhereTheFormatsPutThem) {
    // Targa: colour map of two b, g, r entries, 1 x 2 indices stored bottom row first.
    std::vector<uint8_t> tga = {0, 1, 1, 0, 0, 2, 0, 24, 0, 0, 0, 0, 1,
                                0, 2, 0, 8, 0, 1, 2, 3,  4, 5, 6, 1, 0};
    std::vector<uint8_t> px(2), pal(768, 0xEE);
    ASSERT_EQ(tga_decode(tga.data(), tga.size(), px.data(), px.size(), pal.data()), 0);
    EXPECT_EQ(px, (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(std::vector<uint8_t>(pal.begin(), pal.begin() + 7),
              (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 0}));

    auto le32 = [](std::vector<uint8_t> &v, std::initializer_list<int32_t> xs) {
        for (int32_t x : xs)
            for (int i = 0; i < 4; i++)
                v.push_back(uint8_t(uint32_t(x) >> (8 * i)));
    };
    // ybm: magic, version, width, height, format code, fps, frames, extra mips.
    std::vector<uint8_t> ybm = {'x', 'y', 'z', 'w'};
    le32(ybm, {1, 3, 2, 1, 15, 4, 2});
    ybm_header yh;
    ASSERT_TRUE(ybm_parse_header(ybm.data(), ybm.size(), &yh));
    EXPECT_EQ(yh.version, 1);
    EXPECT_EQ(yh.width, 3);
    EXPECT_EQ(yh.height, 2);
    EXPECT_EQ(ybm_format(yh), BM_FORMAT_4444);
    EXPECT_EQ(yh.fps, 15);
    EXPECT_EQ(yh.frames, 4);
    EXPECT_EQ(ybm_chain_pixels(yh), 6 + 1 + 1); // 3x2, 1x1, 1x1
    EXPECT_EQ(ybm_file_size(yh), 32u + 8 * 2 * 4);

    // yaf: "YANI", version, width, height, bits, fps, frames; then the frame
    // table at 28 + 8i; an 8-bit frame starts with its palette.
    std::vector<uint8_t> yaf = {'Y', 'A', 'N', 'I'};
    le32(yaf, {2, 2, 1, 8, 10, 1, 36, 768 + 3});
    std::vector<uint8_t> frame_pal(768, 9);
    yaf.insert(yaf.end(), frame_pal.begin(), frame_pal.end());
    yaf.insert(yaf.end(), {0x81, 5, 0});
    yaf_header ah;
    ASSERT_TRUE(yaf_parse_header(yaf.data(), yaf.size(), &ah));
    EXPECT_TRUE(yaf_has_magic(ah));
    EXPECT_EQ(yaf_format(ah.bpp), BM_FORMAT_PAL8);
    EXPECT_EQ(ah.fps, 10);
    std::vector<uint8_t> frame(2), fpal(768);
    ASSERT_GE(yaf_decode_frame(yaf.data(), yaf.size(), ah, 0, frame.data(), 2, fpal.data()), 0);
    EXPECT_EQ(frame, (std::vector<uint8_t>{5, 5}));
    EXPECT_EQ(fpal, frame_pal);
}

TEST(Pcx, RoundTripAndRefusals) {
    pcx_fixture f;
    f.width = 70;
    f.height = 3;
    f.pixels.assign(210, 200); // long runs of a byte above 191
    for (int i = 0; i < 30; i++)
        f.pixels[size_t(100 + i)] = uint8_t(i);
    f.palette = pattern(768, 5);
    auto file = pcx_fixture_bytes(f);
    std::vector<uint8_t> out(210), pal(768);
    ASSERT_EQ(pcx_decode(file.data(), file.size(), out.data(), out.size(), pal.data()), 0);
    EXPECT_EQ(out, f.pixels);
    EXPECT_EQ(pal, f.palette);

    auto version = file;
    version[1] = 4;
    EXPECT_EQ(pcx_decode(version.data(), version.size(), out.data(), out.size(), pal.data()), 3);
    auto narrow = file;
    narrow[66] = 10; // fewer bytes per line than pixels
    EXPECT_EQ(pcx_decode(narrow.data(), narrow.size(), out.data(), out.size(), pal.data()), 3);
    EXPECT_EQ(pcx_decode(file.data(), 100, out.data(), out.size(), pal.data()), 2);
    // Rows cut short: the palette is no row data.
    std::vector<uint8_t> cut(file.begin(), file.begin() + 130);
    cut.insert(cut.end(), 768, 0);
    EXPECT_EQ(pcx_decode(cut.data(), cut.size(), out.data(), out.size(), pal.data()), 4);
    EXPECT_EQ(pcx_decode(file.data(), file.size(), out.data(), 209, pal.data()), 4);
    EXPECT_STREQ(bm_error_text(3), "Unsupported PCX version.");
}

TEST(Pcx, WriterLayoutAndRunsAcrossRows) {
    // Runs of at most 63; a lone byte of 192 or more is written as a run of 1.
    std::vector<uint8_t> row0 = {7, 7, 200}, row1 = {1, 1, 1};
    const uint8_t *rows[] = {row0.data(), row1.data()};
    std::vector<uint8_t> pal = pattern(768, 9);
    auto file = pcx_encode(3, 2, rows, pal.data());
    std::vector<uint8_t> head(128, 0);
    head[0] = 10;
    head[1] = 5;
    head[2] = 1;
    head[3] = 8;
    head[8] = 2;  // x max
    head[10] = 1; // y max
    head[65] = 1;
    head[66] = 3; // bytes per line
    std::vector<uint8_t> want = head;
    want.insert(want.end(), {0xC2, 7, 0xC1, 200, 0xC3, 1, 12});
    want.insert(want.end(), pal.begin(), pal.end());
    EXPECT_EQ(file, want);

    std::vector<uint8_t> long_row(64, 3);
    const uint8_t *one[] = {long_row.data()};
    auto runs = pcx_encode(64, 1, one, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(runs.begin() + 128, runs.begin() + 132),
              (std::vector<uint8_t>{0xFF, 3, 3, 12}));

    // A run may carry on into the next row.
    std::vector<uint8_t> carried = head;
    carried[8] = 1;
    carried[66] = 2;
    carried.insert(carried.end(), {0xC3, 5, 6, 12});
    carried.insert(carried.end(), pal.begin(), pal.end());
    std::vector<uint8_t> out(4), back(768);
    ASSERT_EQ(pcx_decode(carried.data(), carried.size(), out.data(), out.size(), back.data()), 0);
    EXPECT_EQ(out, (std::vector<uint8_t>{5, 5, 5, 6}));
}

TEST(Yaf, RawAndRunLengthFramesWithPalettes) {
    for (int version : {1, 2}) {
        yaf_fixture f;
        f.version = version;
        f.width = 3;
        f.height = 2;
        f.bpp = 8;
        f.frames = {pattern(6, 1), std::vector<uint8_t>(6, 4)};
        f.palettes = {pattern(768, 2), pattern(768, 3)};
        auto file = yaf_fixture_bytes(f);
        yaf_header h;
        ASSERT_TRUE(yaf_parse_header(file.data(), file.size(), &h));
        EXPECT_TRUE(yaf_has_magic(h));
        for (int i = 0; i < 2; i++) {
            std::vector<uint8_t> px(6), pal(768);
            ASSERT_GE(yaf_decode_frame(file.data(), file.size(), h, i, px.data(), 6, pal.data()),
                      0);
            EXPECT_EQ(px, f.frames[size_t(i)]);
            EXPECT_EQ(pal, f.palettes[size_t(i)]);
        }
        // Shorter than its frame table says.
        std::vector<uint8_t> px(6);
        EXPECT_LT(yaf_decode_frame(file.data(), file.size() - 1, h, 1, px.data(), 6, nullptr), 0);
        EXPECT_LT(yaf_decode_frame(file.data(), 40, h, 0, px.data(), 6, nullptr), 0);
        EXPECT_LT(yaf_decode_frame(file.data(), file.size(), h, 2, px.data(), 6, nullptr), 0);
    }
}

TEST(M2v, SizeFromSequenceHeader) {
    auto file = m2v_fixture_bytes(720, 576, 64);
    int w = 0, h = 0;
    ASSERT_TRUE(m2v_parse_size(file.data(), file.size(), &w, &h));
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 576);
    EXPECT_FALSE(m2v_parse_size(file.data(), 6, &w, &h));
}

} // namespace

namespace {

// Every cut and a few hundred byte changes of valid files, decoded into
// buffers of the size the intact file asks for: the sanitizers catch any
// read or write outside.
TEST(DamagedFiles, DecodersStayInsideTheirBuffers) {
    tga_fixture t;
    t.width = 9;
    t.height = 5;
    t.bpp = 8;
    t.image_type = 9;
    t.cmap_length = 20;
    t.palette = pattern(60, 1);
    t.pixels = pattern(45, 2);
    pcx_fixture p;
    p.width = 9;
    p.height = 5;
    p.pixels = pattern(45, 3);
    p.palette = pattern(768, 4);
    yaf_fixture y;
    y.width = 3;
    y.height = 3;
    y.bpp = 8;
    y.frames = {pattern(9, 5), pattern(9, 6)};
    y.palettes = {pattern(768, 7), pattern(768, 8)};
    const std::vector<uint8_t> files[] = {tga_fixture_bytes(t), pcx_fixture_bytes(p),
                                          yaf_fixture_bytes(y)};
    crt_srand(7);
    for (int kind = 0; kind < 3; kind++) {
        const auto &good = files[kind];
        std::vector<std::vector<uint8_t>> damaged;
        for (size_t n = 0; n < good.size(); n++)
            damaged.emplace_back(good.begin(), good.begin() + n);
        for (int i = 0; i < 400; i++) {
            auto d = good;
            for (int k = 0; k < 1 + i % 4; k++)
                d[size_t(crt_rand()) % d.size()] = uint8_t(crt_rand());
            damaged.push_back(d);
        }
        for (const auto &d : damaged) {
            // Exact-size heap copies so that any overread is caught.
            std::vector<uint8_t> in(d), px(45), pal(768);
            if (kind == 0) tga_decode(in.data(), in.size(), px.data(), px.size(), pal.data());
            if (kind == 1) pcx_decode(in.data(), in.size(), px.data(), px.size(), pal.data());
            if (kind == 2) {
                yaf_header h;
                if (yaf_parse_header(in.data(), in.size(), &h))
                    for (int f = 0; f < 2; f++)
                        yaf_decode_frame(in.data(), in.size(), h, f, px.data(), 9, pal.data());
            }
        }
    }
}

} // namespace
