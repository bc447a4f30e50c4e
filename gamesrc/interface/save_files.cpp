#include "gamesrc/interface/save_files.h"

#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/gamewide/startup.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/menu_gadget.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/save_restore/save_restore.h"
#include "gamesrc/save_restore/save_slots.h"
#include "platform/fs/plat_fs.h"
#include "ysdk/console/console.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int SAVE_PATH_SIZE = 256;
constexpr int STRING_SAVE_ERROR_TITLE = 6;
constexpr int STRING_SAVING = 37;
constexpr int STRING_NO_SAVE_DIR = 707;

menu_button saving_label;
bool saving_label_built = false;

void tell(const char *title, const char *text) {
    console_printf("%s\n", text);
    if (!zq_dedicated) popup_message(title, text, nullptr, false);
}

// A file or folder as the player finds it on disk: the system's separators
// and spelling, without a trailing separator.
std::string on_disk(const char *path) {
    char host[SAVE_PATH_SIZE * 2];
    std::string out = plat_resolve_path(path, host, sizeof host) ? host : path;
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

// A save file's bytes when it is usable; otherwise says why: a line on the
// console, and a popup when the file is there but damaged.
bool usable_file(const char *path, std::vector<uint8_t> &data) {
    const char *why = "";
    if (save_read_file(path, data) && save_bytes_validate(data.data(), data.size(), &why))
        return true;
    if (plat_file_exists(path))
        interface_save_refuse(path, why);
    else
        console_printf("No saved game in %s.\n", path);
    return false;
}

// Checks a save file and asks for its level, restored from it.
bool load_file(const char *path) {
    std::vector<uint8_t> data;
    if (!usable_file(path, data)) return false;
    char name[SAVE_NAME_SIZE + 1];
    save_image_current_name(data.data(), name);
    level_request_load(name, path);
    gameseq_set_state(GS_LOAD_LEVEL, false);
    return true;
}

} // namespace

bool interface_save_load_slot(int slot) {
    char path[SAVE_PATH_SIZE];
    return save_slot_path(slot, path, sizeof path) && load_file(path);
}

bool save_quickload() {
    return interface_save_load_slot(SAVE_QUICK_SLOT);
}

void interface_save_refuse(const char *path, const char *why) {
    char text[512];
    std::snprintf(text, sizeof text, "The saved game %s cannot be loaded: %s.",
                  on_disk(path).c_str(), why);
    tell("Error", text);
}

bool interface_save_put_file(const char *path, const uint8_t *bytes, size_t size) {
    // A failed write leaves the file as it was: only a save that was there
    // is kept.
    const bool earlier = plat_file_exists(path);
    bool written = plat_replace_file(path, bytes, size, false);
    const std::string folder = on_disk(save_get_directory());
    char text[SAVE_PATH_SIZE * 2 + 256];
    if (!written && !plat_make_dir(save_get_directory())) {
        std::snprintf(text, sizeof text, "%s\n%s: %s.", menu_text(STRING_NO_SAVE_DIR),
                      folder.c_str(), plat_file_error());
        tell(menu_text(STRING_SAVE_ERROR_TITLE), text);
        return false;
    }
    if (!written) written = plat_replace_file(path, bytes, size, false);
    if (!written) {
        std::snprintf(text, sizeof text, "The game could not be saved in %s: %s.%s", folder.c_str(),
                      plat_file_error(), earlier ? " The earlier save there is kept." : "");
        tell(menu_text(STRING_SAVE_ERROR_TITLE), text);
    }
    return written;
}

void save_draw_saving_message() {
    if (zq_dedicated) return;
    if (save_quicksave_pending()) {
        if (!saving_label_built) {
            saving_label_built = true;
            menu_notice_label_init(saving_label, menu_text(STRING_SAVING));
        }
        game_dim_screen(true, 1.0f);
        saving_label.render();
    } else if (save_quickload_pending()) {
        char path[SAVE_PATH_SIZE];
        std::vector<uint8_t> data;
        if (save_slot_path(SAVE_QUICK_SLOT, path, sizeof path) && usable_file(path, data))
            menu_render_notice(true);
        else
            save_cancel_quickload();
    }
}
