/*
 * Checks the global pointer through which the sequence code reaches the game, and the order of the
 * virtual functions behind it. A recording double puts itself in the pointer for as long as it
 * lives, so both tests create one as a local and let its scope end the registration. The second
 * test walks a table that pairs a virtual function's slot with a call through the base pointer and
 * the text the double should record. A function moved, inserted or removed in the interface
 * therefore shows up as a wrong slot number, a wrong record or a wrong table size.
 */
#include "sequa/sequainterface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "tests/support/sequa/recordingsequainterface.h"
#include "tests/support/sequa/vtableslot.h"

namespace {

using test::VirtualSlot;

TEST(SequaInterfaceTest, NullUntilSetAndRestoredByTheDouble) {
    // The pointer is static and shared by the tests of a process, so this also fails if an earlier
    // test left an implementation set.
    EXPECT_EQ(SequaInterface::smpInterface, nullptr);
    {
        // The inner block ends the double's life before the last check, since its destructor is
        // what puts the pointer back to null.
        test::RecordingSequaInterface recording;
        EXPECT_EQ(SequaInterface::smpInterface, &recording);
    }
    EXPECT_EQ(SequaInterface::smpInterface, nullptr);
}

// Every slot in its place, reached through the interface pointer.
TEST(SequaInterfaceTest, SlotsInOrderReachTheImplementation) {
    // Must come before the pointer is read below, because constructing the double is what sets it.
    test::RecordingSequaInterface recording;
    // Answers the double hands back. The table's calls expect these same values, which shows that
    // results as well as arguments pass through the interface.
    recording.castRayHit = true;
    recording.possessed = true;
    recording.motionScale = 0.5f;
    recording.animSpeed = 2.0f;
    recording.jawAdded = true;
    recording.jawRemoved = true;
    SequaInterface* game = SequaInterface::smpInterface;
    // Different components make swapped ones visible: the records read "1 2 3", and w does not
    // appear in them.
    vec4flt v = {{1, 2, 3}, 1};
    mat44flt m = {};
    // The rest of the matrix is zero, so the "4 0 0" expected from drawAxes and setActorMatrix
    // starts at element 12.
    m.m[12] = 4;
    using S = SequaInterface;
    // One row per virtual function: its slot, a call through the base pointer, and the exact text
    // that call must leave in the double.
    struct Slot {
        size_t slot;
        std::function<void()> call;
        const char* recorded;
    };
    // Row order is part of the test, as a row's index is its expected slot: init is 0, castRay 6
    // and scriptEvent 43. The lambdas capture the locals above by reference and run only in the
    // loop below. In the last row, the 5 passed with "level2xyz" goes with a record of just its
    // first five characters, "level".
    const Slot slots[] = {
        {VirtualSlot(&S::init), [&] { game->init(); }, "init"},
        {VirtualSlot(&S::shutdown), [&] { game->shutdown(); }, "shutdown"},
        {VirtualSlot(&S::onSequenceStart), [&] { game->onSequenceStart(nullptr); }, "onSequenceStart"},
        {VirtualSlot(&S::onSequenceStop), [&] { game->onSequenceStop(nullptr); }, "onSequenceStop"},
        {VirtualSlot(&S::enableWorld), [&] { game->enableWorld(); }, "enableWorld"},
        {VirtualSlot(&S::disableWorld), [&] { game->disableWorld(); }, "disableWorld"},
        {VirtualSlot(&S::castRay), [&] {
             // Both outputs start uninitialised, so the check on the normal relies on the call
             // having written it.
             vec4flt hit, normal;
             EXPECT_TRUE(game->castRay(v, v, &hit, &normal));
             EXPECT_EQ(normal.y, 1.0f);
         }, "castRay 1 2 3 1 2 3"},
        {VirtualSlot(&S::drawAxes), [&] { game->drawAxes(m); }, "drawAxes 4 0 0"},
        {VirtualSlot(&S::onActorPossessed), [&] { game->onActorPossessed(nullptr); }, "onActorPossessed"},
        {VirtualSlot(&S::isActorPossessed), [&] { EXPECT_TRUE(game->isActorPossessed(nullptr)); }, "isActorPossessed"},
        {VirtualSlot(&S::onActorDispossessed), [&] { game->onActorDispossessed(nullptr); }, "onActorDispossessed"},
        {VirtualSlot(&S::getActorPosition), [&] {
             vec4flt p;
             game->getActorPosition(nullptr, &p);
             EXPECT_EQ(p.w, 1.0f);
         }, "getActorPosition"},
        {VirtualSlot(&S::setActorPosition), [&] { game->setActorPosition(nullptr, v); }, "setActorPosition 1 2 3"},
        {VirtualSlot(&S::getActorMatrix), [&] {
             mat44flt out;
             game->getActorMatrix(nullptr, &out);
             EXPECT_EQ(out.m[15], 1.0f);
         }, "getActorMatrix"},
        {VirtualSlot(&S::setActorMatrix), [&] { game->setActorMatrix(nullptr, m); }, "setActorMatrix 4 0 0"},
        {VirtualSlot(&S::updateActor), [&] { game->updateActor(nullptr, 0.5f, true, false); }, "updateActor 0.5 1 0"},
        {VirtualSlot(&S::startHeadTrack), [&] { game->startHeadTrack(nullptr); }, "startHeadTrack"},
        {VirtualSlot(&S::stopHeadTrack), [&] { game->stopHeadTrack(nullptr); }, "stopHeadTrack"},
        {VirtualSlot(&S::setHeadTrackTarget), [&] { game->setHeadTrackTarget(nullptr, v); }, "setHeadTrackTarget 1 2 3"},
        {VirtualSlot(&S::getMotionScale), [&] { EXPECT_EQ(game->getMotionScale(nullptr), 0.5f); }, "getMotionScale"},
        {VirtualSlot(&S::setMotionScale), [&] { game->setMotionScale(nullptr, 0.25f); }, "setMotionScale 0.25"},
        {VirtualSlot(&S::getAnimSpeed), [&] { EXPECT_EQ(game->getAnimSpeed(nullptr), 2.0f); }, "getAnimSpeed"},
        {VirtualSlot(&S::setAnimSpeed), [&] { game->setAnimSpeed(nullptr, 3.0f); }, "setAnimSpeed 3"},
        {VirtualSlot(&S::addJawModifier), [&] { EXPECT_TRUE(game->addJawModifier(nullptr, nullptr)); }, "addJawModifier"},
        {VirtualSlot(&S::removeJawModifier), [&] { EXPECT_TRUE(game->removeJawModifier(nullptr, nullptr)); },
         "removeJawModifier"},
        {VirtualSlot(&S::reservedA), [&] { game->reservedA(); }, "reservedA"},
        {VirtualSlot(&S::reservedB), [&] { game->reservedB(); }, "reservedB"},
        {VirtualSlot(&S::letterBoxIn), [&] { game->letterBoxIn(1.5f); }, "letterBoxIn 1.5"},
        {VirtualSlot(&S::letterBoxOut), [&] { game->letterBoxOut(2.5f); }, "letterBoxOut 2.5"},
        {VirtualSlot(&S::screenBlurBegin), [&] { game->screenBlurBegin(true, true, 0); }, "screenBlurBegin 1 1 0"},
        {VirtualSlot(&S::screenBlurEnd), [&] { game->screenBlurEnd(0); }, "screenBlurEnd 0"},
        {VirtualSlot(&S::setScreenBlurAmount), [&] { game->setScreenBlurAmount(0.5f); }, "setScreenBlurAmount 0.5"},
        {VirtualSlot(&S::setScreenBlurColour), [&] { game->setScreenBlurColour(1, 0.5f, 0); },
         "setScreenBlurColour 1 0.5 0"},
        {VirtualSlot(&S::screenBloomBegin), [&] { game->screenBloomBegin(true, false, 1); }, "screenBloomBegin 1 0 1"},
        {VirtualSlot(&S::screenBloomEnd), [&] { game->screenBloomEnd(0); }, "screenBloomEnd 0"},
        {VirtualSlot(&S::setScreenBloomAmount), [&] { game->setScreenBloomAmount(0.75f); }, "setScreenBloomAmount 0.75"},
        {VirtualSlot(&S::setScreenBloomColour), [&] { game->setScreenBloomColour(0, 1, 0); },
         "setScreenBloomColour 0 1 0"},
        {VirtualSlot(&S::screenFocusBegin), [&] { game->screenFocusBegin(false, true, 2); }, "screenFocusBegin 0 1 2"},
        {VirtualSlot(&S::screenFocusEnd), [&] { game->screenFocusEnd(0); }, "screenFocusEnd 0"},
        {VirtualSlot(&S::setScreenFocusAmount), [&] { game->setScreenFocusAmount(0.125f); }, "setScreenFocusAmount 0.125"},
        {VirtualSlot(&S::setScreenFocusColour), [&] { game->setScreenFocusColour(0, 0, 1); },
         "setScreenFocusColour 0 0 1"},
        {VirtualSlot(&S::screenFadeOut), [&] { game->screenFadeOut(1, 1, 1, 3); }, "screenFadeOut 1 1 1 3"},
        {VirtualSlot(&S::screenFadeIn), [&] { game->screenFadeIn(0, 0, 0, 4); }, "screenFadeIn 0 0 0 4"},
        {VirtualSlot(&S::scriptEvent), [&] { game->scriptEvent(1, 5, "level2xyz"); }, "scriptEvent 1 5 \"level\""},
    };
    // Stops the test before the loop if a row is added or lost; 44 rows cover slots 0 to 43.
    ASSERT_EQ(std::size(slots), 44u);
    for (size_t i = 0; i < std::size(slots); ++i) {
        // Names the row in a failure message, which would otherwise show only the loop's shared
        // lines.
        SCOPED_TRACE(slots[i].recorded);
        EXPECT_EQ(slots[i].slot, i);
        // Drops the previous row's record, so the comparison below sees this call alone.
        recording.calls.clear();
        slots[i].call();
        // The whole text is compared, so an extra call, another function's name or a changed
        // argument fails the row.
        EXPECT_EQ(recording.Calls(), slots[i].recorded);
    }
}

}  // namespace
