// A saved game quick-loaded in the real program. The game starts on the
// sample packs and plays the sample level on a thread of its own, its main
// loop as it is; each input is placed as savegame/quicksav.svl, asked for
// as the quick-load key asks, and played for a few frames once it is loaded
// or refused. A save never ends the game: a fatal error here is a finding,
// as a crash is.
#include "fuzz/fuzz_common.h"

#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/event/cutscene_player.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/object.h"
#include "gamesrc/player/player.h"
#include "gamesrc/save_restore/save_bytes.h"
#include "gamesrc/save_restore/save_restore.h"
#include "platform/window/plat_window.h"
#include "tests/support/game_start.h"
#include "tools/file_writer.h"
#include "tools/levels/sample_level.h"
#include "tools/svl_writer.h"
#include "ysdk/console/console.h"
#include "ysdk/os/error.h"

#include <SDL.h>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the fuzzer's thread and the game's thread share.
std::mutex m;
std::condition_variable cv;
std::vector<uint8_t> input;
bool has_input = false, done = false, ready = false, quitting = false;
std::thread game;

// Frames an input may take before it counts as played: a load and a few
// frames of play take a few dozen.
constexpr int FRAME_LIMIT = 600;
constexpr int SETTLE_FRAMES = 3;

enum phase { STARTING, IDLE, LOADING };
phase at = STARTING;
int frames = 0, settled = 0;

bool playing() {
    return gameseq_get_state() == GS_GAMEPLAY && gameseq_get_pending_state() == 0 &&
           level_is_loaded();
}

void finish_input() {
    std::lock_guard<std::mutex> lock(m);
    has_input = false;
    done = true;
    at = IDLE;
    cv.notify_all();
}

void game_trace(const char *step) {
    if (std::strcmp(step, "game_constants_read") == 0) game_give_focus();
    if (cutscene_is_playing()) cutscene_stop();
    if (std::strcmp(step, "game_end_frame") != 0) return;
    // A death, a refusal or a level that failed to load leaves a popup.
    if (popup_is_open()) popup_dismiss();
    std::unique_lock<std::mutex> lock(m);
    if (quitting) {
        gameseq_set_state(GS_QUIT, true);
        return;
    }
    switch (at) {
    case STARTING:
        if (!playing()) break;
        at = IDLE;
        ready = true;
        cv.notify_all();
        break;
    case IDLE: {
        if (!has_input) break;
        const std::string path = std::string(save_get_directory()) + SAVE_QUICK_FILE;
        std::string name = path;
        for (char &c : name)
            if (c == '\\') c = '/';
        std::filesystem::create_directories(std::filesystem::path(name).parent_path());
        if (!file_write(name, input.data(), input.size())) std::abort();
        save_request_quickload();
        frames = settled = 0;
        at = LOADING;
        break;
    }
    case LOADING:
        lock.unlock();
        // A save naming a level that cannot be loaded leaves the menu.
        if (gameseq_get_state() == GS_MAIN_MENU && gameseq_get_pending_state() == 0)
            console_execute((std::string("level ") + SAMPLE_LEVEL_NAME).c_str());
        if (!save_quickload_pending() && playing())
            settled++;
        else
            settled = 0;
        if (settled >= SETTLE_FRAMES || ++frames > FRAME_LIMIT) finish_input();
        break;
    }
}

[[noreturn]] void fatal(const char *message) {
    std::fprintf(stderr, "fuzz_quickload: the game ended with a fatal error:\n%s\n", message);
    std::abort();
}

void stop_game() {
    {
        std::lock_guard<std::mutex> lock(m);
        quitting = true;
    }
    if (game.joinable()) game.join();
}

void copy_sample_root(const std::string &root) {
    for (const auto &e : std::filesystem::directory_iterator(CINDRATH_GAME_ROOT_DIR)) {
        const std::string ext = e.path().extension().string();
        if (ext == ".ypp" || ext == ".bty")
            std::filesystem::copy_file(e.path(), root + "/" + e.path().filename().string(),
                                       std::filesystem::copy_options::overwrite_existing);
    }
}

void start_game() {
    const std::string &root = fuzz_root();
    copy_sample_root(root);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    error_set_fatal_hook(fatal);
    game = std::thread([] {
        game_run_here("-level quarry01 -nosound -port 0", 320, 240, game_trace);
        // SDL keeps data for each thread that calls it; a thread it did not
        // start hands it back itself.
        SDL_TLSCleanup();
    });
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [] { return ready; });
    // Before the game's own exit handlers, which free what its thread uses.
    std::atexit(stop_game);
}

} // namespace

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    // The sample level's slot with two craters and a mark, and the same
    // level stored beside another one.
    svl_file f;
    f.slots.resize(1);
    svl_slot &s = f.slots[0];
    s.level = SAMPLE_LEVEL_NAME;
    s.level_time = 12.0f;
    // The sample level's box, which the packed places lie in.
    s.box_min = {-20.3154f, -14.3552f, -4.48054f};
    s.box_max = {63.9398f, 30.0001f, 33.8798f};
    svl_crater c;
    std::vector<uint8_t> craters = svl_crater_record(c);
    c.pos[0] = 30000;
    c.shape = 1;
    std::vector<uint8_t> second = svl_crater_record(c);
    craters.insert(craters.end(), second.begin(), second.end());
    s.blocks[SAVE_BLOCK_CRATERS].records = craters;
    svl_decal d;
    d.bitmap = "mark.tga";
    s.blocks[SAVE_BLOCK_DECALS].records = svl_decal_record(d);
    svl_file two = f;
    two.slots.insert(two.slots.begin(), svl_slot{});
    two.slots[0].level = "dm01.zql";
    two.current = 1;
    return {svl_build(f), svl_build(two)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool started = [] {
        start_game();
        return true;
    }();
    (void)started;
    std::unique_lock<std::mutex> lock(m);
    input.assign(data, data + size);
    has_input = true;
    done = false;
    cv.wait(lock, [] { return done; });
    return 0;
}
