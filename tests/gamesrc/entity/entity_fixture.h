/*
 * Builds a small data root, has the engine read it, and makes entities from it for the tests that
 * derive from the class. Free functions compose the table texts as strings; SetUp writes the
 * figure and mesh files, stores the texts in tables, lets a derived class change them, then mounts
 * and reads the root. After that it clears the shared hook tables, installs the entity module and
 * lays the fakes on top, an order that matters because clearing later would wipe both. The fakes
 * write into static lists that tests compare, and TearDown closes the objects while their hooks
 * still stand.
 */
#pragma once

// Entities made for real: the class tables of the fixture root, the sample
// figure and two small meshes (a cart with boarding points 1 and 3, a post
// with spheres at the legs, chest and head heights), the object table with
// the real mesh handle, and the entity module's hooks installed as the game
// does. Hooks of modules not built yet are fakes that record their calls.

#include "gamesrc/entity/ai_info.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_hooks.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_ymesh.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/particle/particle_hooks.h"
#include "gamesrc/player/player_fpgun.h"
#include "tests/support/class_tables.h"
#include "tests/support/entity_stand_ins.h"
#include "tests/support/neutral_materials.h"
#include "tests/support/obj_mesh_stand_in.h"
#include "tests/support/stand_ins.h"
#include "tools/characters/sample_figure.h"
#include "tools/meshes/sample_meshes.h"
#include "tools/y3m_writer.h"
#include "ysdk/ca/ca_anim.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/timer/timestamp.h"

#include <set>
#include <string>
#include <vector>

namespace entity_fixture {

using namespace class_tables;

// A weapon entry with a clip, a reserve limit, an ammo type (empty: none)
// and, optionally, bursts.
inline std::string weapon(const std::string &name, int clip, int max_ammo,
                          const std::string &flags = "()", const char *ammo = "rounds",
                          int burst = 0) {
    // The entry starts as weapon_entry's standard text and is then edited by searching for exact
    // pieces of it. If that text changes and a piece is no longer found, the position is npos and
    // replace or insert throws std::out_of_range.
    std::string w = weapon_entry(name, flags);
    // Inserts text in front of the first place where at occurs, so a new field lands just before
    // the named one.
    auto put = [&w](const std::string &at, const std::string &text) { w.insert(w.find(at), text); };
    const std::string max =
        "$Max Ammo: " + std::to_string(max_ammo) + " " + std::to_string(max_ammo) + "\n";
    // 17 is the length of the searched line with its newline, and 20 below that of the ammo field
    // up to its closing quote. Both must change along with the strings they measure.
    w.replace(w.find("$Max Ammo: 10 20\n"), 17, max);
    w.replace(w.find("$Ammo Type: \"rounds\""), 20, std::string("$Ammo Type: \"") + ammo + "\"");
    // A clip of 0 writes no $Clip Size line at all rather than a size of zero; the knife and the
    // grenade are made that way.
    if (clip > 0)
        put("$Mass:", "$Clip Size: " + std::to_string(clip) + " " + std::to_string(clip) + "\n");
    // The burst fields go in front of $Damage, and a count of 0 leaves them out. Among the weapons
    // below the rifle has them, with a count of 3.
    if (burst > 0)
        put("$Damage:", "$Burst Mode: true\n+Burst Count: " + std::to_string(burst) +
                            "\n+Burst Delay: 0.1\n+Burst Launch Sound: \"\"\n"
                            "+Burst Alt Fire: false\n");
    return w;
}

// Types 0 gun, 1 rifle, 2 knife, 3 carbine (every AI's fallback), 4 grenade.
inline std::string weapons() {
    // The place in this list is the type number, so a new weapon belongs at the end; tests pick
    // weapons by number. The knife passes an empty ammo name, which leaves its $Ammo Type line in
    // place with nothing between the quotes.
    return weapons_tbl(weapon("gun", 7, 50) + weapon("rifle", 30, 90, "()", "rounds", 3) +
                       weapon("knife", 0, 0, "(\"melee\")", "") + weapon("carbine", 20, 60) +
                       weapon("grenade", 0, 10, "(\"from_eye\")"));
}

// One class of the figure with everything entity creation reads.
inline std::string class_entry(const std::string &name, const std::string &mesh,
                               const std::string &movemode, const std::string &flags,
                               const std::string &life, const std::string &primary,
                               const std::string &tail, const std::string &before_skins = "") {
    // tail is spliced in before $Attack Style and before_skins before $Num Skins. Each must be
    // empty or end with a newline, or the next field would run on in the same line.
    return "$Name: \"" + name + "\"\n$Y3D Filename: \"" + mesh + "\"\n$Movemode: \"" + movemode +
           "\"\n$Mass: 80\n$Material: \"Flesh\"\n$Flags: " + flags +
           "\n$Flags2: (\"collide_entity\")\n$Collision Radius: 0.5\n"
           "$Collision Damage Given: 0\n$FOV: 120\n$Envirosuit: 20\n$Life: " +
           life +
           "\n$Max Vel: 5\n$Acceleration: 10\n$Max Rot Vel: 2\n$Rot Acceleration: 4\n"
           "$Allowed Weapons: ()\n$Default Primary: \"" +
           primary + "\"\n$Default Secondary: \"\"\n" + tail +
           "$Attack Style: \"evasive\"\n$Blind Pursuit Time: 0\n$FlySnd: \"\"\n"
           "$Min FlySnd Volume: 0\n" +
           before_skins + "$Num Skins: 0\n";
}

inline const char *const figure_states = "+State: \"stand\" \"figure_idle.zqa\"\n"
                                         "+State: \"walk\" \"figure_walk.zqa\"\n"
                                         "+Footstep Trigger: 0.25 0.75\n"
                                         "+State: \"crouch\" \"figure_crouch.zqa\"\n";
// The actions borrow movement clips of the figure: unholster names figure_crouch.zqa, the same
// clip the soldier uses for its crouch state.
inline const char *const turret_actions = "+State: \"stand\" \"figure_idle.zqa\"\n"
                                          "+Action: \"idle_to_ready\" \"figure_walk.zqa\" \"\"\n"
                                          "+Action: \"ready_to_idle\" \"figure_run.zqa\" \"\"\n"
                                          "+Action: \"unholster\" \"figure_crouch.zqa\" \"\"\n";

// The modes the movement states switch between, moving along the body.
inline std::string more_modes() {
    // The seven modes differ in name alone. Each entry ends with a newline, so the text can be put
    // straight in front of the table's end mark.
    std::string out;
    for (const char *name : {"climb", "fall", "swim", "sub", "sub fall", "freelookcam", "turret"})
        out += std::string("$name: \"") + name +
               "\"\n$move x ref: \"body\"\n$move y ref: \"none\"\n$move z ref: \"body\"\n"
               "$rot x ref: \"eye-obj\"\n$rot y ref: \"body-world\"\n$rot z ref: \"none\"\n";
    return out;
}

// Each class reaches other branches: soldier is sentient and humanoid, sentry sentient with
// actions in place of states, post humanoid but not sentient, and ghost and cart carry no flags.
// Post's sphere lines hold two factors, the second taking effect after
// entity_class_use_multi_sphere_factors: for the head 3, then 2.
inline std::string classes() {
    const std::string humanoid = "(\"walk\" \"holds_weapons\" \"sentient\" \"humanoid\")";
    return entity_tbl(
        class_entry("soldier", "figure.y3c", "run", humanoid, "80", "rifle", "", figure_states) +
        class_entry("sentry", "figure.y3c", "run", "(\"sentient\")", "60", "gun",
                    "$Unholster Delay: 0.5\n", turret_actions) +
        class_entry("jet", "post.y3m", "fighter", "(\"fly\")", "100", "", "") +
        class_entry("ghost", "post.y3m", "run", "()", "-1", "", "") +
        class_entry("post", "post.y3m", "run", "(\"humanoid\")", "100", "", "",
                    "$Collision Sphere: \"legs\" 0.5 0.5\n$Collision Sphere: \"chest\" 1 1\n"
                    "$Collision Sphere: \"head\" 3 2\n") +
        class_entry("cart", "cart.y3m", "run", "()", "500", "", "",
                    "$Use: \"vehicle\"\n+radius: 3\n"));
}

} // namespace entity_fixture

