// The program itself, "-timedemo quarry01" on the sample content at its
// first resolution (640 x 480), beside a minimal GL program drawing the same
// triangles (gl_minimal.h), in one run: every tenth frame of the turn the
// triangles the game sends are heard, and the minimal program draws them ten
// times in a context of its own on the game's window, under the render
// state and texture of the first textured draw, each run of them within the
// viewport the game drew it in. Like ours, it draws into a 640 x 480 frame
// of its own with a float depth buffer and shows that in the window, scaled
// to it keeping its aspect. The game's other frames are timed from the end
// of the frame-time step (where the game holds its frames to 1/120 s) to the
// end of the frame, the device finished at both ends.
//   BM_TimedemoVsMinimalGL/offscreen
//                      on SDL's offscreen driver, whose window surface keeps
//                      the size the window was made with, far smaller than
//                      a frame: drawing alone
//   BM_TimedemoVsMinimalGL/x11
//                      in the desktop-sized window on the X display DISPLAY
//                      names, the frame scaled into it and put on the
//                      screen; without a display it is skipped
// Each reports:
//   fps, minimal_fps   frames a second, the game's and the minimal program's
//   ratio              fps / minimal_fps
//   cpu_ms, minimal_cpu_ms, cpu_ratio
//                      the same in processor time of the whole process (the
//                      rasteriser's threads included), which a busy machine
//                      disturbs far less than the wall clock
//   triangles, pixels  drawn a frame (pixels counted once per triangle)
// The game runs in a child process (the timedemo ends the program), in a
// root, settings folder and port of its own. Run it from the build folder
// (it copies the runnable root "game/", or the one CINDRATH_GAME_ROOT
// names), on two cores, under a virtual X display of the size the figures
// are quoted at (one command; the repetitions interleave the two ways):
//   LP_NUM_THREADS=2 xvfb-run -a -s "-screen 0 1280x720x24" taskset -c 0,1
//     ./bench_timedemo --benchmark_repetitions=3
//     --benchmark_enable_random_interleaving=true
#include "bench/gl_minimal.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/zq/zq.h"
#include "platform/window/plat_window.h"
#include "tests/support/free_port.h"
#include "ysdk/os/cmdline.h"
#include "ysdk/os/registry.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using bench_clock = std::chrono::steady_clock;

constexpr int EVERY = 10; // one frame in so many is heard and replayed
constexpr int MINIMAL_FRAMES = 10;
constexpr int W = 640, H = 480;

struct figures {
    double game_seconds = 0.0, minimal_seconds = 0.0;
    double game_cpu = 0.0, minimal_cpu = 0.0;
    double pixels = 0.0;
    long game_frames = 0, minimal_frames = 0, triangles = 0, heard = 0;
};

figures got;
int result_fd = -1;
bool in_game = false, timing = false;
long frame_index = 0;
bench_clock::time_point started;
double started_cpu = 0.0;
std::unique_ptr<gl_minimal> peer;

double since(bench_clock::time_point t) {
    return std::chrono::duration<double>(bench_clock::now() - t).count();
}

double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// The offscreen window never gets the focus; without it every frame idles.
void give_focus() {
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_PushEvent(&ev);
}

// Replays the triangles heard in the last frame, timed.
void replay() {
    peer->stop();
    got.triangles += peer->triangles();
    got.pixels += peer->pixels();
    got.heard++;
    std::string why;
    if (peer->open(plat_window_handle(), W, H, true, &why)) {
        glFinish();
        const auto t0 = bench_clock::now();
        const double c0 = cpu_seconds();
        for (int i = 0; i < MINIMAL_FRAMES; i++)
            peer->frame();
        glFinish();
        got.minimal_seconds += since(t0);
        got.minimal_cpu += cpu_seconds() - c0;
        got.minimal_frames += MINIMAL_FRAMES;
    }
    peer->leave();
    peer->close();
    peer.reset();
}

void trace(const char *step) {
    const std::string s = step;
    if (s == "game_constants_read") give_focus();
    if (s == "gr_reset_clip") {
        // The last frame has ended.
        if (timing) {
            glFinish();
            got.game_seconds += since(started);
            got.game_cpu += cpu_seconds() - started_cpu;
            got.game_frames++;
        }
        timing = false;
        if (peer) replay();
        in_game = gameseq_get_state() == GS_GAMEPLAY;
    }
    if (s == "game_pre_frame" && in_game) {
        if (++frame_index % EVERY == 0) {
            peer = std::make_unique<gl_minimal>();
            peer->listen(true);
        } else {
            glFinish();
            started = bench_clock::now();
            started_cpu = cpu_seconds();
            timing = true;
        }
    }
}

