// The game's sound tables: the first byte picks sounds.tbl or foley.tbl, the
// rest is the table. Table errors end the program by design (exit 1).
#include "fuzz/fuzz_common.h"
#include "gamesrc/gamewide/gamesound.h"
#include "tests/support/sound_root.h"
#include "tools/pack_writer.h"
#include "tools/wave_writer.h"
#include "ysdk/sound/ds.h"
#include "ysdk/sound/snd.h"
#include "ysdk/sound/sound.h"
#include "ysdk/yfile/yfile.h"

#include <cstdint>
#include <string>
#include <unistd.h>
#include <vector>

// The first run writes a sound project and a pack of two short waves, which later inputs share.
// Each input then rebuilds tables.ypp, restarts the file layer to mount it, and loads the tables
// through gamesound_init. Sound itself is started only when it is not yet enabled, so the loaded
// sounds are dropped before the tables are read again. The seeds give one table of each kind.
std::vector<std::vector<uint8_t>> fuzz_seeds();

namespace {

std::vector<uint8_t> seed(uint8_t which, const std::string &text) {
    std::string t = table_text(text);
    std::vector<uint8_t> out{which};
    out.insert(out.end(), t.begin(), t.end());
    return out;
}

} // namespace

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    return {seed(0, "#Sounds Start\n\"a.wav\" 5 1 1\n\"b.wav\" 2 0.5 2\n#Sounds End\n"),
            seed(1, "#Entity Sounds\n$Name: \"steps\"\n$Sounds: 2\n$Material: \"rock\"\n"
                    "$Sound: \"a.wav\" 4 0.9\n$Sound: \"\" 1 1\n$Name: \"x\"\n"
                    "$Material: \"chain fence\"\n$Sound: \"b.wav\" 1 1\n#End\n")};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::string root = [] {
        const std::string &r = fuzz_root();
        write_sound_project(r);
        std::vector<pack_item> waves;
        // The seeds' tables name these two files.
        for (const char *name : {"a.wav", "b.wav"})
            waves.push_back(
                {name, wave_build(wave_tone(8000, 400, 0.01, 0.5), 1, 8000, WAVE_CODEC_PCM8)});
        pack_write(r + "/audio.ypp", waves);
        return r;
    }();
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    // An even first byte makes the input sounds.tbl, with a minimal foley.tbl packed beside it. An
    // odd one makes it foley.tbl, alone in the pack.
    const std::string other = data[0] & 1 ? "" : minimal_foley_table;
    std::vector<pack_item> tables = {
        {data[0] & 1 ? "foley.tbl" : "sounds.tbl", std::vector<uint8_t>(text.begin(), text.end())}};
    if (!other.empty()) tables.push_back(table_pack_item("foley.tbl", other));
    pack_write(root + "/tables.ypp", tables);
    // Restarted after tables.ypp is written, so that the packs are mounted with this input's
    // tables.
    yfile_shutdown();
    yfile_init(root.c_str(), true);
    yfile_add_path_type("", ".ypp .bty", true);
    // The output is chosen before snd_game_init, which the first input reaches with sound still
    // off.
    ds_set_output(PLAT_AUDIO_LOOPBACK, 44100);
    if (!snd_is_enabled()) snd_game_init(nullptr, 22050, 16, 2, false, false, false, false);
    sound_unload_all();
    gamesound_init();
    foley_random_sound(foley_find("steps"));
    return 0;
}
