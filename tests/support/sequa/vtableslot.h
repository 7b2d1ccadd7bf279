#pragma once

// The virtual-table slot of a virtual member function, for tests that fix
// an interface's slot order. Under the x86-64 C++ ABI a pointer to a
// virtual member holds 1 plus the slot's byte offset in the table.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace test {

template <typename Member>
size_t VirtualSlot(Member member) {
    static_assert(sizeof(Member) == 2 * sizeof(uintptr_t));
    uintptr_t words[2];
    std::memcpy(words, &member, sizeof words);
    return (words[0] - 1) / sizeof(void*);
}

}  // namespace test
