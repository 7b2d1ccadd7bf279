/*
 * Runs one registry through registration, lookup by storage key, removal, listing by index and
 * finally caller mistakes. Each step builds on the entries left by the one before, so the order of
 * the calls matters.
 */
#include "framework/core/persistence/persistableregistry.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace {

struct Dummy : IPersistable {
    uint32_t PersistableGetSize(uint32_t) override { return 0; }
    void PersistableSave(uint32_t, void*, uint32_t) override {}
    bool PersistableRestore(uint32_t, const void*, uint32_t, uint32_t) override { return true; }
};

// Lists the entries by index, so a comparison covers their order as well as their content.
std::vector<std::pair<uint32_t, IPersistable*>> Entries(const PersistableRegistry& registry) {
    std::vector<std::pair<uint32_t, IPersistable*>> out;
    for (uint32_t i = 0; i < registry.GetNumPersistables(); ++i) {
        uint32_t key = 0;
        IPersistable* p = nullptr;
        registry.GetPersistable(i, &key, &p);
        out.emplace_back(key, p);
    }
    return out;
}

TEST(PersistableRegistry, RegistrationLookupAndEnumeration) {
    test::RecordingAssertHandler asserts;
    test::RecordingAllocator allocator;
    {
        // The inner scope ends the registry before the allocator is checked. The dummies are
        // declared later and die first, so the registry's destructor must not call into its
        // entries.
        PersistableRegistry registry(&allocator);
        EXPECT_EQ(&PersistableRegistry::GetSingleton(), &registry);
        EXPECT_EQ(registry.FindPersistable(0xA), nullptr);
        EXPECT_EQ(registry.GetNumPersistables(), 0u);

        Dummy a, b, c;
        registry.Register(0xA, &a);
        registry.Register(0xB, &b);
        registry.Register(0xC, &c);
        registry.Register(0xD, nullptr);  // counted and listed, never found
        EXPECT_EQ(registry.FindPersistable(0xB), &b);
        EXPECT_EQ(registry.FindPersistable(0xD), nullptr);
        // Removing from the middle keeps the order of the rest.
        registry.Unregister(0xB);
        EXPECT_EQ(Entries(registry), (std::vector<std::pair<uint32_t, IPersistable*>>{
                                         {0xA, &a}, {0xC, &c}, {0xD, nullptr}}));
        EXPECT_TRUE(asserts.reports.empty());

        // Caller errors: a second key stays behind the first; an unknown key
        // changes nothing; an index past the end writes nothing.
        Dummy again;
        // The duplicate is still added, which raises the count from 3 to 4, but lookup stops at
        // the first match.
        registry.Register(0xA, &again);
        EXPECT_EQ(registry.FindPersistable(0xA), &a);
        EXPECT_EQ(registry.GetNumPersistables(), 4u);
        registry.Unregister(0xE);
        EXPECT_EQ(registry.GetNumPersistables(), 4u);
        // An arbitrary start value that shows whether the failed call wrote to it.
        uint32_t key = 77;
        registry.GetPersistable(4, &key, nullptr);
        EXPECT_EQ(key, 77u);
        std::vector<std::string> messages;
        for (const test::RecordedAssert& r : asserts.reports) messages.push_back(r.message);
        EXPECT_EQ(messages, test::Reported({"!FindPersistable( storageKey )", "bFound",
                                            "iPersistable < m_persistableArray.Size()"}));
    }
    EXPECT_EQ(allocator.refs, 0u);
    EXPECT_TRUE(allocator.live.empty());
}

}  // namespace
