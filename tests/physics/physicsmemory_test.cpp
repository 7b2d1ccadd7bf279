/*
 * Checks the kit's memory layer, which serves a request from fixed-size block pools picked by
 * memory class and size, and turns to a heap for the rest. The constructor takes the stack area
 * from the heap, InitPools makes the pools, and ShutdownPools gives back those with no block out.
 * Recording heaps stand in for the real one, so the tests can count live blocks, refuse chosen
 * requests or set a byte budget. The last two tests install the memory in the kit and run a small
 * world on it, once with plenty of memory and once with the heap exhausted in mid-level.
 */
#include "physics/physicsmemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/physics/kitworld.h"
#include "tests/support/configuration.h"
#include "tests/support/physicsdoubles.h"
#include "tests/support/recording.h"

namespace {

// Below zero, so it can stand beside the table indices 0 to kNumPools - 1 in the expected values
// without meeting one.
constexpr int kHeap = -1;

// A heap that refuses the request numbered `refuseAt` (0 = the first).
class RefusingHeap : public test::RecordingAllocator {
public:
    void* Alloc(uint32_t size, AllocParam* params) override {
        // sizes holds the earlier requests, so its length is the number of this one. The flag is
        // worked out afresh on each call: with refuseAt = 1, request 0 passes, request 1 is
        // refused and request 2 passes again.
        refuse = sizes.size() == refuseAt;
        return RecordingAllocator::Alloc(size, params);
    }
    size_t refuseAt = SIZE_MAX;
};

// A heap that refuses what would take its live bytes past `budget`.
class BudgetHeap : public test::RecordingAllocator {
public:
    void* Alloc(uint32_t size, AllocParam* params) override {
        // Decided before the block is asked for. With a budget of 1000 and 900 bytes live, a
        // request for 100 passes and one for 101 is refused. Setting the budget to liveBytes
        // refuses any request above zero bytes until something is freed.
        refuse = liveBytes + size > budget;
        void* block = RecordingAllocator::Alloc(size, params);
        // A refused request takes no memory, so it must not be counted; otherwise the budget would
        // shrink with each refusal.
        if (block != nullptr) {
            bytes[block] = size;
            liveBytes += size;
        }
        return block;
    }
    void Free(void* block, uint32_t size) override {
        // The size charged at allocation is what is taken off, not the size passed in, so
        // liveBytes stays exact whatever the caller states. A block that is not in the map is
        // passed on without touching the count.
        const auto it = bytes.find(block);
        if (it != bytes.end()) {
            liveBytes -= it->second;
            // The heap may hand out the same address again, so the old entry has to go with the
            // block.
            bytes.erase(it);
        }
        RecordingAllocator::Free(block, size);
    }
    size_t budget = SIZE_MAX;
    size_t liveBytes = 0;
    std::map<void*, uint32_t> bytes;
};

// The table index of the pool that lent `block`, or kHeap.
int PoolOf(const PhysicsMemory& memory, const void* block) {
    for (int i = 0; i < PhysicsMemory::kNumPools; ++i) {
        const FastPool* pool = memory.GetPool(i);
        if (pool != nullptr && pool->Contains(block)) return i;
    }
    return kHeap;
}

// Keeps the reports in the order they came, so comparing the result checks their sequence as well
// as their number.
std::vector<std::string> Expressions(const test::RecordingAssertHandler& handler) {
    std::vector<std::string> out;
    for (const auto& r : handler.reports) out.push_back(r.expression);
    return out;
}

TEST(PhysicsMemory, KeepsTheTableAndIndexesEachClassAtItsFirstPool) {
    // The order counts as much as the names, because the tests below pick pools by bare index: 13
    // for spheres, 14 for capsules, 17 for entities, 26 for the world. Inserting a row in the
    // table shifts them all.
    const char* names[] = {"small array",     "medium array",    "large array",   "huge array",
                           "small agent",     "large agent",     "cdinfo small",  "cdinfo medium",
                           "cdinfo large",    "cdinfo xlarge",   "cdinfo huge",   "phantom",
                           "base class",      "sphere shape",    "capsule shape", "transform shape",
                           "character",       "entity",          "motion",        "deactivator",
                           "simisland",       "stream",          "small singleton",
                           "large singleton", "monitor",         "tools",         "world",
                           "small broadphase", "small contact",  "large contact"};
    for (int i = 0; i < PhysicsMemory::kNumPools; ++i)
        EXPECT_STREQ(PhysicsMemory::s_aPoolInfos[i].m_Name, names[i]) << i;
    // The array and collision-detection pools keep their tuned sizes exactly.
    const uint32_t tuned[][3] = {{18, 512, 16},   {18, 64, 64},   {18, 128, 256}, {18, 8, 1280},
                                 {26, 128, 64},   {26, 32, 240},  {34, 1024, 16}, {34, 256, 64},
                                 {34, 128, 80},   {34, 8, 260},   {34, 1, 19880}, {34, 256, 208}};
    // Each row reads class, number of blocks, block size. Block sizes need not rise within a
    // class: the last class 34 row holds 208 bytes and comes after rows of 260 and 19880.
    for (int i = 0; i < 12; ++i) {
        const PhysicsMemory::PoolInfo& info = PhysicsMemory::s_aPoolInfos[i];
        EXPECT_EQ(info.m_Type, tuned[i][0]) << i;
        EXPECT_EQ(info.m_NumBlocks, tuned[i][1]) << i;
        EXPECT_EQ(info.m_BlockSize, tuned[i][2]) << i;
    }

    test::RecordingAllocator heap;
    PhysicsMemory memory(&heap);
    EXPECT_EQ(memory.GetFirstPoolIndex(18), -1) << "no pools before InitPools";
    ASSERT_TRUE(memory.InitPools());
    // Pairs a class with the index of its first row. Class 18 fills rows 0 to 3 and so starts at
    // 0. A class without a row, such as 44, answers -1, and so do 53 and -1, which lie outside the
    // range.
    const std::pair<int32_t, int> firsts[] = {{18, 0},  {26, 4},  {34, 6},  {16, 12}, {32, 13},
                                              {40, 17}, {19, 22}, {29, 28}, {44, -1}, {0, -1},
                                              {52, -1}, {53, -1}, {-1, -1}};
    for (const auto& [cl, first] : firsts) EXPECT_EQ(memory.GetFirstPoolIndex(cl), first) << cl;
}

TEST(PhysicsMemory, ServesEachRequestFromTheFirstPoolOfItsClassThatFits) {
    struct Case {
        size_t bytes;
        int32_t cl;
        int pool;
    };
    // Requests at and just past a block size show the borders: 16 bytes of class 18 fit pool 0, 17
    // move on to pool 1, and 1281 exceed the largest block and go to the heap. 208 bytes of class
    // 34 land in pool 9 with its 260-byte blocks, although pool 11 fits exactly, because the walk
    // takes the first row that fits and not the tightest.
    const Case cases[] = {
        {16, 18, 0},   {17, 18, 1},      {1280, 18, 3},    {1281, 18, kHeap}, {1, 26, 4},
        {64, 44, kHeap}, {260, 34, 9},   {261, 34, 10},    {19880, 34, 10},   {20000, 34, kHeap},
        {208, 34, 9},  {0, 32, 13},      {16, 52, kHeap},
    };
    test::RecordingAllocator heap;
    PhysicsMemory memory(&heap);
    ASSERT_TRUE(memory.InitPools());
    // The stack area and the pools' own regions are already live, so the loop compares against
    // this count; a pooled chunk adds nothing to it and a heap chunk adds one.
    const size_t heapBlocks = heap.live.size();
    for (const Case& c : cases) {
        void* block = memory.AllocateChunk(c.bytes, c.cl);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        EXPECT_EQ(PoolOf(memory, block), c.pool) << c.bytes << " bytes of class " << c.cl;
        EXPECT_EQ(heap.live.size(), heapBlocks + (c.pool == kHeap ? 1 : 0));
        // Writes all the bytes asked for, so that bookkeeping lying too close to the block would
        // be damaged before the block is handed back.
        std::memset(block, 0xAB, c.bytes);
        // The same size and class go back as were asked for; callers are expected to remember
        // both.
        memory.DeallocateChunk(block, c.bytes, c.cl);
        EXPECT_EQ(heap.live.size(), heapBlocks) << "freed where it came from";
        if (c.pool != kHeap) {
            EXPECT_EQ(memory.GetPool(c.pool)->GetNumUsed(), 0u);
        }
    }
    // Giving back null is allowed and does nothing.
    memory.DeallocateChunk(nullptr, 16, 18);
}

TEST(PhysicsMemory, APoolThatRunsDryLendsHeapBlocksAndTakesThemBack) {
    test::RecordingAllocator heap;
    PhysicsMemory memory(&heap);
    ASSERT_TRUE(memory.InitPools());
    const size_t heapBlocks = heap.live.size();
    std::vector<void*> blocks;
    // Pool 0 has 512 blocks, so index 511 takes the last one and index 512 is the first to find it
    // dry. That request goes to the heap although pool 1 could hold 16 bytes: a dry pool does not
    // pass the request to the next row.
    for (int i = 0; i < 513; ++i) blocks.push_back(memory.AllocateChunk(16, 18));
    EXPECT_EQ(memory.GetPool(0)->GetNumFree(), 0u);
    EXPECT_EQ(PoolOf(memory, blocks[511]), 0);
    EXPECT_EQ(PoolOf(memory, blocks[512]), kHeap);
    EXPECT_EQ(heap.live.size(), heapBlocks + 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[512]) % 16, 0u);
    // All 513 blocks go back with the same size and class, so where each belongs has to be told
    // from the block itself. Had the heap block gone into the pool, the heap count below would
    // stay one too high.
    for (void* block : blocks) memory.DeallocateChunk(block, 16, 18);
    EXPECT_EQ(heap.live.size(), heapBlocks);
    EXPECT_EQ(memory.GetPool(0)->GetNumFree(), 512u);
}

