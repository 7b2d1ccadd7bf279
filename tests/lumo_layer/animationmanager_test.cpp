/*
 * Checks the manager's table of animation entries, both through its own methods and through the
 * global function table gLumoFuncs, which a new manager fills with its routines. Most tests set an
 * entry's state by hand and then check reservation order, name lookup and reference counting. The
 * last one loads a real container and lets the player take it and give it back. Handles passed
 * through gLumoFuncs are entry pointers cast to integers.
 */
#include "lumo_layer/animationmanager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lumo/lumocontainers.h"
#include "lumo/lumoplayer.h"
#include "lumo_layer/lumoauxcallbacks.h"
#include "lumo_layer/uixloader.h"
#include "tests/support/configuration.h"
#include "tests/support/lumo_host.h"
#include "tests/support/recording.h"
#include "tools/lumoasm/movieimagebuilder.h"
#include "tools/lumoasm/uixwriter.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Lumo::AnimationInfo;
using Lumo::AnimationManager;

// Marks an entry loaded under the title, as a successful container load would.
AnimationInfo* Loaded(AnimationManager& manager, const char* title) {
    AnimationInfo* entry = manager.ReserveEntry();
    if (entry == nullptr) return nullptr;
    // The copy is unbounded, so the title has to fit m_Name with its terminator.
    strcpy(entry->m_Name, title);
    // FindLoaded skips entries that are merely reserved, so this state is what makes the name
    // findable.
    entry->SetState(AnimationInfo::LOADED);
    return entry;
}

class AnimationManagerTest : public ::testing::Test {
protected:
    // Nulling the table first means that a filled entry was written by an object the test itself
    // built.
    void SetUp() override { gLumoFuncs = LumoFuncs{}; }
    void TearDown() override { gLumoFuncs = LumoFuncs{}; }

    test::RecordingAssertHandler asserts;
    test::RecordingAllocator allocator;
};

TEST_F(AnimationManagerTest, ThirtyTwoEntriesReservedInIndexOrder) {
    AnimationManager manager;
    EXPECT_NE(gLumoFuncs.pfnLoadAnimation, nullptr);
    EXPECT_NE(gLumoFuncs.pfnFreeAnimation, nullptr);
    EXPECT_NE(gLumoFuncs.pfnFreeConstantTable, nullptr);
    EXPECT_NE(gLumoFuncs.pfnMovieLoaded, nullptr);
    for (int32_t i = 0; i < AnimationManager::NUM_ENTRIES; ++i) {
        AnimationInfo* entry = manager.ReserveEntry();
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->m_Index, i);
        EXPECT_EQ(entry->GetState(), AnimationInfo::RESERVED);
    }
    EXPECT_EQ(manager.ReserveEntry(), nullptr);
    // Nobody holds entry 4, so unloading frees it at once; it is then the only free entry and the
    // next one handed out.
    manager.UnloadEntry(manager.GetEntry(4));
    EXPECT_EQ(manager.ReserveEntry(), manager.GetEntry(4));
}

TEST_F(AnimationManagerTest, FindLoadedIsExactAndTakesTheLowestIndex) {
    AnimationManager manager;
    AnimationInfo* reserved = manager.ReserveEntry();
    strcpy(reserved->m_Name, "menu");  // a failed load: never found
    AnimationInfo* first = Loaded(manager, "menu");
    Loaded(manager, "menu");
    Loaded(manager, "pause");
    // Index 0 has the name but is only RESERVED, so index 1 wins over the duplicate at index 2.
    EXPECT_EQ(manager.FindLoaded("menu"), first);
    EXPECT_EQ(manager.FindLoaded("Menu"), nullptr);
    EXPECT_EQ(manager.FindLoaded("men"), nullptr);
    EXPECT_EQ(manager.FindLoaded(nullptr), nullptr);
    EXPECT_EQ(manager.FindLoaded("pause"), manager.GetEntry(3));
}

