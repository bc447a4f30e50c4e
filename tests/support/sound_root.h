#pragma once

#include "tests/support/table_pack.h"
#include "tools/file_writer.h"
#include "tools/table_writer.h"

#include <string>

// The least a root needs for the sound start-up: the sound project beside
// the packs and "foley.tbl" in the table pack (both are required).
inline const char *const minimal_sound_project =
    "$Sound Root: \"sounds\"\n$PS2 Sound Root: \"ps2\"\n";
inline const char *const minimal_foley_table = "#Entity Sounds\n#End\n";
// "materials.tbl" is required too: no materials, no hit sounds.
inline const char *const minimal_materials_table =
    "#Materials\n#End\n#Material Hit Sounds\n"
    "\"Default\" \"Rock\" \"Metal\" \"Flesh\" \"Water\" \"Lava\" \"Solid\" \"Sand\" \"Ice\" "
    "\"Glass\"\n"
    "\"Default\" 0 0 0 0 0 0 0 0 0 0\n\"Rock\" 0 0 0 0 0 0 0 0 0 0\n"
    "\"Metal\" 0 0 0 0 0 0 0 0 0 0\n\"Flesh\" 0 0 0 0 0 0 0 0 0 0\n"
    "\"Water\" 0 0 0 0 0 0 0 0 0 0\n\"Lava\" 0 0 0 0 0 0 0 0 0 0\n"
    "\"Solid\" 0 0 0 0 0 0 0 0 0 0\n\"Sand\" 0 0 0 0 0 0 0 0 0 0\n"
    "\"Ice\" 0 0 0 0 0 0 0 0 0 0\n\"Glass\" 0 0 0 0 0 0 0 0 0 0\n";

inline bool write_sound_project(const std::string &root,
                                const std::string &text = minimal_sound_project) {
    std::string bytes = table_text(text);
    return file_write(root + "/saltmarsh.bty", bytes.data(), bytes.size());
}