TEST(PhysicsMemory, AlignedBlocksKeepTheirDistanceInsideTheBlock) {
    test::RecordingAllocator heap;
    PhysicsMemory memory(&heap);
    // Drops the constructor's request for the stack area from the record. InitPools is not called,
    // as these requests go straight to the heap.
    heap.sizes.clear();
    struct Case {
        size_t alignment;
        size_t bytes;
        size_t multiple;
    };
    // Alignments below 16 are taken as 16, so the distance word stays inside.
    const Case cases[] = {{64, 100, 64}, {16, 1, 16}, {4, 10, 16}, {0, 10, 16}, {4096, 8, 4096}};
    for (const Case& c : cases) {
        void* block = memory.AlignedAllocate(c.alignment, c.bytes);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % c.multiple, 0u) << c.alignment;
        // The heap is asked for the size plus one whole alignment: 100 bytes at 64 ask for 164,
        // and 10 bytes at 4 ask for 26. The surplus gives room to move up to the boundary and to
        // keep the distance back to the heap block's start.
        EXPECT_EQ(heap.sizes.back(), c.bytes + c.multiple);
        std::memset(block, 0xCD, c.bytes);
        // Only the pointer is passed, so the start of the heap block has to be found through the
        // stored distance. The memset just before would spoil a distance word that lay within the
        // caller's bytes.
        memory.AlignedDeallocate(block);
    }
    void* plain = memory.Allocate(40);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(plain) % 16, 0u);
    memory.Deallocate(plain);
    memory.AlignedDeallocate(nullptr);
    EXPECT_EQ(heap.live.size(), 1u) << "only the stack area is left";

    test::RecordingAssertHandler asserts;
    // 48 is not a power of two: 48 & 47 is 32, so the check fails and the answer is null.
    EXPECT_EQ(memory.AlignedAllocate(48, 8), nullptr);
    // The heap's Alloc takes a 32-bit size. Cut down to that, 2^40 + 16 would become 16 and a far
    // too small block would come back, so the size has to be refused before the cut.
    EXPECT_EQ(memory.AlignedAllocate(16, size_t{1} << 40), nullptr) << "past the heap's sizes";
    EXPECT_EQ(Expressions(asserts),
              test::Reported({"(alignment & (alignment - 1)) == 0", "p", "p"}));
}

