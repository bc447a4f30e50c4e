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

// Rings whose head is a sentinel record of the same type: an empty ring is
// the head alone, and a record leaves its ring without knowing the head.
template <typename T> void sentinel_init(T *head) {
    head->next = head->prev = head;
}

template <typename T> bool sentinel_empty(const T *head) {
    return head->next == head;
}

template <typename T> void sentinel_append(T *head, T *x) {
    x->prev = head->prev;
    x->next = head;
    head->prev->next = x;
    head->prev = x;
}

// The record is left as a ring of its own.
template <typename T> void sentinel_unlink(T *x) {
    x->prev->next = x->next;
    x->next->prev = x->prev;
    x->next = x->prev = x;
}
