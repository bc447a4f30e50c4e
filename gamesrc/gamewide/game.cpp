/*
 * Holds the services the game's states share: key polling with the console key, the cursor and the
 * flip that end a frame, screenshots, difficulty, blood and pause. Screenshots take two steps,
 * screenshot_write choosing a free name and game_do_screenshot saving the picture later. Sound,
 * frame time and timestamps are stopped and released together by the pause pair.
 */
#include "gamesrc/gamewide/game.h"

#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/gamewide/startup.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/console/console.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_font.h"
#include "ysdk/input/key.h"
#include "ysdk/input/mouse.h"
#include "ysdk/os/os.h"
#include "ysdk/sound/snd.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/timer/timer.h"
#include "ysdk/timer/timestamp.h"
#include "ysdk/os/error.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/yfile/packfile.h"
#include "ysdk/yfile/yfile.h"
#include "gamesrc/gamewide/gamesound.h"
#include "platform/fs/plat_fs.h"

#include <cstdio>
#include <cstring>

bool game_campaign_ended = false;
bool game_screenshot_tga = false;
void (*game_hud_message)(const char *text, int ms) = nullptr;

namespace {

int large_font = -1;
int cursor_bitmap = -1;
// Set before the first load, so a missing picture is not looked for again every frame; the drawn
// cross serves instead.
bool cursor_tried = false;
// The console key opens the console on its release, and only when nothing
// else was typed while it was held.
bool console_key_down = false;
bool other_key_typed = false;

int difficulty = 0;
// What the options chose; a netgame keeps its own difficulty meanwhile.
int selected_difficulty = 0;
bool blood = true;
// Raised by screenshot_write and taken down by game_do_screenshot, with shot_name valid in
// between.
bool shot_requested = false;
char shot_name[SCREENSHOT_NAME_SIZE];

void game_quit_cmd() {
    if (console_run) gameseq_set_state(GS_QUIT, false);
}

void game_dump_tga_cmd() {
    if (!console_run) return;
    game_screenshot_tga = !game_screenshot_tga;
    console_printf(game_screenshot_tga ? "Screen-shots will be written in tga format\n"
                                       : "Screen-shots will be written in jpg format\n");
}

console_command quit_cmd("quit", "Quit the game", game_quit_cmd);
console_command dump_tga_cmd("dump_tga", "write .tga files when PrintScreen pressed",
                             game_dump_tga_cmd);

constexpr const char *UI_PACK = "ui.ypp";

bool pack_mounted(const char *name) {
    for (int i = 0; i < packfile_num_packs(); ++i)
        if (str_icmp(packfile_get(i)->name, name) == 0) return true;
    return false;
}

// A path that cannot be built or resolved counts as no file.
bool root_file_exists(const char *name) {
    char path[YFILE_PATH_SIZE + 64], host[1024];
    return yfile_build_path(game_root_path_type(), name, path, sizeof path) &&
           plat_resolve_path(path, host, sizeof host) && plat_file_exists(host);
}

} // namespace

int game_large_font() {
    return large_font;
}

void game_init_menu_fonts() {
    if (zq_dedicated) return;
    // Each keeps its own line spacing, by which the toolkit centres text.
    large_font = gr_load_font("zqpc-large.yf", -1);
    gr_load_font("zqpc-medium.yf", -1);
    // The first of the pictures' pack the game needs: without the pack every
    // picture and text would show as a stand-in.
    if (large_font < 0 && !pack_mounted(UI_PACK)) game_missing_data("zqpc-large.yf", UI_PACK);
}

// The message depends on the pack: if it is mounted only the file is named, otherwise the missing
// pack and the folder searched are named too.
void game_missing_data(const char *file, const char *pack) {
    char text[YFILE_ROOT_SIZE + 200];
    if (pack_mounted(pack)) {
        std::snprintf(text, sizeof text, "Unable to open %s", file);
    } else {
        // The folder as the user knows it, not in the data path's form.
        char folder[YFILE_ROOT_SIZE];
        if (!plat_resolve_path(yfile_root(), folder, sizeof folder))
            std::snprintf(folder, sizeof folder, "%s", yfile_root());
        std::snprintf(text, sizeof text,
                      "Unable to open %s: the data pack %s was not found in %s (the program's "
                      "folder, or the folder CINDRATH_ROOT names)",
                      file, pack, folder);
    }
    ERROR_FATAL(text);
}

// Hands the waiting keys to the handler one by one, ending with the 0 of an empty ring, so the
// handler runs even when nothing was typed. The answer is that of the last handler call; with the
// console already open the handler is not called and the answer is 0.
int game_poll_keys(game_key_handler handler) {
    if (!os_is_active()) {
        // Without the focus each call sleeps a second, and timestamps are held so that they do not
        // run on meanwhile.
        timestamp_pause();
        timer_sleep(1000);
        timestamp_unpause();
    }
    mouse_do_frame();
    if (console_is_active()) return 0;

    int result = 0;
    for (;;) {
        int key = key_inkey();
        bool drop = false;
        if ((key & 0xFF) == KEY_GRAVE) {
            console_key_down = true;
            drop = true;
        } else if (key && console_key_down) {
            other_key_typed = true;
        }
        // The release is looked for on every pass, also when no key came. Both flags are cleared
        // even if another key kept the console shut, so the next press starts afresh.
        if (console_key_down && key_up_count(KEY_GRAVE) > 0) {
            if (!other_key_typed) console_open();
            console_key_down = other_key_typed = false;
        }
        if (key == (KEY_SHIFTED | KEY_ENTER)) {
            console_open();
            drop = true;
        }
        if ((key & 0xFF) == KEY_PRINT_SCRN) screenshot_write(nullptr);
        if (!drop) result = handler(key);
        // The rest of the ring belongs to the console once it is open.
        if (key == 0 || console_is_active()) break;
    }
    return result;
}

