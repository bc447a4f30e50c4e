// The HUD's outside texts: the first byte picks hud.tbl, hud_personas.tbl or
// a message (as a level's event gives one), the rest is the text. What was
// read is then used: every layout is selected and every persona speaks,
// and a message is queued, aged, drawn and logged. Table errors end the
// program by design (exit 1).
#include "fuzz/fuzz_common.h"

#include "gamesrc/hud/hud.h"
#include "gamesrc/hud/hud_msg.h"
#include "gamesrc/hud/hud_personas.h"
#include "gamesrc/player/player.h"
#include "tools/table_writer.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/timer/timestamp.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

const char *const hud_tbl = R"($HUD default color: {255, 255, 255, 255}
$HUD msg color: {255, 220, 120}
$HUD msg bg color: {20, 40, 60, 160}
$HUD full color: {90, 230, 90, 255}
$HUD mid color: {230, 200, 60, 255}
$HUD low color: {230, 60, 40, 255}
$HUD countdown color: {255, 80, 80, 255}
$HUD body msg color: {200, 200, 255, 255}
#640x480
0 8 416
37 440 304
38 300 0
#End
#800x600
-1 0 0
#End
#1024x768
37 824 448
48 0 0
#End
#1280x1024
#End
)";

const char *const personas_tbl = R"(#Personas
$Name: "Tallis"
$Display Name: "Commander Tallis"
$Image: "persona_tallis.tga"
$Name: "Orin"
$Image: ""
#End
)";

const char *const names[2] = {"hud.tbl", "hud_personas.tbl"};

std::vector<uint8_t> seed(uint8_t which, const std::string &text) {
    std::string t = which < 2 ? table_text(text) : text;
    std::vector<uint8_t> out;
    out.reserve(1 + t.size()); // see datagram() in tools/net_packets.cpp
    out.push_back(which);
    out.insert(out.end(), t.begin(), t.end());
    return out;
}

void put(const char *name, const char *text) {
    const std::string t = table_text(text);
    fuzz_put_file(name, reinterpret_cast<const uint8_t *>(t.data()), t.size());
}

} // namespace

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    return {seed(0, hud_tbl), seed(1, personas_tbl), seed(2, "Press $USE$ to open, $FOO$ 5$")};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static player me;
    static const bool started = [] {
        fuzz_start_null_device();
        frametime = 0.1f;
        control_config_set_defaults(me.settings.controls);
        for (uint8_t &o : me.options)
            o = 1;
        local_player = &me;
        return true;
    }();
    (void)started;
    if (size < 1) return 0;
    const int which = data[0] % 3;
    put("hud.tbl", hud_tbl);
    put("hud_personas.tbl", personas_tbl);
    if (which < 2) fuzz_put_file(names[which], data + 1, size - 1);
    hud_read_table(640);
    for (int w : {640, 800, 1024, 1280, 900})
        hud_set_resolution(w);
    hud_personas_read_table();
    hud_level_init();
    fuzz_frame_start();
    if (which == 2) {
        const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
        hud_msg_add(text.c_str(), 0);
        message_log_add(text.c_str(), 0);
        hud_msg_render();
    }
    for (int i = -1; i <= hud_persona_count; ++i)
        hud_personas_play_message("Move out.", i, -1);
    hud_personas_render(&me);
    for (int f = 0; f < 3; ++f) {
        timestamp_advance_clocks(250);
        hud_do_frame(&me);
        hud_msg_render();
    }
    fuzz_frame_end();
    hud_personas_free();
    return 0;
}
