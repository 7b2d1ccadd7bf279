/*
 * Follows the interface through creation, shared ownership and destruction, and through the ways
 * creation can partly or wholly fail. Create passes the fixture's options to CreateInterface,
 * which takes its memory from the installed allocator and offers a pad for each port to the
 * enumeration callback. The tests compare the allocator's request log, the enumerated pads and the
 * recorded aborts, after which execution carries on. One interface exists at a time, so a test
 * must release it before it can get a new one. The last test uses the allocator functions
 * directly.
 */
#include "basaltcore/input/interface.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/basaltcore/input/inputfixture.h"

namespace {

using namespace BasaltInput;
using ::testing::ElementsAre;
using Messages = std::vector<std::string>;

class InputInterface : public test::InputFixture {
protected:
    Messages Aborts() const {
        Messages texts;
        for (const test::RecordedAbort& abort : recorder.aborts) texts.push_back(abort.text);
        return texts;
    }
};

TEST_F(InputInterface, CreationMakesEveryObjectInThePackagesMemoryAndReleaseReturnsIt) {
    XboxInterface* created = Create();
    ASSERT_NE(created, nullptr);
    // The package holds one reference on the allocator for as long as the interface lives.
    EXPECT_EQ(allocator.refs, 1u);
    // The order matters to the checks below, which pick sizes and parameter chains by position: 2
    // is the event ring, 3 the effect table.
    EXPECT_THAT(allocator.names,
                ElementsAre("BasaltInput::XboxInterface", "InputEventQueue", "InputEventContainer",
                            "InputEffect", "InputDevice", "InputDevice", "InputDevice", "InputDevice"));
    EXPECT_EQ(allocator.sizes[0], sizeof(XboxInterface));
    EXPECT_EQ(allocator.sizes[1], sizeof(EventQueue));
    // 32 slots of one event and a link each, behind the element count.
    EXPECT_EQ(allocator.sizes[2], 32 * (sizeof(Event) + sizeof(void*)) + kArrayCookieSize);
    // Four effects, as set in the fixture's options.
    EXPECT_EQ(allocator.sizes[3], 4 * sizeof(XboxEffect) + kArrayCookieSize);
    EXPECT_EQ(allocator.sizes[4], sizeof(XboxPad));
    for (size_t i = 0; i < allocator.chains.size(); ++i) {
        SCOPED_TRACE(allocator.names[i]);
        const auto& chain = allocator.chains[i];
        ASSERT_EQ(chain.size(), 4u);
        EXPECT_EQ(chain[0].first, 1u);
        EXPECT_EQ(chain[1], std::make_pair(2u, uintptr_t{kInputAlignment}));
        // The ring and the effect table are arrays with an element count in front, so these two
        // pass the size of that count as the offset; single objects pass 0.
        uintptr_t offset = (i == 2 || i == 3) ? kArrayCookieSize : 0;
        EXPECT_EQ(chain[2], std::make_pair(3u, offset));
        EXPECT_EQ(chain[3], std::make_pair(4u, uintptr_t{0}));
    }

    // One pad per port, offered in port order with the user data and the interface.
    ASSERT_EQ(enumerated.size(), 4u);
    EXPECT_THAT(enumeratedWith, ElementsAre(input, input, input, input));
    for (uint32_t port = 0; port < 4; ++port) {
        SCOPED_TRACE(port);
        Device* pad = enumerated[port];
        EXPECT_EQ(pad->GetPort(), port);
        EXPECT_EQ(pad->GetDesc().mCategory, 2u);
        EXPECT_EQ(pad->GetDesc().mType, 3u);
        // Button counts and flags stay zero until an Update finds a pad in the port.
        EXPECT_EQ(pad->GetButtonCount(), 0u);
        EXPECT_EQ(pad->GetAnalogCount(), 0u);
        EXPECT_EQ(pad->GetFlags(), 0u);
        EXPECT_EQ(pad->GetInterface(), created);
        EXPECT_EQ(pad->GetEffect(), nullptr);
        EXPECT_EQ(created->GetDriver().GetDevice(port), pad);
        // One pad does the polling for device changes: the first one kept, which is port 0 when
        // none is refused.
        EXPECT_EQ(Pad(port)->PollsDeviceChanges(), port == 0);
    }
    // The device of a type is the last one added.
    EXPECT_EQ(input->GetPad(), enumerated[3]);
    EXPECT_EQ(input->GetType1Device(), nullptr);
    EXPECT_EQ(input->GetType2Device(), nullptr);
    EXPECT_EQ(created->GetEffectCount(), 4u);
    EXPECT_TRUE(recorder.aborts.empty());

    // Creation gives the caller one reference, so AddRef makes two and the first Release frees
    // nothing: the eight blocks requested above are all still live.
    EXPECT_EQ(input->AddRef(), 2u);
    EXPECT_EQ(input->Release(), 1u);
    EXPECT_EQ(allocator.blockSizes.size(), 8u);
    EXPECT_EQ(input->Release(), 0u);
    // Keeps TearDown from calling Release on a destroyed interface.
    input = nullptr;
    EXPECT_TRUE(allocator.blockSizes.empty());
    EXPECT_EQ(allocator.refs, 0u);
    EXPECT_EQ(GetAllocator(), nullptr);

    // Forgotten as the one interface: the next call makes a new one.
    enumerated.clear();
    ASSERT_NE(Create(), nullptr);
    EXPECT_EQ(enumerated.size(), 4u);
}

TEST_F(InputInterface, ASecondCreationWarnsAndAnswersTheFirstInterface) {
    Interface* first = Create();
    ASSERT_NE(first, nullptr);
    size_t allocations = allocator.sizes.size();
    // Nothing is filled in here, and still no abort is reported: the call ends with the warning
    // and the existing interface.
    ConfigOptions other;
    EXPECT_EQ(CreateInterface(&other), first);
    EXPECT_EQ(allocator.sizes.size(), allocations);
    EXPECT_THAT(s_prints, ElementsAre(test::InputPrint(
                              "Warning: Interface object has already been created! \nOnly one "
                              "Interface object is allowed per application!\n")));
    EXPECT_TRUE(recorder.aborts.empty());
}

TEST_F(InputInterface, BadOptionsAreReportedAndLeaveASafeInterface) {
    // No callback: reported, and every pad is kept.
    options.mpEnumDevicesCallback = nullptr;
    XboxInterface* created = Create();
    ASSERT_NE(created, nullptr);
    EXPECT_THAT(Aborts(), ElementsAre("Error: null mpEnumDevicesCallback specified in "
                                      "BasaltInput::ConfigOptions!\n"));
    // Counted through the driver, because without a callback nothing fills `enumerated`.
    EXPECT_EQ(created->GetDriver().GetDeviceCount(), 4u);
    EXPECT_EQ(input->Release(), 0u);
    input = nullptr;

    // A queue of no slots: reported twice; pads still work but no event is kept.
    recorder.aborts.clear();
    options.mpEnumDevicesCallback = &Enumerate;
    options.mEventQueueSize = 0;
    // Pad answers the first entry with a matching port, so pointers to destroyed pads have to go
    // before new ones are listed.
    enumerated.clear();
    // The first report comes from checking the options, the second from the queue's own
    // constructor, which is still run with 0 slots.
    ASSERT_NE(Create(), nullptr);
    EXPECT_THAT(Aborts(),
                ElementsAre("Error: invalid mEventQueueSize specified in BasaltInput::ConfigOptions!\n",
                            "Invalid Event Queue Size, must be Non-Zero\n"));
    platform::input::InsertPad(0);
    input->Update();
    EXPECT_EQ(input->GetEvent(), nullptr);
    EXPECT_EQ(Pad(0)->GetFlags() & kDeviceAttached, kDeviceAttached);
    EXPECT_EQ(input->Release(), 0u);
    input = nullptr;

    // No allocator (or no options at all): nothing can be made.
    for (bool noOptions : {false, true}) {
        SCOPED_TRACE(noOptions);
        recorder.aborts.clear();
        options.mpAllocator = nullptr;
        // The two reports are those of SetAllocator refusing null and of the allocation that then
        // finds no allocator. The second depends on the earlier Release having removed the
        // fixture's allocator, because a refused null leaves an installed one in place.
        EXPECT_EQ(CreateInterface(noOptions ? nullptr : &options), nullptr);
        EXPECT_THAT(Aborts(), ElementsAre("Error: null alloctor!\n", "Error: alloctor NOT defined!\n"));
    }
    EXPECT_TRUE(allocator.blockSizes.empty());
}

TEST_F(InputInterface, AFailedAllocationLeavesOnlyThatObjectOut) {
    // Each row names the request to refuse and what must still work. Losing the queue or just its
    // slots has the same effect: pads and effects work, but no event can be read.
    struct Case {
        const char* refused;
        bool interface;
        bool events;
        uint32_t pads;
        bool effects;
    } cases[] = {
        {"BasaltInput::XboxInterface", false, false, 0, false},
        {"InputEventQueue", true, false, 4, true},
        {"InputEventContainer", true, false, 4, true},
        {"InputEffect", true, true, 4, false},
        {"InputDevice", true, true, 0, true},
    };
    // Stays in across the rows, so each new interface finds it at its first Update and has an
    // attach event to post.
    platform::input::InsertPad(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        allocator.refused = {c.refused};
        enumerated.clear();
        recorder.aborts.clear();
        XboxInterface* created = Create();
        ASSERT_EQ(created != nullptr, c.interface);
        // Without an interface there is nothing to update or release.
        if (created == nullptr) continue;
        EXPECT_TRUE(recorder.aborts.empty());
        EXPECT_EQ(created->GetDriver().GetDeviceCount(), c.pads);
        input->Update();
        // An event needs both a queue to hold it and a pad to post it; the last row has the queue
        // but no pads.
        EXPECT_EQ(input->GetEvent() != nullptr, c.events && c.pads != 0);
        if (c.pads != 0) {
            XboxEffect* effect = Pad(0)->CreateEffect(nullptr);
            EXPECT_EQ(effect != nullptr, c.effects);
            // A table that could not be allocated is reported in the same words as a full one.
            EXPECT_EQ(Aborts(), c.effects ? Messages{} : Messages{"Error: effect table overflow!\n"});
        }
        EXPECT_EQ(input->Release(), 0u);
        input = nullptr;
        EXPECT_TRUE(allocator.blockSizes.empty());
    }
}

TEST_F(InputInterface, RefusedPadsAreDestroyedAndTheFirstKeptPadFollowsThePorts) {
    refusedPorts = {0, 2};
    XboxInterface* created = Create();
    ASSERT_NE(created, nullptr);
    // Enumerate answers 0 for a refused port and does not list its pad, so Pad finds ports 1 and 3
    // but gives null for 0 and 2.
    ASSERT_EQ(enumerated.size(), 2u);
    EXPECT_EQ(created->GetDriver().GetDeviceCount(), 2u);
    EXPECT_EQ(input->GetPad(), Pad(3));
    // Interface, queue, ring, effects and two pads.
    EXPECT_EQ(allocator.blockSizes.size(), 6u);
    // With port 0 refused, the polling moves to the next pad kept.
    EXPECT_TRUE(Pad(1)->PollsDeviceChanges());
    EXPECT_FALSE(Pad(3)->PollsDeviceChanges());

    // Port 3 is not the port of the polling pad, so the event below shows that pad 1's poll serves
    // the others as well.
    platform::input::InsertPad(3);
    input->Update();
    const Event* event = input->GetEvent();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->mpDevice, Pad(3));
    EXPECT_EQ(event->mAction, kEventAttached);
}