// The recorders are static because the fakes are lambdas without captures, which can reach nothing
// of the test object. Statics outlive a test, so SetUp empties them.
class Entities : public ClassTables {
  protected:
    // One line per faked call in the order made, such as "start" with an action name, "anims 3",
    // "off 3", "fire", "burst" or "alt".
    static inline std::vector<std::string> calls;
    static inline std::set<int> playing; // actions the fake animation plays
    // Grows together with launch_flags: the same index in both belongs to the same launch.
    static inline std::vector<matrix> launches;
    static inline std::vector<uint32_t> launch_flags;
    // What the AI asks of its bodies, faked unless a fixture gives the real.
    static inline entity_ai_calls ai_calls{};
    // Its animation and firing, faked the same way.
    static inline entity_body_calls body_calls{};

    void SetUp() override {
        ClassTables::SetUp();
        ca_init();
        std::string error;
        // A fatal failure here ends SetUp, and the test framework then skips the test body but
        // still runs TearDown.
        ASSERT_TRUE(figure_write(root.path(), &error)) << error;
        write_meshes();
        const std::string modes = class_tables::movemodes_tbl;
        // The position is searched in modes and the replacement done on a copy. The four
        // characters of "#end" give way to the new modes and are put back behind them; the jet
        // class needs "fighter" from here.
        tables["movemodes.tbl"] = std::string(modes).replace(
            modes.find("#end"), 4,
            "$name: \"fighter\"\n$move x ref: \"eye\"\n$move y ref: \"eye\"\n"
            "$move z ref: \"eye\"\n$rot x ref: \"body-obj\"\n$rot y ref: \"body-obj\"\n"
            "$rot z ref: \"body-obj\"\n" +
                entity_fixture::more_modes() + "#end");
        tables["weapons.tbl"] = entity_fixture::weapons();
        tables["entity.tbl"] = entity_fixture::classes();
        // The default texts are already stored, so an override can edit a table as well as replace
        // it.
        choose_tables();
        mount_and_read();
        // Clears the whole object type table and entity_hook, so it has to run before
        // entity_install and install_fakes fill them.
        reset_hooks();
        entity_install();
        install_fakes();
        obj_init();
        timestamp_clocks_reset();
        // A fixed seed gives each test the same row of random numbers, whatever ran before it.
        crt_srand(7);
        // Cleared last, so that calls made while setting up don't show in a test's record.
        calls.clear();
        playing.clear();
        launches.clear();
        launch_flags.clear();
    }
    void TearDown() override {
        // Runs before reset_hooks, so closing the objects still finds the hooks of their types.
        obj_close();
        reset_hooks();
        // The first-person meshes a netgame's start or a level loaded go
        // with every other handle.
        fpgun_free_meshes();
        ymesh_shutdown();
        ClassTables::TearDown();
    }
    // A derived fixture's own tables and files, before they are read.
    virtual void choose_tables() {}
    static void reset_hooks() {
        for (obj_type_hooks &t : obj_type_table)
            t = {};
        obj_mesh_stand_in(nullptr);
        obj_services = {};
        material_values_stand_in(&neutral_materials);
        obj_phys = {};
        netgame_mode = {};
        particle_hook = {};
        entity_hook = {};
        ai_calls = {};
        // The address is handed over, not the contents, so an entry set later in install_fakes or
        // by a test takes effect without registering again.
        entity_ai_stand_in(&ai_calls);
        body_calls = {};
        entity_body_stand_in(&body_calls);
        stand_in_set<object *(int32_t, int, int, bool)>("entity_coronas", nullptr);
        stand_in_set<void(int32_t, float, int32_t, int)>("entity_squash_damage", nullptr);
    }
    static void install_fakes() {
        // Starting an action also marks it as playing. Nothing here takes it out again, so a test
        // that needs the action to end must erase it from playing.
        ai_calls.start_action = [](entity *, int a) {
            calls.push_back("start " + std::string(entity_action_name(a)));
            playing.insert(a);
        };
        ai_calls.action_is_playing = [](entity *, int a) { return playing.count(a) > 0; };
        body_calls.weapon_anims = [](entity *, int w) {
            calls.push_back("anims " + std::to_string(w));
        };
        body_calls.weapon_off = [](entity *, int w) {
            calls.push_back("off " + std::to_string(w));
        };
        ai_calls.fire = [](entity *, bool burst) { calls.push_back(burst ? "burst" : "fire"); };
        // Records "alt" whatever the burst argument is, unlike fire above.
        ai_calls.fire_secondary = [](entity *, bool) { calls.push_back("alt"); };
        // Notes the orientation and flags of a launch and returns null, so the firing code runs
        // but no projectile comes into being.
        entity_hook.weapon_create = [](int, int32_t, const vector &, const matrix &m,
                                       uint32_t flags) -> object * {
            launches.push_back(m);
            launch_flags.push_back(flags);
            return nullptr;
        };
    }

