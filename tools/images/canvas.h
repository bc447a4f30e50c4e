#pragma once

// A small drawing surface for the sample pictures: pixels, rectangles,
// frames, discs, a blocky 5 x 7 font and the shapes several pictures share.
// Everything is drawn by code; the result is written as a TGA or an
// animation through the image writers.

#include "tools/images/image_writers.h"

#include <cstdint>
#include <vector>

namespace draw {

// A canvas of b, g, r, a pixels, top row first.
struct canvas {
    int w, h;
    std::vector<uint8_t> px;
    canvas(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * size_t(h_) * 4, 0) {}
    uint8_t *at(int x, int y) { return &px[(size_t(y) * size_t(w) + size_t(x)) * 4]; }
    void put(int x, int y, int r, int g, int b, int a = 255);
    std::vector<uint8_t> bgr() const;
    // The canvas as a TGA of 32 (b, g, r, a) or 24 (b, g, r) bits.
    tga_fixture tga(int bpp) const;
    std::vector<uint8_t> tga32() const { return tga_fixture_bytes(tga(32)); }
    std::vector<uint8_t> tga24() const { return tga_fixture_bytes(tga(24)); }
};

// A repeatable scatter of bits for grain and stars.
uint32_t hash2(int x, int y);

void fill_rect(canvas &cv, int x0, int y0, int w, int h, int r, int g, int b, int a);
void frame_rect(canvas &cv, int x0, int y0, int w, int h, int r, int g, int b, int a, int width);
// A filled panel in a frame; fill and frame are r, g, b, a.
canvas panel(int w, int h, const int (&fill)[4], const int (&frame)[4], int width);
// A dark well framed in light, where boxes, check boxes and lists sit.
void well(canvas &cv, int x, int y, int w, int h);
// An option panel of the menus, 500 wide like the title bar, so that shown
// at x 125 it ends where the title bar does, inside a 640-wide frame and
// clear of its side bar: clear on its left, where the half-dark backing
// begins 105 units in, then a framed plate from y top down.
canvas option_panel(int h, int top = 0);
// A disc of radius rad about (cx, cy), its rim softened over one pixel.
void disc(canvas &cv, float cx, float cy, float rad, int r, int g, int b, int a);

// Capitals, digits and a few marks, scale pixels a dot, left to right from
// (x, y) at their top.
void text(canvas &cv, const char *s, int x, int y, int scale, int r, int g, int b, int a = 255);
int text_width(const char *s, int scale);
// A text centred on x.
void text_centred(canvas &cv, const char *s, int x, int y, int scale, int r, int g, int b);

// A small triangle pointing 'l', 'r', 'u' or 'd' filling a w x h box.
void arrow(canvas &cv, int x, int y, int w, int h, char dir, int r, int g, int b, int a = 255);

// A glow added over a button: bright at the rim, faint inside.
std::vector<uint8_t> glow_picture(int w, int h);
// The arrow alone on clear, lit when on.
std::vector<uint8_t> arrow_picture(int w, int h, char dir, bool on);
// A round puff for particles: the colour throughout, opaque in the middle
// and fading to clear at the rim; hard makes the rim sharper.
std::vector<uint8_t> puff_picture(int size, int r, int g, int b, float hard);

// A 4-bit-per-channel pixel of a ybm in format 1; the values run 0..1.
uint16_t argb4(float a, float r, float g, float b);
// The canvas as one frame of a ybm in format 1.
std::vector<uint16_t> argb4_frame(const canvas &cv);

} // namespace draw
