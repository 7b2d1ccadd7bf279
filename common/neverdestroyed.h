#pragma once

// An object that outlives every static destructor: built in place in its own
// storage when the holder is built (on first use, for a static in a
// function) and never destroyed, so that what runs at exit (another static's
// destructor, a block given back as the process ends) still finds it. The
// holder's destructor is trivial, so no exit-time destructor is registered
// for it; the process's end returns whatever the object holds.

#include <new>
#include <utility>

template <typename T>
class NeverDestroyed {
public:
    template <typename... Args>
    explicit NeverDestroyed(Args&&... args) {
        new (m_storage) T(std::forward<Args>(args)...);
    }

    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;

    T& Get() { return *std::launder(reinterpret_cast<T*>(m_storage)); }
    T& operator*() { return Get(); }
    T* operator->() { return &Get(); }

private:
    alignas(T) unsigned char m_storage[sizeof(T)];
};
