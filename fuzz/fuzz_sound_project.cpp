// The sound project file as start-up reads it, then lookups in it. A
// malformed project ends the program by design (a fatal error, exit 1).
#include "fuzz/fuzz_common.h"
#include "tests/support/sound_root.h"
#include "tools/file_writer.h"
#include "ysdk/sound/sound.h"
#include "ysdk/yfile/yfile.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

// Each input replaces the project file in the private root, and the file layer is then shut down
// and started again on that root. The lookups run only if the project was read. One seed uses many
// of the format's options, the other is the smallest project the tests use.
std::vector<std::vector<uint8_t>> fuzz_seeds();

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    const std::string full = table_text(
        "$Sound Root: \"data\\sounds\"\n$PS2 Sound Root: \"ps2\"\n"
        "+Use Flat Directory Layout for PS2 Sounds\n$Folder: \"sfx\"\n$Folder: \"music\"\n"
        "$Sound: \"music\\theme.wav\"\n$Folder: \"music\"\n+Music Track\n+Looping Sound\n"
        "+Loop Start: 0\n$Sound: \"sfx\\gun.wav\"\n$Folder: \"sfx\"\n+Time: 7\n+Ambient Sound\n"
        "$Envelope: 1\n$Keyoff Time: 900\n+Preload\n+Incidental\n+Preserve Medium Frequencies\n");
    const std::string least = table_text(minimal_sound_project);
    return {std::vector<uint8_t>(full.begin(), full.end()),
            std::vector<uint8_t>(least.begin(), least.end())};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string &root = fuzz_root();
    file_write(root + "/saltmarsh.bty", data, size);
    yfile_shutdown();
    yfile_init(root.c_str(), false);
    yfile_add_path_type("", ".bty", true);
    if (sound_project_read()) {
        sound_project_find("gun.wav");
        // The full seed has this sound as music\theme.wav, so the name is asked for with another
        // folder and in capitals.
        sound_project_find("other\\THEME.WAV");
        // The body is empty because the stepping itself is what runs here; the walk ends at the
        // first null.
        for (auto *e = sound_project_first_in_folder(); e; e = sound_project_next_in_folder()) {
        }
    }
    return 0;
}
