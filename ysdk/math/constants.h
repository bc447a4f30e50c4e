#pragma once

// Constants the engine and the game share, one definition each.

constexpr float PI = 3.1415927f;
constexpr float TWO_PI = 6.2831855f;
constexpr float HALF_PI = 1.5707964f;
constexpr float DEG_TO_RAD = 0.017453292f;

// Metres per second squared: the world's pull on bodies (until a level
// changes it), and on falling particles and effect sparks, which it never does.
constexpr float GRAVITY = 9.8f;
