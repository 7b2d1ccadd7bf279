// Runs with the program's allocation operators linked in, so every new and
// delete of this test program goes to the global heap.
#include "framework/core/memory/globalheapallocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <stdexcept>

namespace {

using Zu::Allocator::ALLOC_PARAM_ALIGN_OFFSET;
using Zu::Allocator::ALLOC_PARAM_ALIGNMENT;
using Zu::Allocator::ALLOC_PARAM_FLAGS;

uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

struct Widget {
    char bytes[40];
};

struct Refuses {
    static inline void* s_where = nullptr;
    Refuses() {
        s_where = this;
        throw std::runtime_error("refused");
    }
    char bytes[24];
};

TEST(GlobalNew, PlainFormsAreSixteenAlignedAndThrowOrAnswerNullWhenTheHeapHasNone) {
    char* one = new char;
    EXPECT_EQ(Addr(one) % 16, 0u);
    delete one;
    EXPECT_THROW((void)::operator new(std::size_t{0x1'0000'0000}), std::bad_alloc);
    EXPECT_EQ(::operator new(std::size_t{0x1'0000'0000}, std::nothrow), nullptr);
}

TEST(GlobalNew, ParameterChainPlacesTheObjectAndPlainDeleteReleasesIt) {
    AllocParam align(ALLOC_PARAM_ALIGNMENT, 64u);
    Widget* w = new (&align) Widget{};
    EXPECT_EQ(Addr(w) % 64, 0u);
    delete w;

    AllocParam flags(ALLOC_PARAM_FLAGS, 1u);
    AllocParam offset(ALLOC_PARAM_ALIGN_OFFSET, 16u);
    AllocParam& chain = flags.Chain(align).Chain(offset);  // offset, align, flags
    char* block = static_cast<char*>(::operator new(100, &chain));
    EXPECT_EQ(Addr(block + 16) % 64, 0u);
    ::operator delete(block);

    AllocParam bad(ALLOC_PARAM_ALIGNMENT, 64u);
    EXPECT_THROW((void)::operator new(std::size_t{0xFFFFFFF1}, &bad), std::bad_alloc);
}

TEST(GlobalNew, AThrowingConstructorGivesTheBlockBackThroughTheMatchingDelete) {
    AllocParam none;
    EXPECT_THROW((void)new (&none) Refuses, std::runtime_error);
    ASSERT_NE(Refuses::s_where, nullptr);
    // The heap hands a just-freed small block out again first.
    void* again = ::operator new(sizeof(Refuses), &none);
    EXPECT_EQ(again, Refuses::s_where);
    ::operator delete(again);
}

}  // namespace