void report() {
    if (result_fd >= 0 && write(result_fd, &got, sizeof got) != (ssize_t)sizeof got) _exit(5);
}

[[noreturn]] void run_game(const std::string &root, const char *video) {
    std::freopen((root + "/stdout.txt").c_str(), "w", stdout);
    setenv("SDL_VIDEODRIVER", video, 1);
    setenv("CINDRATH_ROOT", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    reg_set_base_key("Tarnwell", "Cindrath Multiplayer Test");
    reg_write_int(nullptr, "Resolution Width", W);
    reg_write_int(nullptr, "Resolution Height", H);
    std::string line = "-timedemo quarry01 -nosound -port " + free_udp_port();
    cmdline_parse(line.data(), false);
    // The timedemo ends the program.
    std::atexit(report);
    zq_trace = trace;
    zq_main();
    _exit(4);
}

// One run of the game in a child; false when it did not report.
bool run_once(const fs::path &game, const fs::path &root, const char *video, figures *f) {
    fs::remove_all(root);
    fs::create_directories(root);
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace);
    for (const auto &e : fs::directory_iterator(game)) {
        const std::string ext = e.path().extension().string();
        if (ext == ".ypp" || ext == ".bty") fs::copy_file(e.path(), root / e.path().filename());
    }
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        result_fd = fds[1];
        run_game(root.string(), video);
    }
    close(fds[1]);
    const bool read_all = read(fds[0], f, sizeof *f) == (ssize_t)sizeof *f;
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    fs::remove_all(root);
    return read_all && f->game_frames > 0 && f->minimal_frames > 0;
}

void BM_TimedemoVsMinimalGL(benchmark::State &state, const char *video) {
    const char *from = std::getenv("CINDRATH_GAME_ROOT");
    const fs::path game = from ? from : "game";
    if (!fs::exists(game / "levels1.ypp")) {
        state.SkipWithError("the runnable root is not built");
        return;
    }
    const char *display = std::getenv("DISPLAY");
    if (std::string(video) == "x11" && !(display && *display)) {
        state.SkipWithError("no X display: run it under xvfb-run -a -s \"-screen 0 1280x720x24\"");
        return;
    }
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    setenv("LP_NUM_THREADS", "2", 0);
    const fs::path root = fs::temp_directory_path() / ("bench_timedemo" + std::to_string(getpid()));
    figures total;
    for (auto _ : state) {
        figures f;
        if (!run_once(game, root, video, &f)) {
            state.SkipWithError("the timedemo did not run to its end");
            return;
        }
        total.game_seconds += f.game_seconds;
        total.minimal_seconds += f.minimal_seconds;
        total.game_cpu += f.game_cpu;
        total.minimal_cpu += f.minimal_cpu;
        total.pixels += f.pixels;
        total.game_frames += f.game_frames;
        total.minimal_frames += f.minimal_frames;
        total.triangles += f.triangles;
        total.heard += f.heard;
    }
    const double game_frames = (double)total.game_frames;
    const double minimal_frames = (double)total.minimal_frames;
    const double fps = game_frames / total.game_seconds;
    const double minimal_fps = minimal_frames / total.minimal_seconds;
    const double cpu = total.game_cpu / game_frames,
                 minimal_cpu = total.minimal_cpu / minimal_frames;
    state.counters["fps"] = fps;
    state.counters["minimal_fps"] = minimal_fps;
    state.counters["ratio"] = fps / minimal_fps;
    state.counters["cpu_ms"] = cpu * 1e3;
    state.counters["minimal_cpu_ms"] = minimal_cpu * 1e3;
    state.counters["cpu_ratio"] = minimal_cpu / cpu;
    state.counters["triangles"] = (double)total.triangles / (double)total.heard;
    state.counters["pixels"] = total.pixels / (double)total.heard;
}

BENCHMARK_CAPTURE(BM_TimedemoVsMinimalGL, offscreen, "offscreen")
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_TimedemoVsMinimalGL, x11, "x11")
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace
