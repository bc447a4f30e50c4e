/*
 * Runs a button menu whose contents depend on whether a game lies beneath it. mainmenu_enter picks
 * the shown buttons, sets the focus and starts the slide; mainmenu_do_frame then takes input,
 * moves the panels and draws. Keys and clicks both end in run, which calls the action from the
 * defs table. The flag active gives the direction of the slide, while entered lets input through
 * and makes mainmenu_leave act once. Once the menu slides out, mainmenu_leave_done holds until the
 * column is back at its start.
 */
#include "gamesrc/interface/mainmenu.h"

#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/game_constants.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/interface/fe_hooks.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/menu_gadget.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/interface/saveload.h"
#include "gamesrc/gamewide/startup.h"
#include "ysdk/input/key.h"
#include "ysdk/net/bxnet.h"
#include "ysdk/input/mouse.h"
#include "ysdk/sound/eax.h"
#include "ysdk/sound/snd.h"

namespace {

// Bits, so that one button can belong to several situations; ALWAYS is 1 + 2 + 4. mainmenu_enter
// tests them against the single bit that applies.
enum : int { FRESH = 1, OVER_SINGLE = 2, OVER_NET = 4, ALWAYS = 7 };

struct button_def {
    const char *name;
    int caption; // string id
    int hotkey;
    int shown; // FRESH / OVER_SINGLE / OVER_NET
    // Null while the screen it leads to is not built: the button is shown
    // but answers as a disabled one.
    void (*action)(int index);
};

void answer_not_available(int index);
void open_save_screen(int index);
void open_load_screen(int index);
void open_multiplayer(int);
void show_credits(int);
void open_options(int);
void resume(int);
void quit(int);

// The order must match the MAINMENU_ enum: run(MAINMENU_RESUME) and the buttons and shown arrays
// use the same index.
const button_def defs[MAINMENU_BUTTONS] = {
    {"New Game", 793, 0x31, FRESH, answer_not_available},
    {"Save Game", 827, 0x1F, OVER_SINGLE, open_save_screen},
    {"Load Game", 794, 0x26, FRESH | OVER_SINGLE, open_load_screen},
    // Checks the connection, then leads to the multiplayer menu (state 14).
    {"Multiplayer", 47, 0x32, FRESH | OVER_NET, open_multiplayer},
    // Leads to the options (state 13).
    {"Options", 43, 0x18, ALWAYS, open_options},
    {"Credits", 11, 0x2E, ALWAYS, show_credits},
    {"Resume", 828, 0x13, OVER_SINGLE | OVER_NET, resume},
    {"Quit", 46, 0x10, ALWAYS, quit},
};

constexpr int TEXT_CANCEL = 202;
constexpr int TITLE_FRESH_QUIT = 791, TEXT_FRESH_QUIT = 792;
constexpr int TITLE_GAME_QUIT = 860, TEXT_GAME_QUIT = 885;
// As many steps as there are buttons, so step_focus tries each one once and comes back to its
// starting point last.
constexpr int MAX_FOCUS_STEPS = 8;

menu_picture_button buttons[MAINMENU_BUTTONS];
menu_gadget *const button_list[MAINMENU_BUTTONS] = {&buttons[0], &buttons[1], &buttons[2],
                                                    &buttons[3], &buttons[4], &buttons[5],
                                                    &buttons[6], &buttons[7]};
bool shown[MAINMENU_BUTTONS];
menu_picture_button title;
menu_button version_label;

bool built = false;
bool entered = false;
bool active = false;
// True at start and again after resume. Coming back from a pushed screen finds it false, so the
// music is not restarted.
bool play_music = true;
float title_x = MENU_PANEL_START_X;
float column_x = 0.0f;
int focus = 0;

// The first button stands for all, since they share the same picture. The width is set by build,
// which must run before column_start is used.
int button_width() {
    return buttons[0].w;
}

// One button width left of the resting place: a stop at 40 and a width of 200 would give -160.
float column_start() {
    return static_cast<float>(MENU_COLUMN_STOP_X - button_width());
}

// Runs once, on the first entry, so the captions stay as they were looked up then.
void build() {
    for (int i = 0; i < MAINMENU_BUTTONS; ++i)
        menu_picture_button_init(buttons[i], "button.tga", "button_selected.tga", 0, 0,
                                 defs[i].hotkey, menu_text(defs[i].caption), menu_font_button);
    menu_picture_button_init(title, "main_title.tga", "main_title.tga", MENU_PANEL_START_X,
                             MENU_PANEL_Y, -1, "", menu_font_button);
    char *version = nullptr;
    zq_get_version_string(&version);
    menu_button_init_wrapped(version_label, &title, 330, 340, 120, 15, version ? version : "",
                             menu_font_label);
    built = true;
}

// Shown buttons stack down the column in table order.
void place_buttons() {
    int k = 0;
    for (int i = 0; i < MAINMENU_BUTTONS; ++i) {
        buttons[i].x = static_cast<int>(column_x);
        // Only shown buttons use up a slot. Over a netgame, Multiplayer, Options, Credits, Resume
        // and Quit take slots 0 to 4. Hidden ones go far below the screen, out of the pointer's
        // reach.
        buttons[i].y = shown[i] ? MENU_PANEL_Y + MENU_BUTTON_STEP * k++ : 10000;
    }
    title.x = static_cast<int>(title_x);
    title.y = MENU_PANEL_Y;
}

void slide_out() {
    // The sound plays only on a change of direction. An action and the mainmenu_leave that follows
    // it both call this, and the second call stays silent.
    if (active) fe_play_sound(FE_SND_SLIDE_OUT);
    active = false;
}

void slide_in() {
    if (!active) fe_play_sound(FE_SND_SLIDE_IN);
    active = true;
}

// The range test comes first, so any index may be passed. Hidden buttons are disabled in
// mainmenu_enter and therefore fail here too.
bool usable(int i) {
    return i >= 0 && i < MAINMENU_BUTTONS && buttons[i].enabled;
}

void run(int i) {
    if (!usable(i) || !defs[i].action) return;
    fe_play_sound(FE_SND_ACTIVATE);
    defs[i].action(i);
}

void move_focus(int to) {
    if (to != focus) fe_play_sound(FE_SND_FOCUS);
    focus = to;
}

void step_focus(int dir) {
    int f = focus;
    for (int n = 0; n < MAX_FOCUS_STEPS; ++n) {
        // Adding the count keeps the remainder from going negative: from 0 with dir -1 it gives (0
        // - 1 + 8) % 8 = 7.
        f = (f + dir + MAINMENU_BUTTONS) % MAINMENU_BUTTONS;
        if (usable(f)) {
            move_focus(f);
            return;
        }
    }
}

void answer_not_available(int index) {
    popup_message(defs[index].name, "Not available in this version.", nullptr, false);
}

// The screens need the save module; without it the buttons answer as
// for a feature this build lacks.
void open_screen(int index, int state) {
    if (!saveload_available()) {
        answer_not_available(index);
        return;
    }
    gameseq_push_state(state, false, 0);
    slide_out();
}

void open_save_screen(int index) {
    open_screen(index, GS_SAVE_GAME);
}

void open_load_screen(int index) {
    open_screen(index, GS_LOAD_GAME);
}

// Takes no argument because it also serves as the popup's "Continue Anyway" callback.
void enter_multiplayer() {
    gameseq_push_state(GS_MULTI_MENU, true, 1);
    slide_out();
}

void open_multiplayer(int) {
    // Only 1 goes straight on. For any other value the player is asked, and 2 merely changes the
    // wording.
    int reach = bxnet_classify_local_addr();
    if (reach == 1) {
        enter_multiplayer();
        return;
    }
    const char *captions[] = {menu_text(TEXT_CANCEL), "Continue Anyway"};
    const popup_callback calls[] = {nullptr, enter_multiplayer};
    const int hotkeys[] = {KEY_ESC, -1};
    popup_choice("No Internet Connection Detected",
                 reach == 2 ? "Possible Proxy?  If not, exit ZQ & connect to the Internet."
                            : "You probably should exit ZQ & connect to the Internet.",
                 2, captions, calls, 0, hotkeys);
}

void open_options(int) {
    gameseq_push_state(GS_OPTIONS_MENU, false, 0);
    slide_out();
}

void show_credits(int) {
    gameseq_push_state(GS_CREDITS, false, 0);
    slide_out();
}

void resume(int) {
    eax_unpause();
    mainmenu_music_stop();
    gameseq_pop_state();
    // Lets the next mainmenu_enter start the menu music again, since it was stopped here.
    play_music = true;
    slide_out();
}

void quit_yes() {
    gameseq_set_state(GS_QUIT, false);
    slide_out();
}

// Does nothing while the panels are already in or sliding in, as slide_in then finds active set.
void quit_no() {
    slide_in();
}

void quit(int) {
    // Over a game, a yes leaves that game, single-player included, and not the program;
    // mainmenu_leave_netgame skips the network hook when it is null.
    if (menu_over_game)
        popup_question(menu_text(TITLE_GAME_QUIT), menu_text(TEXT_GAME_QUIT),
                       mainmenu_leave_netgame, nullptr, 1);
    else
        popup_question(menu_text(TITLE_FRESH_QUIT), menu_text(TEXT_FRESH_QUIT), quit_yes, quit_no,
                       1);
}

void process_mouse() {
    int mx = 0, my = 0;
    mouse_get_pos(&mx, &my, nullptr);
    int hit = menu_hit_test(mx, my, button_list, MAINMENU_BUTTONS);
    if (hit < 0) return;
    int dx = 0, dy = 0, dz = 0;
    mouse_get_delta(&dx, &dy, &dz);
    // Where the column comes to rest in its present direction.
    float target = active ? MENU_COLUMN_STOP_X : column_start();
    if (mouse_button_went_down(0)) {
        move_focus(hit);
        // Hovering takes the focus only while the pointer moves or the column slides beneath it. A
        // pointer at rest thus does not undo a focus chosen by keyboard.
        run(hit);
    } else if (dx || dy || column_x != target) {
        move_focus(hit);
    }
}

void move_panels() {
    // Speed grows with the width, and so does the distance, so the column takes the same time for
    // any button picture.
    float speed = MENU_COLUMN_SPEED * static_cast<float>(button_width());
    if (active) {
        title_x = menu_slide(title_x, MENU_TITLE_STOP_X, MENU_PANEL_SPEED);
        column_x = menu_slide(column_x, MENU_COLUMN_STOP_X, speed);
    } else {
        title_x = menu_slide(title_x, MENU_PANEL_START_X, MENU_PANEL_SPEED);
        column_x = menu_slide(column_x, column_start(), speed);
    }
}

} // namespace

