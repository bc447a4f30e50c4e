#pragma once

#include <typeinfo>

// A test's stand-in for one function (or one table of values) of the
// program: a slot at namespace scope in the .cpp that defines it, named for
// it. It holds null, and the program's own code runs, unless a test sets it
// (tests/support/stand_ins.h). Each slot joins one list while the program
// starts, so tests find a slot by name and clear them all without a list
// kept by hand; the game itself never reads the list.
struct stand_in_slot {
    const char *name;
    const std::type_info &type; // of the pointer held: typeid drops a top-level const
    void (*clear)(stand_in_slot &slot);
    stand_in_slot *next;

    stand_in_slot(const char *name, const std::type_info &type, void (*clear)(stand_in_slot &));
    stand_in_slot(const stand_in_slot &) = delete;
    stand_in_slot &operator=(const stand_in_slot &) = delete;
};

// Constant-initialised, so slots may join from any file's start-up.
inline stand_in_slot *stand_in_slots = nullptr;

inline stand_in_slot::stand_in_slot(const char *name, const std::type_info &type,
                                    void (*clear)(stand_in_slot &))
    : name(name), type(type), clear(clear), next(stand_in_slots) {
    stand_in_slots = this;
}

// T is a function type (void(int)) or a table's type (const material_values).
template <class T> struct stand_in_for : stand_in_slot {
    T *held = nullptr;

    explicit stand_in_for(const char *name)
        : stand_in_slot(name, typeid(T *),
                        [](stand_in_slot &s) { static_cast<stand_in_for &>(s).held = nullptr; }) {}
    T *get() const { return held; }
    T *get_or(T *own) const { return held ? held : own; }
};

// STAND_IN(glass_weapon_hit, void(g_face *, const vector &, const vector &));
// and at the call: if (auto fn = STAND_IN_OF(glass_weapon_hit)) return fn(...);
#define STAND_IN(name, ...) static stand_in_for<__VA_ARGS__> name##_stand_in(#name)
#define STAND_IN_OF(name) (name##_stand_in.get())
// The stand-in, else the program's own: for a function passed on as a pointer.
#define STAND_IN_OR(name, own) (name##_stand_in.get_or(own))
