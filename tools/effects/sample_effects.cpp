/*
 * Builds a small set of particle, sprite and light effects in memory, together with the soft round
 * textures they use, and writes them to a directory. Small builders for materials, spark emitters
 * and sprites are combined into whole effects, which the set functions key by file name. The
 * texture names inside the materials must match the keys of the picture map, or an effect would
 * refer to a picture that is not written.
 */
#include "tools/effects/sample_effects.h"

#include "tools/images/image_writers.h"
#include "tools/yfx_writer.h"

#include <cmath>

namespace {

// Opacity gets one full-strength entry per frame, so frames should equal the frame_count of the
// file that takes the material.
yfx_material additive(const std::string &texture, int frames) {
    yfx_material m;
    m.type = 0;
    m.additive = true;
    m.texture = texture;
    m.opacity.assign((size_t)frames, 1.0f);
    return m;
}

// A round soft blob of one colour, brightest in the middle.
std::vector<uint8_t> blob(uint8_t r, uint8_t g, uint8_t b) {
    tga_fixture f;
    f.width = f.height = 16;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            // 7.5 is the middle of a 16 pixel row. The four middle pixels lie about 0.09 from it
            // and get k near 0.91, while the corners lie beyond 1 and are held at black by the
            // fmax.
            const float dx = ((float)x - 7.5f) / 8.0f, dy = ((float)y - 7.5f) / 8.0f;
            const float k = std::fmax(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
            // Pixels go in blue, green, red order.
            f.pixels.insert(f.pixels.end(), {(uint8_t)(b * k), (uint8_t)(g * k), (uint8_t)(r * k)});
        }
    return tga_fixture_bytes(f);
}

yfx_file flame() {
    yfx_file f;
    f.frame_count = 30;
    f.materials = {additive("fx_flame.tga", 30)};
    yfx_emitter e;
    e.name = "Flame";
    e.flags = 0x1 | 0x10; // additive, spin
    e.capacity = 40;
    // Times here are in ticks, 4800 to the second.
    e.life = 2880; // 0.6 s
    e.life_variation = 0.3f;
    e.grow_in = 0.2f;
    e.shrink_out = 0.6f;
    e.fade_out = 0.5f;
    for (int i = 0; i < 30; i++) {
        yfx_emitter_frame k;
        k.width = k.length = 0.3f;
        k.size = 0.15f;
        k.speed = -0.1f; // rising: the emitter pushes along -y
        k.speed_var = 0.02f;
        // The rate is per tick: 50 births a second with a life of 0.6 s keep about 30 particles
        // alive, which leaves room under the capacity of 40.
        k.birth_rate = 50.0f / 4800.0f;
        e.frames.push_back(k);
    }
    f.emitters.push_back(e);
    return f;
}

// Shared by the sparks and the explosion. The number of emitter frames should match the
// frame_count of the file the emitter goes into.
yfx_emitter spark_ring(const std::string &name, int capacity, int frames) {
    yfx_emitter e;
    e.name = name;
    e.flags = 0x1 | 0x2 | 0x100; // additive, gravity, streaks
    e.shape = 1;
    e.capacity = capacity;
    e.life = 4800;
    e.life_variation = 0.4f;
    e.streak_length = 0.2f;
    e.fade_out = 0.6f;
    for (int i = 0; i < frames; i++) {
        yfx_emitter_frame k;
        k.width = 0.05f;
        k.size = 0.04f;
        k.speed = 0.5f;
        k.speed_var = 0.15f;
        // The whole burst in the first two frames.
        k.birth_rate = i < 2 ? (float)capacity / 2.0f / 320.0f : 0.0f;
        e.frames.push_back(k);
    }
    return e;
}

yfx_file sparks() {
    yfx_file f;
    f.frame_count = 15;
    f.materials = {additive("fx_spark.tga", 15)};
    f.emitters.push_back(spark_ring("Sparks", 30, 15));
    return f;
}

// A camera-facing sprite of material 0 over ten frames, size across,
// growing by grow times its size each frame through the frames' scale.
yfx_mesh sprite(const std::string &name, float size, float grow, float radius) {
    yfx_mesh m;
    m.name = name;
    m.flags = 0x1;
    // The sprite is a single point at the origin; its visible size comes from width and height in
    // the frames.
    m.vertex_count = 1;
    m.materials = {0};
    m.radius = radius;
    for (int i = 0; i < 10; i++) {
        yfx_frame k;
        k.positions = {0, 0, 0};
        // The scale grows linearly from the first frame, not by compounding. The explosion's
        // flash, with size 0.5 and grow 0.7, ends at 1 + 0.7 * 9 = 7.3 times its size, about 3.65
        // across, which its radius of 2 still encloses.
        const float scale = 1.0f + grow * (float)i;
        k.width = k.height = size;
        k.tscale = {scale, scale, scale};
        m.frames.push_back(k);
    }
    return m;
}

yfx_file explosion() {
    yfx_file f;
    f.frame_count = 15;
    f.materials = {additive("fx_flash.tga", 15), additive("fx_spark.tga", 15)};
    f.meshes.push_back(sprite("Flash", 0.5f, 0.7f, 2.0f));
    yfx_light light;
    light.name = "Glow";
    light.range = 12.0f;
    light.r = 1.0f;
    light.g = 0.6f;
    light.b = 0.2f;
    for (int i = 0; i < 10; i++) {
        yfx_light_key k;
        k.range = 12.0f;
        // Intensity falls from 1 at the first key to 0 at the tenth, and that last key also
        // switches the light off.
        k.intensity = 1.0f - (float)i / 9.0f;
        k.r = 1.0f;
        k.g = 0.6f;
        k.b = 0.2f;
        k.on = i < 9;
        light.keys.push_back(k);
    }
    f.lights.push_back(light);
    yfx_emitter ring = spark_ring("Debris", 20, 15);
    // The sparks' texture is second in this file's material list, after the flash.
    ring.material = 1;
    f.emitters.push_back(ring);
    return f;
}

// A bullet's glow: a small steady sprite that loops.
yfx_file tracer() {
    yfx_file f;
    // Matches the ten frames that sprite() makes, so the loop has no frames without a sprite.
    f.frame_count = 10;
    f.materials = {additive("fx_spark.tga", 10)};
    f.meshes.push_back(sprite("Tracer", 0.08f, 0.0f, 0.2f));
    return f;
}

} // namespace