void mainmenu_enter(int) {
    if (play_music) {
        eax_pause();
        if (!game_music_is_disabled()) game_music_play(game_main_menu_music_filename, true);
        play_music = false;
    }
    active = true;
    // Must come before column_start below, which needs the button width.
    if (!built) build();
    // A state beneath this one means the menu was opened over a running game.
    menu_over_game = gameseq_get_previous_state() != 0;
    bool net = game_in_netgame();
    int when = !menu_over_game ? FRESH : (net ? OVER_NET : OVER_SINGLE);
    for (int i = 0; i < MAINMENU_BUTTONS; ++i) {
        shown[i] = (defs[i].shown & when) != 0;
        if (shown[i] && defs[i].action)
            buttons[i].enable();
        else
            buttons[i].disable();
        buttons[i].unhighlight();
    }
    if (!menu_over_game && fe_hook.multi_frame_disable) fe_hook.multi_frame_disable();
    focus = 0;
    // Finds the first usable button: New Game when fresh, Save Game over a single-player game,
    // Multiplayer over a netgame. The bound keeps the index valid even if none is usable.
    while (focus < MAINMENU_BUTTONS - 1 && !usable(focus))
        ++focus;
    title_x = MENU_PANEL_START_X;
    column_x = column_start();
    place_buttons();
    fe_play_sound(FE_SND_SLIDE_IN);
    // The pointer may have been hidden by the screen left.
    mouse_set_cursor_hidden(false);
    entered = true;
}

