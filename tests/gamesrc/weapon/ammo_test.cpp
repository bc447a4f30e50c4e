// Ammo types: "ammo.tbl", the lookup by name, the icons' "_0" variants and
// the table's errors.
#include "gamesrc/entity/ammo.h"

#include "gamesrc/gamewide/hud_bitmap.h"
#include "tests/support/class_tables.h"
#include "tools/images/image_writers.h"
#include "tests/support/entity_probes.h"

namespace {

// Checks the ammo table by feeding it small tables built in memory. Each test joins entries into
// one text, and read() stores it as ammo.tbl, mounts it and runs ammo_init, after which lookups
// and icons are checked by index. Indices follow table order, starting at 0.
class Ammo : public ClassTables {
  protected:
    void read(const std::string &entries) {
        tables["ammo.tbl"] = "#Ammo\n" + entries + "#End\n";
        mount();
        ammo_init();
    }
    static std::string entry(const std::string &name, const std::string &icon = "") {
        return "$Name: \"" + name + "\"\n$HUD Icon Filename: \"" + icon + "\"\n";
    }
};

TEST_F(Ammo, TypesAreFoundByNameAndTheFirstOfTwoWins) {
    // The lookup ignores case, so "SHELLS" takes slot 2 and counts towards the 3, yet a search for
    // "shells" stops at slot 0.
    read(entry("shells") + entry("Rounds") + entry("SHELLS"));
    EXPECT_EQ(ammo_count(), 3);
    EXPECT_EQ(ammo_lookup("shells"), 0);
    EXPECT_EQ(ammo_lookup("rounds"), 1);
    EXPECT_EQ(ammo_lookup("darts"), -1);
    EXPECT_EQ(ammo_get(0)->hud_icon, -1) << "an empty icon name";
    EXPECT_EQ(ammo_get(3), nullptr);
    ammo_free_all();
    // Slot 1 must still be readable after the free, with its name emptied.
    EXPECT_TRUE(string_is_empty(ammo_get(1)->name));
}

TEST_F(Ammo, IconsLoadTheirVariantZero) {
    tga_fixture f;
    f.width = f.height = 4;
    f.pixels.assign(4 * 4 * 3, 200);
    // Only "shell" gets a "_0" file; "round" exists just as the plain picture.
    for (const char *name : {"shell_0.tga", "round.tga"})
        ASSERT_TRUE(fixture_write_file(root.path() + "/" + name, tga_fixture_bytes(f)));
    bm_close();
    bm_init();
    read(entry("shells", "shell.tga") + entry("rounds", "round.tga") + entry("odd", "odd"));
    EXPECT_GE(ammo_get(0)->hud_icon, 0);
    EXPECT_EQ(ammo_get(0)->hud_icon, bm_find("shell_0.tga"));
    // A variant that is not there is the manager's placeholder, never the
    // plain picture.
    EXPECT_EQ(ammo_get(1)->hud_icon, bm_find("round_0.tga"));
    EXPECT_EQ(bm_find("round.tga"), -1);
    EXPECT_EQ(ammo_get(2)->hud_icon, -1) << "odd_0 is no bitmap type";
    EXPECT_STREQ(ammo_get(0)->hud_icon_file.c_str(), "shell.tga");
    bm_close();
}

TEST_F(Ammo, TableErrorsEndTheProgram) {
    std::string many;
    // The <= makes one entry more than the table can hold.
    for (int i = 0; i <= MAX_AMMO_TYPES; ++i)
        many += entry("t" + std::to_string(i));
    EXPECT_DEATH(read(many), "Too many ammo types in ammo.tbl!");
    // The pattern is a regular expression, so the dollar sign is escaped.
    EXPECT_DEATH(read("$Name: \"x\"\n#End\n"), "Expected \"\\$HUD Icon Filename:\"");
    tables.erase("ammo.tbl");
    mount();
    EXPECT_DEATH(ammo_init(), "Unable to open ammo.tbl");
}

} // namespace