TEST(PhysicsMemory, HeapExhaustionAssertsAndAnswersNull) {
    test::RecordingAllocator heap;
    PhysicsMemory memory(&heap);
    ASSERT_TRUE(memory.InitPools());
    // Taken while the heap still gives, to show later that a refusal leaves blocks already lent
    // alone. It also uses up one of pool 4's 128 blocks.
    void* pooled = memory.AllocateChunk(64, 26);
    heap.refuse = true;
    test::RecordingAssertHandler asserts;
    // 5000 bytes are more than the 1280 of class 18's largest block, so the heap is asked at once
    // and no pool is involved.
    EXPECT_EQ(memory.AllocateChunk(5000, 18), nullptr);
    EXPECT_EQ(memory.Allocate(16), nullptr);
    EXPECT_EQ(Expressions(asserts), test::Reported({"p", "pData", "p"}));
    // A dry pool asks the heap through its failure handler.
    std::vector<void*> agents;
    // The 127 blocks here and the one lent above empty pool 4. They succeed although the heap
    // refuses, since a pool lends from the region it already has.
    for (int i = 0; i < 127; ++i) agents.push_back(memory.AllocateChunk(64, 26));
    asserts.reports.clear();
    // Pool 5 has free blocks that would fit 64 bytes, yet the answer is null: the walk ends at the
    // first pool that fits, and once that is dry the heap is the one resort.
    EXPECT_EQ(memory.AllocateChunk(64, 26), nullptr);
    EXPECT_EQ(Expressions(asserts), test::Reported({"p", "pData"}));
    EXPECT_EQ(PoolOf(memory, pooled), 4) << "what was lent stays lent";
    heap.refuse = false;
    for (void* block : agents) memory.DeallocateChunk(block, 64, 26);
    memory.DeallocateChunk(pooled, 64, 26);
}

