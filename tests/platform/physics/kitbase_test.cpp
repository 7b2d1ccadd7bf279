// The kit's base: class records, references, the base system's services,
// memory blocks and their makers, the stack area, streams.

#include "platform/physics/kitbase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/physics/kitworld.h"
#include "tests/platform/physics/kitscene.h"
#include "tests/support/kernelfixture.h"
#include "tests/support/physicsdoubles.h"

namespace {

using namespace PhysicsKit;
using test::KitTest;

using KitBaseTest = KitTest;

TEST_F(KitBaseTest, ClassRecordsAnswerIsAAlongTheirParents) {
    SphereShape* sphere = new SphereShape(1.0f);
    GroupFilter* filter = new GroupFilter();
    struct Case {
        const ReferencedObject* object;
        const ClassInfo& of;
        bool expected;
    } cases[] = {
        {sphere, SphereShape::s_class, true},   {sphere, Shape::s_class, true},
        {sphere, ReferencedObject::s_class, true}, {sphere, ShapeCollection::s_class, false},
        {filter, WorldFilter::s_class, true},   {filter, RigidBody::s_class, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.object->GetClass().IsA(c.of), c.expected) << c.object->GetClass().name << " / " << c.of.name;
    }
    EXPECT_EQ(&sphere->GetClass(), &SphereShape::s_class);  // records compare by address
    sphere->RemoveReference();
    filter->RemoveReference();
}

TEST_F(KitBaseTest, AnObjectLivesUntilItsLastReferenceGoes) {
    const size_t before = ReferencedObject::LiveObjectCount();
    SphereShape* sphere = new SphereShape(1.0f);
    sphere->AddReference();
    EXPECT_EQ(sphere->GetReferenceCount(), 2);
    sphere->RemoveReference();
    EXPECT_EQ(ReferencedObject::LiveObjectCount(), before + 1);
    sphere->RemoveReference();
    EXPECT_EQ(ReferencedObject::LiveObjectCount(), before);
}

TEST_F(KitBaseTest, QuitReportsLiveObjectsByClassAndClearsTheStartedFlag) {
    BoxShape* leaked = new BoxShape({1, 1, 1});
    EXPECT_TRUE(BaseSystem::IsStarted());
    EXPECT_FALSE(BaseSystem::Init());  // already started: nothing changes
    BaseSystem::Quit();
    EXPECT_FALSE(BaseSystem::IsStarted());
    ASSERT_EQ(report->Count(kReportObjectsAlive), 1u);
    EXPECT_NE(report->reports.back().text.find("BoxShape"), std::string::npos);
    EXPECT_EQ(report->reports.back().label, "Warning");
    // A later start-up works again; the fixture's Quit then has nothing to say.
    report->reports.clear();
    leaked->RemoveReference();
    EXPECT_TRUE(BaseSystem::Init());
    BaseSystem::InstallErrorReport(report);
    report->AddReference();
}

TEST_F(KitBaseTest, InstallingAServiceReleasesTheOneItReplaces) {
    bool firstDeleted = false;
    auto* first = new test::CountingKitMemory(&firstDeleted);
    BaseSystem::InstallMemory(first);
    EXPECT_EQ(&BaseSystem::GetMemory(), first);
    BaseSystem::InstallMemory(new test::CountingKitMemory());
    EXPECT_TRUE(firstDeleted);
}

TEST_F(KitBaseTest, BulletBlocksReturnToTheirMakerAcrossAManagerChange) {
    bool firstDeleted = false;
    auto* first = new test::CountingKitMemory(&firstDeleted);
    first->AddReference();  // ours, to look at it after the change
    BaseSystem::InstallMemory(first);

    World* world = new World(WorldCinfo{});
    test::AddGround(*world);
    test::AddSphere(*world, test::Point(0, 2, 0));
    world->StepDeltaTime(1.0f / 60.0f);
    const size_t firstBlocks = first->live.size();
    EXPECT_GT(firstBlocks, 0u);

    auto* second = new test::CountingKitMemory();
    second->AddReference();
    BaseSystem::InstallMemory(second);
    test::AddSphere(*world, test::Point(3, 2, 0));
    world->StepDeltaTime(1.0f / 60.0f);
    EXPECT_GT(second->live.size(), 0u);
    EXPECT_FALSE(firstDeleted);  // its blocks keep it alive

    world->RemoveReference();
    EXPECT_TRUE(first->live.empty()) << "its reserve went back when the second came";
    EXPECT_TRUE(MemoryOperation::IsReserveHeld());
    EXPECT_EQ(second->live.size(), 1u) << "only the reserve is out";
    EXPECT_EQ(first->foreignFrees, 0u);
    EXPECT_EQ(second->foreignFrees, 0u);
    first->RemoveReference();
    EXPECT_TRUE(firstDeleted);
    second->RemoveReference();
}

// Bodies that come and go in a running level (a shot's shell, a body that
// wakes and sleeps) make and free the broad phase's proxies and tree nodes
// over and over: once as many have gone before, that takes no block from the
// manager, and the world's end gives every kept block back to it.
TEST_F(KitBaseTest, BodiesAddedAndRemovedOverAndOverTakeNoNewBlock) {
    auto* memory = new test::CountingKitMemory();
    memory->AddReference();  // ours
    BaseSystem::InstallMemory(memory);
    World* world = new World(WorldCinfo{});
    test::AddGround(*world);
    std::vector<RigidBody*> bodies;
    for (int i = 0; i < 4; ++i) {
        bodies.push_back(test::AddSphere(*world, test::Point(2.0f * float(i), 3, 0)));
        bodies.back()->AddReference();  // ours, while out of the world
    }
    const size_t live = memory->live.size();
    size_t allocations = 0;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        if (round == 2) allocations = memory->allocations;
        for (RigidBody* b : bodies) ASSERT_TRUE(world->RemoveEntity(b));
        for (RigidBody* b : bodies) ASSERT_TRUE(world->AddEntity(b));
    }
    EXPECT_EQ(memory->allocations, allocations);
    EXPECT_EQ(memory->live.size(), live);
    for (RigidBody* b : bodies) b->RemoveReference();
    world->RemoveReference();
    EXPECT_EQ(memory->live.size(), 1u) << "only the reserve is out";
    memory->RemoveReference();
}