TEST_F(AnimationManagerTest, AnUnknownNameIsReportedAndHandsNothingOver) {
    AnimationManager manager;
    gLumoFuncs.pfnLoadAnimation("nothing", LumoFilePtr());
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "Expected an animation to already be loaded that has not yet been loaded.");
    }
    gLumoFuncs.pfnFreeAnimation(0);  // null does nothing
    EXPECT_EQ(asserts.reports.size(), test::Reported(1));
}

TEST_F(AnimationManagerTest, AnEntryUnloadedWhileHeldIsFreedByTheLastRelease) {
    // Declared before the manager so that it is destroyed after it; its destructor nulls the
    // memory entries of gLumoFuncs.
    LumoAuxMemory memory(&allocator);
    AnimationManager manager;
    AnimationInfo* entry = Loaded(manager, "menu");
    AllocParam params;
    // This block stands in for container data: while it is in allocator.live, the entry has not
    // been freed.
    entry->m_pContainerData = allocator.Alloc(64, &params);
    entry->AddRef();
    entry->AddRef();
    const uintptr_t handle = reinterpret_cast<uintptr_t>(entry);

    // With two references held, unloading only hides the entry from lookup. The count then goes
    // from 2 to 1 with the block still live, and from 1 to 0, which frees the block and clears the
    // name.
    manager.UnloadEntry(entry);
    EXPECT_EQ(manager.FindLoaded("menu"), nullptr);
    EXPECT_EQ(manager.ReserveEntry(), manager.GetEntry(1));  // still taken
    EXPECT_EQ(allocator.live.size(), 1u);
    gLumoFuncs.pfnFreeAnimation(handle);
    EXPECT_EQ(allocator.live.size(), 1u);
    gLumoFuncs.pfnFreeAnimation(handle);
    EXPECT_TRUE(allocator.live.empty());
    EXPECT_EQ(entry->GetState(), AnimationInfo::FREE);
    EXPECT_STREQ(entry->m_Name, "");

    // A release of an entry nobody holds, or of a handle that is not an
    // entry, is refused.
    gLumoFuncs.pfnFreeAnimation(handle);
    int other = 0;
    gLumoFuncs.pfnFreeAnimation(reinterpret_cast<uintptr_t>(&other));
    // One report for each of the two refused calls; the count stays at 0 instead of dropping to
    // -1.
    EXPECT_EQ(asserts.reports.size(), test::Reported(2));
    EXPECT_EQ(entry->m_RefCount, 0);
}

// The player asks for a movie by name and gets the container's blocks at
// once; the last release leaves the entry loaded and findable.
TEST(AnimationManagerPlayerTest, ThePlayerLoadsAndGivesBackAContainerMovie) {
    test::LumoHost host;
    AnimationManager manager;
    lumoasm::MovieImageBuilder builder;
    builder.MainFrames({{}, {}});
    const lumoasm::MovieImage movie = builder.Finish();
    lumoasm::UixWriter writer;
    writer.SetTitle("menu");
    writer.SetMovieImage(movie.image);
    writer.SetConstants(movie.constants);
    const Bytes bytes = writer.Write();

    AnimationInfo* entry = manager.ReserveEntry();
    Lumo::UixLoader loader(bytes.data(), static_cast<int32_t>(bytes.size()), "menu.uix");
    ASSERT_TRUE(loader.Load(entry));

    LumoLoadMovie("menu", "_level0");
    LumoUpdate(0);
    EXPECT_EQ(LumoGetFrameCount(0), 2);
    EXPECT_EQ(entry->m_RefCount, 1);

    LumoLoadMovie("", "_level0");
    LumoUnloadFile("menu");
    // The manager was never told to unload this entry, so reaching 0 does not free it, unlike the
    // entry unloaded while held.
    EXPECT_EQ(entry->m_RefCount, 0);
    EXPECT_EQ(entry->GetState(), AnimationInfo::LOADED);
    EXPECT_EQ(manager.FindLoaded("menu"), entry);
}

}  // namespace
