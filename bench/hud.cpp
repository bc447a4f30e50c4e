// The HUD over a 1024 x 768 GL screen: eight messages queued (the shown one
// wrapped to four lines), the radio box with a persona's eight-line text and
// portrait, and the countdown, drawn every frame as the view draws them.
// Reported: CPU time of the main thread per frame, the screen's clearing
// and flip left out. Run on one core:
// taskset -c 0 with LP_NUM_THREADS=1.
//   BM_HudFrame   one frame of the message line, the radio box and the countdown
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/zq/zq.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/hud/hud_msg.h"
#include "gamesrc/hud/hud_personas.h"
#include "gamesrc/level/level.h"
#include "gamesrc/player/player.h"
#include "platform/gfx/plat_gfx_window.h"
#include "tools/file_writer.h"
#include "tools/font_writer.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/gr/directx/gr_direct3d.h"
#include "ysdk/gr/directx/gr_direct3d_texture.h"
#include "ysdk/gr/gr.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/timer/timestamp.h"
#include "ysdk/yfile/yfile.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr int W = 1024, H = 768;

const char *const hud_tbl =
    "$HUD default color: {255, 255, 255, 255}\n$HUD msg color: {255, 220, 120, 255}\n"
    "$HUD msg bg color: {20, 40, 60, 160}\n$HUD full color: {90, 230, 90, 255}\n"
    "$HUD mid color: {230, 200, 60, 255}\n$HUD low color: {230, 60, 40, 255}\n"
    "$HUD countdown color: {255, 80, 80, 255}\n$HUD body msg color: {200, 200, 255, 255}\n"
    "#640x480\n#End\n#800x600\n#End\n"
    "#1024x768\n30 0 10\n33 400 0\n36 0 40\n37 600 500\n38 300 0\n39 8 8\n#End\n"
    "#1280x1024\n#End\n";
const char *const personas_tbl = "#Personas\n$Name: \"Tallis\"\n$Image: \"portrait.tga\"\n#End\n";

// A 64 x 64 grey portrait, a 32-bit TGA.
std::string portrait() {
    std::string t(18, '\0');
    t[2] = 2;
    t[12] = 64;
    t[14] = 64;
    t[16] = 32;
    t[17] = 8;
    return t + std::string(64 * 64 * 4, '\x80');
}

bool ready = false, ok = false;
player me;
std::array<gameseq_state_handlers, GAMESEQ_NUM_STATES> states{};

bool start() {
    if (ready) return ok;
    ready = true;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LP_NUM_THREADS", "1", 0);
    const std::string dir =
        (std::filesystem::temp_directory_path() / "cindrath_bench_hud").string();
    std::filesystem::create_directories(dir);
    for (const char *name : {"font-hud_test.yf", "bigfont.yf", "smallfont.yf"}) {
        yf_font_desc f;
        f.first_char = 32;
        f.height = 12;
        f.default_spacing = 7;
        for (int c = 32; c < 127; ++c)
            f.glyphs.push_back({7, 6, std::vector<uint8_t>(size_t(6 * 12), 14)});
        if (!yf_font_write(dir + "/" + name, f)) return false;
    }
    const std::string pic = portrait();
    if (!file_write(dir + "/hud.tbl", hud_tbl, std::strlen(hud_tbl)) ||
        !file_write(dir + "/hud_personas.tbl", personas_tbl, std::strlen(personas_tbl)) ||
        !file_write(dir + "/portrait.tga", pic.data(), pic.size()))
        return false;
    yfile_init(dir.c_str(), false);
    yfile_add_path_type("", ".yf .tga .tbl", true);
    bm_init();
    if (!plat_gfx_private_window_open(W, H)) return false;
    gr_init(W, H, 32, GR_RENDERER_DIRECT3D, GR_WINDOW_AS_IS, plat_gfx_private_window(), 1000.0f, 0,
            0, -1);
    gr_direct3d_texture_init();
    hud_init(false);
    gameseq_use_table(states.data());
    gameseq_set_state(GS_GAMEPLAY, true);
    gameseq_process();
    for (uint8_t &o : me.options)
        o = 1;
    local_player = &me;
    level.countdown = 605.5f;
    ok = true;
    return ok;
}

// Eight messages waiting, the radio speaking again: the state of a busy
// frame, kept up as the clock runs.
void fill() {
    hud_msg_clear();
    for (int i = 0; i < HUD_MSG_SLOTS; ++i)
        hud_msg_add("Press $USE$ to open the door of the pump house, then follow the "
                    "pipe down past the quarry's west wall to the second valve and turn it",
                    60000);
    hud_personas_play_message("The convoy is moving out of the lower yard. Keep to the ridge, "
                              "stay out of the searchlights and meet us at the old quarry "
                              "office before the shift changes; we will not wait for long.",
                              0, -1);
}

void BM_HudFrame(benchmark::State &state) {
    if (!start()) {
        state.SkipWithError("no GL window");
        return;
    }
    fill();
    for (auto _ : state) {
        frametime = 1.0f / 30.0f;
        timestamp_advance_clocks(33);
        hud_do_frame(&me);
        hud_msg_render();
        hud_personas_render(&me);
        hud_render_countdown(&me);
        gr_direct3d_flush_batch();
        // The screen's own work (clearing, rasterising on the flip) is not
        // the HUD's.
        state.PauseTiming();
        gr_flip();
        gr_reset_clip();
        gr_set_color(0, 0, 0, 255);
        gr_clear();
        if (!hud_msg_shown() || hud_persona_current < 0) fill();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HudFrame)->Unit(benchmark::kMillisecond);

} // namespace
