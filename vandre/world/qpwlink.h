#pragma once

// The world layer's list links: circular lists with a head node, new members
// directly after the head, so a list runs newest first. A member is found
// from its link by the link's offset in the member's record.

#include <cstdint>

#include "vandre/src/qvengine.h"

namespace qpw {

inline void LinkInit(QvLink* head) { *head = {head, head}; }

inline bool LinkEmpty(const QvLink* head) { return head->next == head; }

inline void LinkAddAfterHead(QvLink* head, QvLink* link) {
    link->next = head->next;
    link->prev = head;
    head->next->prev = link;
    head->next = link;
}

inline void LinkRemove(QvLink* link) {
    link->prev->next = link->next;
    link->next->prev = link->prev;
    *link = {nullptr, nullptr};
}

template <typename Member, typename Link>
Member* FromLink(Link* link, Link Member::*field) {
    const auto offset = reinterpret_cast<uintptr_t>(&(static_cast<Member*>(nullptr)->*field));
    return reinterpret_cast<Member*>(reinterpret_cast<uint8_t*>(link) - offset);
}

}  // namespace qpw
