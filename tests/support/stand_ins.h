#pragma once

#include "ysdk/os/stand_in.h"

#include <cxxabi.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <typeinfo>

// Tests set the program's stand-in slots (ysdk/os/stand_in.h) by name.

inline const char *stand_in_type_name(const std::type_info &type) {
    int status = 0;
    char *name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    return status == 0 ? name : type.name(); // kept: the process stops next
}

// Sets the slot of that name to fn (null: the program's own code again).
// Stops the process on a name no linked slot has, on a name two slots
// share, or on a slot of another type: a stand-in that silently misses
// would let a test pass on the real code.
template <class T> void stand_in_set(const char *name, T *fn) {
    stand_in_slot *found = nullptr;
    for (stand_in_slot *s = stand_in_slots; s; s = s->next) {
        if (std::strcmp(s->name, name) != 0) continue;
        if (found) {
            std::fprintf(stderr, "stand_in_set: two slots are named \"%s\"\n", name);
            std::abort();
        }
        found = s;
    }
    if (!found) {
        std::fprintf(stderr,
                     "stand_in_set: no slot named \"%s\" (misspelt, or its file is not linked "
                     "into this program)\n",
                     name);
        std::abort();
    }
    if (found->type != typeid(T *)) {
        std::fprintf(stderr, "stand_in_set: slot \"%s\" holds %s, not %s\n", name,
                     stand_in_type_name(found->type), stand_in_type_name(typeid(T *)));
        std::abort();
    }
    static_cast<stand_in_for<T> &>(*found).held = fn;
}

// The slot of a function a header declares, named and typed by it.
#define STAND_IN_SET(function, ...) stand_in_set<decltype(function)>(#function, __VA_ARGS__)

// The slot of that name back to the program's own code.
inline void stand_in_clear(const char *name) {
    for (stand_in_slot *s = stand_in_slots; s; s = s->next)
        if (std::strcmp(s->name, name) == 0) return s->clear(*s);
    std::fprintf(stderr, "stand_in_clear: no slot named \"%s\"\n", name);
    std::abort();
}

// Those slots back to the program's own code.
inline void stand_ins_clear(std::initializer_list<const char *> names) {
    for (const char *name : names)
        stand_in_clear(name);
}

// A test's table of stand-ins, one member per slot: the stand-in calls the
// member of the table Table points at then, and does nothing (answers
// zero, false or null) while that member is null.
template <auto &Table, auto Member> struct stand_in_member {
    template <class S, class R, class... A> static auto pick(R (*S::*)(A...)) -> R (*)(A...) {
        return [](A... a) -> R {
            if (auto fn = Table->*Member) return fn(a...);
            return R();
        };
    }
    static void set(const char *name) { stand_in_set(name, pick(Member)); }
};

// Every slot back to the program's own code. A game started from a test
// process (forked, so it inherits what the tests before it set) must run as
// the game does.
inline void stand_ins_clear_all() {
    for (stand_in_slot *s = stand_in_slots; s; s = s->next)
        s->clear(*s);
}

// Clears every slot when the scope ends.
struct stand_ins_scope {
    stand_ins_scope() = default;
    stand_ins_scope(const stand_ins_scope &) = delete;
    stand_ins_scope &operator=(const stand_ins_scope &) = delete;
    ~stand_ins_scope() { stand_ins_clear_all(); }
};
