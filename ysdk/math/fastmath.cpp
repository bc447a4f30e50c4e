/*
 * Computes approximate square roots from lookup tables, draws random floats, and turns floats into
 * angles, integers and text. For the roots, the low exponent bit and top nine mantissa bits of the
 * input pick a table entry, and integer arithmetic halves the exponent. fast_math_init must fill
 * both tables before any of the table roots is called.
 */
#include "ysdk/math/fastmath.h"

#include "ysdk/math/crt_rand.h"

#include <cmath>
#include <cstring>

uint32_t fast_inv_sqrt_table[1024];
uint32_t fast_sqrt_table[1024];

namespace {

bool fast_math_ready = false;

uint32_t float_bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

float bits_float(uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

} // namespace

void fast_math_init() {
    if (fast_math_ready) return;
    for (uint32_t i = 0; i < 1024; i++) {
        // i's top bit is the lowest exponent bit, so a covers [0.5, 2).
        float a = bits_float(i * 0x4000u + 0x3F000000u);
        float r = 1.0f / std::sqrt(a);
        // An exact 1 has a zero mantissa, but fast_inv_sqrt computes an exponent one too low for
        // it, so the largest stored mantissa stands in: x = 1 gives about 0.9995 rather than 0.5.
        fast_inv_sqrt_table[i] = r == 1.0f ? 0x7FE000u : (float_bits(r) & 0x7FE000u);
        float s = std::sqrt(a);
        fast_sqrt_table[i] = s == 1.0f ? 0u : (float_bits(s) & 0x7FE000u);
    }
    fast_math_ready = true;
}

float fast_inv_sqrt(float x) {
    uint32_t b = float_bits(x);
    uint32_t index = (b >> 14) & 0x3FFu;
    uint32_t exponent = ((0xBE000000u - (b & 0x7F800000u)) >> 1) & 0x7F800000u;
    return bits_float(exponent | fast_inv_sqrt_table[index]);
}

float fast_sqrt(float x) {
    uint32_t b = float_bits(x);
    uint32_t index = (b >> 14) & 0x3FFu;
    // Averages the exponent with that of 1.0 and drops the odd half, which the table entry makes
    // up for: x = 4 gives exponent bits 0x40000000, which is 2.0.
    uint32_t exponent = (((b & 0x7F800000u) + 0x3F800000u) >> 1) & 0x7F800000u;
    return bits_float(exponent | fast_sqrt_table[index]);
}

float fast_sqrt_refined(float x) {
    float y = fast_sqrt(x);
    // One correction step: a relative error e in y shrinks to about 1.5 * e * e.
    return y * (3.0f - y * y / x) * 0.5f;
}

float frand() {
    // The factor is 2^-15, so the result lies in [0, 1) and 32767 gives just under 1.
    return static_cast<float>(crt_rand()) * 0.000030517578125f;
}

float frand_range(float lo, float hi) {
    return lo + frand() * (hi - lo);
}

// Chance of at least one success in n tries, where n may be fractional: n = 2.5 makes two tries at
// p and a last one at 0.5 * p. It stops drawing at the first success.
bool frand_chance(float p, float n) {
    float m = n - 1.0f;
    while (m > 0.0f) {
        if (frand() < p) return true;
        m -= 1.0f;
    }
    return frand() < (m + 1.0f) * p;
}

float angle_atan2(float y, float x) {
    if (x != 0.0f) {
        float a = std::atan(y / x);
        if (x < 0.0f) a += 3.1415927f;
        return a;
    }
    if (y == 0.0f) return 0.0f;
    return y > 0.0f ? 1.5707964f : -1.5707964f;
}

float sqrt_abs(float x) {
    return std::sqrt(std::fabs(x));
}

int float_round(float x) {
    return static_cast<int>(x + 0.5f);
}

float float_round_to_step(float x, float step) {
    return step * std::trunc((x + step * 0.5f) / step);
}

int float_to_int_nearest(float x) {
    return static_cast<int>(std::lrint(x));
}

// volatile forces the sum into a 32-bit float, which the bit trick relies on. Only eight bits are
// kept, so 256 gives 0.
int float_to_byte_round(float x) {
    // Adding 1.5 * 2^23 leaves the rounded integer in the low mantissa bits.
    volatile float shifted = x + 12582912.0f;
    return static_cast<int>(float_bits(shifted) & 0xFFu);
}

// Writes at most size - 1 characters plus the terminator and returns the length. Digits are cut
// off, not rounded: 12.25 with size 5 gives "12.2".
int float_to_text(char *buffer, float x, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    const int limit = size - 1;
    int len = 0;
    auto put = [&](char c) {
        if (len >= limit) return false;
        buffer[len++] = c;
        buffer[len] = '\0';
        return true;
    };
    if (x < 0.0f) {
        put('-');
        if (limit <= 1) return len;
        x = -x;
    }
    if (x == 0.0f) {
        if (size > 3) {
            std::strcpy(buffer, "0.0");
            return 3;
        }
        return 0;
    }
    float whole = std::floor(x);
    float rest = x - whole;
    if (whole >= 1.0f) {
        float power = 1.0f;
        while (power * 10.0f <= whole)
            power *= 10.0f;
        float q = whole;
        for (; power >= 1.0f; power /= 10.0f) {
            float digit = std::floor(q / power);
            // Rounding in the division can push the quotient outside 0..9, which would print a
            // non-digit.
            if (digit < 0.0f) digit = 0.0f;
            if (digit > 9.0f) digit = 9.0f;
            q -= digit * power;
            if (!put(static_cast<char>('0' + static_cast<int>(digit)))) return len;
        }
    } else if (!put('0')) {
        return len;
    }
    if (!put('.')) return len;
    if (rest == 0.0f) {
        put('0');
        return len;
    }
    for (int i = 0; i < 6; i++) {
        rest *= 10.0f;
        float digit = std::floor(rest);
        rest -= digit;
        if (!put(static_cast<char>('0' + static_cast<int>(digit)))) break;
    }
    return len;
}
