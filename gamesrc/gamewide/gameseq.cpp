/*
 * Runs a stack of game states on which changes are first requested and later carried out. Set,
 * push and pop only record a pending change. gameseq_advance then calls the old state's leave
 * handler, polls until that state is done, commits the change to the stack and calls the new
 * state's enter handler. A set replaces the whole stack, while a push or pop moves the top by one.
 * Without an installed table the stack still moves, but no handler is called.
 */
#include "gamesrc/gamewide/gameseq.h"

#include "ysdk/os/error.h"

#include <cstdio>

namespace {

// Records are indexed by state id, not by stack position, so a state that is on the stack twice
// shares one record.
struct state_record {
    uint8_t overlay;   // the state below keeps running its frame first
    uint8_t below_arg; // frame argument of the state below
};

const gameseq_state_handlers *handlers = nullptr;

int states[GAMESEQ_STACK_SIZE];
int top = -1;
state_record records[GAMESEQ_NUM_STATES];
int pending = 0;
bool push_pending = false;
bool pop_pending = false;
bool leaving = false;

// State 0, which stands for an empty stack, gets null here, so the call wrappers below skip it.
const gameseq_state_handlers *handlers_of(int state) {
    if (!handlers || state <= 0 || state >= GAMESEQ_NUM_STATES) return nullptr;
    return &handlers[state];
}

bool valid_state(int state) {
    return state > 0 && state < GAMESEQ_NUM_STATES;
}

// Recurses downward before running, so lower states run first. With 10, 13, 15 stacked and the
// upper two overlays, the order is 10, 13, 15; if 13 is no overlay, 10 is skipped.
void run_state(int index, int arg, gameseq_frame_runner run) {
    int s = states[index];
    if (records[s].overlay == 1 && index > 0) run_state(index - 1, records[s].below_arg, run);
    run(s, arg);
}

} // namespace

void gameseq_use_table(const gameseq_state_handlers *table) {
    handlers = table;
}

// Drops the stack without calling any leave handler; the table and the records stay.
void gameseq_reset() {
    top = -1;
    push_pending = false;
    pop_pending = false;
    pending = 0;
    leaving = false;
}

int gameseq_set_state(int state, bool force) {
    if (!valid_state(state)) return pending;
    // An unforced request yields to a change already waiting. The caller then gets that change's
    // state, or 0 when a pop waits.
    if (!force && (pending != 0 || push_pending || pop_pending)) return pending;
    pending = state;
    push_pending = false;
    pop_pending = false;
    records[state] = {0, 0};
    return state;
}

int gameseq_push_state(int state, bool overlay, uint8_t below_arg) {
    if (!valid_state(state)) return pending;
    // The fixed stack: a push beyond it would write past the end.
    if (top + 1 >= GAMESEQ_STACK_SIZE) ERROR_FATAL("Game state stack is full");
    push_pending = true;
    pop_pending = false;
    pending = state;
    records[state] = {static_cast<uint8_t>(overlay ? 1 : 0), below_arg};
    return state;
}

int gameseq_pop_state() {
    // Popping the only state would leave no state to run.
    if (top < 1) ERROR_FATAL("Game state stack cannot pop its last state");
    pop_pending = true;
    push_pending = false;
    // A pop has no target id, so gameseq_advance has to test pop_pending as well as pending.
    pending = 0;
    return 0;
}

void gameseq_cancel() {
    pending = 0;
    push_pending = false;
    pop_pending = false;
}

int gameseq_get_state() {
    return top >= 0 ? states[top] : 0;
}
int gameseq_get_previous_state() {
    return top >= 1 ? states[top - 1] : 0;
}
int gameseq_get_pending_state() {
    return pending;
}

bool gameseq_in_game() {
    int s = gameseq_get_state();
    return s == GS_GAMEPLAY || s == GS_SPLITSCREEN_GAME;
}

bool gameseq_gameplay_on_stack() {
    for (int i = 0; i <= top; ++i)
        if (states[i] == GS_GAMEPLAY) return true;
    return false;
}

int gameseq_advance() {
    int cur = gameseq_get_state();
    if (pending != 0 || pop_pending) {
        // The flag makes leave run once per change, even when leave_done answers false for many
        // frames. Until it answers true, the old state stays on top.
        if (!leaving) {
            int next = pop_pending ? gameseq_get_previous_state() : pending;
            gameseq_call_leave(cur, next, false);
            leaving = true;
        }
        if (gameseq_call_transition_done(cur)) {
            leaving = false;
            int entered = gameseq_commit();
            // The commit has already cleared the request, so an enter handler may ask for another
            // change, which the next advance takes up.
            gameseq_call_enter(entered, cur);
            cur = entered;
        }
    }
    return cur;
}

// Needs a pending change: with none, the last branch would put state 0 on the stack.
int gameseq_commit() {
    if (push_pending) {
        ++top;
        states[top] = pending;
    } else if (pop_pending) {
        --top;
    } else {
        // The old top was left by the driver; unwind the ones below it.
        for (int i = top - 1; i >= 0; --i)
            gameseq_call_leave(states[i], pending, true);
        // With 2, 10, 13 stacked and 12 pending, 13 has been left already, the loop leaves 10 and
        // then 2, and only 12 remains.
        top = 0;
        states[0] = pending;
    }
    pending = 0;
    push_pending = false;
    pop_pending = false;
    // The bottom state has nothing below it to run.
    if (top == 0) records[states[0]].overlay = 0;
    return gameseq_get_state();
}

void gameseq_run_top(int arg, gameseq_frame_runner run) {
    if (top >= 0) run_state(top, arg, run);
}

void gameseq_call_enter(int state, int previous) {
    if (auto h = handlers_of(state); h && h->enter) h->enter(previous);
}

void gameseq_call_leave(int state, int next, bool unwinding) {
    if (auto h = handlers_of(state); h && h->leave) h->leave(next, unwinding);
}

bool gameseq_call_transition_done(int state) {
    if (auto h = handlers_of(state); h && h->leave_done) return h->leave_done();
    return true;
}

void gameseq_call_frame(int state, int arg) {
    if (auto h = handlers_of(state); h && h->frame) h->frame(arg);
}

level_load_request level_requested;

void level_request_load(const char *file, const char *restore) {
    // Longer names are cut to 259 characters and stay terminated.
    std::snprintf(level_requested.file, sizeof level_requested.file, "%s", file ? file : "");
    std::snprintf(level_requested.restore, sizeof level_requested.restore, "%s",
                  restore ? restore : "");
}
