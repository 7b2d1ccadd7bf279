// What exists before main: the four classes registered by static
// registrars and the global message ids, all empty until their owners
// register them; the factory emptied once at exit; and a function-local
// registrar whose construction fails built again on the next call.
//
// Its own program: the state before main is taken when the tests start, and
// global new can be told to fail.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <set>
#include <string>

#include "framework/core/attributehandler/classfactory.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/fx/cfx_lights/cfxlights.h"
#include "framework/modules/generic/centity/centity.h"
#include "framework/modules/generic/csubrastercamera/csubrastercamera.h"
#include "system/entityclasses.h"
#include "system/gameservices.h"
#include "system/placeholderentity.h"
#include "system/staticmessageids.h"
#include "tests/system/shellfixture.h"

namespace {

// Global new fails the allocation this many allocations from now (0: never).
std::atomic<int> g_allocationsUntilFailure{0};

}  // namespace

// The whole unaligned family is replaced, so that every block is released
// by its own kind.
namespace {

void* Allocate(std::size_t size) noexcept {
    if (g_allocationsUntilFailure > 0 && --g_allocationsUntilFailure == 0) return nullptr;
    return std::malloc(size != 0 ? size : 1);
}

void* AllocateOrThrow(std::size_t size) {
    if (void* block = Allocate(size)) return block;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace {

const struct {
    const char* name;
    uint32_t size;
} kStaticClasses[] = {
    {"CFXColorLight", sizeof(CFXColorLight)},
    {"CDirectorsCamera", sizeof(CDirectorsCamera)},
    {"CSubRasterCamera", sizeof(CSubRasterCamera)},
    {"CEntity", CEntity::GetMaxSize()},
};
constexpr uint32_t kNumStaticClasses = sizeof(kStaticClasses) / sizeof(kStaticClasses[0]);

// The state as main finds it, before any test runs.
struct StateAtMain {
    bool idEmpty[NUM_STATIC_MESSAGE_IDS];
    uint32_t classSize[kNumStaticClasses];
};
StateAtMain g_atMain;

class TakeStateAtMain : public ::testing::Environment {
public:
    void SetUp() override {
        const StaticMessageId* pIds = GetStaticMessageIds();
        for (uint32_t i = 0; i < NUM_STATIC_MESSAGE_IDS; ++i) {
            const CEventId& id = *pIds[i].pId;
            g_atMain.idEmpty[i] = id.pEventId == nullptr && id.m_linked_count == 0 && id.m_registered_count == 0;
        }
        for (uint32_t i = 0; i < kNumStaticClasses; ++i)
            g_atMain.classSize[i] = CClassFactory::GetClassSize(kStaticClasses[i].name);
    }
};
[[maybe_unused]] ::testing::Environment* const g_takeStateAtMain =
    ::testing::AddGlobalTestEnvironment(new TakeStateAtMain);

TEST(StaticRegistrationsTest, TheFourStaticClassesAreRegisteredBeforeMain) {
    for (uint32_t i = 0; i < kNumStaticClasses; ++i)
        EXPECT_EQ(g_atMain.classSize[i], kStaticClasses[i].size) << kStaticClasses[i].name;
}

// First, before any test starts the program and registers the classes.
TEST(EntityClassRegistrationTest, ARegistrarWhoseConstructionFailsIsBuiltAgainOnTheNextCall) {
    test::RecordingAssertHandler asserts;  // no sim manager for the packet handlers
    const char* pFirst = GetEntityClassName(0);
    ASSERT_FALSE(CClassFactory::IsRegistered(pFirst));
    // The registry's entry for the first class: its record is made, the map
    // cannot take it.
    g_allocationsUntilFailure = 2;
    EXPECT_THROW(RegisterEntityClasses(), std::bad_alloc);
    g_allocationsUntilFailure = 0;
    EXPECT_FALSE(CClassFactory::IsRegistered(pFirst));

    RegisterEntityClasses();
    for (uint32_t index = 0; index < NUM_ENTITY_CLASSES; ++index)
        EXPECT_TRUE(CClassFactory::IsRegistered(GetEntityClassName(index))) << index;
}

class StaticMessageIdsTest : public test::ShellTest {};

TEST_F(StaticMessageIdsTest, EveryIdIsEmptyBeforeMainAndReadsItsNameOnceItsOwnerRegistersIt) {
    const StaticMessageId* pIds = GetStaticMessageIds();
    std::set<const CEventId*> distinct;
    for (uint32_t i = 0; i < NUM_STATIC_MESSAGE_IDS; ++i) {
        EXPECT_TRUE(g_atMain.idEmpty[i]) << i << " " << (pIds[i].pName ? pIds[i].pName : "(never registered)");
        distinct.insert(pIds[i].pId);
    }
    EXPECT_EQ(distinct.size(), size_t{NUM_STATIC_MESSAGE_IDS});
    EXPECT_STREQ(pIds[0].pName, "iMsgStreamSetLoadComplete");
    EXPECT_EQ(pIds[19].pId, &CEventHandler::s_nullId);
    EXPECT_STREQ(pIds[NUM_STATIC_MESSAGE_IDS - 1].pName, "VideoClose");

    // The framework's owners register theirs when the program and a level
    // start; each reads the name listed for it, and the listed ids that
    // nothing registers stay empty.
    Start();
    CreateLevelServices();
    ASSERT_TRUE(HasLevelServices());
    for (const CEventId* pId : {&iMsgDoRender, &iMsgRunningTick, &iMsgSystemTick, &CEventHandler::iMsgDeleteEntity})
        EXPECT_TRUE(pId->IsRegistered());
    for (uint32_t i = 0; i < NUM_STATIC_MESSAGE_IDS; ++i) {
        const CEventId& id = *pIds[i].pId;
        if (pIds[i].pName == nullptr) {
            EXPECT_FALSE(id.IsRegistered()) << i;
        } else if (id.IsRegistered()) {
            EXPECT_STREQ(id.GetName(), pIds[i].pName) << i;
        }
    }
    DestroyLevelServices();
}

void ExitUnlessTheFactoryIsEmpty() {
    for (const char* name : {"CEntity", "CFXColorLight", "LastRegistrar"})
        if (CClassFactory::IsRegistered(name)) std::_Exit(3);
}

// The registrar made last goes first and empties the factory; the static
// registrars after it and the registry itself free nothing twice (the
// sanitizer fails the exit otherwise).
TEST(StaticRegistrationsDeathTest, AtExitTheFirstRegistrarToGoEmptiesTheFactoryAndTheOthersFreeNothingTwice) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(ExitUnlessTheFactoryIsEmpty);  // runs after the registrar below
            static ClassRegistrar s_last("LastRegistrar", nullptr, 8);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
