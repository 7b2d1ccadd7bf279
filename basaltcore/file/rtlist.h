#pragma once

// The file library's intrusive singly linked list: each element carries its
// own m_pLink. Used for the pools, queues and device lists of the file system
// and the big-file device.

#include <cstdint>

#include "basaltcore/debug/abort.h"

namespace BasaltFile {

template <typename T>
struct RuntimeList {
    T* head = nullptr;
    T* tail = nullptr;
    uint32_t count = 0;

    void PushBack(T* node) {
        node->m_pLink = nullptr;
        if (tail != nullptr)
            tail->m_pLink = node;
        else
            head = node;
        tail = node;
        ++count;
    }
    void PushFront(T* node) {
        node->m_pLink = head;
        head = node;
        if (tail == nullptr) tail = node;
        ++count;
    }
    // Puts `node` after `after`, or at the front when `after` is null.
    void InsertAfter(T* after, T* node) {
        if (after == nullptr) {
            PushFront(node);
            return;
        }
        node->m_pLink = after->m_pLink;
        after->m_pLink = node;
        if (tail == after) tail = node;
        ++count;
    }
    T* PopFront() {
        T* node = head;
        if (node == nullptr) return nullptr;
        head = node->m_pLink;
        if (head == nullptr) tail = nullptr;
        node->m_pLink = nullptr;
        --count;
        return node;
    }
    // False when the node is not in the list.
    bool Remove(T* node) {
        if (node == nullptr) {
            BASALT_RUNTIME_ERROR("node is NULL\n");
            return false;
        }
        T* previous = nullptr;
        for (T* at = head; at != nullptr; previous = at, at = at->m_pLink) {
            if (at != node) continue;
            if (previous != nullptr)
                previous->m_pLink = at->m_pLink;
            else
                head = at->m_pLink;
            if (tail == at) tail = previous;
            at->m_pLink = nullptr;
            --count;
            return true;
        }
        return false;
    }
    bool Contains(const T* node) const {
        for (const T* at = head; at != nullptr; at = at->m_pLink) {
            if (at == node) return true;
        }
        return false;
    }
    void Clear() {
        head = tail = nullptr;
        count = 0;
    }
};

}  // namespace BasaltFile
