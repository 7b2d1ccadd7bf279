#pragma once

// Walks of the timing tree with an explicit stack: the tree's depth comes
// from its callers' data, and it never holds more than its fixed element
// table, so the stacks are that size.

#include <cstdint>
#include <cstring>

#include "framework/toolkits/debugtools/timingsystem.h"

namespace TimingWalk {

// Names match by pointer or by equal text; null matches only null.
inline bool SameName(const char* a, const char* b) {
    return a == b || (a != nullptr && b != nullptr && std::strcmp(a, b) == 0);
}

// Each element with its depth below `root`, the element before its
// children and the children in order; the children of an element at depth d
// are visited only while d < maxDepth. `visit` (element, depth) answers
// false to stop the walk.
template <class Element, class Visit>
void PreOrder(Element* root, uint32_t maxDepth, Visit visit) {
    struct Entry {
        Element* element;
        uint32_t depth;
    };
    Entry stack[MAX_NUMBER_OF_ELEMENTS];
    uint32_t count = 0;
    stack[count++] = {root, 0};
    while (count > 0) {
        const Entry entry = stack[--count];
        if (!visit(entry.element, entry.depth)) return;
        if (entry.depth >= maxDepth) continue;
        // Pushed last to first, so the first child comes off first.
        for (Element* child = entry.element->m_pLastChild; child != nullptr && count < MAX_NUMBER_OF_ELEMENTS;
             child = child->m_pPrev)
            stack[count++] = {child, entry.depth + 1};
    }
}

template <class Element, class Visit>
void PreOrder(Element* root, Visit visit) {
    PreOrder(root, UINT32_MAX, [&](Element* element, uint32_t) { return visit(element); });
}

// Every element after its children, the children in order: the reverse of
// a walk that takes children last to first.
template <class Element, class Visit>
void PostOrder(Element* root, Visit visit) {
    Element* order[MAX_NUMBER_OF_ELEMENTS];
    uint32_t count = 0;
    Element* stack[MAX_NUMBER_OF_ELEMENTS];
    uint32_t depth = 0;
    stack[depth++] = root;
    while (depth > 0 && count < MAX_NUMBER_OF_ELEMENTS) {
        Element* element = stack[--depth];
        order[count++] = element;
        for (Element* child = element->m_pFirstChild; child != nullptr && depth < MAX_NUMBER_OF_ELEMENTS;
             child = child->m_pNext)
            stack[depth++] = child;
    }
    while (count > 0) visit(order[--count]);
}

}  // namespace TimingWalk
