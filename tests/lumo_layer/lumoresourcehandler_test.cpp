/*
 * Loads containers and entity tables through the resource handler and checks what they leave
 * behind in the allocator, the animation manager and the module. SetUp compiles a one-frame movie,
 * and LoadUix feeds it in as a "UIX" resource, whose result is an animation entry; a "UIE"
 * resource yields the loaded block itself, which also goes to the custom handler. Results are
 * judged by comparing the allocator's live blocks with the started set as well as by the returned
 * pointer, so a block left behind by a refused load fails the test.
 */
#include "lumo_layer/lumoresourcehandler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumo_layer/animationinfo.h"
#include "lumo_layer/animationmanager.h"
#include "lumo_layer/lumoexterndata.h"
#include "tests/lumo_layer/lumomodulefixture.h"
#include "tests/support/configuration.h"
#include "tests/support/resourceload.h"
#include "tools/lumoc/lumoc.h"

namespace {

// Keeps the table it is given; on a clear, notes whether the table's block
// was still live then.
struct RecordingCustom : LumoCustomInterface {
    void SetEntityTable(const void* table, uint32_t tableSize) override {
        this->table = table;
        size = tableSize;
    }
    void ClearEntityTable() override {
        // Worked out before table is cleared below, since the lookup uses that pointer. With no
        // allocator set it stays false, so a missing hookup cannot pass for a clear made in time.
        clearedWhileLive = allocator != nullptr && allocator->live.count(const_cast<void*>(table)) == 1;
        table = nullptr;
    }
    void Render(const char*, LumoCustomControl*) override {}
    bool Accepts(const char*, LumoCustomControl*) override { return true; }
    const void* table = nullptr;
    uint32_t size = 0;
    bool clearedWhileLive = false;
    test::RecordingAllocator* allocator = nullptr;
};

class LumoResourceHandlerTest : public test::LumoModuleTest {
protected:
    void SetUp() override {
        config.messages = 1;
        LumoModuleTest::SetUp();
        // A fatal gtest failure only leaves the function it occurs in, so one in the base SetUp
        // has to be looked for here before going on.
        if (HasFatalFailure()) return;
        std::string error;
        ASSERT_TRUE(lumoc::Compile("movie 64 64\ntitle menu\nframe\n  action\n    Stop\n  end\nend\n", "menu.lumo",
                                   &container, &error))
            << error;
        custom.allocator = &allocator;
    }
    void TearDown() override {
        module->Deactivate();
        LumoModuleTest::TearDown();
    }
    // A "UIX" load hands back the animation entry and not the container's block; that block hangs
    // off the entry as m_pContainerData. A size of -1 stands for the container's full length.
    Lumo::AnimationInfo* LoadUix(const char* name, int64_t size = -1, uint32_t* handlerData = nullptr) {
        return static_cast<Lumo::AnimationInfo*>(test::LoadResource(handler, container, name, "UIX", size, handlerData));
    }

