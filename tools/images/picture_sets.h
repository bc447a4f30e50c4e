#pragma once

// The groups of sample pictures, each drawn in a file of its own and
// gathered by sample_pictures() and sample_animations().

#include "tools/images/sample_pictures.h"

#include <vector>

// The options' four panels, their sliders and the weapon order's buttons.
std::vector<sample_picture> options_pictures();
// The bomb-defuse puzzle: its case, the clock's digits, the code arrows,
// the keypad's pressed keys, the glow and the door.
std::vector<sample_picture> bomb_defuse_pictures();
// The netgame's HUD: the flags of the team panel and the scoreboard, the
// scoreboard's logo and the power-up icons.
std::vector<sample_picture> netgame_hud_pictures();
// The weapon-cycle display's icon of each sample weapon.
std::vector<sample_picture> weapon_icon_pictures();
// What the first-person view draws over or on the weapon (the scopes, the
// infrared screen's lines, the scanner's circle, rail glow and smoke, the
// shield's hit marks, the cannon's screens) and the small effects of the
// world (blob shadows, bubbles, tail glows and the entities' flares).
std::vector<sample_picture> weapon_view_pictures();
// Their animated ones: the scope's readout and light, the gun's counter
// digits, the cannon's blast and the power-up overlays.
std::vector<sample_picture> weapon_view_animations();
