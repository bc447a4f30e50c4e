// The program on the sample level, where the quick-save key cannot write its
// file: the popup (and the console) names the save folder as it is on disk,
// with the system's reason, and says the earlier save is kept only when
// there was one. A full disk is stood in for by a limit on the size of the
// files the program may write, which holds for a superuser too.
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/level/level.h"
#include "gamesrc/save_restore/save_slots.h"
#include "tests/support/program_child.h"
#include "ysdk/console/console.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>

namespace {

using namespace program_child;

run_log run;

enum phase { START, FIRST_SAVE, SAVING, QUITTING };
phase at = START;
int game_frames = 0, waited = 0;

// How a case keeps the save from being written, what the popup must say
// after the save folder's name, and whether a first save is made before.
struct save_case {
    const char *what;
    void (*prepare)(const std::string &root);
    bool first_save_made;
    const char *before, *after; // the line said, around "<root>/savegame"
};
const save_case *running = nullptr;

std::string save_dir() {
    return std::filesystem::canonical(run_root).string() + "/savegame";
}

std::string quick_file() {
    return run_root + "/savegame/quicksav.svl";
}

bool said_on_console(const std::string &text) {
    for (int age = 0; const char *line = console_ring_line(age, nullptr); ++age)
        if (text == line) return true;
    return false;
}

void trace(const char *step) {
    if (!run.frame_ended(step, 3000, at)) return;
    if (gameseq_get_state() == GS_GAMEPLAY && level_is_loaded()) game_frames++;
    switch (at) {
    case START:
        if (game_frames < 5) break;
        tap(SDL_SCANCODE_F6);
        at = running->first_save_made ? FIRST_SAVE : SAVING;
        break;
    case FIRST_SAVE:
        if (!std::filesystem::exists(quick_file())) break;
        // From now on no file of the save's size fits.
        std::signal(SIGXFSZ, SIG_IGN);
        {
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 64 * 1024;
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        tap(SDL_SCANCODE_F6);
        at = SAVING;
        break;
    case SAVING: {
        if (!popup_is_open() && ++waited < 300) break;
        run.check(popup_is_open(), "no popup says the save failed");
        const std::string said = running->before + save_dir() + running->after;
        run.check(said_on_console(said), "the console does not say \"" + said + "\" but \"" +
                                             console_ring_line(0, nullptr) + "\"");
        if (running->first_save_made)
            run.check(std::filesystem::file_size(quick_file()) > 64 * 1024,
                      "the earlier save was not kept whole");
        popup_close();
        quit(at);
        break;
    }
    case QUITTING:
        break;
    }
}

} // namespace

TEST(SaveErrorRun, ThePopupNamesTheFolderOnDiskAndTheReason) {
    static const save_case cases[] = {
        {"the save's name taken by a folder",
         [](const std::string &root) {
             std::filesystem::create_directories(root + "/savegame/quicksav.svl");
         },
         false, "The game could not be saved in ", ": Is a directory."},
        {"the save folder's name taken by a file",
         [](const std::string &root) { std::ofstream(root + "/savegame") << "x"; }, false, "",
         ": Not a directory."},
        {"a disk that holds no more", [](const std::string &) {}, true,
         "The game could not be saved in ", ": File too large. The earlier save there is kept."},
    };
    for (const save_case &c : cases) {
        SCOPED_TRACE(c.what);
        running = &c;
        SKIP_UNLESS(sample_level_built(), "the runnable root is not built");
        expect_played(
            "cindrath_save_error_run",
            [&](const std::string &root) {
                c.prepare(root);
                return run_sample_level(root, 640, 480, trace);
            },
            at, run.why);
    }
}
