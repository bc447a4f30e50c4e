// Personas: the rows of "personas.tbl", the lookup by name and the sound of
// each row.
#include "gamesrc/entity/entity_personas.h"

#include "tests/support/class_tables.h"
#include "tests/support/entity_probes.h"

namespace {

// Builds the text of a persona table in memory, loads it after the sounds, and checks what the
// lookups and the per-row sound functions return. read() has to set the text first and start the
// sounds before the table is read, because each row names a foley entry and is kept as that
// entry's index, or -1 when there is none. Tests then compare the sound ids from the persona
// functions with those of the foley entry itself. The last test works without read(), as it
// expects the table reader to end the process.
class Personas : public ClassTables {
  protected:
    // A persona whose rows name the given foley entries; an empty name
    // leaves an optional row out.
    static std::string persona(const std::string &name, const std::vector<std::string> &rows) {
        // Indexed by row number, so the order must match the PERSONA_ row constants; the list of
        // operations in the first test relies on the same order.
        static const char *const keys[PERSONA_NUM_ROWS] = {
            "$Alert:",   "$Under Alert:",  "$Cower:",       "$Flee:",
            "$Use Key:", "$Healing Gone:", "$Heal Ignore:", "$Timeout:",
            "$Humming:", "$Fight Single:", "$Fight Mult:",  "$Panic:"};
        std::string text = "$Name: \"" + name + "\"\n";
        for (int r = 0; r < PERSONA_NUM_ROWS; ++r) {
            const bool optional = r == PERSONA_HEALING_GONE || r == PERSONA_HEAL_IGNORE;
            // Only the two optional rows may vanish. An empty name on a required row is still
            // written, as "", because the reader insists on finding its key.
            if (optional && rows[size_t(r)].empty()) continue;
            text += std::string(keys[r]) + " \"" + rows[size_t(r)] + "\"\n";
        }
        return text;
    }
    void read(const std::string &personas) {
        tables["personas.tbl"] = "#Personas\n" + personas + "#End\n";
        start_sound();
        gamesound_init();
        persona_read_table();
    }
};

TEST_F(Personas, RowsNameFoleyEntriesAndEachOperationSpeaksItsRow) {
    // Each row its own entry: the one-sound voice on row r only.
    std::string all;
    for (int r = 0; r < PERSONA_NUM_ROWS; ++r) {
        // "nothing" names no foley entry, so those rows resolve to -1. Persona p3 has the voice on
        // row 3 alone: persona_sound_flee(3) returns it and the other operations return -1 for
        // that persona.
        std::vector<std::string> rows(PERSONA_NUM_ROWS, "nothing");
        rows[size_t(r)] = "voice_one";
        all += persona(std::string("p").append(std::to_string(r)), rows);
    }
    read(all);
    ASSERT_EQ(persona_count(), PERSONA_NUM_ROWS);
    const int voice = foley_get_sound(foley_find("voice_one"), 0);
    ASSERT_GE(voice, 0);
    int (*const ops[PERSONA_NUM_ROWS])(int) = {
        persona_sound_alert,        persona_sound_under_alert, persona_sound_cower,
        persona_sound_flee,         persona_sound_use_key,     persona_sound_healing_gone,
        persona_sound_heal_ignore,  persona_sound_timeout,     persona_sound_humming,
        persona_sound_fight_single, persona_sound_fight_mult,  persona_sound_panic};
    for (int p = 0; p < PERSONA_NUM_ROWS; ++p)
        for (int r = 0; r < PERSONA_NUM_ROWS; ++r)
            EXPECT_EQ(ops[r](p), r == p ? voice : -1) << "persona " << p << " row " << r;
}

TEST_F(Personas, OptionalRowsLookupsAndRefusedIndexes) {
    std::vector<std::string> guard(PERSONA_NUM_ROWS, "voice_two");
    guard[PERSONA_HEALING_GONE] = guard[PERSONA_HEAL_IGNORE] = "";
    // Three personas are stored, at indexes 0 to 2. The duplicate differs only in case, so a
    // search that ran on to the last match would give 2 instead of 0.
    read(persona("guard", guard) + persona("", guard) + persona("GUARD", guard));
    EXPECT_EQ(persona_find("Guard"), 0) << "the first of two, case ignored";
    EXPECT_EQ(persona_find(""), -1) << "even with a persona named so";
    EXPECT_EQ(persona_find("civilian"), -1);
    EXPECT_EQ(persona_get(0)->rows[PERSONA_HEALING_GONE], -1);
    EXPECT_EQ(persona_sound_healing_gone(0), -1);
    EXPECT_EQ(persona_sound_heal_ignore(0), -1);
    // Two sounds: either comes up, nothing else.
    const int entry = foley_find("voice_two");
    // The pick may be either sound, so repeated calls check that the result stays within the pair;
    // they do not demand that both turn up.
    for (int i = 0; i < 20; ++i) {
        const int s = persona_sound_alert(0);
        EXPECT_TRUE(s == foley_get_sound(entry, 0) || s == foley_get_sound(entry, 1)) << s;
    }
    // With three personas loaded, 3 is the first index past the end although it still lies inside
    // the table's capacity.
    for (int index : {-1, 3, MAX_PERSONAS})
        EXPECT_EQ(persona_sound_alert(index), -1) << index;
}

TEST_F(Personas, TheTableHoldsSixteen) {
    std::string all;
    // Writes p0 to p16, one more than fits. The extra persona is dropped while the first sixteen
    // stay, and reading does not fail.
    for (int i = 0; i < MAX_PERSONAS + 1; ++i)
        all += persona(std::string("p").append(std::to_string(i)),
                       std::vector<std::string>(PERSONA_NUM_ROWS, "voice_one"));
    read(all);
    EXPECT_EQ(persona_count(), MAX_PERSONAS);
    EXPECT_EQ(persona_find("p16"), -1);
}

TEST_F(Personas, AMissingTableOrRequiredRowEndsTheProgram) {
    tables.erase("personas.tbl");
    mount();
    // EXPECT_DEATH runs the statement in a child process, so this one survives and can go on to
    // the second case. The message is a regular expression, hence the escaped dollar sign in the
    // pattern further down.
    EXPECT_DEATH(persona_read_table(), "Unable to open personas.tbl");
    // $Cower follows $Alert directly. Rows are read in a fixed order, so the complaint names the
    // row that was expected next.
    tables["personas.tbl"] = "#Personas\n$Name: \"p\"\n$Alert: \"a\"\n$Cower: \"c\"\n#End\n";
    mount();
    EXPECT_DEATH(persona_read_table(), "Expected \"\\$Under Alert:\"");
}

} // namespace
