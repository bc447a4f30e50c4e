#pragma once

// What the level's script does for entities: the endgame's last foe opens
// the way on when its death has played out.

// Start-up: the entity's death calls on this.
void trigger_entity_script_install();
