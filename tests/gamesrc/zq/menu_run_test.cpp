// The program on the sample content at 800 x 600, played through its front
// end like a newcomer would: past the loading picture to the main menu, a
// click on "Credits", Escape back, Quit and Yes. The frame is read back at
// each step.
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/interface/credits.h"
#include "gamesrc/interface/mainmenu.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/menu_gadget.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/zq/zq.h"
#include "tests/support/program_child.h"
#include "ysdk/input/mouse.h"

#include <string>
#include <vector>

namespace {

using namespace program_child;

constexpr int W = 800, H = 600;

// Pictures with alpha become 4-4-4-4 textures and the screen has 16 bits.
constexpr int TOLERANCE = 16;

// A colour of a 32-bit picture as its texture keeps it.
rgb q4(int r, int g, int b) {
    return {r / 17 * 17, g / 17 * 17, b / 17 * 17};
}

run_log run;

// Moves the pointer onto a main-menu button and clicks it.
void click_button(int button) {
    mainmenu_view v = mainmenu_get_view();
    int x = menu_scale_to_x(MENU_COLUMN_STOP_X + v.button_w / 2);
    int y = menu_scale_to_y(v.button_y[button] + v.button_h / 2);
    click_frame(x, y, W, H);
}

bool menu_settled() {
    mainmenu_view v = mainmenu_get_view();
    return gameseq_get_state() == GS_MAIN_MENU && v.entered && v.active && v.title_x == 125.0f &&
           v.column_x == 11.0f && !popup_is_open();
}

// How far a button's label stands out from its plate, in grey levels: the
// pixel inside the button's inner frame farthest from the plate's colour.
int label_contrast(int button) {
    mainmenu_view v = mainmenu_get_view();
    int x0 = menu_scale_to_x(MENU_COLUMN_STOP_X + 8), y0 = menu_scale_to_y(v.button_y[button] + 8);
    int x1 = menu_scale_to_x(MENU_COLUMN_STOP_X + v.button_w - 8);
    int y1 = menu_scale_to_y(v.button_y[button] + v.button_h - 8);
    gr_direct3d_flush_batch();
    std::vector<uint8_t> bgra(size_t(x1 - x0) * size_t(y1 - y0) * 4);
    if (x1 <= x0 || y1 <= y0 || !plat_gfx_read_frame(x0, y0, x1 - x0, y1 - y0, bgra.data()))
        return -1;
    auto grey = [&](size_t i) {
        return (bgra[i + 2] * 30 + bgra[i + 1] * 59 + bgra[i] * 11) / 100;
    };
    int most = 0;
    for (size_t i = 0; i < bgra.size(); i += 4)
        most = std::max(most, std::abs(grey(i) - grey(0)));
    return most;
}

enum phase { START, MENU, CREDITS, BACK, POPUP, QUITTING };
phase at = START;
int popup_frames = 0;

// Near-white pixels in the middle band: credits text over its dark picture.
int bright_pixels() {
    int n = 0;
    for (int y = H / 4; y < H; y += 2)
        for (int x = W / 4; x < 3 * W / 4; x += 2) {
            rgb c = pixel_at(x, y);
            if (c.r > 90 && std::abs(c.r - c.g) < 24 && std::abs(c.r - c.b) < 24) ++n;
        }
    return n;
}

// Hears every step on the main thread and plays the user.
void trace(const char *step) {
    if (!run.frame_ended(step, 4000, at)) return;
    switch (at) {
    case START:
        if (!menu_settled()) break;
        {
            // The title panel's frame, and the glowing rim of the focused
            // first button, at their design places scaled by 1.25.
            rgb title = pixel_at(157, 73), button = pixel_at(18, 73);
            run.check(near(title, q4(150, 70, 30), TOLERANCE), "title frame " + describe(title));
            run.check(button.r > 150 && button.g > 50 && button.g < 150 && button.b < 90,
                      "focused button rim " + describe(button));
            rgb bar = pixel_at(795, 300);
            run.check(near(bar, {122, 114, 108}, TOLERANCE), "right side bar " + describe(bar));
            for (rgb off : {pixel_at(157, 66), pixel_at(18, 66)})
                run.check(!near(off, title, TOLERANCE) && off.r < 150,
                          "menu drawn off its place " + describe(off));
            // A dimmed label reads on its button as well as a lit one.
            for (int b : {MAINMENU_OPTIONS, MAINMENU_CREDITS}) {
                int contrast = label_contrast(b);
                run.check(contrast >= 60, "the label of button " + std::to_string(b) +
                                              " stands out by " + std::to_string(contrast));
            }
        }
        click_button(MAINMENU_CREDITS);
        at = MENU;
        break;
    case MENU:
        if (gameseq_get_state() != GS_CREDITS || credits_is_fading_in()) break;
        // Let the first lines scroll up into the bright middle of the screen.
        if (credits_get_scroll_y() > H * 0.7f) break;
        {
            rgb title = pixel_at(157, 73);
            run.check(!near(title, q4(150, 70, 30), TOLERANCE),
                      "the menu still shows over the credits");
            run.check(bright_pixels() > 10, "no credits text on screen");
        }
        tap(SDL_SCANCODE_ESCAPE);
        at = CREDITS;
        break;
    case CREDITS:
        if (!menu_settled()) break;
        // The credits hide the pointer as they end; the menu shows it again.
        run.check(!mouse_is_cursor_hidden(), "no pointer back in the menu");
        click_button(MAINMENU_QUIT);
        at = BACK;
        break;
    case BACK:
        if (!popup_is_open()) break;
        if (++popup_frames < 3) break;
        {
            // The popup's light top panel (alpha 14 of 15), its frame at
            // (120, 120) scaled.
            rgb frame = pixel_at(151, 151), inside = pixel_at(200, 190);
            rgb panel = q4(215, 200, 172);
            run.check(near(frame, q4(70, 45, 30), TOLERANCE), "popup frame " + describe(frame));
            run.check(
                near(inside, {panel.r * 14 / 15, panel.g * 14 / 15, panel.b * 14 / 15}, TOLERANCE),
                "popup panel " + describe(inside));
        }
        tap(SDL_SCANCODE_Y);
        at = POPUP;
        break;
    case POPUP:
        if (gameseq_get_pending_state() == GS_QUIT || gameseq_get_state() == GS_QUIT) at = QUITTING;
        break;
    case QUITTING:
        break;
    }
}

int start_run(const std::string &root) {
    return run_program(root, W, H, trace);
}

} // namespace

TEST(MenuRun, CreditsAndBackThenQuit) {
    SKIP_UNLESS(sample_root_built(), "the runnable root is not built");
    expect_played("cindrath_menu_run", start_run, at, run.why);
}
