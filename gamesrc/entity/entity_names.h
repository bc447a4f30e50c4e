#pragma once

// The names entity, weapon, player and AI code share: the class tables
// (entity, weapon and ammo classes, movement modes, personas) and the two
// flag words of an entity (declared with the entity's head in the object
// folder), each bit with the one meaning it has everywhere.
// docs/entity-names.md tells where other code's names for these land.

#include "gamesrc/entity/entity_class.h"
#include "gamesrc/entity/entity_personas.h"
#include "gamesrc/object/entity_head.h"
#include "gamesrc/object/movemode.h"
#include "gamesrc/entity/ammo.h"
#include "gamesrc/entity/weapon_class.h"

#include <cstdint>
