#pragma once

// An intrusive doubly linked list: the nodes carry their own links, read with
// GetNext / GetPrev and written with SetNext / SetPrev. A node outside any
// list has both links null. The list never allocates.
//
// Misuse that the assertions catch (a node that is already linked, a node not
// in the list, an empty list) leaves the list as it was: linking or unlinking
// anyway would corrupt it.

#include <cstdint>

#include "common/assert.h"

template <typename T>
class DoubleInternalLinkedList {
public:
    DoubleInternalLinkedList() : mpHead(nullptr), mpTail(nullptr) {}

    DoubleInternalLinkedList(const DoubleInternalLinkedList&) = delete;
    DoubleInternalLinkedList& operator=(const DoubleInternalLinkedList&) = delete;

    bool IsEmpty() const { return mpHead == nullptr; }
    T* GetHead() const { return mpHead; }
    T* GetTail() const { return mpTail; }

    void PushFront(T* pNodeToInsert) {
        if (!CanInsert(pNodeToInsert)) return;
        pNodeToInsert->SetNext(mpHead);
        if (mpHead != nullptr)
            mpHead->SetPrev(pNodeToInsert);
        else
            mpTail = pNodeToInsert;
        mpHead = pNodeToInsert;
    }

    void PushBack(T* pNodeToInsert) {
        if (!CanInsert(pNodeToInsert)) return;
        pNodeToInsert->SetPrev(mpTail);
        if (mpTail != nullptr)
            mpTail->SetNext(pNodeToInsert);
        else
            mpHead = pNodeToInsert;
        mpTail = pNodeToInsert;
    }

    void InsertAfter(T* pNodeToInsert, T* pNodeToInsertAfter) {
        if (!CanInsert(pNodeToInsert)) return;
        ZU_ASSERT_MSG(pNodeToInsertAfter, "Node to insert after is NULL");
        if (pNodeToInsertAfter == nullptr) return;
        T* pNext = pNodeToInsertAfter->GetNext();
        pNodeToInsert->SetPrev(pNodeToInsertAfter);
        pNodeToInsert->SetNext(pNext);
        pNodeToInsertAfter->SetNext(pNodeToInsert);
        if (pNext != nullptr)
            pNext->SetPrev(pNodeToInsert);
        else
            mpTail = pNodeToInsert;
    }

    void Remove(T* pNodeToRemove) {
        ZU_ASSERT_MSG(0 != mpHead, "List is empty.  Check this with DoubleInternalLinkedList<T>::IsEmpty().");
        ZU_ASSERT(pNodeToRemove);
        if (mpHead == nullptr || pNodeToRemove == nullptr) return;
        T* pPrev = pNodeToRemove->GetPrev();
        T* pNext = pNodeToRemove->GetNext();
        if (pPrev == nullptr) {
            ZU_ASSERT_MSG(mpHead == pNodeToRemove, "This node is not in the list");
            if (mpHead != pNodeToRemove) return;
        }
        if (pNext == nullptr) {
            ZU_ASSERT_MSG(mpTail == pNodeToRemove, "This node is not in the list");
            if (mpTail != pNodeToRemove) return;
        }
        if (pPrev != nullptr)
            pPrev->SetNext(pNext);
        else
            mpHead = pNext;
        if (pNext != nullptr)
            pNext->SetPrev(pPrev);
        else
            mpTail = pPrev;
        pNodeToRemove->SetNext(nullptr);
        pNodeToRemove->SetPrev(nullptr);
    }

    T* PopFront() {
        T* retVal = mpHead;
        if (retVal == nullptr) {
            ZU_ASSERT(0 == mpTail);
            mpTail = nullptr;
            return nullptr;
        }
        ZU_ASSERT(retVal->GetPrev() == 0);
        mpHead = retVal->GetNext();
        if (mpHead != nullptr)
            mpHead->SetPrev(nullptr);
        else
            mpTail = nullptr;
        retVal->SetNext(nullptr);
        retVal->SetPrev(nullptr);
        return retVal;
    }

    void Clear() {
        while (PopFront() != nullptr) {
        }
        ZU_ASSERT(!mpHead);
        ZU_ASSERT(!mpTail);
    }

    // 0-based position of the node, or -1.
    int32_t Find(const T* pNode) const {
        int32_t index = 0;
        for (T* pIter = mpHead; pIter != nullptr; pIter = pIter->GetNext(), ++index)
            if (pIter == pNode) return index;
        return -1;
    }

    uint32_t Count() const {
        uint32_t count = 0;
        for (T* pIter = mpHead; pIter != nullptr; pIter = pIter->GetNext()) ++count;
        return count;
    }

private:
    bool CanInsert(T* pNodeToInsert) const {
        ZU_ASSERT(pNodeToInsert);
        if (pNodeToInsert == nullptr) return false;
        ZU_ASSERT(!pNodeToInsert->GetNext());
        ZU_ASSERT(!pNodeToInsert->GetPrev());
        if (pNodeToInsert->GetNext() != nullptr || pNodeToInsert->GetPrev() != nullptr)
            return false;
        // The only node of this list has no links either; linking it again
        // would close a loop.
        ZU_ASSERT_MSG(pNodeToInsert != mpHead, "Node is already in the list");
        return pNodeToInsert != mpHead;
    }

protected:
    T* mpHead;
    T* mpTail;
};