std::map<std::string, yfx_file> sample_effect_set() {
    return {{"flame.yfx", flame()},
            {"sparks.yfx", sparks()},
            {"explosion.yfx", explosion()},
            {"tracer.yfx", tracer()}};
}

std::map<std::string, std::vector<uint8_t>> sample_effect_pictures() {
    return {{"fx_flame.tga", blob(255, 140, 40)},
            {"fx_spark.tga", blob(255, 230, 150)},
            {"fx_flash.tga", blob(255, 220, 160)}};
}

// The names come from the same maps that sample_effects_write() walks, so the list follows when an
// effect is added. Effects come first, then pictures, each group in alphabetical order.
std::vector<std::string> sample_effect_files() {
    std::vector<std::string> names;
    for (const auto &f : sample_effect_set())
        names.push_back(f.first);
    for (const auto &p : sample_effect_pictures())
        names.push_back(p.first);
    return names;
}

// Stops at the first file that fails and leaves those already written in place.
bool sample_effects_write(const std::string &dir, std::string *error) {
    for (const auto &[name, file] : sample_effect_set())
        if (!yfx_write(dir + "/" + name, file, error)) return false;
    for (const auto &[name, bytes] : sample_effect_pictures())
        if (!fixture_write_file(dir + "/" + name, bytes)) {
            // The picture writer is given no error string, so the message is made here.
            if (error) *error = "cannot write " + dir + "/" + name;
            return false;
        }
    return true;
}
