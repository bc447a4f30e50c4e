// The effect tables: the first byte picks emitters.tbl, explosion.tbl or
// yclip.tbl, the rest is the table (the other two are small fixed ones).
// What was read is then used: an emitter of every type is made and
// stepped, every explosion type goes off and burns out, and the clips are
// looked up. Table errors end the program by design (exit 1).
#include "fuzz/fuzz_common.h"

#include "gamesrc/particle/explosion.h"
#include "gamesrc/particle/particle.h"
#include "gamesrc/particle/particle_emitter.h"
#include "gamesrc/yclip/yclip.h"
#include "tools/table_writer.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/timer/timestamp.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

const char *const emitters = R"(#particle emitter types
$name: "spark"
$pos: <0, 0, 0>
$dir: <0, 1, 0>
$dir_rand: 0.5
$min_vel: 1
$max_vel: 2
$spawn_radius: 0
$min_spawn_delay: 0
$max_spawn_delay: 0.1
$emitter_flags: "continuous dirdepend"
$initially_on: true
$alternate_states: true
$on_time: 0.2
$on_time_variance: 0.1
$off_time: 0.2
$off_time_variance: 0
$min_life_secs: 0.5
$max_life_secs: 1
$min_pradius: 0.1
$max_pradius: 0.2
$growth_rate: 0
$acceleration: 1
$gravity_scale: 1
$bitmap: "spark.tga"
$particle color: {255, 200, 100, 255}
$particle color dest: {255, 0, 0}
$particle flags: "glow gravity explode accelerate damages"
$bounciness: 8
$swirliness: 2
$damage_factor: 3
#end
)";

// Its emitter fields refer to "spark" from the table above, so the two names have to stay the
// same.
const char *const explosions = R"(#explosion types
$Name: "boom"
$Flags: ( "no_trails" )
$Explosion_play_time: 1
+Central_Emitter: "spark"
+process_per_frame: true
+min_size_before_use: 0.5
+play_time_factor: 0.5
+rand_pos_factor: 0.2
$Sparks_Emitter: "spark"
+number: 4
$Trail_Head_Emitter: "spark"
+time_to_emit_head_parts: 0.1
$Trail_Tail_Emitter: "spark"
#End
)";

// "boom" here is the explosion type of the table above, which in turn needs "spark": the three
// tables form a chain, and a renamed entry breaks the ones after it.
const char *const clips = R"(#Yclips
$Name: "hit"
$Flags: ( "code_explode" "radius_in_multiples" )
$damage: 1
$Explosion Name: "boom"
$YFX Radius: 5
$particle count: 3
$pos: <0, 0, 0>
$dir: <0, 1, 0>
$dir_rand: 0.5
$min_vel: 1
$max_vel: 2
$spawn_radius: 0.1
$emitter_flags: ""
$initially_on: false
$alternate_states: false
$min_life_secs: 0.5
$max_life_secs: 1
$min_pradius: 0.1
$max_pradius: 0.2
$growth_rate: 0
$acceleration: 0
$gravity_scale: 1
$bitmap: "spark.tga"
$particle color: {255, 255, 255, 255}
$particle flags: "gravity"
#End
)";

const char *const names[3] = {"emitters.tbl", "explosion.tbl", "yclip.tbl"};

void put(const char *name, const std::string &text) {
    fuzz_put_file(name, reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

// Builds an input in the form the target takes apart: one byte for the index into names, then the
// bytes of the finished table.
std::vector<uint8_t> seed(uint8_t which, const std::string &text) {
    std::string t = table_text(text);
    std::vector<uint8_t> out{which};
    out.insert(out.end(), t.begin(), t.end());
    return out;
}

// An emitter of every type, stepped for a while with its particles.
void use_emitters() {
    // Keeps what emitter_create returned, null included, so that each emitter made here can be
    // stepped and then deleted before the next input reads its tables.
    std::vector<particle_emitter *> made;
    for (int i = 0; i < emitter_num_types; i++)
        made.push_back(emitter_create(-1, emitter_types[i], nullptr, nullptr, true));
    for (int f = 0; f < 5; f++) {
        // The clocks move before the emitters are stepped, so that spawn delays and on and off
        // times can run out within the five frames.
        timestamp_advance_clocks(100);
        for (particle_emitter *e : made)
            if (e) emitter_do_frame(e);
        // Follows the emitters, so that particles they have just made are stepped in the same
        // frame.
        particle_do_frame(frametime);
        emitter_update_bounds_all();
    }
    for (particle_emitter *e : made)
        if (e) emitter_delete(e);
}

void use_explosions() {
    for (int i = 0; i < explosion_num_types; i++)
        explosion_create(explosion_types[i].name, {0, 0, 0}, {0, 1, 0}, 3.0f, nullptr, 0);
    for (int f = 0; f < 5; f++) {
        explosion_do_frame();
        particle_do_frame(frametime);
    }
    // Five frames at a frametime of 0.1 cover only 0.5, less than the play time of 1 in the fixed
    // table, so whatever still burns is ended here.
    explosion_kill_all();
}

} // namespace

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    return {seed(0, emitters), seed(1, explosions), seed(2, clips)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Runs for the first input only. The fixed frametime makes a given input step the same way on
    // each run.
    static const bool started = [] {
        bm_init();
        bm_set_dedicated(true);
        frametime = 0.1f;
        return true;
    }();
    (void)started;
    if (size < 1) return 0;
    const int which = data[0] % 3;
    // All three fixed tables are written again for each input, because the one before may have
    // replaced any of them. The chosen table goes on top afterwards; in the other order the fixed
    // text would overwrite the fuzzed bytes.
    put("emitters.tbl", table_text(emitters));
    put("explosion.tbl", table_text(explosions));
    put("yclip.tbl", table_text(clips));
    fuzz_put_file(names[which], data + 1, size - 1);
    particle_init();
    emitter_init();
    // Reads only as far along the chain as the chosen table: 0 stops at the emitters, 1 adds the
    // explosions and 2 the clips. A fuzzed emitters.tbl need not define "spark", which the fixed
    // explosions ask for.
    if (which >= 1) explosion_init();
    if (which == 2) {
        yclip_init();
        yclip_lookup("hit");
        yclip_get_damage(0);
    }
    use_emitters();
    if (which >= 1) use_explosions();
    particle_level_close();
    return 0;
}