    LumoResourceHandler handler;
    std::vector<uint8_t> container;
    RecordingCustom custom;
};

TEST_F(LumoResourceHandlerTest, RegistersBothTypes) {
    EXPECT_EQ(CResourceHandler::FindHandler("UIX"), &handler);
    EXPECT_EQ(CResourceHandler::FindHandler("UIE"), &handler);
}

TEST_F(LumoResourceHandlerTest, AContainerFillsAnEntryThatKeepsItsBlockUntilUnloaded) {
    uint32_t memorySize = 0;
    Lumo::AnimationInfo* entry = LoadUix("menu", -1, &memorySize);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(memorySize, container.size());
    EXPECT_EQ(entry->GetState(), Lumo::AnimationInfo::LOADED);
    EXPECT_STREQ(entry->m_Name, "menu");
    ASSERT_NE(entry->m_pContainerData, nullptr);
    EXPECT_EQ(allocator.live.count(entry->m_pContainerData), 1u);
    EXPECT_TRUE(LumoModule::IsAnimationLoaded("menu"));
    EXPECT_FALSE(module->IsActive());

    EXPECT_TRUE(handler.Unload("UIX", entry));
    EXPECT_EQ(entry->GetState(), Lumo::AnimationInfo::FREE);
    // Equality of the whole set catches both a block left behind and a freed block that was live
    // beforehand.
    EXPECT_EQ(allocator.live, started);
    // The freed entry is the next one taken.
    EXPECT_EQ(LoadUix("menu"), entry);
    handler.Unload("UIX", entry);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(LumoResourceHandlerTest, OnlyANameThatBeginsWithTheTestMovieActivatesTestMode) {
    // The test movie's name occurs here only after "menu_", so a search anywhere in the name would
    // wrongly switch test mode on; "geometry_all_ps2" below has it at the start, with a suffix.
    Lumo::AnimationInfo* other = LoadUix("menu_geometry_all");
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(module->IsActive());
    Lumo::AnimationInfo* test = LoadUix("geometry_all_ps2");
    ASSERT_NE(test, nullptr);
    EXPECT_TRUE(module->IsActive());
    EXPECT_EQ(module->GetCallbackObject(), LumoTestCallbackObject::GetSingletonPtr());
    module->Deactivate();
    handler.Unload("UIX", other);
    handler.Unload("UIX", test);
}

TEST_F(LumoResourceHandlerTest, AFailedContainerLoadKeepsNothing) {
    const std::vector<uint8_t> garbage(64, 0xAB);
    // The short read asks for 16 bytes more than the container has, while -1 offers all 64 garbage
    // bytes, so that refusal comes from the loader and not from the read.
    struct Case {
        const char* what;
        const std::vector<uint8_t>* bytes;
        int64_t size;
        const char* report;
    } cases[] = {
        {"short read", &container, static_cast<int64_t>(container.size()) + 16, "could not read"},
        {"refused container", &garbage, -1, "Lumo::UixLoader unable to load an animation."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        asserts.reports.clear();
        EXPECT_EQ(test::LoadResource(handler, *c.bytes, "broken", "UIX", c.size), nullptr);
        ASSERT_EQ(asserts.reports.size(), test::Reported(1));
        // reports[0] exists only in a configuration that reports its checks, so its text is looked
        // at only there.
        if constexpr (test::kReportsChecks) {
            EXPECT_NE(asserts.reports[0].message.find(c.report), std::string::npos) << asserts.reports[0].message;
            EXPECT_NE(asserts.reports[0].message.find("broken"), std::string::npos);
        }
        EXPECT_EQ(allocator.live, started);
        EXPECT_EQ(Lumo::AnimationManager::GetSingleton().GetEntry(0)->GetState(), Lumo::AnimationInfo::FREE);
    }

    // Every entry taken: the load is refused and its block freed.
    std::vector<Lumo::AnimationInfo*> entries;
    for (int32_t i = 0; i < Lumo::AnimationManager::NUM_ENTRIES; ++i)
        entries.push_back(Lumo::AnimationManager::GetSingleton().ReserveEntry());
    asserts.reports.clear();
    EXPECT_EQ(LoadUix("menu"), nullptr);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_NE(asserts.reports[0].message.find("couldn't find an place to store the loaded Lumo animation"),
                  std::string::npos);
    }
    EXPECT_EQ(allocator.live, started);
    // These were reserved by hand and never given a container, so resetting the state is enough to
    // return them.
    for (Lumo::AnimationInfo* entry : entries) entry->SetState(Lumo::AnimationInfo::FREE);
}

TEST_F(LumoResourceHandlerTest, AnEntityTableReachesTheCustomHandlerWholeAndIsDroppedBeforeItIsFreed) {
    const std::vector<uint8_t> table(40, 7);
    asserts.reports.clear();
    // No custom handler: refused, nothing kept.
    EXPECT_EQ(test::LoadResource(handler, table, "entities", "UIE"), nullptr);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_NE(asserts.reports[0].message.find("entities"), std::string::npos);
    }
    EXPECT_EQ(allocator.live, started);

    module->SetCustomHandler(&custom);
    void* block = test::LoadResource(handler, table, "entities", "UIE");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(custom.table, block);
    EXPECT_EQ(custom.size, 40u);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + 40), table);
    EXPECT_TRUE(handler.Unload("UIE", block));
    // True only if the handler was told to drop the table while its block was still allocated;
    // freeing first would leave it holding a dangling pointer for a moment.
    EXPECT_TRUE(custom.clearedWhileLive);
    EXPECT_EQ(custom.table, nullptr);
    EXPECT_EQ(allocator.live, started);
    // The module was given the address of a fixture member, so it is detached before that member
    // goes away.
    module->ClearHandler(LumoModule::CUSTOM);
}

}  // namespace