TEST(PhysicsMemory, AClassOutsideTheRangeIsServedByTheHeap) {
    test::RecordingAllocator heap;
    PhysicsMemory memory(&heap);
    ASSERT_TRUE(memory.InitPools());
    const size_t heapBlocks = heap.live.size();
    test::RecordingAssertHandler asserts;
    for (int32_t cl : {53, -1, 1000}) {
        void* block = memory.AllocateChunk(16, cl);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(PoolOf(memory, block), kHeap);
        memory.DeallocateChunk(block, 16, cl);
        EXPECT_EQ(heap.live.size(), heapBlocks);
    }
    // Two reports for each of the three classes, one from the allocation and one from the return.
    // The request is served all the same, so the check reports without refusing.
    ASSERT_EQ(asserts.reports.size(), test::Reported(6));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].expression, "cl >= 0 && cl < HK_MEMORY_CLASS_MAX");
    }
}

TEST(PhysicsMemory, APoolThatCouldNotBeMadeIsSkippedByTheWalk) {
    RefusingHeap heap;
    heap.refuseAt = 1;  // the stack area comes first, then "small array"'s region
    PhysicsMemory memory(&heap);
    test::RecordingAssertHandler asserts;
    // The answer is false as soon as one pool is missing, but the remaining pools are made anyway;
    // pool 1 serves the request below.
    EXPECT_FALSE(memory.InitPools());
    EXPECT_EQ(Expressions(asserts), test::Reported({"p", "s_aPoolInfos[iPool].m_pPool"}));
    EXPECT_EQ(memory.GetPool(0), nullptr);
    // Class 18 now starts at pool 1, so even 16 bytes come from its 64-byte blocks.
    EXPECT_EQ(memory.GetFirstPoolIndex(18), 1);
    void* block = memory.AllocateChunk(16, 18);
    EXPECT_EQ(PoolOf(memory, block), 1);
    memory.DeallocateChunk(block, 16, 18);
    EXPECT_EQ(memory.GetPool(1)->GetNumUsed(), 0u);
}

