#pragma once

// The sample effects, built in code:
//   flame.yfx      a looping flame: an additive emitter rising from a box
//   sparks.yfx     a spark burst: a sphere of fast streaks under gravity
//   explosion.yfx  a flash: a growing additive sprite, an orange light that
//                  fades over two thirds of a second, and a ring of sparks
//   tracer.yfx     a bullet's glow: a small steady sprite that loops
// with their textures (fx_flame.tga, fx_spark.tga, fx_flash.tga).

#include "tools/yfx_writer.h"

#include <map>
#include <string>
#include <vector>

std::map<std::string, yfx_file> sample_effect_set();
std::map<std::string, std::vector<uint8_t>> sample_effect_pictures();
std::vector<std::string> sample_effect_files();
bool sample_effects_write(const std::string &dir, std::string *error);