// A manager that gives nothing at all: a new object is refused with a report,
// and what Bullet needs inside a step comes from the reserve's manager, then
// from the C library (reported once); every block goes back where it came
// from.
TEST_F(KitBaseTest, AManagerThatGivesNothingRefusesObjectsAndBulletNeverMeetsNull) {
    auto* memory = new test::CountingKitMemory();
    memory->AddReference();  // ours
    BaseSystem::InstallMemory(memory);
    World* world = new World(WorldCinfo{});
    test::AddGround(*world);
    RigidBody* ball = test::AddSphere(*world, test::Point(0, 0.6f, 0));
    ASSERT_TRUE(MemoryOperation::IsReserveHeld());

    memory->refuse = true;
    EXPECT_EQ(new SphereShape(1.0f), nullptr);
    EXPECT_EQ(report->Count(kReportOutOfMemory), 1u);
    // The ball meets the ground: Bullet makes the pair's blocks.
    for (int i = 0; i < 30; ++i) world->StepDeltaTime(1.0f / 60.0f);
    EXPECT_NEAR(ball->GetPosition().y, 0.5f, 0.05f);
    EXPECT_FALSE(MemoryOperation::IsReserveHeld());
    EXPECT_EQ(report->Count(kReportOutOfMemory), 2u) << "the C library's blocks are reported once";

    memory->refuse = false;
    world->RemoveReference();
    EXPECT_TRUE(memory->live.empty());
    EXPECT_EQ(memory->foreignFrees, 0u);
    memory->RemoveReference();
}

TEST_F(KitBaseTest, StackAreaHandsOutLifoBlocksAndRefusesOutOfOrderFrees) {
    auto* memory = new test::CountingKitMemory();
    alignas(16) static unsigned char area[256];
    memory->SetStackArea(area, sizeof area);
    void* a = memory->AllocateStack(40);
    void* b = memory->AllocateStack(40);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
    EXPECT_TRUE(a >= static_cast<void*>(area) && b < static_cast<void*>(area + sizeof area));
    const size_t used = memory->StackAreaUsed();
    memory->DeallocateStack(a);  // out of order
    EXPECT_EQ(report->Count(kReportStackArea), 1u);
    EXPECT_EQ(memory->StackAreaUsed(), used);
    // A block the area cannot hold comes from the heap and goes back there.
    void* big = memory->AllocateStack(1000);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(memory->live.size(), 1u);
    memory->DeallocateStack(big);
    EXPECT_TRUE(memory->live.empty());
    memory->DeallocateStack(b);
    memory->DeallocateStack(a);
    EXPECT_EQ(memory->StackAreaUsed(), 0u);
    memory->RemoveReference();
}

