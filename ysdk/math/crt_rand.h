#pragma once

#include <cstdint>

// The engine's random generator: the classic 15-bit C run-time sequence, so
// seeded runs repeat exactly what the data and the game logic expect.
constexpr int CRT_RAND_MAX = 0x7FFF;

void crt_srand(uint32_t seed);
int crt_rand();
