/*
 * Gives each prop test a small working game. Table texts kept in a map are written to a temporary
 * directory and read back by the game's own start-up readers, after which tests create props,
 * damage them and step frames. The functions in the namespace build table text; the fixture holds
 * the directory, the tables and the room. Files must be written before the readers run, and hooks
 * cleared before the modules install theirs. Hooks, level and object table are global, so both
 * SetUp and TearDown reset them.
 */
#pragma once

// A root with the sample meshes and the tables props need (a test may
// change any of them before reading), one box room made the level's, the
// object table with the real mesh handle and the hooks of clutter, glares,
// monitors and bolts installed as the game does. Hooks of modules not built
// yet are fakes that record their calls. Frames step the game clock by
// 1/30 s and run the object update.

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/clutter/monitor.h"
#include "gamesrc/effects/bolt_emitter.h"
#include "gamesrc/effects/glare.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/material.h"
#include "gamesrc/effects/debris.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_ymesh.h"
#include "gamesrc/object/object.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/particle/particle.h"
#include "gamesrc/particle/particle_emitter.h"
#include "gamesrc/particle/particle_hooks.h"
#include "gamesrc/yclip/yclip.h"
#include "tests/support/neutral_materials.h"
#include "tests/support/obj_mesh_stand_in.h"
#include "tests/support/sound_root.h"
#include "tests/support/stand_ins.h"
#include "tests/support/temp_dir.h"
#include "tools/file_writer.h"
#include "tools/meshes/sample_meshes.h"
#include "tools/solid_builder/solid_builder.h"
#include "tools/table_writer.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/os/error.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/timer/timestamp.h"
#include "ysdk/yfile/yfile.h"

// A table error caught instead of ending the program.
struct fatal_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace props {

// One emitter type "smoke"; clips "boom" (4 particles a unit of size) and
// "puff" (none).
inline const char *const emitters_tbl = "#particle emitter types\n$name: \"smoke\"\n"
                                        "$pos: <0, 0, 0>\n$dir: <0, 1, 0>\n$dir_rand: 1\n"
                                        "$min_vel: 1\n$max_vel: 1\n$spawn_radius: 0\n"
                                        "$emitter_flags: \"\"\n$initially_on: true\n"
                                        "$alternate_states: false\n$min_life_secs: 1\n"
                                        "$max_life_secs: 1\n$min_pradius: 0.1\n"
                                        "$max_pradius: 0.1\n$growth_rate: 0\n$acceleration: 0\n"
                                        "$gravity_scale: 0\n$bitmap: \"p.tga\"\n"
                                        "$particle color: {255, 255, 255, 255}\n"
                                        "$particle flags: \"\"\n#end\n";

// One clip entry in which only the name and the particle count vary. The particles live 5 s, far
// longer than the few frames a test steps, so a count taken after a death still finds them all.
inline std::string clip(const char *name, int particles) {
    return std::string("$Name: \"") + name +
           "\"\n$Flags: ( )\n$damage: 1\n$particle count: " + std::to_string(particles) +
           "\n$pos: <0, 0, 0>\n$dir: <0, 1, 0>\n$dir_rand: 1\n$min_vel: 1\n$max_vel: 1\n"
           "$spawn_radius: 0\n$emitter_flags: \"\"\n$initially_on: false\n"
           "$alternate_states: false\n$min_life_secs: 5\n$max_life_secs: 5\n"
           "$min_pradius: 0.1\n$max_pradius: 0.1\n$growth_rate: 0\n$acceleration: 0\n"
           "$gravity_scale: 0\n$bitmap: \"p.tga\"\n$particle color: {255, 255, 255, 255}\n"
           "$particle flags: \"\"\n";
}

// A corona class: name, cone angle, intensity, distance and scale factors,
// and the light's red byte.
inline std::string glare_entry(const char *name, float cone = 60, float intensity = 1,
                               float distance = 1, float scale = 1, int red = 255,
                               const char *beam = nullptr) {
    std::string s =
        std::string("$Name: \"") + name + "\"\n$Light Color: {" + std::to_string(red) +
        ", 200, 100}\n$Corona Bitmap: \"corona.tga\"\n$Cone Angle: " + std::to_string(cone) +
        "\n$Intensity: " + std::to_string(intensity) +
        "\n$Radius Distance Factor: " + std::to_string(distance) +
        "\n$Radius Scale Factor: " + std::to_string(scale) + "\n$Diminish Distance: 0\n";
    // Without a beam bitmap the three volumetric keys are left out altogether, not written empty.
    if (beam)
        s += std::string("$Volumetric Bitmap: \"") + beam +
             "\"\n$Volumetric Height: 1\n$Volumetric Length: 4\n";
    return s;
}

// The least a clutter class needs, with extra keys after "$Y3D Filename:"
// (before_flags) and after "$Flags:".
inline std::string clutter_class(const std::string &name, const std::string &mesh,
                                 const std::string &life, const std::string &flags = "( )",
                                 const std::string &before_material = "",
                                 const std::string &before_flags = "",
                                 const std::string &after_flags = "") {
    // The order of the keys is fixed here: before_material goes between the mesh and the material,
    // before_flags between the life and the flags, after_flags last. Each extra text must end its
    // own line, as no newline is added after it. The life is text, so "-1" goes in as it stands.
    return "$Class Name: \"" + name + "\"\n$Y3D Filename: \"" + mesh + "\"\n" + before_material +
           "$Material: \"Metal\"\n$Life: " + life + "\n" + before_flags + "$Flags: " + flags +
           "\n" + after_flags;
}

inline std::string clutter_tbl(const std::string &classes) {
    return "#Clutter\n" + classes + "#End\n";
}

// The classes most tests use.
inline std::string standard_classes() {
    // The classes cover the ways a prop can end. A lamp shatters and leaves lamp_broken, whose
    // life of -1 means it never dies. The barrel's clip has particles and the keg's has none,
    // which decides whether debris flies. The barrel takes explosive damage twice: 10 points leave
    // 10 of its 30.
    return clutter_class("lamp", "lamp.y3m", "10", "( \"shatters\" )",
                         "$Corpse Class Name: \"lamp_broken\"\n", "$Glare: \"lamp\"\n") +
           clutter_class("lamp_broken", "lamp.y3m", "-1") +
           clutter_class("barrel", "barrel.y3m", "30", "( )", "$Debris Filename: \"barrel.y3m\"\n",
                         "$Damage Type Factor: \"explosive\" 2.0\n$Explode Anim: \"boom\"\n") +
           clutter_class("keg", "barrel.y3m", "30", "( )", "$Debris Filename: \"barrel.y3m\"\n",
                         "$Explode Anim: \"puff\"\n") +
           clutter_class("crate", "crate.y3m", "20", "( )", "$Debris Filename: \"crate.y3m\"\n") +
           clutter_class("switch", "crate.y3m", "-1", "( \"is_switch\" )", "", "",
                         "$Skin: \"off\" ( \"a.tga\" )\n$Skin: \"on\" ( \"b.tga\" )\n+Glare: "
                         "\"red\"\n") +
           clutter_class("clock", "clock.y3m", "-1", "( \"is_clock\" )") +
           clutter_class("monitor", "monitor.y3m", "20", "( \"is_screen\" )", "", "",
                         "$Screen Width: 32\n$Screen Height: 16\n") +
           clutter_class("coil", "coil.y3m", "-1") + clutter_class("riot_shield", "crate.y3m", "5");
}

} // namespace props

