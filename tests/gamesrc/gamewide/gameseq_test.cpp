/*
 * Drives the stack of game states with handlers that log their calls, and compares the log of each
 * pass with the expected order. Set, push and pop only request a change; gameseq_process carries
 * it out, calling leave and leave_done on the old top, then enter and frame on the new one. The
 * tests therefore alternate a request with a pass. The log, the answers of leave_done and the
 * state stack are shared by all tests and put back before each one.
 */
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/zq/zq.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A state table whose handlers write to a call log; states 2..6 are used.
std::vector<std::string> calls;
bool done_answer[GAMESEQ_NUM_STATES];

// The handlers are plain functions without a context argument, so the state number is built in as
// a template argument and each state gets its own set.
template <int S> void enter(int previous) {
    calls.push_back("enter " + std::to_string(S) + " from " + std::to_string(previous));
}
template <int S> void leave(int next, bool unwinding) {
    calls.push_back("leave " + std::to_string(S) + " to " + std::to_string(next) +
                    (unwinding ? " unwinding" : ""));
}
template <int S> bool leave_done() {
    calls.push_back("done? " + std::to_string(S));
    return done_answer[S];
}
template <int S> void frame(int arg) {
    calls.push_back("frame " + std::to_string(S) + " arg " + std::to_string(arg));
}

template <int S>
constexpr gameseq_state_handlers logged{enter<S>, leave<S>, leave_done<S>, frame<S>};

// The index is the state number. The empty entries have no handlers, which is why leaving state 0
// logs nothing in the tests below.
gameseq_state_handlers table[GAMESEQ_NUM_STATES] = {
    {}, {}, logged<2>, logged<3>, logged<4>, logged<5>, logged<6>,
};

class GameSeq : public testing::Test {
  protected:
    void SetUp() override {
        // Set again for each test, because one of them switches to another table.
        gameseq_use_table(table);
        gameseq_reset();
        gameseq_cancel();
        for (bool &d : done_answer)
            d = true;
        // Comes last, so that nothing logged by the steps above reaches a test.
        calls.clear();
    }
    // Runs one frame and returns what it logged.
    static std::vector<std::string> frame_log() {
        calls.clear();
        gameseq_process();
        return calls;
    }
    using log = std::vector<std::string>;
};

} // namespace

TEST_F(GameSeq, SetTakesEffectOnTheNextPassAndRunsTheFrameAtOnce) {
    EXPECT_EQ(gameseq_get_state(), 0);
    EXPECT_EQ(gameseq_set_state(2, false), 2);
    EXPECT_EQ(gameseq_get_state(), 0);
    EXPECT_EQ(gameseq_get_pending_state(), 2);
    EXPECT_EQ(frame_log(), (log{"enter 2 from 0", "frame 2 arg 0"}));
    EXPECT_EQ(gameseq_get_state(), 2);
    EXPECT_EQ(gameseq_get_pending_state(), 0);
    EXPECT_EQ(frame_log(), (log{"frame 2 arg 0"}));
}

TEST_F(GameSeq, SetIsRefusedWhileAChangeIsPendingUnlessForced) {
    gameseq_set_state(2, false);
    gameseq_process();
    EXPECT_EQ(gameseq_push_state(3, false, 0), 3);
    // State 2 is running and the push of 3 is still waiting, so 4 is dropped and the caller learns
    // it from the answer 3.
    EXPECT_EQ(gameseq_set_state(4, false), 3); // refused: answers what is pending
    EXPECT_EQ(frame_log(), (log{"leave 2 to 3", "done? 2", "enter 3 from 2", "frame 3 arg 0"}));
    EXPECT_EQ(gameseq_get_previous_state(), 2);

    gameseq_set_state(4, false);
    EXPECT_EQ(gameseq_set_state(5, true), 5);
    gameseq_process();
    EXPECT_EQ(gameseq_get_state(), 5);

    gameseq_push_state(6, false, 0);
    gameseq_process();
    gameseq_set_state(2, false);
    gameseq_pop_state(); // a pop overrides a pending set
    // A waiting pop has no target number to report, so this is 0 although a change is due.
    EXPECT_EQ(gameseq_get_pending_state(), 0);
    EXPECT_EQ(frame_log(), (log{"leave 6 to 5", "done? 6", "enter 5 from 6", "frame 5 arg 0"}));

    gameseq_set_state(2, false);
    gameseq_cancel();
    EXPECT_EQ(frame_log(), (log{"frame 5 arg 0"}));
}

