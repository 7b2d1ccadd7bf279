/*
 * Checks the functions that construct, read, copy, measure and write a slot of raw bytes at a
 * given offset inside an object. The slot takes bytes 8 to 11 of a 16-byte object, and memory
 * streams supply or collect its data. Reads accept a length other than the slot's size, while a
 * write longer than the slot is refused.
 */
#include "vandre/src/plcore/qvbyteext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/vandre/qvstartedengine.h"
#include "vandre/src/qvstream.h"

namespace {

class QvByteExtTest : public test::StartedEngineTest {};

// An object with a 4-byte slot at offset 8, guarded on both sides.
struct Object {
    uint8_t bytes[16];
};
constexpr int32_t kOffset = 8;
constexpr int32_t kSize = 4;

TEST_F(QvByteExtTest, ReadsFillTheSlotAndSkipTheRestOfTheirData) {
    struct Case {
        int32_t length;  // the extension's length in the stream
        std::vector<uint8_t> slot;
        uint8_t next;  // the byte read after the extension
        bool ok;
    };
    const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8};
    // With length 2 the slot gets 1 and 2 and keeps zeros after them. With 6 it gets four bytes
    // and the other two are skipped, so the next byte is 7. A negative length fails and takes
    // nothing from the stream.
    const Case cases[] = {
        {4, {1, 2, 3, 4}, 5, true},
        {2, {1, 2, 0, 0}, 3, true},
        {6, {1, 2, 3, 4}, 7, true},
        {0, {0, 0, 0, 0}, 1, true},
        {-1, {0, 0, 0, 0}, 1, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = data;
        QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        ASSERT_NE(stream, nullptr);
        Object object;
        // Filling with 0xEE first shows that construction zeroes the slot itself, and that bytes 7
        // and 12 on either side are left alone.
        std::memset(object.bytes, 0xEE, sizeof object.bytes);
        _qvByteExtConstruct(&object, kOffset, kSize);
        EXPECT_EQ(_qvByteExtRead(stream, c.length, &object, kOffset, kSize) != nullptr, c.ok) << c.length;
        EXPECT_EQ(std::vector<uint8_t>(object.bytes + kOffset, object.bytes + kOffset + kSize), c.slot) << c.length;
        EXPECT_EQ(object.bytes[kOffset - 1], 0xEE);
        EXPECT_EQ(object.bytes[kOffset + kSize], 0xEE);
        // One more read shows where the stream stands; whatever follows an extension depends on
        // its full length having been consumed.
        uint8_t next = 0;
        EXPECT_EQ(QvStreamRead(stream, &next, 1), 1u);
        EXPECT_EQ(next, c.next) << c.length;
        QvStreamClose(stream, nullptr);
    }
}

// Four bytes are asked for and the stream holds two, so the read returns null although the length
// would fit the slot.
TEST_F(QvByteExtTest, AReadPastTheStreamFails) {
    std::vector<uint8_t> bytes = {9, 9};
    QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    Object object = {};
    EXPECT_EQ(_qvByteExtRead(stream, 4, &object, kOffset, kSize), nullptr);
    QvStreamClose(stream, nullptr);
}

TEST_F(QvByteExtTest, CopyAndWriteTakeTheWholeSlot) {
    // Both objects are zero outside the slot, so they compare equal once the four slot bytes are
    // copied.
    Object from = {}, to = {};
    for (int i = 0; i < kSize; ++i) from.bytes[kOffset + i] = static_cast<uint8_t>(i + 1);
    _qvByteExtCopy(&to, &from, kOffset, kSize);
    EXPECT_EQ(std::memcmp(&to, &from, sizeof to), 0);
    EXPECT_EQ(_qvByteExtGetSize(&from, kOffset, kSize), kSize);

    // The stream is opened for writing with no buffer of the caller's.
    QvMemoryBlock none = {nullptr, 0};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMWRITE, &none);
    ASSERT_NE(stream, nullptr);
    EXPECT_NE(_qvByteExtWrite(stream, kSize, &from, kOffset, kSize), nullptr);
    // Five bytes are more than the slot holds. The refused call puts nothing in the stream, whose
    // size stays 4 below.
    EXPECT_EQ(_qvByteExtWrite(stream, kSize + 1, &from, kOffset, kSize), nullptr);
    QvMemoryBlock block = {nullptr, 0};
    // Closing with a block hands over the written buffer, which the caller then has to release
    // with QvFree.
    QvStreamClose(stream, &block);
    ASSERT_EQ(block.size, static_cast<uint32_t>(kSize));
    EXPECT_EQ(std::memcmp(block.base, from.bytes + kOffset, kSize), 0);
    QvFree(block.base);
}

}  // namespace
