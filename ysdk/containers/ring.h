#pragma once

// Intrusive circular doubly linked rings reached through a head pointer; the
// record carries its own next and prev links. Appending puts the record at
// the tail, just before the head.

template <typename T> void ring_append(T *&head, T *x) {
    if (!head) {
        x->next = x->prev = x;
        head = x;
        return;
    }
    x->next = head;
    x->prev = head->prev;
    head->prev->next = x;
    head->prev = x;
}

template <typename T> void ring_remove(T *&head, T *x) {
    if (x->next == x) {
        head = nullptr;
    } else {
        x->prev->next = x->next;
        x->next->prev = x->prev;
        if (head == x) head = x->next;
    }
    x->next = x->prev = nullptr;
}
