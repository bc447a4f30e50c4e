#pragma once

// A fresh root holding the effect tables the test writes, the particle
// pools and emitters started on it, a frame time of 0.1 s and, when a test
// asks for one, a small level solid to trace against.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "gamesrc/particle/explosion.h"
#include "gamesrc/particle/particle.h"
#include "gamesrc/particle/particle_emitter.h"
#include "gamesrc/particle/particle_hooks.h"
#include "gamesrc/yclip/yclip.h"
#include "tests/support/stand_ins.h"
#include "tests/support/temp_dir.h"
#include "tools/file_writer.h"
#include "tools/solid_builder/solid_builder.h"
#include "tools/table_writer.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/timer/timestamp.h"
#include "ysdk/yfile/yfile.h"
#include "tests/support/particle_probes.h"

// One emitters.tbl entry: every key at a plain default, changed or added by
// set (an empty value leaves an optional key out).
inline std::string emitter_entry(const std::string &name,
                                 const std::map<std::string, std::string> &set = {}) {
    static const std::vector<std::pair<std::string, std::string>> keys = {
        {"$pos:", "<0, 0, 0>"},
        {"$dir:", "<0, 1, 0>"},
        {"$dir_rand:", "1.0"},
        {"$min_vel:", "1"},
        {"$max_vel:", "1"},
        {"$spawn_radius:", "0"},
        {"$min_spawn_delay:", ""},
        {"$max_spawn_delay:", ""},
        {"$emitter_flags:", "\"\""},
        {"$initially_on:", "false"},
        {"$alternate_states:", "false"},
        {"$on_time:", ""},
        {"$on_time_variance:", ""},
        {"$off_time:", ""},
        {"$off_time_variance:", ""},
        {"$min_life_secs:", "10"},
        {"$max_life_secs:", "10"},
        {"$min_pradius:", "0.1"},
        {"$max_pradius:", "0.1"},
        {"$growth_rate:", "0"},
        {"$acceleration:", "0"},
        {"$gravity_scale:", "0"},
        {"$bitmap:", "\"p.tga\""},
        {"$particle color:", "{10, 20, 30, 40}"},
        {"$particle color dest:", ""},
        {"$particle flags:", "\"\""},
        {"$bounciness:", ""},
        {"$stickiness:", ""},
        {"$swirliness:", ""},
        {"$damage_factor:", ""},
        {"$age_pct_to_finish_ybm:", ""},
    };
    std::string s = "$name: \"" + name + "\"\n";
    for (const auto &[key, value] : keys) {
        auto it = set.find(key);
        const std::string &v = it != set.end() ? it->second : value;
        if (!v.empty()) s += key + " " + v + "\n";
    }
    return s;
}

// The keys of one entry without its name, as a clip's particle description.
inline std::string emitter_keys(const std::map<std::string, std::string> &set = {}) {
    std::string s = emitter_entry("", set);
    return s.substr(s.find('\n') + 1);
}

inline std::string emitters_table(const std::vector<std::string> &entries) {
    std::string s = "#particle emitter types\n";
    for (const std::string &e : entries)
        s += e;
    return s + "#end\n";
}

class ParticleRoot : public testing::Test {
  protected:
    temp_dir root{"cindrath_particle"};
    g_solid *solid = nullptr;

    void mount() {
        yfile_shutdown();
        yfile_init(root.path().c_str(), false);
        yfile_add_path_type("", ".tbl .tga .ybm .yfx", true);
    }
    void write_table(const std::string &name, const std::string &text) {
        std::string bytes = table_text(text);
        ASSERT_TRUE(file_write(root.path() + "/" + name, bytes.data(), bytes.size()));
        mount();
    }
    void SetUp() override {
        mount();
        bm_init();
        crt_srand(1);
        frametime = 0.1f;
        particle_init();
        youfired_init();
        particle_hook = {};
        STAND_IN_SET(particle_region_at, nullptr);
    }
    void TearDown() override {
        youfired_level_init();
        explosion_kill_all();
        yclip_kill_all();
        while (particle_emitter *e = emitter_first())
            emitter_delete(e);
        particle_level_close();
        if (solid) g_solid_delete(solid, 1);
        solid = nullptr;
        particle_hook = {};
        STAND_IN_SET(particle_region_at, nullptr);
        yfile_shutdown();
    }
    // Reads the emitter types (and, when given, the clips and explosions).
    void load_emitters(const std::vector<std::string> &entries) {
        write_table("emitters.tbl", emitters_table(entries));
        emitter_init();
    }
    void load_clips(const std::string &yclips) {
        write_table("yclip.tbl", "#Yclips\n" + yclips + "#End\n");
        yclip_init();
    }
    void load_explosions(const std::string &types) {
        write_table("explosion.tbl", "#explosion types\n" + types + "#End\n");
        explosion_init();
    }
    // Takes the solid and traces particles against it.
    void use_solid(g_solid *s) {
        solid = s;
        particle_level_init(s);
    }
    // One box room of 8 x 8 x 8 with its floor at y = 0.
    g_room *box_room() {
        use_solid(sb_make_box_room({0, 0, 0}, {8, 8, 8}));
        return solid->normal_rooms.data[0];
    }
    const emitter_info &type(const char *name) {
        int t = emitter_find_type(name);
        EXPECT_GE(t, 0) << name;
        return *emitter_types[t < 0 ? 0 : t];
    }
    static int live(int pool) { return particle_live_count(pool); }
    // A pool-0 particle from a spawn info; null when the pool refused it.
    static particle *spawn(const particle_spawn_info &info, g_room *room, int32_t owner = -1) {
        particle *p = nullptr;
        particle_create(PARTICLE_POOL_DIRECT, info, room, nullptr, owner, &p, nullptr);
        return p;
    }
    // Advances the game clock with the frame time and steps the particles.
    static void step_frames(int n) {
        for (int i = 0; i < n; i++) {
            timestamp_advance_clocks(int(frametime * 1000.0f));
            particle_do_frame(frametime);
        }
    }
};
