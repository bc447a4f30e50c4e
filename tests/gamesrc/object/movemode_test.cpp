// Movement modes: the table's modes and references, the lookups' fallback to
// mode 0, and the vectors and masks of each reference kind.
#include "gamesrc/object/movemode.h"

#include "tests/support/class_tables.h"

namespace {

// Writes one table entry with its keys in a fixed order: the name, then move x, y, z, then rot x,
// y, z. The reader expects that order, as the death test at the end shows by leaving out the y
// key, so a new key has to go in at the place the reader looks for it.
std::string mode(const char *name, const char *mx, const char *my, const char *mz, const char *rx,
                 const char *ry, const char *rz) {
    return std::string("$name: \"") + name + "\"\n$move x ref: \"" + mx + "\"\n$move y ref: \"" +
           my + "\"\n$move z ref: \"" + mz + "\"\n$rot x ref: \"" + rx + "\"\n$rot y ref: \"" + ry +
           "\"\n$rot z ref: \"" + rz + "\"\n";
}

class MoveModes : public ClassTables {
  protected:
    // Replaces the whole table, so a second call drops the entries of the first. The text has to
    // be in tables before mount(), and mounted before the reader opens it.
    void read(const std::string &entries) {
        tables["movemodes.tbl"] = "#movement modes\n" + entries + "#end\n";
        mount();
        movemode_read_table();
    }
};

// Compares each component to within 1e-5, because rotated vectors can carry rounding in their last
// digits.
void expect_vec(const vector &got, const vector &want) {
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
    EXPECT_NEAR(got.z, want.z, 1e-5f);
}

TEST_F(MoveModes, TableFillsTheNamedModesAndTheRestAnswerAsModeZero) {
    // The entries cover the reader's edge cases: names and references in mixed case, the unknown
    // words "nonsense" and "x" that read as no reference, a name that is not built in, and "fall"
    // given twice in different case.
    read(mode("none", "eye", "eye", "eye", "eye-obj", "eye-obj", "eye-obj") +
         mode("RUN", "BODY", "nonsense", "Parent", "EYE-OBJ", "body-world", "x") +
         mode("jetpack", "eye", "eye", "eye", "none", "none", "none") +
         mode("fall", "eye", "eye", "eye", "none", "none", "none") +
         mode("Fall", "body", "none", "body", "none", "body-obj", "none") +
         mode("debug fly", "eye", "eye", "eye", "eye-obj", "eye-obj", "none"));
    move_mode *run = movemode_find("run");
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->id, MOVEMODE_RUN);
    EXPECT_EQ(run, movemode_get(MOVEMODE_RUN));
    const int32_t move[] = {MOVE_REF_BODY, MOVE_REF_NONE, MOVE_REF_PARENT};
    const int32_t rot[] = {ROT_REF_EYE_OBJ, ROT_REF_BODY_WORLD, ROT_REF_NONE};
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(run->move_ref[axis], move[axis]) << axis;
        EXPECT_EQ(run->rot_ref[axis], rot[axis]) << axis;
    }
    // The first fall entry has eye for move y and the second has none, so reading none here shows
    // the later entry replaced the earlier one.
    EXPECT_EQ(movemode_find("FALL")->move_ref[1], MOVE_REF_NONE) << "the last entry wins";
    EXPECT_EQ(movemode_find("debug fly")->id, MOVEMODE_DEBUG_FLY);

    move_mode *zero = movemode_get(MOVEMODE_NONE);
    // A number outside the table answers with mode zero, never null, so a caller may use the
    // result unchecked. Lookup by name differs: a built-in name left out of the table gives mode
    // zero, but an unknown or empty name gives null.
    EXPECT_EQ(movemode_get(16), zero);
    EXPECT_EQ(movemode_get(-1), zero);
    EXPECT_EQ(movemode_get(MOVEMODE_SWIM), zero) << "left out of the table";
    EXPECT_EQ(movemode_find("swim"), zero);
    EXPECT_EQ(movemode_find("jetpack"), nullptr) << "not a built-in name";
    EXPECT_EQ(movemode_find(""), nullptr);
    EXPECT_EQ(movemode_find("none"), zero) << "the first name is a mode too";
    EXPECT_EQ(zero->move_ref[2], MOVE_REF_EYE) << "and takes its entry";
    EXPECT_EQ(zero->rot_ref[0], ROT_REF_EYE_OBJ);
    // Names by number: none for a number past either end.
    EXPECT_STREQ(movemode_name(MOVEMODE_NONE), "none");
    EXPECT_STREQ(movemode_name(MOVEMODE_RUN), "run");
    EXPECT_STREQ(movemode_name(MAX_MOVE_MODES - 1), "debug fly");
    EXPECT_STREQ(movemode_name(MAX_MOVE_MODES), "");
    EXPECT_STREQ(movemode_name(-1), "");
}

