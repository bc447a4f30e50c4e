#include "gamesrc/gameplay/timedemo.h"

#include "g_solid/nav.h"
#include "gamesrc/ai/ai_requests.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/game_level.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi_game/multi_session.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/object/obj_frame.h"
#include "gamesrc/player/player.h"
#include "gamesrc/save_restore/save_restore.h"
#include "gamesrc/trigger/trigger.h"
#include "ysdk/console/console.h"
#include "ysdk/input/key.h"
#include "ysdk/input/mouse.h"
#include "ysdk/math/constants.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/yfile/yfile.h"
#include "platform/os/plat_sysinfo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// A frame at the frame-time cap (0.25 s) says nothing about the renderer.
constexpr float CAPPED_FPS = 4.0f;

timedemo_state st;

// To the console and standard output.
void say(const char *text) {
    console_printf("%s", text);
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// Appends the line to the file, after the date when asked.
void write_record(const char *line, bool dated) {
    yfile f;
    // Path type 0 is the root.
    if (yfile_open(f, TIMEDEMO_FILE, YFILE_APPEND, 0) != YFILE_OK) return;
    if (dated) {
        const std::time_t now = static_cast<std::time_t>(plat_time_seconds());
        char date[64] = "";
        if (const std::tm *tm = std::localtime(&now))
            std::strftime(date, sizeof date, "%a %b %e %H:%M:%S %Y\n", tm);
        yfile_write(f, date, (int)std::strlen(date));
    }
    yfile_write(f, line, (int)std::strlen(line));
    yfile_close(f);
}

void clear_statistics() {
    st.angle = 0;
    st.fps_sum = 0.0f;
    st.point_min = st.point_max = 0.0f;
    st.overall_min = st.overall_max = 0.0f;
    st.sum_of_averages = 0.0f;
    st.points_measured = 0;
    st.point_index = 0;
    st.point_count = 0;
}

void command(const char *name, bool frame_rate_test) {
    switch (st.command) {
    case 1:
        if (!name || !name[0]) {
            std::fputs("Usage: timedemo <name>\n", stdout);
            std::fflush(stdout);
            std::exit(0);
        }
        // A longer name is cut to what the buffer holds; it names no level.
        std::snprintf(st.level, sizeof st.level, "%s", name);
        st.mode = frame_rate_test ? 3 : 2;
        st.command = 2;
        break;
    case 2: {
        char file[YFILE_PATH_SIZE];
        yfile_change_ext(file, st.level, ".zql");
        timedemo_start_level(file);
        st.mode = 1;
        if (frame_rate_test) {
            st.step = 2;
            st.frame_rate_test = true;
        }
        st.command = 3;
        break;
    }
    default:
        std::fflush(stdout);
        std::exit(1);
    }
}

// Room for a person: the two quality values of a nav point.
bool fits_a_person(const g_nav_node *n) {
    return n && n->height >= 2.0f && n->radius >= 0.5f;
}

entity *measured_body() {
    return local_player ? player_get_entity(local_player) : nullptr;
}

// One measured frame: the turn, the frame's rate into the figures, and at a
// full turn the point's result.
void measure() {
    // The body turns on the spot by the physics, as a look of the mouse
    // turns it; the view, drawn from its eye, follows from the next frame.
    if (entity *e = measured_body()) {
        e->motion.extra_heading = (float)st.step * DEG_TO_RAD;
        obj_physics_move_one(e);
    }
    const float fps = 1.0f / frametime;
    if (fps != CAPPED_FPS) {
        if (fps < st.point_min || st.point_min == 0.0f) st.point_min = fps;
        if (fps < st.overall_min || st.overall_min == 0.0f) st.overall_min = fps;
    }
    if (fps > st.point_max || st.point_max == 0.0f) st.point_max = fps;
    if (fps > st.overall_max || st.overall_max == 0.0f) st.overall_max = fps;
    st.fps_sum += fps;
    st.angle += st.step;
    if (st.angle < 360) return;
    if (!st.frame_rate_test) {
        gameseq_set_state(GS_TIMEDEMO_RESULTS, false);
        return;
    }
    if (st.points_measured == 0) say("\n[Framerate Test]\n");
    const float average = st.fps_sum / (float)(360 / st.step);
    st.sum_of_averages += average;
    char line[192];
    std::snprintf(line, sizeof line,
                  "Nav point: %d   Average frames per second: %.2f   min: %.2f   max: %.2f\n",
                  st.point_index, average, st.point_min, st.point_max);
    say(line);
    write_record(line, st.points_measured == 0);
    st.angle = 0;
    st.fps_sum = 0.0f;
    st.point_max = 0.0f;
    st.point_min = 10000.0f;
    st.points_measured++;
    while (level.solid && ++st.point_index < st.point_count) {
        const g_nav_node *n = level.solid->path_nodes.data[st.point_index];
        if (!fits_a_person(n)) continue;
        if (entity *e = measured_body()) obj_set_pos(e, n->pos);
        return;
    }
    st.point_min = st.overall_min;
    st.point_max = st.overall_max;
    gameseq_set_state(GS_TIMEDEMO_RESULTS, false);
}

void results() {
    float average;
    if (st.frame_rate_test) {
        say("\n[Overall results]\n");
        average = st.points_measured > 0 ? st.sum_of_averages / (float)st.points_measured : 0.0f;
    } else {
        say("\n[Timedemo]\n");
        average = st.fps_sum / (float)(360 / st.step);
    }
    char line[TIMEDEMO_NAME_SIZE + 128];
    std::snprintf(line, sizeof line,
                  "Level: %s   Average frames per second: %.2f   min: %.2f   max: %.2f\n\n",
                  st.level, average, st.point_min, st.point_max);
    say(line);
    timedemo_write_results(line);
    st.mode = 0;
    ai_unpause_all();
    trigger_activation_on();
    game_level_close();
    key_flush();
    mouse_flush();
    gameseq_set_state(GS_MAIN_MENU, false);
    if (st.command == 3) command(nullptr, st.frame_rate_test);
}

} // namespace