    void write_meshes() {
        std::string error;
        y3m_submesh cart = y3m_simple_submesh(
            "cart", {y3m_box_batch({0, 0.5f, 0}, {1, 0.5f, 2}, 0)}, "weapon.tga");
        // Two boarding points with a gap in their numbers, so a seat's index and its prop number
        // can't be taken for one another.
        for (const char *p : {"interface_1", "interface_3"})
            cart.set.lods[0].props.push_back({p, {0, 0, 0, 1}, {0.5f, 1, 0}, 0});
        ASSERT_TRUE(y3m_write(root.path() + "/cart.y3m", y3m_file_of({cart}), &error)) << error;
        y3m_submesh post = y3m_simple_submesh(
            "post", {y3m_box_batch({0, 0.9f, 0}, {0.2f, 0.9f, 0.2f}, 0)}, "weapon.tga");
        // The spheres overlap: the chest reaches from 0.9 to 1.5 and the head from 1.4 to 1.8. The
        // hit-zone tests aim into that overlap, so moving a sphere changes their results.
        ASSERT_TRUE(y3m_write(root.path() + "/post.y3m",
                              y3m_file_of({post}, {{"legs", 0, {0, 0.5f, 0}, 0.3f},
                                                   {"chest", 0, {0, 1.2f, 0}, 0.3f},
                                                   {"head", 0, {0, 1.6f, 0}, 0.2f}}),
                              &error))
            << error;
    }

    static entity *make(const char *cls, const vector &pos = {0, 0, 0}, int flags = 0,
                        const matrix &orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}) {
        // With the default position and orientation, world coordinates equal offsets from the
        // body, which the hit-zone test relies on for its hit points.
        return entity_create(entity_find_class(cls), cls, -1, pos, orient, flags, -1);
    }
};
