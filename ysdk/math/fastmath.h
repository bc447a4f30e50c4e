#pragma once

#include <cstdint>

// Table square roots: ten mantissa bits, for positive normal floats only.
extern uint32_t fast_inv_sqrt_table[1024];
extern uint32_t fast_sqrt_table[1024];

void fast_math_init();
float fast_inv_sqrt(float x);
float fast_sqrt(float x);
float fast_sqrt_refined(float x);

// Random numbers, all drawn from crt_rand (0..32767); nothing here seeds it.
float frand();
float frand_range(float lo, float hi);
bool frand_chance(float p, float n);

// atan(y/x) moved into (-pi/2, 3pi/2]; 0 for (0, 0).
float angle_atan2(float y, float x);
float sqrt_abs(float x);
int float_round(float x);
float float_round_to_step(float x, float step);
int float_to_int_nearest(float x);
int float_to_byte_round(float x);
int float_to_text(char *buffer, float x, int size);

// In place: below lo (or not a number) becomes lo, above hi becomes hi.
inline void clamp_float(float &x, float lo, float hi) {
    if (!(x >= lo))
        x = lo;
    else if (x > hi)
        x = hi;
}

// 2x2 determinant a*d - b*c.
inline float det2(float a, float b, float c, float d) {
    return a * d - b * c;
}

// A float compared with a tolerance of 0.0001, strict both ways.
struct fuzzy_float {
    float value;
};

inline void fuzzy_float_set(fuzzy_float &f, float v) {
    f.value = v;
}
inline float fuzzy_float_get(const fuzzy_float &f) {
    return f.value;
}
inline bool fuzzy_float_eq(float a, float b) {
    float d = a - b;
    return d > -0.0001f && d < 0.0001f;
}
inline bool fuzzy_float_eq(float a, const fuzzy_float &b) {
    return fuzzy_float_eq(a, b.value);
}
inline bool fuzzy_float_eq(const fuzzy_float &a, float b) {
    return fuzzy_float_eq(a.value, b);
}
inline bool fuzzy_float_eq(const fuzzy_float &a, const fuzzy_float &b) {
    return fuzzy_float_eq(a.value, b.value);
}
inline bool fuzzy_float_ne(float a, float b) {
    float d = a - b;
    return d > 0.0001f || d < -0.0001f;
}
inline bool fuzzy_float_ne(float a, const fuzzy_float &b) {
    return fuzzy_float_ne(a, b.value);
}
inline bool fuzzy_float_ne(const fuzzy_float &a, float b) {
    return fuzzy_float_ne(a.value, b);
}
inline bool fuzzy_float_ne(const fuzzy_float &a, const fuzzy_float &b) {
    return fuzzy_float_ne(a.value, b.value);
}