TEST(PhysicsMemory, EachMemoryHasPoolsOfItsOwn) {
    test::RecordingAllocator heapA, heapB;
    PhysicsMemory first(&heapA);
    ASSERT_TRUE(first.InitPools());
    void* block = first.AllocateChunk(16, 18);
    {
        // An inner scope, so the second memory is destroyed while the first still has a block out;
        // the checks after it show that the first did not notice.
        PhysicsMemory second(&heapB);
        ASSERT_TRUE(second.InitPools());
        EXPECT_NE(second.GetPool(0), first.GetPool(0));
        void* other = second.AllocateChunk(16, 18);
        EXPECT_EQ(PoolOf(second, other), 0);
        // Both blocks come from table row 0, but from regions of different memories: a row
        // describes a pool, and each memory makes its own from it.
        EXPECT_EQ(PoolOf(first, other), kHeap);
        second.DeallocateChunk(other, 16, 18);
    }
    EXPECT_EQ(first.GetPool(0)->GetNumUsed(), 1u);
    EXPECT_EQ(PoolOf(first, block), 0);
    first.DeallocateChunk(block, 16, 18);
    // ShutdownPools was not called on the second memory, so its destructor returned the pools and
    // the stack area.
    EXPECT_TRUE(heapB.live.empty());
}

TEST(PhysicsMemory, ShutdownKeepsOnlyPoolsThatStillLendBlocks) {
    test::RecordingAllocator heap;
    {
        PhysicsMemory memory(&heap);
        ASSERT_TRUE(memory.InitPools());
        // Taken from the table, as the request must fit pool 14 exactly. Class 32 starts at pool
        // 13, so this relies on a sphere block being smaller than a capsule's.
        const uint32_t capsule = PhysicsMemory::s_aPoolInfos[14].m_BlockSize;
        void* held = memory.AllocateChunk(capsule, 32);
        // A pool with a block out has to stay: giving its region back would leave held pointing at
        // freed memory. Shutdown may be repeated, and the second call below takes the pool once
        // the capsule is back.
        memory.ShutdownPools();
        EXPECT_EQ(memory.GetPool(0), nullptr);
        ASSERT_NE(memory.GetPool(14), nullptr) << "a capsule is still out";
        memory.DeallocateChunk(held, capsule, 32);
        memory.ShutdownPools();
        EXPECT_EQ(memory.GetPool(14), nullptr);
        EXPECT_EQ(heap.live.size(), 1u) << "the stack area";
        // The stack area does not depend on the pools and still serves after they are gone. A
        // request for 100 bytes uses 128 of it.
        void* stack = memory.AllocateStack(100);
        EXPECT_EQ(memory.StackAreaUsed(), 128u);
        memory.DeallocateStack(stack);
    }
    EXPECT_TRUE(heap.live.empty());
}

