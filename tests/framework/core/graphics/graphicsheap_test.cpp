// What a running frame's drawing asks of the heap once the engine is open:
// nothing for ordering a full layer, nor for naming objects by id. The
// program's global new is linked in, so that every heap request is counted.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "framework/core/graphics/displaylist.h"
#include "framework/core/graphics/objecthandle.h"
#include "framework/core/memory/globalheapallocator.h"
#include "tests/vandre/qvstartedengine.h"

using namespace TOVU;

namespace {

int32_t Execute(void*) { return 1; }

class GraphicsHeapTest : public test::StartedEngineTest {
protected:
    void RegisterExtensions() override { ASSERT_TRUE(QpDisplayListPluginAttach()); }
};

// A sorted layer as full as the pool, added against its order, is put in
// order the first time it executes without a heap block.
TEST_F(GraphicsHeapTest, OrderingALayerOfThePoolsSizeTakesNoHeapBlock) {
    QpDisplayList* list = QpDisplayListCreate(2, 0, QpDisplayListPoolEntries);
    ASSERT_TRUE(QpDisplayListSetLayerSortOrder(list, 1, QpDisplayListSortDescending));
    for (uint32_t i = 0; i < QpDisplayListPoolEntries; ++i)
        ASSERT_TRUE(QpDisplayListAddElement(list, nullptr, Execute, nullptr, 1, i));
    const uint64_t before = GlobalHeapAllocator::RequestCount();
    EXPECT_EQ(QpDisplayListExecute(list, 1), 1);
    EXPECT_EQ(GlobalHeapAllocator::RequestCount() - before, 0u);
    QpDisplayListReset(list);
    QpDisplayListDestroy(list);
}

// Objects named for the first time, released and named again (a frame's
// effects attaching to entities): the table has room from its start, and
// every id still names its object until it is released.
TEST_F(GraphicsHeapTest, NamingAndReleasingObjectsTakesNoHeapBlock) {
    constexpr size_t kObjects = 1000;
    std::vector<char> objects(kObjects);
    std::vector<uint32_t> ids(kObjects);
    ObjectHandleOf(&objects);  // the table is made on first use
    const uint64_t before = GlobalHeapAllocator::RequestCount();
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < kObjects; ++i) ids[i] = ObjectHandleOf(&objects[i]);
        for (size_t i = 0; i < kObjects; ++i) {
            EXPECT_EQ(ObjectHandleOf(&objects[i]), ids[i]);
            EXPECT_EQ(ObjectHandleGet(ids[i]), &objects[i]);
        }
        // Half of them released, every other one: the rest still resolve.
        for (size_t i = 0; i < kObjects; i += 2) ObjectHandleRelease(&objects[i]);
        for (size_t i = 0; i < kObjects; ++i)
            EXPECT_EQ(ObjectHandleGet(ids[i]), i % 2 == 0 ? nullptr : &objects[i]) << i;
        for (size_t i = 1; i < kObjects; i += 2) ObjectHandleRelease(&objects[i]);
    }
    EXPECT_EQ(GlobalHeapAllocator::RequestCount() - before, 0u);
    ObjectHandleRelease(&objects);
}

}  // namespace
