/*
 * Tests what 2D objects have in common, using pick regions as the plainest typed object: initial
 * values, accessors and their dirty flags, copying, dispatch on the type, and the base part of the
 * stream. The fixture keeps the regions it hands out in a list and destroys them before the
 * toolkit fixture is torn down. Records made directly with _qz2dObjectCreate are not on that list;
 * their tests set the type to none and release them by hand. Copies run through a memory stream,
 * so the copy tests exercise the stream code as well.
 */
#include "vandre/tool/2d/qz2dobject.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/vandre/qvstreamfixture.h"
#include "tests/vandre/tool/2d/qz2dfixture.h"
#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/qvchunk.h"
#include "vandre/tool/2d/qz2dscene.h"

namespace {

class Qz2dObjectTest : public test::Toolkit2dTest {
protected:
    // Objects go first, while the base fixture is still set up.
    void TearDown() override {
        for (Qz2dObject* object : objects) _qz2dObjectDestroy(object);
        test::Toolkit2dTest::TearDown();
    }
    // The region belongs to the fixture, so a test must not destroy it. A failed creation returns
    // null and is not listed.
    Qz2dObject* Region() {
        Qz2dObject* region = Qz2dPickRegionCreate();
        if (region != nullptr) objects.push_back(region);
        return region;
    }
    std::vector<Qz2dObject*> objects;
};

TEST_F(Qz2dObjectTest, AFreshObjectHoldsTheInitialValues) {
    Qz2dObject* object = Region();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(Qz2dObjectGetDepth(object), 666);
    EXPECT_EQ(object->flag, 6u);
    EXPECT_EQ(Qz2dObjectIsVisible(object), 4u);
    EXPECT_TRUE(Qz2dObjectIsPickRegion(object));
    EXPECT_FALSE(Qz2dObjectIsShape(object));
    const QvRGBAReal* mult = Qz2dObjectGetColorMultiplier(object);
    // A sum of 4 stands for four ones, the multiplier that changes nothing; the offset sums to 0
    // likewise.
    EXPECT_EQ(mult->red + mult->green + mult->blue + mult->alpha, 4.0f);
    const QvRGBAReal* offs = Qz2dObjectGetColorOffset(object);
    EXPECT_EQ(offs->red + offs->green + offs->blue + offs->alpha, 0.0f);
    EXPECT_EQ(Qz2dObjectGetMTM(object)->pos.x, 0.0f);
    EXPECT_EQ(Qz2dObjectGetMTM(object)->right.x, 1.0f);
    EXPECT_EQ(Qz2dObjectGetLTM(object)->up.y, 1.0f);
}

TEST_F(Qz2dObjectTest, AccessorsMarkWhatTheyChange) {
    Qz2dObject* object = Region();
    ASSERT_NE(object, nullptr);
    // Starting from no flags shows which call sets which mark.
    object->flag = 0;
    Qz2dObjectSetDepth(object, 3);
    EXPECT_EQ(object->flag, 0u);  // a depth change marks nothing
    Qz2dObjectSetVisible(object, 2);
    EXPECT_EQ(Qz2dObjectIsVisible(object), 0u);  // only exactly TRUE shows it
    Qz2dObjectSetVisible(object, 1);
    EXPECT_EQ(Qz2dObjectIsVisible(object), 4u);
    Qz2dObjectMTMTranslate(object, 3.0f, 4.0f);
    Qz2dObjectMTMScale(object, 2.0f, 2.0f);  // acts first: the translation is not scaled
    EXPECT_EQ(object->flag, Qz2dObjectVisible | Qz2dObjectDirtyLTM);
    // Had the scale been applied after the translation, this would be 6.
    EXPECT_EQ(object->MTM.pos.x, 3.0f);
    EXPECT_EQ(object->MTM.right.x, 2.0f);

    const QvRGBAReal offset = {0.5f, 0.0f, 0.0f, 1.0f};
    Qz2dObjectSetColorOffset(object, &offset);
    // The offset is kept on a scale of 0 to 255, so 0.5 is stored as 127.5, and the getter scales
    // it back. That is why the getter is compared with a tolerance.
    EXPECT_EQ(object->colorOffs.red, 127.5f);
    EXPECT_EQ(object->colorOffs.alpha, 255.0f);
    EXPECT_NEAR(Qz2dObjectGetColorOffset(object)->red, 0.5f, 1e-6f);
    EXPECT_NEAR(Qz2dObjectGetColorOffset(object)->alpha, 1.0f, 1e-6f);
    EXPECT_TRUE(object->flag & Qz2dObjectDirtyColor);

    Qz2dCTMTranslate(7.0f, 0.0f);
    Qz2dObjectApplyCTM(object);
    // The CTM replaces the matrix. Combined with the earlier scale of 2 and move of 3, the result
    // would be 10 or 17, depending on the order.
    EXPECT_EQ(object->MTM.pos.x, 7.0f);
}

TEST_F(Qz2dObjectTest, CopiesGoThroughAMemoryStreamAndCopyingItselfChangesNothing) {
    Qz2dObject* region = Region();
    ASSERT_NE(region, nullptr);
    Qz2dPathRect(Qz2dPickRegionGetPath(region), 0.0f, 0.0f, 10.0f, 10.0f);
    Qz2dObjectSetDepth(region, 12);
    Qz2dObjectMTMTranslate(region, 5.0f, 0.0f);
    // An equal count of live blocks afterwards shows that copying an object onto itself leaves no
    // new allocation behind.
    const size_t blocks = memory.live.size();
    EXPECT_EQ(Qz2dObjectCopy(region, region), region);
    EXPECT_EQ(memory.live.size(), blocks);

    // A null destination asks for a new record, which the test then has to own.
    Qz2dObject* copy = Qz2dObjectCopy(nullptr, region);
    ASSERT_NE(copy, nullptr);
    objects.push_back(copy);
    EXPECT_EQ(copy->type, qz2DOBJECTTYPEPICKREGION);
    EXPECT_EQ(copy->depth, 12);
    EXPECT_EQ(copy->MTM.pos.x, 5.0f);
    // The two regions must not share a path, since both are destroyed in TearDown.
    ASSERT_NE(Qz2dPickRegionGetPath(copy), Qz2dPickRegionGetPath(region));
    EXPECT_EQ(Points(Qz2dPickRegionGetPath(copy)), Points(Qz2dPickRegionGetPath(region)));
    // Into an existing record: its own path is released first.
    Qz2dObject* other = Region();
    EXPECT_EQ(Qz2dObjectCopy(other, region), other);
    EXPECT_EQ(Points(Qz2dPickRegionGetPath(other)), Points(Qz2dPickRegionGetPath(region)));
}

TEST_F(Qz2dObjectTest, UntypedAndUnknownObjectsAreReported) {
    Qz2dObject* object = _qz2dObjectCreate();
    ASSERT_NE(object, nullptr);
    _qz2dObjectInit(object, qz2DOBJECTTYPENONE);
    const QvRGBAReal one = {1, 1, 1, 1}, zero = {0, 0, 0, 0};
    // An object of type none is reported, yet rendering it still returns the object; an unknown
    // type such as 9 returns null.
    EXPECT_EQ(_qz2dObjectRender(object, &one, &zero), object);
    EXPECT_EQ(_qz2dObjectStreamGetSize(object, nullptr), 0u);
    object->type = 9;
    EXPECT_EQ(_qz2dObjectRender(object, &one, &zero), nullptr);
    EXPECT_EQ(_qz2dObjectCopy(Region(), object), nullptr);
    const std::vector<std::string> expected = {"Object lacks type", "Object lacks type",
                                               "Unrecognized 2D object type",
                                               "Unrecognized 2D object type"};
    const std::vector<std::string> messages = Messages();
    ASSERT_EQ(messages.size(), test::Reported(expected.size()));
    // The loop runs over the messages received, so it does nothing in builds that report none.
    // Only the end of a message is compared, which leaves room for a prefix.
    for (size_t i = 0; i < messages.size(); ++i)
        EXPECT_TRUE(messages[i].ends_with(expected[i])) << messages[i];
    // The record goes back to a known type before it is released, because 9 has no handling of its
    // own.
    object->type = qz2DOBJECTTYPENONE;
    _qz2dObjectDestroyAfterRealloc(object);
}

TEST_F(Qz2dObjectTest, TheBaseStreamIsFieldByFieldAndItsSizeIsWhatIsWritten) {
    Qz2dObject* object = Region();
    ASSERT_NE(object, nullptr);
    Qz2dObjectSetDepth(object, -2);
    const QvRGBAReal mult = {0.5f, 1.0f, 1.0f, 0.25f};
    Qz2dObjectSetColorMultiplier(object, &mult);
    const std::vector<uint8_t> bytes =
        test::WrittenBytes([&](QvStream* stream) { _qz2dObjectBaseStreamWrite(object, stream); });
    ASSERT_EQ(bytes.size(), _qz2dObjectBaseStreamGetSize(object));
    // The first 44 bytes hold version, type and depth at 0, 4 and 8 and the multiplier from 12 on,
    // with its alpha at 24. A 12-byte chunk header and the 64-byte matrix follow.
    EXPECT_EQ(bytes.size(), 44u + 12u + 64u);
    EXPECT_EQ(LoadLE32(bytes.data()), 1u);
    EXPECT_EQ(LoadLE32(bytes.data() + 4), 3u);
    EXPECT_EQ(static_cast<int32_t>(LoadLE32(bytes.data() + 8)), -2);
    EXPECT_EQ(LoadReal(bytes.data() + 12), 0.5f);
    EXPECT_EQ(LoadReal(bytes.data() + 24), 0.25f);
    EXPECT_EQ(LoadLE32(bytes.data() + 44), qvID_MATRIX);

    // Read back into a record; a version other than 1 or a type nobody knows is refused.
    struct Case {
        uint32_t offset, value;
        bool read;
    };
    // The first case writes the 1 that is already there and so proves that the unpatched bytes can
    // be read.
    for (const Case& c : {Case{0, 1, true}, Case{0, 2, false}, Case{4, 0, false}, Case{4, 7, false}}) {
        std::vector<uint8_t> changed = bytes;
        StoreLE32(changed.data() + c.offset, c.value);
        // The stream reads from the patched vector, which therefore has to live until the stream
        // is closed.
        QvMemoryBlock block = {changed.data(), static_cast<uint32_t>(changed.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        Qz2dObject* record = _qz2dObjectCreate();
        _qz2dObjectInit(record, qz2DOBJECTTYPENONE);
        EXPECT_EQ(_qz2dObjectBaseStreamReadTo(record, stream) != nullptr, c.read) << c.offset << "=" << c.value;
        if (c.read) {
            EXPECT_EQ(record->depth, -2);
            // Unlike the offset, the multiplier is stored unscaled.
            EXPECT_EQ(record->colorMult.alpha, 0.25f);
            EXPECT_EQ(record->flag, 6u);
        } else {
            // A refused read must not leave a type behind that the record has no data for.
            EXPECT_EQ(record->type, qz2DOBJECTTYPENONE);
        }
        // The base part carries no path, so the record must not be released as a pick region.
        record->type = qz2DOBJECTTYPENONE;
        _qz2dObjectDestroyAfterRealloc(record);
        QvStreamClose(stream, nullptr);
    }
}

}  // namespace
