// User data arrays: the slot rules on all seven object types, the element
// accessors, deep copies, the extension sub-chunk and its bad input.
#include "vandre/plugin/userdata/qpuserdata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/vandre/world/qpworldfixture.h"
#include "tools/models/qpbspworld.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframemodule.h"
#include "vandre/src/qvtexturemodule.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qplight.h"
#include "vandre/world/qpmaterial.h"
#include "vandre/world/qpworldsector.h"

namespace {

using test::Bytes;
using test::PutReal;
using test::PutWord;

// The four calls of one object type, over an untyped object.
struct Kind {
    const char* name;
    // Used only by the attach test, which looks up the extension's offset here without needing an
    // object of the type.
    QvPluginRegistry* registry;
    int32_t (*add)(void*, const char*, QpUserDataFormat, int32_t);
    void* (*remove)(void*, int32_t);
    int32_t (*count)(const void*);
    QpUserDataArray* (*get)(const void*, int32_t);
    void* (*create)();  // null: a sector of the fixture's world
    // Null for the sector as well. It is not called there, because NewObject hands the sector out
    // without recording it in objects.
    void (*destroy)(void*);
};

// Pastes the prefix onto the four call names, so QvFrame yields QvFrameAddUserDataArray and so on.
// The lambdas capture nothing and therefore convert to plain function pointers. Each casts its
// void* straight to Type*, so a Kind must only be given objects of its own type. A lambda passed
// as make or unmake may hold commas only inside parentheses, or the preprocessor would split it
// into more arguments.
#define KIND(Prefix, Type, registry, make, unmake)                                                           \
    Kind {                                                                                                   \
        #Prefix, &registry,                                                                                  \
            [](void* o, const char* n, QpUserDataFormat f, int32_t c) {                                      \
                return Prefix##AddUserDataArray(static_cast<Type*>(o), n, f, c);                             \
            },                                                                                               \
            [](void* o, int32_t i) -> void* { return Prefix##RemoveUserDataArray(static_cast<Type*>(o), i); }, \
            [](const void* o) { return Prefix##GetUserDataArrayCount(static_cast<const Type*>(o)); },        \
            [](const void* o, int32_t i) { return Prefix##GetUserDataArray(static_cast<const Type*>(o), i); }, \
            make, unmake                                                                                     \
    }

// The order matters: kFrameKind picks its entry by index.
const Kind kKinds[] = {
    KIND(QpGeometry, QpGeometry, geometryTKList, []() -> void* { return QpGeometryCreate(3, 1, 0); },
         [](void* o) { QpGeometryDestroy(static_cast<QpGeometry*>(o)); }),
    KIND(QpWorldSector, QpWorldSector, sectorTKList, nullptr, nullptr),
    KIND(QvFrame, QvFrame, frameTKList, []() -> void* { return QvFrameCreate(); },
         [](void* o) { QvFrameDestroy(static_cast<QvFrame*>(o)); }),
    KIND(QvCamera, QvCamera, cameraTKList, []() -> void* { return QvCameraCreate(); },
         [](void* o) { QvCameraDestroy(static_cast<QvCamera*>(o)); }),
    KIND(QpLight, QpLight, lightTKList, []() -> void* { return QpLightCreate(qpLIGHTDIRECTIONAL); },
         [](void* o) { QpLightDestroy(static_cast<QpLight*>(o)); }),
    KIND(QpMaterial, QpMaterial, materialTKList, []() -> void* { return QpMaterialCreate(); },
         [](void* o) { QpMaterialDestroy(static_cast<QpMaterial*>(o)); }),
    KIND(QvTexture, QvTexture, textureTKList, []() -> void* { return QvTextureCreate(nullptr); },
         [](void* o) { QvTextureDestroy(static_cast<QvTexture*>(o)); }),
};
// Index 2 is the QvFrame entry. An entry inserted before it would make Filled, Drawn and Read
// treat some other object type as a frame.
const Kind& kFrameKind = kKinds[2];
#undef KIND

// Writes a text as the stream holds it: a length word that counts the terminating zero, then the
// bytes without padding. "a" becomes the word 2, 'a', 0. A null text is the word 0 alone, which
// keeps it distinct from an empty text, whose length is 1.
void PutText(Bytes& bytes, const char* text) {
    if (text == nullptr) return PutWord(bytes, 0);
    const uint32_t length = uint32_t(std::strlen(text)) + 1;
    PutWord(bytes, length);
    bytes.insert(bytes.end(), text, text + length);
}

// Owns whatever the tests create. Objects made through NewObject are destroyed in TearDown, so a
// test that destroys one itself must also take it out of objects.
class UserDataTest : public test::WorldEngineTest {
protected:
    void RegisterWorldExtensions() override { ASSERT_TRUE(QpUserDataPluginAttach()); }
    void TearDown() override {
        // Objects and world go before the base fixture's teardown, while what the base set up is
        // still in place.
        for (auto& [kind, object] : objects) kind->destroy(object);
        objects.clear();
        if (world != nullptr) QpWorldDestroy(world);
        test::WorldEngineTest::TearDown();
    }

    // Returns an object the fixture owns, which the caller must not destroy on its own. For the
    // sector kind, repeated calls within a test return the same sector, since the world is built
    // once and kept.
    void* NewObject(const Kind& kind) {
        // Sectors stand on their world's lists: a sector of a real world.
        if (kind.create == nullptr) {
            models::BspWorldSpec spec;
            spec.depth = 0;  // the root is the one world sector
            if (world == nullptr) world = models::BspWorld(spec);
            return world != nullptr ? static_cast<void*>(world->rootSector) : nullptr;
        }
        void* object = kind.create();
        // EXPECT rather than ASSERT, because a fatal googletest assertion returns without a value
        // and this function has to return one.
        EXPECT_NE(object, nullptr);
        objects.emplace_back(&kind, object);
        return object;
    }

    static Bytes Payload(const void* frame) { return SubChunk(&frameTKList, qpUSERDATAPLUGINID, frame); }
    static bool Read(const Bytes& payload, void* frame) {
        return ReadSubChunk(&frameTKList, qpUSERDATAPLUGINID, payload, frame);
    }

    // A frame's arrays as text: name:format:elements per slot.
    static std::string Drawn(const void* frame) {
        std::string out;
        // Has no upper bound: the getter returns null one past the last slot, and that ends the
        // loop. A freed slot below the slot count is not null, so it would still be drawn.
        for (int32_t i = 0;; ++i) {
            const QpUserDataArray* a = QvFrameGetUserDataArray(static_cast<const QvFrame*>(frame), i);
            if (a == nullptr) break;
            // The format appears as its number, as in "ints:1:" for an int array, and a missing
            // name as "-".
            out += std::string(a->name != nullptr ? a->name : "-") + ":" + std::to_string(a->format) + ":";
            // The data check lets a slot without a block print its header and no elements.
            for (int32_t k = 0; k < a->numElements && a->data != nullptr; ++k) {
                if (a->format == qpINTUSERDATA) out += std::to_string(QpUserDataArrayGetInt(a, k));
                // std::to_string gives six decimals, so 0.5 is drawn as "0.500000".
                if (a->format == qpREALUSERDATA) out += std::to_string(QpUserDataArrayGetReal(a, k));
                if (a->format == qpSTRINGUSERDATA) {
                    const char* s = QpUserDataArrayGetString(a, k);
                    out += s != nullptr ? s : "(null)";
                }
                out += ",";
            }
            out += " ";
        }
        return out;
    }

    // int "ints" {7, -2}; real unnamed {0.5}; string "names" {"a", null}.
    void* Filled() {
        auto* frame = static_cast<QvFrame*>(NewObject(kFrameKind));
        // Add returns the slot index, which goes straight into the getter. Each array pointer is
        // finished with before the next add, so nothing here relies on earlier slots staying at
        // the same address.
        QpUserDataArray* ints = QvFrameGetUserDataArray(frame, QvFrameAddUserDataArray(frame, "ints", qpINTUSERDATA, 2));
        QpUserDataArraySetInt(ints, 0, 7);
        QpUserDataArraySetInt(ints, 1, -2);
        QpUserDataArraySetReal(QvFrameGetUserDataArray(frame, QvFrameAddUserDataArray(frame, nullptr, qpREALUSERDATA, 1)),
                               0, 0.5f);
        QpUserDataArray* names =
            QvFrameGetUserDataArray(frame, QvFrameAddUserDataArray(frame, "names", qpSTRINGUSERDATA, 2));
        // Element 1 is left unset on purpose: it stays null and covers the null string in the copy
        // and stream tests.
        QpUserDataArraySetString(names, 0, "a");
        return frame;
    }

    // Kept in order of creation; the copy test relies on this when it erases the first entry.
    std::vector<std::pair<const Kind*, void*>> objects;
    QpWorld* world = nullptr;
};

TEST_F(UserDataTest, AttachRegistersEverySevenTypesExtensionAndStream) {
    EXPECT_GE(QvEngineGetPluginOffset(qpUSERDATAPLUGINID), 0);
    for (const Kind& kind : kKinds)
        EXPECT_GT(_qvPluginRegistryGetPluginOffset(kind.registry, qpUSERDATAPLUGINID), 0) << kind.name;
    // A string element counts as 4 bytes, like an int, whatever the size of a pointer on the
    // platform. An unknown format gives 0.
    EXPECT_EQ(QpUserDataGetFormatSize(qpSTRINGUSERDATA), 4);
    EXPECT_EQ(QpUserDataGetFormatSize(qpINTUSERDATA), 4);
    EXPECT_EQ(QpUserDataGetFormatSize(QpUserDataFormat(5)), 0);
}

TEST_F(UserDataTest, SlotsAreReusedFromTheEndAndRemovalShiftsDownOnEveryType) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        void* object = NewObject(kind);
        EXPECT_EQ(kind.get(object, 0), nullptr);
        EXPECT_EQ(kind.add(object, "a", qpINTUSERDATA, 1), 0);
        EXPECT_EQ(kind.add(object, "b", qpREALUSERDATA, 2), 1);
        EXPECT_EQ(kind.add(object, "c", qpSTRINGUSERDATA, 3), 2);
        // Slots a, b, c become b, c, free. The slot count stays at 3, so the next add fills index
        // 2 instead of growing the table.
        EXPECT_EQ(kind.remove(object, 0), object);
        EXPECT_STREQ(kind.get(object, 0)->name, "b");
        EXPECT_EQ(kind.get(object, 2)->format, qpNAUSERDATAFORMAT);  // free, below the slot count
        EXPECT_EQ(kind.add(object, "d", qpINTUSERDATA, 1), 2);       // the last slot again
        EXPECT_EQ(kind.count(object), 3);
        EXPECT_EQ(kind.get(object, 3), nullptr);
        EXPECT_EQ(kind.get(object, -1), nullptr);
        // The two out-of-range gets above return null silently, whereas a remove with a bad index
        // is reported.
        EXPECT_TRUE(Asserts().empty());
        // Refused: a bad index, no elements, an unknown format.
        EXPECT_EQ(kind.remove(object, 3), object);
        EXPECT_EQ(kind.add(object, "e", qpINTUSERDATA, 0), -1);
        EXPECT_EQ(kind.add(object, "e", QpUserDataFormat(4), 1), -1);
        EXPECT_EQ(kind.count(object), 3);
        // One report for each refused call: the remove and the two adds.
        EXPECT_EQ(Asserts().size(), test::Reported(3));
        // Cleared so that the check for no reports starts from nothing with the next type.
        debug.reports.clear();
    }
}

TEST_F(UserDataTest, ElementAccessorsCheckIndexAndFormatInEveryBuild) {
    auto* frame = static_cast<QvFrame*>(NewObject(kFrameKind));
    QpUserDataArray* ints = QvFrameGetUserDataArray(frame, QvFrameAddUserDataArray(frame, "i", qpINTUSERDATA, 2));
    QpUserDataArraySetInt(ints, 1, 9);
    EXPECT_EQ(QpUserDataArrayGetInt(ints, 1), 9);
    EXPECT_EQ(QpUserDataArrayGetInt(ints, 0), 0);  // blocks start cleared
    QpUserDataArraySetInt(ints, 2, 1);
    QpUserDataArraySetReal(ints, 0, 1.0f);
    QpUserDataArraySetString(ints, 0, "x");
    EXPECT_EQ(QpUserDataArrayGetInt(ints, -1), 0);
    EXPECT_EQ(QpUserDataArrayGetReal(ints, 0), 0.0f);
    EXPECT_EQ(QpUserDataArrayGetString(ints, 0), nullptr);
    EXPECT_EQ(QpUserDataArrayGetInt(nullptr, 0), 0);
    // Seven refused calls: an index past the end, two setters of the wrong format, a negative
    // index, two getters of the wrong format, and a null array.
    EXPECT_EQ(Asserts().size(), test::Reported(7));
    // The refused setters must have left both elements as they were.
    EXPECT_EQ(QpUserDataArrayGetInt(ints, 0), 0);
    EXPECT_EQ(QpUserDataArrayGetInt(ints, 1), 9);
    // A text is a private copy; setting it again frees the old one.
    char text[] = "abc";
    QpUserDataArray* names = QvFrameGetUserDataArray(frame, QvFrameAddUserDataArray(frame, "s", qpSTRINGUSERDATA, 1));
    QpUserDataArraySetString(names, 0, text);
    // Changing the caller's buffer must not show through in the stored text.
    text[0] = 'z';
    EXPECT_STREQ(QpUserDataArrayGetString(names, 0), "abc");
    QpUserDataArraySetString(names, 0, nullptr);
    EXPECT_EQ(QpUserDataArrayGetString(names, 0), nullptr);
}

TEST_F(UserDataTest, CopiesAreDeepAndOutliveTheirSource) {
    void* source = Filled();
    void* copy = NewObject(kFrameKind);
    QvFrameAddUserDataArray(static_cast<QvFrame*>(copy), "old", qpINTUSERDATA, 1);  // replaced by the copy
    ASSERT_NE(_qvPluginRegistryCopyObject(&frameTKList, copy, source), nullptr);
    const std::string drawn = Drawn(source);
    EXPECT_EQ(Drawn(copy), drawn);
    // Equal text would also come from a shared pointer, so the addresses are compared to prove the
    // copy has its own name.
    EXPECT_NE(QvFrameGetUserDataArray(static_cast<QvFrame*>(copy), 2)->name,
              QvFrameGetUserDataArray(static_cast<QvFrame*>(source), 2)->name);
    QvFrameDestroy(static_cast<QvFrame*>(source));
    // The source was created first, so its record is at the front. Left there, TearDown would
    // destroy the frame a second time.
    objects.erase(objects.begin());
    // Compared with a literal because the source is gone; shared names or strings would now be
    // dangling.
    EXPECT_EQ(Drawn(copy), "ints:1:7,-2, -:2:0.500000, names:3:a,(null), ");
}

TEST_F(UserDataTest, TheSubChunkCountsOnlyUsedSlotsAndReadsBack) {
    void* frame = Filled();
    Bytes expected;
    // The array count comes first, then for each array its name, format, element count and
    // elements.
    PutWord(expected, 3);
    PutText(expected, "ints");
    PutWord(expected, qpINTUSERDATA);
    PutWord(expected, 2);
    PutWord(expected, 7);
    PutWord(expected, uint32_t(-2));
    PutWord(expected, 0);  // no name
    PutWord(expected, qpREALUSERDATA);
    PutWord(expected, 1);
    PutReal(expected, 0.5f);
    PutText(expected, "names");
    PutWord(expected, qpSTRINGUSERDATA);
    PutWord(expected, 2);
    PutText(expected, "a");
    PutWord(expected, 0);  // a null element
    EXPECT_EQ(Payload(frame), expected);

    void* back = NewObject(kFrameKind);
    ASSERT_TRUE(Read(expected, back));
    EXPECT_EQ(Drawn(back), Drawn(frame));
    // Checked directly because Drawn shows a null name as "-", just as it would a name that really
    // is "-".
    EXPECT_EQ(QvFrameGetUserDataArray(static_cast<QvFrame*>(back), 1)->name, nullptr);

    // Removing the middle array drops it from the count; removing all writes nothing.
    QvFrameRemoveUserDataArray(static_cast<QvFrame*>(frame), 1);
    // The count drops from 3 to 2 although the freed slot stays in the table, so it cannot be
    // taken from the slot count.
    EXPECT_EQ(test::WordAt(Payload(frame), 0), 2u);
    QvFrameRemoveUserDataArray(static_cast<QvFrame*>(frame), 0);
    // Index 0 again, because the first removal moved the remaining array down.
    QvFrameRemoveUserDataArray(static_cast<QvFrame*>(frame), 0);
    // With no array in use the payload is empty, not a count word of 0.
    EXPECT_EQ(Payload(frame), Bytes{});
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(UserDataTest, BadSubChunksFailTheReadAndLeaveTheArraysAsTheyWere) {
    // Writes one array's header with the name "n"; each case appends its own elements, or none.
    auto record = [](Bytes& b, uint32_t format, uint32_t count) {
        PutText(b, "n");
        PutWord(b, format);
        PutWord(b, count);
    };
    // Each payload breaks one rule. The element count 0x40000000 is chosen with care: times 4
    // bytes it is 0x100000000, which wraps to 0 in 32 bits, so a size check done in 32 bits would
    // let it pass. "cut short" announces two arrays but holds one complete one, so the failure
    // comes after an array has already been read.
    const struct {
        const char* what;
        Bytes payload;
    } cases[] = {
        {"format 5", [&] { Bytes b; PutWord(b, 1); record(b, 5, 1); PutWord(b, 0); return b; }()},
        {"array count beyond the payload", [&] { Bytes b; PutWord(b, 0x10000000); return b; }()},
        {"negative array count", [&] { Bytes b; PutWord(b, uint32_t(-1)); return b; }()},
        {"element count beyond the payload", [&] { Bytes b; PutWord(b, 1); record(b, 1, 0x40000000); return b; }()},
        {"no elements", [&] { Bytes b; PutWord(b, 1); record(b, 1, 0); return b; }()},
        {"a text longer than the payload",
         [&] { Bytes b; PutWord(b, 1); record(b, 3, 1); PutWord(b, 0x7FFFFFFF); return b; }()},
        {"a text without its zero",
         [&] { Bytes b; PutWord(b, 1); record(b, 3, 1); PutWord(b, 2); b.push_back('x'); b.push_back('y'); return b; }()},
        {"a name longer than the payload", [&] { Bytes b; PutWord(b, 1); PutWord(b, 1000); PutWord(b, 0); PutWord(b, 0); return b; }()},
        {"cut short", [&] { Bytes b; PutWord(b, 2); record(b, 1, 1); PutWord(b, 3); return b; }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        void* frame = Filled();
        const std::string before = Drawn(frame);
        EXPECT_FALSE(Read(c.payload, frame));
        // Also rules out a partial result: arrays read before the failure must neither be added
        // nor replace the old ones.
        EXPECT_EQ(Drawn(frame), before);
    }
}

}  // namespace
