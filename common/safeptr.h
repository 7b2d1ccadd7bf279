#pragma once

// Safe (weak) pointers. An object that safe pointers may refer to carries a
// SafePtrTarget part, which keeps the list of the safe pointers that refer to
// it and empties every one of them when it dies. A safe pointer costs one link
// in that list.

#include "common/assert.h"

class SafePtrTarget;

// The untyped safe pointer: it holds the target part.
class SafePtrBase {
public:
    SafePtrBase() : m_pTarget(nullptr), m_pNext(nullptr) {}
    inline explicit SafePtrBase(SafePtrTarget* pTarget);
    inline SafePtrBase(const SafePtrBase& safePtrBase);
    ~SafePtrBase() { Release(); }

    SafePtrBase& operator=(const SafePtrBase& other) {
        if (this != &other) Set(other.m_pTarget);
        return *this;
    }

    // Leaves the old target's list and joins the new one's.
    inline void Set(SafePtrTarget* pTarget);
    // Leaves the target's list and holds null; nothing for an empty pointer.
    inline void Release();
    void Clear() { Release(); }

    SafePtrTarget* GetTarget() const { return m_pTarget; }

private:
    friend class SafePtrTarget;
    SafePtrTarget* m_pTarget;
    SafePtrBase* m_pNext;  // next safe pointer of the same target
};

class SafePtrTarget {
public:
    SafePtrTarget() : m_safePtrList(nullptr) {}
    // A copy of an object is a new target: the safe pointers stay with the original.
    SafePtrTarget(const SafePtrTarget&) : m_safePtrList(nullptr) {}
    SafePtrTarget& operator=(const SafePtrTarget&) { return *this; }

    virtual ~SafePtrTarget() {
        ReleaseAllSafePtrs();
        ZU_ASSERT(!m_safePtrList);
    }

    void AddSafePtr(SafePtrBase* pBase) {
        ZU_ASSERT(pBase);
        if (pBase == nullptr) return;
        pBase->m_pNext = m_safePtrList;
        m_safePtrList = pBase;
    }

    void RemoveSafePtr(SafePtrBase* pBase) {
        ZU_ASSERT(m_safePtrList);
        ZU_ASSERT(pBase);
        if (m_safePtrList == nullptr || pBase == nullptr) return;
        if (m_safePtrList == pBase) {
            m_safePtrList = pBase->m_pNext;
        } else {
            SafePtrBase* pIter = m_safePtrList;
            while (pIter->m_pNext != nullptr && pIter->m_pNext != pBase) pIter = pIter->m_pNext;
            ZU_ASSERT(pIter->m_pNext == pBase);
            // A pointer that is not in the list leaves the list as it is.
            if (pIter->m_pNext != pBase) return;
            pIter->m_pNext = pBase->m_pNext;
        }
        pBase->m_pNext = nullptr;
    }

    // Every safe pointer still in the list holds null from now on.
    void ReleaseAllSafePtrs() {
        while (SafePtrBase* pBase = m_safePtrList) {
            m_safePtrList = pBase->m_pNext;
            pBase->m_pTarget = nullptr;
            pBase->m_pNext = nullptr;
        }
    }

    SafePtrBase* GetSafePtrList() const { return m_safePtrList; }

private:
    SafePtrBase* m_safePtrList;  // first safe pointer that refers to this target
};

inline SafePtrBase::SafePtrBase(SafePtrTarget* pTarget) : m_pTarget(pTarget), m_pNext(nullptr) {
    if (m_pTarget != nullptr) m_pTarget->AddSafePtr(this);
}

inline SafePtrBase::SafePtrBase(const SafePtrBase& safePtrBase)
    : m_pTarget(nullptr), m_pNext(nullptr) {
    ZU_ASSERT(this != &safePtrBase);
    if (this == &safePtrBase) return;
    m_pTarget = safePtrBase.m_pTarget;
    if (m_pTarget != nullptr) m_pTarget->AddSafePtr(this);
}

inline void SafePtrBase::Set(SafePtrTarget* pTarget) {
    if (pTarget == m_pTarget) return;
    if (m_pTarget != nullptr) m_pTarget->RemoveSafePtr(this);
    m_pTarget = pTarget;
    m_pNext = nullptr;
    if (m_pTarget != nullptr) m_pTarget->AddSafePtr(this);
}

inline void SafePtrBase::Release() {
    if (m_pTarget != nullptr) m_pTarget->RemoveSafePtr(this);
    m_pTarget = nullptr;
    m_pNext = nullptr;
}

// The typed safe pointer over an object type that carries a SafePtrTarget
// part; the part may lie anywhere inside the object.
template <typename T>
class SafePtr : public SafePtrBase {
public:
    SafePtr() = default;
    SafePtr(T* pObj) : SafePtrBase(ToTarget(pObj)) {}
    SafePtr(const SafePtr& other) : SafePtrBase(other) {}

    SafePtr& operator=(T* pObj) {
        Set(ToTarget(pObj));
        return *this;
    }
    SafePtr& operator=(const SafePtr& other) {
        if (this != &other) Set(other.GetTarget());
        return *this;
    }

    // The object, or null when it has died or was never set.
    T* Get() const { return FromTarget(GetTarget()); }
    T* GetPtr() const { return Get(); }
    T* operator->() const { return Get(); }
    operator T*() const { return Get(); }

    static SafePtrTarget* ToTarget(T* pObj) { return pObj ? static_cast<SafePtrTarget*>(pObj) : nullptr; }
    static T* FromTarget(SafePtrTarget* pTarget) { return pTarget ? static_cast<T*>(pTarget) : nullptr; }
};