TEST_F(InputInterface, DeletingAnInterfaceStillReferencedReportsItAndForgetsIt) {
    ASSERT_NE(Create(), nullptr);
    // Bypasses the reference count, which is still 1. The destructor reports that but must free
    // every block all the same.
    delete input;
    input = nullptr;
    EXPECT_EQ(recorder.aborts.size(), 1u);
    EXPECT_EQ(recorder.aborts[0].text,
              "Error in InterfaceImp destructor: refcount not zero! Make sure you call Release first.\n");
    EXPECT_TRUE(allocator.blockSizes.empty());
    // The allocator stays installed until the next interface replaces it.
    EXPECT_EQ(GetAllocator(), &allocator);
    enumerated.clear();
    ASSERT_NE(Create(), nullptr);
    // Installing the same allocator again must not pile up references: the one held before is
    // given up.
    EXPECT_EQ(allocator.refs, 1u);
    // No warning about a second interface, so the deleted one was truly forgotten.
    EXPECT_TRUE(s_prints.empty());
}

TEST_F(InputInterface, TheAllocatorMustBeSetBeforeUse) {
    ASSERT_EQ(GetAllocator(), nullptr);
    EXPECT_EQ(iAlloc(16, "x"), nullptr);
    // The address is no allocated block. With no allocator installed the call must only report,
    // and TearDown would notice a free that got through.
    iFree(&allocator, 16);
    SetAllocator(nullptr);
    EXPECT_THAT(Aborts(), ElementsAre("Error: alloctor NOT defined!\n", "Error: alloctor NOT defined!\n",
                                      "Error: null alloctor!\n"));

    SetAllocator(&allocator);
    SetAllocator(nullptr);  // refused: the allocator stays
    EXPECT_EQ(GetAllocator(), &allocator);
    test::InputAllocator other;
    // Replacing moves the reference: the old allocator drops from 1 to 0 and the new one rises
    // from 0 to 1.
    SetAllocator(&other);
    EXPECT_EQ(allocator.refs, 0u);
    EXPECT_EQ(other.refs, 1u);
    // `other` is local to this test, so the package must let go of it before it is destroyed.
    iReleaseAllocator();
    EXPECT_EQ(other.refs, 0u);
}

}  // namespace