void mainmenu_leave(int, bool) {
    // A leave without a matching enter, or a second one, is ignored.
    if (!entered) return;
    slide_out();
    entered = false;
}

bool mainmenu_leave_done() {
    // An active menu has no slide-out to wait for. Otherwise the column must have arrived at its
    // start.
    return active || column_x <= column_start();
}

int mainmenu_key_handler(int key) {
    if (key == 0) return 0;
    if (key == KEY_ESC) {
        // Esc acts as Resume over a game and does nothing when there is none to return to.
        if (menu_over_game) run(MAINMENU_RESUME);
    } else if (key == KEY_TAB || key == KEY_DOWN) {
        step_focus(1);
    } else if (key == KEY_UP || key == (KEY_SHIFTED | KEY_TAB)) {
        step_focus(-1);
    } else if (key == KEY_ENTER) {
        run(focus);
    } else {
        for (int i = 0; i < MAINMENU_BUTTONS; ++i) {
            // Disabled buttons are passed over, so the hotkey of a hidden button has no effect.
            if (!usable(i) || buttons[i].hotkey != key) continue;
            move_focus(i);
            run(i);
            break;
        }
    }
    return 0;
}

void mainmenu_do_frame(int arg) {
    for (menu_picture_button &b : buttons)
        b.unhighlight();
    if (entered && arg == 0) {
        // Positions must be current before process_mouse tests the pointer against them.
        place_buttons();
        game_poll_keys(mainmenu_key_handler);
        process_mouse();
        // Done after input, so a focus moved in this frame is highlighted in this frame.
        if (usable(focus)) buttons[focus].highlight();
    }
    gr_reset_clip();
    int pending = gameseq_get_pending_state();
    bool loading = pending == GS_LOAD_LEVEL || pending == GS_INTRO_MOVIE;
    // Runs even while the loading notice hides the menu; otherwise the column would stop and
    // mainmenu_leave_done could stay false.
    move_panels();
    place_buttons();
    if (loading) {
        mouse_set_cursor_hidden(false);
        menu_render_notice(false);
        return;
    }
    menu_render_background();
    title.render();
    version_label.render();
    for (int i = 0; i < MAINMENU_BUTTONS; ++i)
        if (shown[i]) buttons[i].render();
    menu_render_side_bars();
    menu_render_build_label();
}

void mainmenu_music_fade_out() {
    if (!game_music_is_disabled()) game_music_fade_out(1000);
}

void mainmenu_music_stop() {
    if (!game_music_is_disabled()) snd_music_stop();
}

void mainmenu_leave_netgame() {
    if (fe_hook.multi_stop) fe_hook.multi_stop();
    gameseq_set_state(GS_LEAVE_GAME, false);
    slide_out();
}

mainmenu_view mainmenu_get_view() {
    mainmenu_view v{};
    v.entered = entered;
    v.active = active;
    v.title_x = title_x;
    v.column_x = column_x;
    v.column_start = column_start();
    v.focus = focus;
    for (int i = 0; i < MAINMENU_BUTTONS; ++i) {
        v.shown[i] = shown[i];
        v.enabled[i] = buttons[i].enabled;
        // Replaces the off-screen position that place_buttons gives to hidden buttons.
        v.button_y[i] = shown[i] ? buttons[i].y : -1;
    }
    v.button_w = buttons[0].w;
    v.button_h = buttons[0].h;
    return v;
}
