#pragma once

// Footsteps: an entity seen from outside steps when its walk motion passes
// the "footstep_left" and "footstep_right" tags; a player's body seen in
// first person steps by the distance it travels, alternating the pan and
// making a noise the AI hears. The sound comes from the class's set for the
// floor's material, left steps from its first half and right from its
// second.

struct entity;

// The noise of a distance step reaches this far.
constexpr float FOOTSTEP_NOISE_RADIUS = 3.0f;
// A netgame's distance steps are this much longer.
constexpr float FOOTSTEP_NETGAME_FACTOR = 1.5f;

void footstep_init();
void entity_footsteps_do_frame(entity *e);
void footstep_distance_frame(entity *e);
