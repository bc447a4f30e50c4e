#pragma once

#include "gamesrc/level/material.h"
#include "tests/support/stand_ins.h"

// The values every material takes while a test stands them in.
struct material_values {
    float elasticity, friction, density, traction;
};
inline const material_values *material_values_table = nullptr;

// Every material answers the table's values; null puts "materials.tbl"'s
// back.
inline void material_values_stand_in(const material_values *table) {
    if (!table)
        return stand_ins_clear({"material_get_elasticity", "material_get_friction",
                                "material_get_density", "material_get_traction"});
    material_values_table = table;
    STAND_IN_SET(material_get_elasticity, [](int) { return material_values_table->elasticity; });
    STAND_IN_SET(material_get_friction, [](int) { return material_values_table->friction; });
    STAND_IN_SET(material_get_density, [](int) { return material_values_table->density; });
    STAND_IN_SET(material_get_traction, [](int) { return material_values_table->traction; });
}

// For rooms whose tests read no "materials.tbl": no bounce or friction,
// unit density and full grip, so bodies get a mass and walkers speed up as
// their class says.
inline constexpr material_values neutral_materials{0.0f, 0.0f, 1.0f, 1.0f};
