// Levels stored in the save image by level transitions: four slots in the
// order first stored, the ponr.tbl rule that gives one up for a fifth, a
// level stored again in place, and a level entered again coming back with
// its craters.
#include "save_fixture.h"

#include "gamesrc/save_restore/save_bytes.h"
#include "tests/support/g_solid_check.h"
#include "tests/support/save_restore_probes.h"

#include <string>
#include <strings.h>
#include <vector>

namespace {

class SaveStore : public SaveRoot {
  protected:
    std::string ponr_text() override {
        return "#Cindrath PONR\n"
               "$Level: \"five.zql\"\n$Levels to save: 2\n+Save: \"one.zql\"\n"
               "+Save: \"three.zql\"\n"
               "$Level: \"four.zql\"\n$Levels to save: 4\n+Save: \"one.zql\"\n+Save: "
               "\"two.zql\"\n+Save: \"three.zql\"\n+Save: \"five.zql\"\n"
               "#End\n";
    }
    // Leaves each level in turn through a transition; each slot keeps its
    // level time, the visit's number.
    void visit(const std::vector<std::string> &levels) {
        float n = 1;
        for (const std::string &name : levels) {
            level_set_current_name(name.c_str());
            level.level_time = n++;
            ASSERT_TRUE(save_level_transition());
        }
    }
    // The image's slots as "name@level time", oldest first.
    std::vector<std::string> slots() {
        const uint8_t *img = save_image_bytes();
        std::vector<std::string> out;
        for (int i = 0; i < save_get_int(img + SAVE_H_IN_USE); i++) {
            const uint8_t *slot = img + SAVE_HEADER_SIZE + i * SAVE_SLOT_SIZE;
            std::string listed(reinterpret_cast<const char *>(img + SAVE_H_NAMES + 32 * i));
            std::string own(reinterpret_cast<const char *>(slot));
            EXPECT_EQ(strcasecmp(listed.c_str(), own.c_str()), 0) << listed << " holds " << own;
            out.push_back(listed + "@" +
                          std::to_string(int(save_get_float(slot + SAVE_S_LEVEL_TIME))));
        }
        return out;
    }
    int current() { return save_get_int(save_image_bytes() + SAVE_H_CURRENT); }
};

} // namespace

TEST_F(SaveStore, AFifthLevelGivesUpTheOldestSlotItsEntryDoesNotKeep) {
    struct {
        std::vector<std::string> visits;
        std::vector<std::string> slots;
        int current;
    } cases[] = {
        // five keeps one and three: two goes, the rest keep their order.
        {{"one.zql", "two.zql", "three.zql", "four.zql", "five.zql"},
         {"one.zql@1", "three.zql@3", "four.zql@4", "five.zql@5"},
         3},
        // one has no entry: the oldest goes.
        {{"two.zql", "three.zql", "four.zql", "five.zql", "one.zql"},
         {"three.zql@2", "four.zql@3", "five.zql@4", "one.zql@5"},
         3},
        // four keeps every stored level: the oldest goes all the same.
        {{"one.zql", "two.zql", "three.zql", "five.zql", "four.zql"},
         {"two.zql@2", "three.zql@3", "five.zql@4", "four.zql@5"},
         3},
        // A level stored before is stored again in its place.
        {{"one.zql", "two.zql", "three.zql", "four.zql", "TWO.ZQL"},
         {"one.zql@1", "two.zql@5", "three.zql@3", "four.zql@4"},
         1},
    };
    for (const auto &c : cases) {
        save_image_clear();
        visit(c.visits);
        EXPECT_EQ(slots(), c.slots) << c.visits.back();
        EXPECT_EQ(current(), c.current) << c.visits.back();
    }
}

TEST_F(SaveStore, ASaveFileInALevelNotStoredDropsASlotFromTheImageToo) {
    visit({"one.zql", "two.zql", "three.zql", "four.zql"});
    load("five.zql");
    ASSERT_TRUE(save_game_write("five.svl", nullptr));
    EXPECT_EQ(slots(), (std::vector<std::string>{"one.zql@1", "three.zql@3", "four.zql@4"}));

    // The file holds the image and the level saved.
    char name[SAVE_NAME_SIZE + 1] = {};
    ASSERT_TRUE(save_file_validate("five.svl", name, nullptr, nullptr));
    EXPECT_STREQ(name, "five.zql");
}

TEST_F(SaveStore, ALevelEnteredAgainComesBackWithItsCratersAndWithoutThePlayer) {
    int player_restores = 0;
    static int *restores;
    restores = &player_restores;
    parts.player_restore = [](player *, const uint8_t *, const uint8_t *) {
        ++*restores;
        return true;
    };
    double fresh = solid_region_volume(level.solid);
    cut_crater({4, 0, 4});
    double cut = solid_region_volume(level.solid);
    ASSERT_GT(cut, fresh + 0.5);
    save_level_transition();
    load("two.zql");
    EXPECT_EQ(delvecut_num_craters, 0);
    save_level_transition();

    load("one.zql");
    EXPECT_EQ(delvecut_num_craters, 1);
    EXPECT_NEAR(solid_region_volume(level.solid), cut, 0.01);
    EXPECT_EQ(player_restores, 0);
    solid_check_report r = solid_check(level.solid);
    EXPECT_TRUE(r.errors.empty()) << r.errors;
}

TEST_F(SaveStore, GoalNamesGoIntoSaveFilesButNotIntoTransitions) {
    parts.event_save_goal_names = [](uint8_t *block, int) {
        std::memcpy(block, "kills\0\0\0\0\0\0\0\0\0\0\0\x05\0\0\0", 20);
        return 1;
    };
    save_level_transition();
    const uint8_t *slot = save_image_bytes() + SAVE_HEADER_SIZE;
    EXPECT_EQ(slot[save_blocks[SAVE_BLOCK_GOAL_NAMES].count_at], 0);

    ASSERT_TRUE(save_game_write("goals.svl", nullptr));
    std::vector<uint8_t> b(SAVE_IMAGE_SIZE);
    std::FILE *f = std::fopen(path("goals.svl").c_str(), "rb");
    ASSERT_TRUE(f);
    ASSERT_EQ(std::fread(b.data(), 1, b.size(), f), b.size());
    std::fclose(f);
    const uint8_t *saved = b.data() + SAVE_HEADER_SIZE;
    EXPECT_EQ(saved[save_blocks[SAVE_BLOCK_GOAL_NAMES].count_at], 1);
    EXPECT_STREQ(reinterpret_cast<const char *>(saved + save_blocks[SAVE_BLOCK_GOAL_NAMES].offset),
                 "kills");
}