void timedemo_cmd(const char *name) {
    command(name, false);
}

void frameratetest_cmd(const char *name) {
    command(name, true);
}

bool timedemo_running() {
    return st.mode == 1;
}

void timedemo_start_level(const char *file) {
    level_request_load(file, "");
    multi_stop();
    save_image_clear();
    st.mode = 1;
    clear_statistics();
    st.step = 1;
    st.frame_rate_test = false;
    // Refused while start-up is still to come: start-up then loads the
    // requested level itself.
    gameseq_set_state(GS_LOAD_LEVEL, false);
}

void timedemo_step_and_render() {
    game_do_world_frame();
    gameplay_view_from_camera();
    gameplay_pre_render();
    gameplay_render_view(0);
}

void timedemo_do_frame(int state) {
    switch (state) {
    case GS_LOAD_LEVEL:
        // The level starts as a measured one: its auto triggers set off no
        // film or script.
        trigger_activation_off();
        game_load_requested_level();
        if (level.solid) {
            trigger_activation_off();
            ai_pause_all();
            if (st.frame_rate_test) st.point_count = level.solid->path_nodes.count;
        } else {
            trigger_activation_on();
            key_flush();
            mouse_flush();
            console_printf("\nERROR: specified level does not exist");
            gameseq_set_state(GS_MAIN_MENU, false);
        }
        break;
    case GS_GAMEPLAY:
        timedemo_step_and_render();
        measure();
        break;
    case GS_TIMEDEMO_RESULTS:
        results();
        break;
    default:
        gameseq_call_frame(state, 0);
        break;
    }
}

void timedemo_write_results(const char *line) {
    write_record(line, true);
}

void timedemo_load_failed() {
    if (st.mode == 1) st.mode = 0;
}

const timedemo_state &timedemo_get_state() {
    return st;
}

void timedemo_reset() {
    st = timedemo_state{};
    trigger_activation_on();
}
