/*
 * Exercises MetaModelMgr as the resource handler for MetaModel data: loading a serialized block
 * from a stream, binding its assets to resources already registered with CResourceManager,
 * tracking the loaded models and making states through registered factories. The fixture gives the
 * manager a recording allocator and collects reports and asserts, so the tests judge it by the
 * memory it takes and returns and by the messages it leaves. Blocks come from test::MetaModelBlock
 * and reach the manager through a memory stream. A resource has to be registered before the model
 * loads, because binding happens during the load.
 */
#include "framework/modules/metamodel/metamodelmgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/report.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/modules/metamodel/metamodelinstance.h"
#include "tests/support/configuration.h"
#include "tests/support/metamodelwriter.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvstreamfixture.h"
#include "vandre/src/qvstream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Holds three assets and one state. The tests register a resource only for the id 1, 2, 3, 4, so
// the first asset can be bound and the other two stay unbound.
test::MMDesc TwoAssets() {
    test::MMDesc d;
    d.assets = {{"loaded", "a.msh", "TOVU_MESH", {1, 2, 3, 4}},
                {"missing", "b.msh", "TOVU_MESH", {9, 9, 9, 9}},
                {"zero", "c.msh", "TOVU_MESH", {0, 0, 0, 0}}};
    d.states = {{"Idle", "MilestoneState", {}, {}, {}}};
    return d;
}

class MetaModelMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(modules.Opened());
        ReportInit();
        ReportAddTarget(0, &reports);
        manager = std::make_unique<MetaModelMgr>(&allocator);
    }
    void TearDown() override {
        // The manager holds a reference on the allocator while it lives, so it has to go before
        // the count is compared with 0.
        manager.reset();
        EXPECT_EQ(allocator.refs, 0u);
        ReportInit();
    }

    // Loads the bytes as the resource manager would, declaring `size` bytes.
    MetaModel* Load(const Bytes& bytes, uint32_t size, uint32_t* pHandlerData = nullptr) {
        QvMemoryBlock memory = {const_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &memory);
        // Not an ASSERT: gtest's fatal checks return without a value and do not compile in a
        // function that returns a pointer.
        EXPECT_NE(stream, nullptr);
        uint32_t handlerData = 0;
        void* object = manager->Load("door.mm", "MetaModel", "", stream, size, &handlerData);
        if (pHandlerData != nullptr) *pHandlerData = handlerData;
        // The stream closes before any test looks at the model, so the model has to stand on its
        // own block and not on the stream.
        QvStreamClose(stream, nullptr);
        return static_cast<MetaModel*>(object);
    }
    MetaModel* Load(const Bytes& bytes) { return Load(bytes, static_cast<uint32_t>(bytes.size())); }
    std::string Reports() const { return reports.Text(); }

    test::EngineStreamModules modules;
    test::RecordingAssertHandler asserts;
    test::RecordingReportTarget reports;
    test::RecordingAllocator allocator;
    // Declared last, so it is destroyed before the allocator and the recorders it works with.
    std::unique_ptr<MetaModelMgr> manager;
};

TEST_F(MetaModelMgrTest, ServesItsTypeAndHoldsTheAllocatorWhileItLives) {
    // Lower case on purpose: the lookup by type name ignores case.
    EXPECT_EQ(CResourceHandler::FindHandler("metamodel"), manager.get());
    EXPECT_EQ(&MetaModelMgr::GetSingleton(), manager.get());
    EXPECT_EQ(manager->GetAllocator(), &allocator);
    EXPECT_GE(allocator.refs, 1u);
    EXPECT_EQ(manager->GetLoadedCapacity(), 32u);
    manager.reset();
    EXPECT_EQ(CResourceHandler::FindHandler("MetaModel"), nullptr);
}

