#pragma once

// The base of one-instance classes: the instance registers itself while it
// lives and is reached through the class.

#include <cstdlib>

#include "common/assert.h"

template <typename T>
class Singleton {
public:
    Singleton() {
        ZU_ASSERT(!s_pSingleton);
        s_pSingleton = this;
    }

    virtual ~Singleton() {
        ZU_ASSERT(s_pSingleton);
        s_pSingleton = nullptr;
    }

    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

    static T& GetSingleton() {
        ZU_ASSERT(s_pSingleton);
        // No instance to hand out: stop rather than go on through null.
        if (s_pSingleton == nullptr) std::abort();
        return *static_cast<T*>(s_pSingleton);
    }

    static T* GetSingletonPtr() { return static_cast<T*>(s_pSingleton); }

protected:
    // Kept as the base: the derived object is not built yet when it registers,
    // so the conversion to T* waits until the instance is asked for.
    static inline Singleton* s_pSingleton = nullptr;
};