TEST_F(MoveModes, EachMoveReferenceTakesItsOwnFrameAndNoneGivesNothing) {
    read(mode("run", "eye", "body", "parent", "none", "none", "none") +
         mode("climb", "none", "none", "none", "none", "none", "none"));
    // The rows of a matrix are its right, up and forward vectors. The three quarter turns are
    // about different axes, so an input sent through the wrong frame lands on another axis and the
    // case fails.
    const matrix eye{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};    // a quarter about y
    const matrix body{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};   // a quarter about z
    const matrix parent{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}; // a quarter about x
    const movemode_frames frames{&eye, &body, &parent};
    vector out;
    // Input x goes along the eye's right, y along the body's up, z along the
    // parent's forward.
    const struct {
        // Each case adds input x times the eye's first row, y times the body's second and z times
        // the parent's third. For {1, 1, 1} that is {0, 0, -1} + {-1, 0, 0} + {0, -1, 0} = {-1,
        // -1, -1}.
        vector in, want;
    } cases[] = {{{2, 0, 0}, {0, 0, -2}},
                 {{0, 3, 0}, {-3, 0, 0}},
                 {{0, 0, 4}, {0, -4, 0}},
                 {{1, 1, 1}, {-1, -1, -1}}};
    for (const auto &c : cases) {
        movemode_get_move_vector(&out, movemode_get(MOVEMODE_RUN), frames, c.in);
        expect_vec(out, c.want);
    }
    movemode_get_move_vector(&out, movemode_get(MOVEMODE_CLIMB), frames, {4, 5, 6});
    expect_vec(out, {0, 0, 0});
}

TEST_F(MoveModes, MasksKeepTheRotationsThatFollowTheBodyOrTheEye) {
    // In run, x and z follow the body and y follows the eye; fall is the reverse. Each mask zeroes
    // the axes of the other kind, so together the two masks give back the whole input.
    read(mode("run", "none", "none", "none", "body-obj", "eye-obj", "body-world") +
         mode("fall", "none", "none", "none", "eye-obj", "body-obj", "eye-obj"));
    const move_mode *run = movemode_get(MOVEMODE_RUN);
    vector out;
    movemode_mask_body_rot(&out, run, {1, 2, 3});
    expect_vec(out, {1, 0, 3});
    movemode_mask_eye_rot(&out, run, {1, 2, 3});
    expect_vec(out, {0, 2, 0});
    const move_mode *fall = movemode_get(MOVEMODE_FALL);
    movemode_mask_body_rot(&out, fall, {1, 2, 3});
    expect_vec(out, {0, 2, 0});
    movemode_mask_eye_rot(&out, fall, {1, 2, 3});
    expect_vec(out, {1, 0, 3});
    // Into the body's axes first: with the body turned a quarter about z the
    // input's x lands on the eye-following y.
    const matrix body{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    // The input is dotted with the body's rows: {0.5, 0, 0} against the up row {-1, 0, 0} gives y
    // = -0.5, and the other rows give 0. The eye mask of run then keeps y.
    movemode_eye_rot_from_body(&out, run, body, {0.5f, 0, 0});
    expect_vec(out, {0, -0.5f, 0});
}

TEST_F(MoveModes, AMissingTableOrKeyEndsTheProgram) {
    tables.erase("movemodes.tbl");
    mount();
    EXPECT_DEATH(movemode_read_table(), "Unable to open movemodes.tbl");
    // The statement of a death test runs in a child process, so the table written here does not
    // reach the parent. The dollar sign is escaped because the expected text is a regular
    // expression.
    EXPECT_DEATH(read("$name: \"run\"\n$move x ref: \"eye\"\n$move z ref: \"eye\"\n"),
                 "Expected \"\\$move y ref:\"");
}

} // namespace
