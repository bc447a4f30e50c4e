#pragma once

#include "ysdk/ui/ui_listbox.h"

// The entry after e in the list box's order, null after the last: with
// ui_listbox_first, a walk over every entry.
inline ui_list_entry *ui_list_entry_after(const ui_listbox &l, const ui_list_entry *e) {
    return e && e->next != &l.entries ? e->next : nullptr;
}
