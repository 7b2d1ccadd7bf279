#pragma once

// The engine's intrusive ring lists. A list is a head link whose ends point
// at the head itself when the list is empty; members carry a link inside
// their own records, and new members go directly after the head, so a walk
// from head->next meets the newest first. A link that is in no list has null
// ends: removing it again changes nothing, and QvLinkInList tells the two
// states apart. Nothing is allocated; callers own every record and its lock.

#include <cstddef>
#include <cstdint>

struct QvLink {
    QvLink* next;
    QvLink* prev;
};

inline void QvLinkInitHead(QvLink* head) { head->next = head->prev = head; }

inline bool QvLinkListEmpty(const QvLink* head) { return head->next == head; }

// The state of a link in no list.
inline void QvLinkClear(QvLink* link) { link->next = link->prev = nullptr; }

inline bool QvLinkInList(const QvLink* link) { return link->next != nullptr; }

inline void QvLinkAddHead(QvLink* head, QvLink* link) {
    link->next = head->next;
    link->prev = head;
    head->next->prev = link;
    head->next = link;
}

// Leaves the link with null ends; a link already out of every list stays so.
inline void QvLinkRemove(QvLink* link) {
    if (link->next != nullptr && link->prev != nullptr) {
        link->prev->next = link->next;
        link->next->prev = link->prev;
    }
    QvLinkClear(link);
}

// The record that holds `link` as its member `field`.
template <typename Owner>
Owner* QvLinkOwner(QvLink* link, QvLink Owner::*field) {
    const auto offset = reinterpret_cast<uintptr_t>(&(static_cast<Owner*>(nullptr)->*field));
    return reinterpret_cast<Owner*>(reinterpret_cast<uint8_t*>(link) - offset);
}