class Props : public testing::Test {
  protected:
    temp_dir root{"cindrath_props"};
    g_solid *solid = nullptr;
    // Points into the solid and goes with it; not freed on its own.
    g_room *room = nullptr;
    // File name to table text. write_tables puts every entry on disk, so a test can change one and
    // have it read through reread.
    std::map<std::string, std::string> tables = {
        {"foley.tbl", "#Entity Sounds\n$Name: \"hum\"\n$Sound: \"\" 4.0 1.0\n#End\n"},
        {"materials.tbl", minimal_materials_table},
        {"emitters.tbl", props::emitters_tbl},
        {"yclip.tbl", "#Yclips\n" + props::clip("boom", 4) + props::clip("puff", 0) + "#End\n"},
        {"effects.tbl", "#Glares\n" + props::glare_entry("lamp") +
                            props::glare_entry("red", 60, 1, 1, 1, 255) + "#End\n"},
        {"clutter.tbl", props::clutter_tbl(props::standard_classes())},
    };

    // What the fake debris and player hooks heard.
    struct debris_call {
        obj_handle dying;
        // A copy of the name, so that the record does not depend on the caller's string lasting.
        std::string mesh;
        int life_ms;
        float speed;
    };
    // Static, so that the hooks, lambdas without a capture, can reach them. They therefore outlive
    // a test, and SetUp empties them.
    static inline std::vector<debris_call> debris;
    static inline std::vector<obj_handle> released;

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(sample_meshes_write(root.path(), &error)) << error;
        write_tables();
        bm_init();
        // A fixed seed makes the random directions and speeds the same on every run.
        crt_srand(3);
        frametime = 1.0f / 30.0f;
        frame_count = 1;
        timestamp_clocks_reset();
        // Objects left from before are closed while the hooks of their types are still in place;
        // only then are the hooks cleared and installed anew.
        obj_close();
        clear_hooks();
        glare_install();
        bolt_install();
        clutter_install();
        obj_init();
        // The level has its room before the tables are read and the level's clutter state is
        // started.
        use_room({-20, -5, -20}, {20, 15, 20});
        read_tables();
        monitor_init();
        clutter_level_init();
        debris.clear();
        released.clear();
        STAND_IN_SET(debris_spawn_from_mesh,
                     [](object *o, const char *mesh, int, int life_ms, float speed, const char *) {
                         debris.push_back({o->handle, mesh, life_ms, speed});
                         return true;
                     });
        clutter_hook.player_release = [](obj_handle h) { released.push_back(h); };
    }
    void TearDown() override {
        // A reread that threw has skipped its own reset of this hook, so it is taken off here
        // before anything else runs.
        error_set_fatal_hook(nullptr);
        // The emitters are freed one by one first; the release after it gives back the list that
        // held them.
        for (bolt_emitter *e : level.bolt_emitters)
            bolt_emitter_free(e);
        varray_release(level.bolt_emitters);
        monitor_free_all();
        obj_close();
        yclip_kill_all();
        particle_level_close();
        // Objects and particles are gone by now. The level lets go of the solid before it is
        // deleted, so the global never points at freed memory.
        level.solid = nullptr;
        if (solid) g_solid_delete(solid, 1);
        clear_hooks();
        yfile_shutdown();
    }
    static void clear_hooks() {
        // By reference, so that the table entries themselves are emptied and not copies of them.
        for (obj_type_hooks &t : obj_type_table)
            t = {};
        for (obj_phys_type_hooks &t : obj_phys_types)
            t = {};
        obj_services = {};
        // Materials get neutral values instead of an empty hook, so that they do not sway a
        // result.
        material_values_stand_in(&neutral_materials);
        obj_phys = {};
        netgame_mode = {};
        obj_mesh_stand_in(nullptr);
        particle_hook = {};
        clutter_hook = {};
        STAND_IN_SET(debris_spawn_from_mesh, nullptr);
        glare_hook = {};
    }

    // A failed ASSERT_TRUE leaves only this function: the test is marked failed, but the caller
    // goes on.
    void write_tables() {
        for (const auto &[name, text] : tables) {
            const std::string bytes = table_text(text);
            ASSERT_TRUE(file_write(root.path() + "/" + name, bytes.data(), bytes.size()));
        }
        // On a reread the file system is already running, so it is shut down and started again
        // over the rewritten files.
        yfile_shutdown();
        yfile_init(root.path().c_str(), false);
        yfile_add_path_type("", ".tbl .y3m .tga .yfx", true);
    }
    // The start-up readers that props need, in start-up order.
    static void read_tables() {
        particle_init();
        emitter_init();
        glare_init();
        gamesound_init();
        material_init();
        yclip_init();
        // Last, because the clutter classes name glares, materials and clips that the readers
        // above have to know by then.
        clutter_init();
    }
    // Replaces a table and reads every table again; a table error throws.
    void reread(const std::string &name, const std::string &text) {
        tables[name] = text;
        write_tables();
        // The exception passes straight out of read_tables to the test, which can then check the
        // message. Line by line, that means the reset below runs only when the tables were read
        // without an error.
        error_set_fatal_hook([](const char *text) { throw fatal_error(text); });
        read_tables();
        error_set_fatal_hook(nullptr);
    }

    // Makes a box between the two corners the level's solid and takes its first room. The
    // particles are started last, since they are given the new solid.
    void use_room(const vector &mn, const vector &mx) {
        solid = sb_make_box_room(mn, mx);
        level.solid = solid;
        room = solid->normal_rooms.data[0];
        particle_level_init(solid);
    }

    clutter *make(const char *cls, const vector &pos = {0, 0, 0},
                  const matrix &orient = identity_matrix, obj_handle parent = -1) {
        // The last argument makes it a loose prop: its level_index is -1 and it takes no alive
        // bit, unlike the props a level places.
        return clutter_create(clutter_find_class(cls), "", parent, pos, orient, false);
    }
    // Game time on by a frame and the object update.
    static void frames(int n = 1) {
        for (int i = 0; i < n; i++) {
            // The clock counts whole milliseconds, 33 to a frame, while frametime stays 1/30 s;
            // timer tests must add up 33s, so three frames are 99 ms. The clock moves before the
            // objects do, so a timer that runs out in this step is seen by the same update.
            timestamp_advance_clocks(33);
            frame_count++;
            obj_move_all();
        }
    }
    static bool alive(obj_handle h) { return obj_from_handle(h) != nullptr; }
    // Counts by class over the whole clutter list, corpses included, since a corpse is a prop of
    // its own class. The cast holds because the list has only objects of type OBJ_CLUTTER.
    static int clutter_of_class(const char *cls) {
        int n = 0;
        for (object *o = obj_type_first(OBJ_CLUTTER); o; o = obj_type_next(o))
            if (static_cast<clutter *>(o)->class_index == clutter_find_class(cls)) n++;
        return n;
    }
    // A glare belongs to its host through parent_handle alone, so the glares are searched rather
    // than the host.
    static int glares_of(obj_handle host) {
        int n = 0;
        for (object *o = obj_type_first(OBJ_GLARE); o; o = obj_type_next(o))
            if (o->parent_handle == host) n++;
        return n;
    }
};