TEST_F(MetaModelMgrTest, LoadReadsAnAlignedBlockAndBindsLoadedAssetsOnce) {
    std::string object = "mesh";
    const Guid id(1, 2, 3, 4);
    // Registered under the name "a" while the asset says "a.msh": the shared id 1, 2, 3, 4 is what
    // ties the two together. Add has to come before Load, which does the binding.
    CResource* record = CResourceManager::Add("a", &id, "TOVU_MESH", &object, 0);
    const Bytes bytes = test::MetaModelBlock(TwoAssets());
    uint32_t handlerData = 0;
    MetaModel* model = Load(bytes, static_cast<uint32_t>(bytes.size()), &handlerData);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(handlerData, bytes.size());
    ASSERT_EQ(allocator.chains.size(), 2u);  // the block, then the loaded list's first storage
    // The newest allocation is the model's block: exactly the declared size, requested with the
    // chain pair 2, 16, and placed at a multiple of 16.
    EXPECT_EQ(allocator.sizes.back(), bytes.size());
    EXPECT_EQ(allocator.chains.back(), (std::vector<std::pair<uint32_t, uintptr_t>>{{2, 16}}));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(model->GetBlock()) % 16, 0u);
    EXPECT_EQ(model->GetAsset(0).GetResource(), &object);
    // An asset without a registered resource is no error: its pointer stays null and the load
    // reports nothing.
    EXPECT_EQ(model->GetAsset(1).GetResource(), nullptr);
    EXPECT_EQ(model->GetAsset(2).GetResource(), nullptr);
    EXPECT_EQ(Reports(), "");
    // A second binding is refused.
    model->GetAsset(0).SetResource(nullptr);
    EXPECT_EQ(model->GetAsset(0).GetResource(), &object);
    // test::Reported adapts the expected count to whether this build reports checks. The message
    // is read only where it does, since otherwise the list has no element 0.
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) { EXPECT_EQ(asserts.reports[0].message, "!m_pResource"); }
    EXPECT_TRUE(manager->Unload("MetaModel", model));
    delete record;
}

TEST_F(MetaModelMgrTest, FailedLoadsKeepNoBlock) {
    Bytes bytes = test::MetaModelBlock(TwoAssets());
    // Taken after the manager exists, so storage it already holds does not count as a leak of the
    // failed loads.
    const size_t before = allocator.live.size();
    // Declared larger than the stream, a refused block, a refused allocation.
    EXPECT_EQ(Load(bytes, static_cast<uint32_t>(bytes.size() + 1)), nullptr);
    Bytes bad = bytes;
    // Only the version field changes, so the block is read in full and then refused, which leaves
    // "version 7" in the reports.
    test::SetLE32(bad, test::MM_H_VERSION, 7);
    EXPECT_EQ(Load(bad), nullptr);
    allocator.refuse = true;
    EXPECT_EQ(Load(bytes), nullptr);
    // Allocation is allowed again before the final checks, which expect the same number of live
    // blocks as at the start and an empty loaded list.
    allocator.refuse = false;
    EXPECT_EQ(allocator.live.size(), before);
    EXPECT_EQ(manager->GetNumLoaded(), 0u);
    EXPECT_NE(Reports().find("version 7"), std::string::npos);
}

TEST_F(MetaModelMgrTest, LoadedListGrowsAndUnloadRemovesOnlyItsBlock) {
    const Bytes bytes = test::MetaModelBlock(TwoAssets());
    std::vector<MetaModel*> models;
    // One more than the initial capacity of 32: the 33rd load makes the list grow, and it doubles
    // to 64.
    for (int i = 0; i < 33; ++i) models.push_back(Load(bytes));
    EXPECT_EQ(manager->GetNumLoaded(), 33u);
    EXPECT_EQ(manager->GetLoadedCapacity(), 64u);
    // Loading the same bytes twice gives two models, each with its own block.
    EXPECT_NE(models[0]->GetBlock(), models[1]->GetBlock());
    EXPECT_TRUE(manager->Unload("MetaModel", models[1]));
    ASSERT_EQ(manager->GetNumLoaded(), 32u);
    EXPECT_EQ(manager->GetLoaded(0), models[0]);
    // Removal closes the gap and keeps the order: after models[1] goes, models[2] moves from index
    // 1 + 1 to index 1.
    EXPECT_EQ(manager->GetLoaded(1), models[2]);
    EXPECT_FALSE(manager->Unload("MetaModel", nullptr));
    for (size_t i = 0; i < models.size(); ++i) {
        // models[1] was unloaded above and its block is gone, so it must not be passed again.
        if (i != 1) {
            EXPECT_TRUE(manager->Unload("MetaModel", models[i]));
        }
    }
    EXPECT_EQ(manager->GetNumLoaded(), 0u);
}

TEST_F(MetaModelMgrTest, AForeignModelIsStillFreed) {
    const Bytes bytes = test::MetaModelBlock(TwoAssets());
    // Taken from the manager's own allocator, so the manager can give it back, but the model made
    // in it never enters the loaded list. Unload must free by the model's block and not depend on
    // finding a list entry.
    void* block = allocator.Alloc(static_cast<uint32_t>(bytes.size()), nullptr);
    std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(block));
    MetaModel* foreign = MetaModel::FixupPointers(block, static_cast<uint32_t>(bytes.size()));
    ASSERT_NE(foreign, nullptr);
    EXPECT_TRUE(manager->Unload("MetaModel", foreign));
    EXPECT_EQ(allocator.live.count(block), 0u);
}