// Installed in the kit, the memory serves every layer object and every Bullet
// block; the layer's objects land in the pools sized for them.
TEST(PhysicsMemory, ServesTheKitWhileInstalled) {
    test::RecordingAllocator heap;
    auto* memory = new PhysicsMemory(&heap);
    ASSERT_TRUE(memory->InitPools());
    memory->AddReference();  // ours, to look at after the kit lets go
    // The kit takes over the reference the memory was created with and drops it in Quit, which is
    // why a second one was added first.
    ASSERT_TRUE(PhysicsKit::BaseSystem::Init(memory));
    const size_t before = heap.sizes.size();
    {
        auto* world = new PhysicsKit::World(PhysicsKit::WorldCinfo{});
        auto* sphere = new PhysicsKit::SphereShape(0.5f);
        PhysicsKit::RigidBodyCinfo info;
        info.shape = sphere;
        PhysicsKit::RigidBody* body = PhysicsKit::RigidBody::Create(info);
        ASSERT_NE(body, nullptr);
        world->AddEntity(body);
        EXPECT_GT(heap.sizes.size(), before) << "Bullet's blocks come from the memory's heap";
        EXPECT_EQ(PoolOf(*memory, body) , 17) << "entity";
        EXPECT_EQ(memory->GetPool(13)->GetNumUsed(), 1u) << "sphere shape";
        EXPECT_EQ(memory->GetPool(26)->GetNumUsed(), 1u) << "world";
        world->StepDeltaTime(1.0f / 60.0f);
        // The body leaves the world before the test's references go, and all objects are gone
        // before Quit, while the memory they return to is still installed.
        world->RemoveEntity(body);
        body->RemoveReference();
        sphere->RemoveReference();
        world->RemoveReference();
    }
    PhysicsKit::BaseSystem::Quit();
    memory->ShutdownPools();
    // This also catches a leaked pooled object: ShutdownPools would have kept its pool, and the
    // pool's region would be live beside the stack area.
    EXPECT_EQ(heap.live.size(), 1u) << "every block came back; the stack area remains";
    memory->RemoveReference();
    EXPECT_TRUE(heap.live.empty());
}

