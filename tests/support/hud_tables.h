#pragma once

// The smallest HUD tables a start-up reads: the eight colours, four empty
// layouts and no radio speakers.

inline const char *const minimal_hud_table =
    "$HUD default color: {255, 255, 255, 255}\n$HUD msg color: {255, 220, 120, 255}\n"
    "$HUD msg bg color: {20, 40, 60, 160}\n$HUD full color: {90, 230, 90, 255}\n"
    "$HUD mid color: {230, 200, 60, 255}\n$HUD low color: {230, 60, 40, 255}\n"
    "$HUD countdown color: {255, 80, 80, 255}\n$HUD body msg color: {200, 200, 255, 255}\n"
    "#640x480\n#End\n#800x600\n#End\n#1024x768\n#End\n#1280x1024\n#End\n";
inline const char *const minimal_hud_personas_table = "#Personas\n#End\n";