// A factory in the form RegisterStateFactory takes. The state is made with new and CreateState's
// caller owns it.
MetaModelState* MakeState(const MM_State& record, IMetaModelOwner* owner) { return new MetaModelState(record, owner); }

TEST_F(MetaModelMgrTest, StatesComeFromTheirFactoryOrAreReported) {
    MetaModel* model = Load(test::MetaModelBlock(TwoAssets()));
    ASSERT_NE(model, nullptr);
    const MM_State idle = model->GetState(0);
    EXPECT_EQ(manager->CreateState(model, idle, nullptr), nullptr);
    // The name and path in the message come from the block itself, not from the "door.mm" that
    // Load passes in.
    EXPECT_EQ(Reports(), "No MetaModel State Factory found for mm state Idle (classID 0x" +
                             [] {
                                 char hex[16];
                                 std::snprintf(hex, sizeof hex, "%08x", CommonHash("MilestoneState"));
                                 return std::string(hex);
                             }() +
                             ") on metamodel model (models\\model.mm)\n");
    manager->RegisterStateFactory(CommonHash("MilestoneState"), MakeState);
    std::unique_ptr<MetaModelState> state(manager->CreateState(model, idle, nullptr));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->record, idle);
    // The second registration for the same class asserts. The first Unregister then removes the
    // entry, so the second finds none and asserts too, which gives the two messages in this order.
    manager->RegisterStateFactory(CommonHash("MilestoneState"), MakeState);
    manager->UnregisterStateFactory(CommonHash("MilestoneState"));
    manager->UnregisterStateFactory(CommonHash("MilestoneState"));
    std::vector<std::string> messages;
    for (const test::RecordedAssert& a : asserts.reports) messages.push_back(a.message);
    EXPECT_EQ(messages, test::Reported({"m_stateFactoryMap.find(stateClassID) == m_stateFactoryMap.end()",
                                        "i != m_stateFactoryMap.end()"}));
    EXPECT_TRUE(manager->Unload("MetaModel", model));
}

// A handler whose objects are the bytes it read.
class MeshHandler : public CResourceHandler {
public:
    MeshHandler() { Register("TestMesh"); }
    ~MeshHandler() override { Unregister("TestMesh"); }
    void* Load(const char*, const char*, const char*, QvStream* pStream, uint32_t size, uint32_t*) override {
        auto* bytes = new std::string(size, '\0');
        QvStreamRead(pStream, bytes->data(), size);
        return bytes;
    }
    bool Unload(const char*, void* pObject) override {
        delete static_cast<std::string*>(pObject);
        return true;
    }
};

TEST_F(MetaModelMgrTest, AResourceLoadedBeforeTheModelIsBoundAndUnloadingFreesTheBlock) {
    MeshHandler meshes;
    auto upload = [](const char* name, const Guid& id, const char* type, const Bytes& bytes) {
        QvMemoryBlock memory = {const_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &memory);
        void* object = CResourceManager::UpLoad(name, &id, type, "", stream, static_cast<uint32_t>(bytes.size()));
        QvStreamClose(stream, nullptr);
        return object;
    };
    const Guid meshId(1, 2, 3, 4), modelId(7, 7, 7, 7);
    // Uploaded first so that the model finds it while loading. Its type "TestMesh" differs from
    // the asset's "TOVU_MESH", and the id alone still binds them.
    void* mesh = upload("a.msh", meshId, "TestMesh", Bytes{'m', 'e', 's', 'h'});
    ASSERT_NE(mesh, nullptr);
    auto* model = static_cast<MetaModel*>(upload("door.mm", modelId, "MetaModel", test::MetaModelBlock(TwoAssets())));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetAsset(0).GetResource(), mesh);
    EXPECT_EQ(CResourceManager::Find(&modelId, nullptr, nullptr, nullptr), model);
    // Kept before RemoveAll, which frees the model. Afterwards the address serves only as a key
    // into the allocator's live blocks.
    const void* block = model->GetBlock();
    EXPECT_EQ(allocator.live.count(const_cast<void*>(block)), 1u);
    EXPECT_TRUE(CResourceManager::RemoveAll());
    EXPECT_EQ(allocator.live.count(const_cast<void*>(block)), 0u);
    EXPECT_EQ(manager->GetNumLoaded(), 0u);
}

}  // namespace