void game_dim_screen(bool whole_screen, float factor) {
    if (whole_screen) gr_reset_clip();
    // A factor of 1 gives alpha 128, half dark; 2 gives 256, held to 255, and a negative factor
    // gives 0.
    int a = static_cast<int>(128.0f * factor);
    gr_set_color(0, 0, 0, a > 255 ? 255 : (a < 0 ? 0 : a));
    gr_rect(0, 0, gr_clip_width(), gr_clip_height(), gr_mode_flat_alpha);
}

void game_draw_cursor() {
    if (!cursor_tried) {
        cursor_tried = true;
        cursor_bitmap = bm_load("cursor.tga", -1, true);
    }
    int x = 0, y = 0;
    mouse_get_pos(&x, &y, nullptr);
    if (cursor_bitmap >= 0) {
        gr_set_color(255, 255, 255, 255);
        gr_bitmap(cursor_bitmap, x, y, gr_mode_bitmap_scaled);
        return;
    }
    gr_set_color(96, 160, 0, 255);
    // Two lines each way, one pixel apart, make a cross twelve pixels long and two thick.
    for (int d = 0; d < 2; ++d) {
        float fx = static_cast<float>(x), fy = static_cast<float>(y);
        gr_line(fx - 6, fy + d, fx + 6, fy + d, gr_mode_flat);
        gr_line(fx + d, fy - 6, fx + d, fy + 6, gr_mode_flat);
    }
}

void game_end_frame() {
    if (zq_dedicated) return;
    if (!mouse_is_cursor_hidden()) game_draw_cursor();
    gr_flip();
}

// Only picks the name and leaves the request. A non-null name must have room for
// SCREENSHOT_NAME_SIZE bytes, because the whole buffer is copied.
bool screenshot_write(char *name) {
    char date[16] = {};
    os_get_date_string(date); // "MM/DD/YY"
    char file[SCREENSHOT_NAME_SIZE];
    for (int i = 0; i < 1000; ++i) {
        // Month and day are cut out of the date text: month 07 and day 04 give
        // "0704_screen000.jpg", and the number rises to 999 until a name is free.
        std::snprintf(file, sizeof file, "%.2s%.2s_screen%03d%s", date, date + 3, i,
                      game_screenshot_tga ? ".tga" : ".jpg");
        if (root_file_exists(file)) continue;
        if (name) std::memcpy(name, file, sizeof file);
        std::memcpy(shot_name, file, sizeof file);
        shot_requested = true;
        return true;
    }
    fe_play_sound(FE_SND_REFUSED);
    const char *full = "No free screenshot filenames found... maybe you should delete some of "
                       "those 1000 jpgs!";
    console_printf("%s\n", full);
    if (game_hud_message) game_hud_message(full, 0);
    return false;
}

void game_do_screenshot() {
    if (!shot_requested) return;
    // Cleared before saving, so a failed write is reported once and not tried again each frame.
    shot_requested = false;
    timestamp_pause();
    char base[SCREENSHOT_NAME_SIZE];
    yfile_strip_ext(base, shot_name);
    char said[96];
    if (gr_save_screen(base, !game_screenshot_tga, game_root_path_type()))
        std::snprintf(said, sizeof said, "Screen shot written to %s\n", shot_name);
    else
        std::snprintf(said, sizeof said, "The screen shot %s could not be written\n", shot_name);
    console_printf("%s", said);
    if (game_hud_message) game_hud_message(said, 0);
    timestamp_unpause();
}

// A level outside 0 to 3 changes nothing, so the answer is the difficulty in force either way.
int game_set_difficulty(int level) {
    if (level >= 0 && level <= 3) difficulty = selected_difficulty = level;
    return difficulty;
}

void game_set_selected_difficulty(int level) {
    if (level >= 0 && level <= 3) selected_difficulty = level;
}

int game_get_selected_difficulty() {
    return selected_difficulty;
}

int game_get_difficulty() {
    return difficulty;
}

void game_set_blood(bool on) {
    blood = on;
}

bool game_get_blood() {
    return blood;
}

// ---- pause

namespace {
bool paused = false;
bool menu_pause = false;
} // namespace

// A second pause is ignored, so the first one decides whether it counts as a menu's and the timers
// are held just once.
void game_pause(bool menu) {
    if (paused) return;
    paused = true;
    menu_pause = menu;
    snd_pause_all(true);
    frametime_hold();
    timestamp_pause();
}

// A menu's pause yields only to force. The early return also keeps each release matched to one
// hold from game_pause.
void game_unpause(bool force) {
    if (!paused || (menu_pause && !force)) return;
    paused = menu_pause = false;
    snd_pause_all(false);
    frametime_release();
    timestamp_unpause();
}

bool game_is_paused() {
    return paused;
}
