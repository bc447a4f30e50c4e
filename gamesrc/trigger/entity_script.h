#pragma once

// What the level's script does for entities: the endgame's last foe opens
// the way on when its death has played out, and bodies brought over from
// the level before are laid about the start marker.

// Start-up: the entity's death and restore call on these.
void entity_script_install();
