#pragma once

// Filling a hook through HOOK keeps the name of the function that fills it,
// so the start-up registry can say who answers each member. The assignment
// itself is the plain one.

// Remembers `filler` as the name of the function pointer `slot` now holds.
void hook_note(const void *slot, const char *filler);
// The name noted for `slot`, or null when it was not filled through HOOK or
// has been written since.
const char *hook_filler(const void *slot);

#define HOOK(table, member, fn) ((table).member = (fn), hook_note(&(table).member, #fn))
// A hook that is a single pointer rather than a table member.
#define HOOK_PTR(pointer, fn) ((pointer) = (fn), hook_note(&(pointer), #fn))

// Defaults for members whose absence means "nothing to do": a table starts
// with these and `table = {}` puts them back, so callers need no null test.
// The registry counts a member still holding its default as unfilled.
template <class... A> void hook_does_nothing(A...) {}
template <class... A> bool hook_answers_false(A...) {
    return false;
}