TEST_F(KitBaseTest, DisabledReportIdsAreSilent) {
    RaiseWarning(kReportBadArgument, "once", "f.cpp", 1);
    report->SetEnabled(kReportBadArgument, false);
    RaiseWarning(kReportBadArgument, "silent", "f.cpp", 2);
    RaiseAssert(kReportBadArgument, "silent", "f.cpp", 3);
    report->SetEnabled(kReportBadArgument, true);
    RaiseAssert(kReportBadArgument, "again", "f.cpp", 4);
    ASSERT_EQ(report->reports.size(), 2u);
    EXPECT_EQ(report->reports[0].label, "Warning");
    EXPECT_EQ(report->reports[1].label, "Assert failed");
    EXPECT_EQ(report->reports[1].text, "again");

    DefaultErrorReport* standard = DefaultErrorReport::Create();
    standard->SetEnabled(7, false);
    standard->SetEnabled(7, false);
    EXPECT_FALSE(standard->IsEnabled(7));
    standard->SetEnabled(7, true);
    EXPECT_TRUE(standard->IsEnabled(7));
    standard->RemoveReference();
}

// A writer that records the size of every write it is given.
class RecordingWriter : public StreamWriter {
public:
    size_t Write(const void*, size_t bytes) override {
        sizes.push_back(bytes);
        return bytes;
    }
    void Flush() override { ++flushes; }
    bool IsOk() const override { return true; }
    std::vector<size_t> sizes;
    int flushes = 0;
};

TEST_F(KitBaseTest, BufferedWriterPassesWholeBlocksThenTheRestOnFlush) {
    auto* inner = new RecordingWriter();
    auto* buffered = new BufferedStreamWriter(inner);
    std::vector<char> data(10000, 'x');
    EXPECT_EQ(buffered->Write(data.data(), 5000), 5000u);
    EXPECT_EQ(buffered->Write(data.data(), 5000), 5000u);
    EXPECT_EQ(inner->sizes, (std::vector<size_t>{4096, 4096}));
    buffered->Flush();
    EXPECT_EQ(inner->sizes.back(), 10000u - 8192u);
    buffered->RemoveReference();
    inner->RemoveReference();
}

TEST_F(KitBaseTest, DefaultStreamsReadBackWhatTheyWroteOnADrive) {
    test::TempDrives drives;
    StreamFactory& factory = BaseSystem::GetStreamFactory();
    StreamReader* reader = nullptr;
    StreamWriter* writer = nullptr;
    ASSERT_TRUE(factory.Open("T:\\world.bin", "wb", &reader, &writer));
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(&writer->GetClass(), &BufferedStreamWriter::s_class);
    std::string text(5000, 'a');
    text += "end";
    EXPECT_EQ(writer->Write(text.data(), text.size()), text.size());
    writer->RemoveReference();  // flushes

    ASSERT_TRUE(factory.Open("T:\\world.bin", "rb", &reader, &writer));
    std::string back(text.size() + 10, '\0');
    EXPECT_EQ(reader->Read(back.data(), back.size()), text.size());
    back.resize(text.size());
    EXPECT_EQ(back, text);
    reader->RemoveReference();

    struct Case {
        const char* path;
        const char* mode;
    } refused[] = {{"T:\\missing.bin", "rb"}, {"T:\\x.bin", "ab"}, {"Q:\\x.bin", "wb"}};
    for (const Case& c : refused) {
        EXPECT_FALSE(factory.Open(c.path, c.mode, &reader, &writer)) << c.path << " " << c.mode;
        EXPECT_EQ(reader, nullptr);
        EXPECT_EQ(writer, nullptr);
    }
    EXPECT_EQ(report->Count(kReportStream), 3u);
}

}  // namespace
