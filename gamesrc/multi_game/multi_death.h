#pragma once

// The netgame's part of an entity's death: the server's count of it, the
// line the players read, the dead player's view, the body that comes back
// and the killer's id the body keeps.

// Start-up: the entity's death calls on these.
void multi_death_install();