TEST_F(GameSeq, SetOverAStackUnwindsTopDown) {
    gameseq_set_state(2, false);
    gameseq_process();
    gameseq_push_state(3, false, 0);
    gameseq_process();
    gameseq_push_state(4, false, 0);
    gameseq_process();
    gameseq_set_state(5, false);
    // Only the top, 4, is asked whether it is done. The states under it are left at once with the
    // unwinding flag set, and 5 is told it follows 4.
    EXPECT_EQ(frame_log(), (log{"leave 4 to 5", "done? 4", "leave 3 to 5 unwinding",
                                "leave 2 to 5 unwinding", "enter 5 from 4", "frame 5 arg 0"}));
    // This asks for the state below the top, not the one that ran before: 5 is now alone on the
    // stack, so the answer is 0.
    EXPECT_EQ(gameseq_get_previous_state(), 0);
}

TEST_F(GameSeq, LeaveDonePolledEachFrameWhileTheOldTopKeepsRunning) {
    gameseq_set_state(2, false);
    gameseq_process();
    // While the answer is false the change stays pending: leave has run once and is not repeated,
    // but the question is asked again on each pass.
    done_answer[2] = false;
    gameseq_set_state(3, false);
    EXPECT_EQ(frame_log(), (log{"leave 2 to 3", "done? 2", "frame 2 arg 0"}));
    EXPECT_EQ(frame_log(), (log{"done? 2", "frame 2 arg 0"}));
    done_answer[2] = true;
    EXPECT_EQ(frame_log(), (log{"done? 2", "enter 3 from 2", "frame 3 arg 0"}));
}

TEST_F(GameSeq, PopLeavesToTheStateBelowAndEntersItWithThePoppedOne) {
    gameseq_set_state(2, false);
    gameseq_process();
    gameseq_push_state(6, false, 0);
    gameseq_process();
    EXPECT_EQ(gameseq_pop_state(), 0);
    EXPECT_EQ(frame_log(), (log{"leave 6 to 2", "done? 6", "enter 2 from 6", "frame 2 arg 0"}));
    EXPECT_EQ(gameseq_get_state(), 2);
}

TEST_F(GameSeq, OverlaysRunTheStatesBelowFirstWithTheirArgument) {
    gameseq_set_state(2, false);
    gameseq_process();
    // The argument goes to the state being covered, not to the new one: 2 gets 1 in its frames
    // while 3 is over it.
    gameseq_push_state(3, true, 1);
    gameseq_process();
    gameseq_push_state(4, true, 0);
    gameseq_process();
    EXPECT_EQ(frame_log(), (log{"frame 2 arg 1", "frame 3 arg 0", "frame 4 arg 0"}));
    // A push that is no overlay hides everything below, so just its own frame runs.
    gameseq_push_state(5, false, 0);
    gameseq_process();
    EXPECT_EQ(frame_log(), (log{"frame 5 arg 0"}));
}

TEST_F(GameSeq, InGameAndGameplayOnStack) {
    gameseq_use_table(nullptr);
    gameseq_set_state(GS_GAMEPLAY, false);
    gameseq_process();
    EXPECT_TRUE(gameseq_in_game());
    gameseq_push_state(GS_OPTIONS_MENU, false, 0);
    gameseq_process();
    // The first question looks at the top state alone, the second at the whole stack.
    EXPECT_FALSE(gameseq_in_game());
    EXPECT_TRUE(gameseq_gameplay_on_stack());
    gameseq_set_state(GS_SPLITSCREEN_GAME, false);
    gameseq_process();
    EXPECT_TRUE(gameseq_in_game());
    EXPECT_FALSE(gameseq_gameplay_on_stack());
}

TEST_F(GameSeq, StackLimitsStopTheProgram) {
    // No pass follows the pop, so the pop itself must end the program. The child process starts
    // from the stack SetUp left and does not change the one here.
    EXPECT_EXIT(
        {
            gameseq_set_state(2, false);
            gameseq_process();
            gameseq_pop_state();
        },
        testing::ExitedWithCode(1), "last state");
    EXPECT_EXIT(
        {
            for (int i = 0; i < GAMESEQ_STACK_SIZE + 1; ++i) {
                // Each push needs its own pass, since it reaches the stack only there.
                gameseq_push_state(2, false, 0);
                gameseq_process();
            }
        },
        testing::ExitedWithCode(1), "full");
}
