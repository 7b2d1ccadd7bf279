/*
 * Keeps the live pools on one singly linked list threaded through the pools themselves:
 * construction puts a pool at the head, destruction unlinks it.
 */
#include "common/mempool.h"

#include "common/report.h"

// Newest pool first; constant-initialised, so pools built during static
// initialisation can register in any order.
MemPoolBase* MemPoolBase::s_pHead = nullptr;

MemPoolBase::MemPoolBase()
    : m_pNext(s_pHead), m_pName("BaseClass"), m_allocCount(0), m_trapIndex(-1) {
    s_pHead = this;
}

MemPoolBase::~MemPoolBase() {
    if (s_pHead == this) {
        s_pHead = m_pNext;
        return;
    }
    // Without a back link, the predecessor has to be found from the head.
    for (MemPoolBase* pPool = s_pHead; pPool != nullptr; pPool = pPool->m_pNext) {
        if (pPool->m_pNext == this) {
            pPool->m_pNext = m_pNext;
            return;
        }
    }
}

void MemPoolBase::ReportTrap() {
    ReportDefaultPrintf("Trap on alloc %d in pool of %s\n", int(m_allocCount), m_pName);
}

void MemPoolBase::CompactAndReportAll() {
    for (MemPoolBase* pPool = s_pHead; pPool != nullptr; pPool = pPool->m_pNext) {
        // Compacting first can release wholly free chunks, leaving the leak scan fewer entries to
        // visit.
        pPool->Compact();
        pPool->ReportLeaks(nullptr);
    }
}