// Mid-level the memory's heap runs out. The operation that meets it finishes
// on the reserve; every later kit operation that allocates refuses with a
// report and changes nothing, while the world steps and answers rays; once
// memory is free again the operations come back.
TEST(PhysicsMemory, AnExhaustedHeapRefusesKitOperationsWhileTheLevelGoesOn) {
    using namespace PhysicsKit;
    BudgetHeap heap;
    auto* memory = new PhysicsMemory(&heap);
    ASSERT_TRUE(memory->InitPools());
    memory->AddReference();  // ours, to shut down after the kit lets go
    ASSERT_TRUE(BaseSystem::Init(memory));
    auto* report = new test::RecordingKitErrorReport();
    report->AddReference();  // ours, to read after Quit
    BaseSystem::InstallErrorReport(report);
    test::RecordingAssertHandler asserts;  // the memory's own "p" and "pData"

    auto* world = new World(WorldCinfo{});
    // The slab's centre at -0.5 and its half height of 0.45, with 0.05 more as the second
    // argument, put its top near y = 0. A sphere of radius 0.5 therefore comes to rest with its
    // centre near 0.5.
    auto* slab = new BoxShape({20.0f, 0.45f, 20.0f}, 0.05f);
    auto* sphere = new SphereShape(0.5f);
    auto bodyOf = [&](const Shape* shape, const Vector4& position, MotionType motion) {
        RigidBodyCinfo info;
        info.shape = shape;
        info.position = position;
        info.motionType = motion;
        return RigidBody::Create(info);
    };
    RigidBody* ground = bodyOf(slab, {0, -0.5f, 0, 1}, MOTION_FIXED);
    RigidBody* ball = bodyOf(sphere, {0, 2, 0, 1}, MOTION_DYNAMIC);
    // Made while memory is free but not added, so that adding it can later be refused on its own
    // account.
    RigidBody* late = bodyOf(sphere, {3, 2, 0, 1}, MOTION_DYNAMIC);
    ASSERT_TRUE(ground != nullptr && ball != nullptr && late != nullptr);
    ASSERT_TRUE(world->AddEntity(ground) && world->AddEntity(ball));
    // Ten steps are a sixth of a second, too short for the ball to fall the 1.5 m to the slab. Its
    // landing, with the contact that brings, happens after the heap has run out.
    for (int i = 0; i < 10; ++i) world->StepDeltaTime(1.0f / 60.0f);
    ASSERT_TRUE(MemoryOperation::IsReserveHeld());

    // Leaves the heap no byte to give from here on, while all that is already lent stays valid.
    heap.budget = heap.liveBytes;
    RigidBody* last = bodyOf(sphere, {-3, 2, 0, 1}, MOTION_DYNAMIC);
    ASSERT_NE(last, nullptr) << "the operation that meets the end finishes on the reserve";
    EXPECT_FALSE(MemoryOperation::IsReserveHeld());

    struct Attempt {
        const char* what;
        std::function<bool()> run;
    };
    // Turns the outcome of a creation into a bool and lets the new object go at once, so a
    // successful run leaves nothing behind. It counts on new answering null when these classes are
    // out of memory, instead of throwing.
    auto kept = [](ReferencedObject* object) {
        if (object == nullptr) return false;
        object->RemoveReference();
        return true;
    };
    // The table is run twice, first expecting refusals and later success, so an entry must be
    // repeatable after it has been refused.
    const Attempt attempts[] = {
        {"a shape", [&] { return kept(new SphereShape(1.0f)); }},
        {"a body", [&] { return kept(bodyOf(sphere, {5, 2, 0, 1}, MOTION_DYNAMIC)); }},
        {"a phantom", [&] { return kept(new SimpleShapePhantom(sphere, Transform::Identity())); }},
        {"an aabb phantom", [&] { return kept(new AabbPhantom({0, 0, 0, 1}, {1, 1, 1, 1})); }},
        {"a world", [&] { return kept(new World(WorldCinfo{})); }},
        {"adding a body", [&] { return world->AddEntity(late); }},
    };
    for (const Attempt& attempt : attempts) {
        // Asks for a rise and not for exactly one more, as a single refused operation may report
        // more than once.
        const size_t before = report->Count(kReportOutOfMemory);
        EXPECT_FALSE(attempt.run()) << attempt.what;
        EXPECT_GT(report->Count(kReportOutOfMemory), before) << attempt.what;
    }
    // A refused add has to leave both sides as they were: the body without a world, and the world
    // with the ground and the ball.
    EXPECT_EQ(late->GetWorld(), nullptr);
    EXPECT_EQ(world->GetEntities().size(), 2u);

    for (int i = 0; i < 120; ++i) world->StepDeltaTime(1.0f / 60.0f);
    EXPECT_NEAR(ball->GetPosition().y, 0.5f, 0.1f) << "the ball came to rest on the ground";
    WorldRayCastInput ray;
    // Straight down the axis on which both the ball and the slab lie, so the ray has something to
    // hit wherever the ball is.
    ray.from = {0, 5, 0, 1};
    ray.to = {0, -5, 0, 1};
    WorldRayCastOutput hit;
    world->CastRay(ray, hit);
    EXPECT_TRUE(hit.HasHit());

    heap.budget = SIZE_MAX;
    for (const Attempt& attempt : attempts) EXPECT_TRUE(attempt.run()) << attempt.what << " once memory is free";
    // The test makes no call to refill the reserve; it came back in the course of the operations
    // that ran since the budget was lifted.
    EXPECT_TRUE(MemoryOperation::IsReserveHeld());
    EXPECT_EQ(late->GetWorld(), world);

    // The world goes first, with bodies still in it, and drops its own references; the loop then
    // drops the test's, bodies before the shapes they use. last was never added and has just the
    // test's.
    world->RemoveReference();
    for (ReferencedObject* o : {static_cast<ReferencedObject*>(ground), static_cast<ReferencedObject*>(ball),
                                static_cast<ReferencedObject*>(late), static_cast<ReferencedObject*>(last), static_cast<ReferencedObject*>(slab),
                                static_cast<ReferencedObject*>(sphere)}) {
        o->RemoveReference();
    }
    BaseSystem::Quit();
    // Can be read after Quit only through the test's own reference on the report.
    EXPECT_EQ(report->Count(kReportObjectsAlive), 0u);
    report->RemoveReference();
    memory->ShutdownPools();
    memory->RemoveReference();
    EXPECT_TRUE(heap.live.empty());
}

}  // namespace
