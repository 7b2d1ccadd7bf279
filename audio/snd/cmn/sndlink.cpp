// The random source and the two intrusive list kinds.
#include "audio/snd/cmn/sndi.h"

namespace {
constexpr uint32_t kSeeds[6] = {0xF22D0E56u, 0x883126E9u, 0xC624DD2Fu, 0x0702C49Cu, 0x9E353F7Du, 0x6FDF3B64u};
}  // namespace

// The same seed always gives the same sequence, since all six words are rebuilt from the
// constants.
void SNDI_seedrandom(uint32_t seed) {
    for (int i = 0; i < 6; ++i) g_snd.random[i] = kSeeds[i] + seed;
}

// Adds neighbouring words from the lowest, s[5], up to s[0] with carries, then steps the state by
// one.
uint32_t SNDI_random() {
    uint32_t* s = g_snd.random;
    const uint32_t old4 = s[4];
    s[4] = s[4] + s[5];
    // An unsigned sum that wrapped is smaller than its operands: 0xFFFFFFFF + 2 leaves 1, so a
    // carry goes up.
    uint32_t c = (s[4] < old4 || s[4] < s[5]) ? 1 : 0;
    for (int i = 3; i >= 1; --i) {
        const uint32_t old = s[i];
        s[i] = s[i] + s[i + 1] + c;
        c = s[i] < old ? 1 : 0;
    }
    s[0] = s[0] + s[1] + c;
    uint32_t result = s[0];
    // Increment the six words as one counter, s5 lowest.
    for (int i = 5; i >= 0; --i) {
        if (++s[i] != 0) break;
        // The result was copied before the increment, so it is raised here too and stays equal to
        // s[0].
        if (i == 1) ++result;  // the carry reaches s0
    }
    return result;
}

void SNDLINKI_init(SNDLINKLIST* list) {
    list->head = nullptr;
    list->tail = nullptr;
    list->count = 0;
}

// The list links nodes the caller owns and allocates nothing, so a node can be in only one list at
// a time.
void SNDLINKI_push(SNDLINKLIST* list, SNDLINKNODE* node) {
    if (node == nullptr) SNDI_ABORT("SNDLINKI_push - PUSHED A NULL NODE.\n");
    node->next = list->head;
    node->prev = nullptr;
    if (list->head != nullptr)
        list->head->prev = node;
    else
        list->tail = node;
    list->head = node;
    ++list->count;
}

void SNDLINKI_pushtail(SNDLINKLIST* list, SNDLINKNODE* node) {
    if (node == nullptr) SNDI_ABORT("SNDLINKI_pushtail - PUSHED A NULL NODE.\n");
    node->prev = list->tail;
    node->next = nullptr;
    if (list->tail != nullptr)
        list->tail->next = node;
    else
        list->head = node;
    list->tail = node;
    ++list->count;
}

SNDLINKNODE* SNDLINKI_pop(SNDLINKLIST* list) {
    SNDLINKNODE* node = list->head;
    if (node == nullptr) return nullptr;
    list->head = node->next;
    if (list->head != nullptr)
        list->head->prev = nullptr;
    else
        list->tail = nullptr;
    node->next = node->prev = nullptr;
    --list->count;
    return node;
}

// The node must be in this list. Null links are taken to mean an end of the list, so a foreign
// node would overwrite head or tail.
void SNDLINKI_remove(SNDLINKLIST* list, SNDLINKNODE* node) {
    if (node->prev != nullptr)
        node->prev->next = node->next;
    else
        list->head = node->next;
    if (node->next != nullptr)
        node->next->prev = node->prev;
    else
        list->tail = node->prev;
    node->next = node->prev = nullptr;
    --list->count;
}

void CListStack::Push(CListStackNode* node) {
    if (node == nullptr) SNDI_ABORT("CListStack::Push - PUSHED A NULL NODE.\n");
    node->next = m_top;
    m_top = node;
}

// Returns null when empty. The popped node keeps its old next pointer, unlike one from
// SNDLINKI_pop.
CListStackNode* CListStack::Pop() {
    CListStackNode* node = m_top;
    if (node != nullptr) m_top = node->next;
    return node;
}
