/*
 * Sends extension data through memory streams and checks the bytes written, the values read back
 * and the refusal of malformed input. SetUp registers two extensions, attaches stream and always
 * callbacks, then sizes and initialises one object. Tests build their bytes with Written, which
 * runs a writer on a fresh stream, and feed them back through Reader. The callbacks report through
 * the globals alwaysCalls and readCalls, and failRead makes the reader refuse. Extension data is
 * one chunk with a 12-byte header, holding a sub-chunk with such a header for an extension that
 * has something to write.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/vandre/qvdoubles.h"
#include "tests/vandre/qvstreamfixture.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvplugin.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvengine.h"

namespace {

constexpr uint32_t stamp = 0x1C02002D;  // version 0x37002, build 0x2D

int alwaysCalls = 0;
int readCalls = 0;
bool failRead = false;

int32_t SizeOfData(const void* /*object*/, int32_t /*offset*/, int32_t size) { return size; }
// 0 means nothing to save, so an extension with this callback gets no sub-chunk.
int32_t NothingToWrite(const void*, int32_t, int32_t) { return 0; }
QvStream* WriteData(QvStream* stream, int32_t length, const void* object, int32_t offset,
                    int32_t /*size*/) {
    return QvStreamWrite(stream, static_cast<const unsigned char*>(object) + offset,
                         static_cast<uint32_t>(length));
}
QvStream* ReadData(QvStream* stream, int32_t length, void* object, int32_t offset, int32_t size) {
    // Counted before the refusals, so readCalls tells whether the reader was reached at all.
    ++readCalls;
    // The length comes from the stream and size from the registration, so a longer sub-chunk must
    // not be copied into the object.
    if (failRead || length > size) return nullptr;
    const uint32_t read = QvStreamRead(stream, static_cast<unsigned char*>(object) + offset,
                                       static_cast<uint32_t>(length));
    return read == static_cast<uint32_t>(length) ? stream : nullptr;
}
bool Always(void*, int32_t, int32_t) {
    ++alwaysCalls;
    return true;
}

class QvPluginStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(modules.Opened());
        ASSERT_TRUE(_qvPluginRegistryOpen());
        alwaysCalls = 0;
        readCalls = 0;
        failRead = false;
        QvError pending;
        QvErrorGet(&pending);

        a = _qvPluginRegistryAddPlugin(&registry, 8, 0x11, nullptr, nullptr, nullptr);
        b = _qvPluginRegistryAddPlugin(&registry, 4, 0x22, nullptr, nullptr, nullptr);
        _qvPluginRegistryAddPluginStream(&registry, 0x11, ReadData, WriteData, SizeOfData);
        _qvPluginRegistryAddPluginStream(&registry, 0x22, ReadData, WriteData, NothingToWrite);
        _qvPluginRegistryAddPlgnStrmlwysCB(&registry, 0x11, Always);
        _qvPluginRegistryAddPlgnStrmlwysCB(&registry, 0x22, Always);
        // The size and the initialisation have to wait until both extensions are registered, as
        // currentSize grows with them.
        object.assign((registry.currentSize + 7) / 8, 0);
        ASSERT_TRUE(_qvPluginRegistryInitObject(&registry, object.data()));
    }

    // TearDown runs before the fixture's members are destroyed, so the registry closes while the
    // modules member still exists.
    void TearDown() override { _qvPluginRegistryClose(); }

    unsigned char* Data(int32_t offset) {
        return reinterpret_cast<unsigned char*>(object.data()) + offset;
    }

    // What the writer put in a memory stream.
    static std::vector<unsigned char> Written(const std::function<void(QvStream*)>& writer) {
        QvMemoryBlock block = {nullptr, 0};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMWRITE, &block);
        EXPECT_NE(stream, nullptr);
        // ASSERT_NE can't be used in a function that returns a value, so the check is followed by
        // a plain return.
        if (stream == nullptr) return {};
        writer(stream);
        QvStreamClose(stream, &block);
        // Closing the write stream fills block with the written buffer, which the caller has to
        // free; the bytes are copied out first.
        std::vector<unsigned char> bytes(block.base, block.base + block.size);
        QvFree(block.base);
        return bytes;
    }

    // index counts 4-byte words, so 2 means bytes 8 to 11. There is no bounds check: callers
    // assert the size first.
    static uint32_t Word(const std::vector<unsigned char>& bytes, size_t index) {
        uint32_t word = 0;
        std::memcpy(&word, bytes.data() + 4 * index, 4);
        return word;
    }

    // A read stream over the bytes; closed with the test.
    QvStream* Reader(std::vector<unsigned char>& bytes) {
        QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        readers.push_back(stream);
        return stream;
    }

    // Runs before the members are destroyed, so the streams are closed while the modules member
    // still exists.
    ~QvPluginStreamTest() override {
        for (QvStream* stream : readers)
            if (stream != nullptr) QvStreamClose(stream, nullptr);
    }

    static int32_t PendingError() {
        QvError error;
        QvErrorGet(&error);
        return error.errorCode;
    }

    test::RecordingEngineDebugHandler debug;
    test::EngineStreamModules modules;
    // Registries outlive their registrations, which the close resets.
    QvPluginRegistry registry = QVPLUGINREGISTRY(16);
    QvPluginRegistry quiet = QVPLUGINREGISTRY(16);
    std::vector<uint64_t> object;
    std::vector<QvStream*> readers;
    int32_t a = -1;
    int32_t b = -1;
};

TEST_F(QvPluginStreamTest, WritesOneSubChunkPerPluginWithData) {
    std::memcpy(Data(a), "ABCDEFGH", 8);
    EXPECT_EQ(_qvPluginRegistryGetSize(&registry, object.data()), 8 + 12);
    const std::vector<unsigned char> bytes = Written([&](QvStream* stream) {
        EXPECT_EQ(_qvPluginRegistryWriteDataChunks(&registry, stream, object.data()), &registry);
    });
    // A 12-byte header, then the 20 bytes its length counts: a 12-byte sub-chunk header and 8
    // bytes of data, which start at 24. Extension 0x22 adds nothing.
    ASSERT_EQ(bytes.size(), 32u);
    EXPECT_EQ(Word(bytes, 0), qvID_EXTENSION);
    EXPECT_EQ(Word(bytes, 1), 20u);
    EXPECT_EQ(Word(bytes, 2), stamp);
    EXPECT_EQ(Word(bytes, 3), 0x11u);
    EXPECT_EQ(Word(bytes, 4), 8u);
    EXPECT_EQ(Word(bytes, 5), stamp);
    EXPECT_EQ(std::memcmp(bytes.data() + 24, "ABCDEFGH", 8), 0);

    // Read back into a fresh object: the data, and every always-callback.
    std::vector<unsigned char> copy = bytes;
    // Wiped, so that a match below can come from the stream alone.
    std::memset(Data(a), 0, 8);
    EXPECT_EQ(_qvPluginRegistryReadDataChunks(&registry, Reader(copy), object.data()), &registry);
    EXPECT_EQ(std::memcmp(Data(a), "ABCDEFGH", 8), 0);
    // Extension 0x22 had no sub-chunk, yet its always callback ran as well.
    EXPECT_EQ(alwaysCalls, 2);
    EXPECT_TRUE(debug.TextsOf(qvDEBUGMESSAGE).empty());
}

TEST_F(QvPluginStreamTest, NothingToWriteGivesAnEmptyChunk) {
    _qvPluginRegistryAddPlugin(&quiet, 4, 0x22, nullptr, nullptr, nullptr);
    _qvPluginRegistryAddPluginStream(&quiet, 0x22, ReadData, WriteData, NothingToWrite);
    std::vector<uint64_t> bare((quiet.currentSize + 7) / 8, 0);
    _qvPluginRegistryInitObject(&quiet, bare.data());
    const std::vector<unsigned char> bytes = Written([&](QvStream* stream) {
        EXPECT_EQ(_qvPluginRegistryWriteDataChunks(&quiet, stream, bare.data()), &quiet);
    });
    ASSERT_EQ(bytes.size(), 12u);
    EXPECT_EQ(Word(bytes, 0), qvID_EXTENSION);
    // The length leaves out the header itself, so 12 bytes on the stream carry a length of 0.
    EXPECT_EQ(Word(bytes, 1), 0u);
}

TEST_F(QvPluginStreamTest, DataOfUnattachedPluginsIsSkipped) {
    std::vector<unsigned char> bytes = Written([](QvStream* stream) {
        // Two sub-chunk headers with 3 and 8 bytes of data make 35. The END! written last lies
        // outside that length, so reading it afterwards shows where the stream was left.
        _qvStreamWriteVersionedChunkHeader(stream, qvID_EXTENSION, 12 + 3 + 12 + 8, 0x37002, 0x2D);
        _qvStreamWriteVersionedChunkHeader(stream, 0x4133, 3, 0x37002, 0x2D);
        QvStreamWrite(stream, "xyz", 3);
        _qvStreamWriteVersionedChunkHeader(stream, 0x11, 8, 0x37002, 0x2D);
        QvStreamWrite(stream, "12345678", 8);
        QvStreamWrite(stream, "END!", 4);
    });
    QvStream* stream = Reader(bytes);
    EXPECT_EQ(_qvPluginRegistryReadDataChunks(&registry, stream, object.data()), &registry);
    EXPECT_EQ(std::memcmp(Data(a), "12345678", 8), 0);
    EXPECT_EQ(alwaysCalls, 2);
    char tail[4];
    ASSERT_EQ(QvStreamRead(stream, tail, 4), 4u);
    EXPECT_EQ(std::memcmp(tail, "END!", 4), 0);
    if constexpr (test::kReportsChecks) {
        const std::vector<std::string> messages = debug.TextsOf(qvDEBUGMESSAGE);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("Plugin [Vendor ID 0x41, Object ID 0x33] data found but not "
                                   "attached. Data will be skipped and not read. "),
                  std::string::npos);
    }
}

TEST_F(QvPluginStreamTest, SkipPassesTheWholeChunk) {
    std::vector<unsigned char> bytes = Written([](QvStream* stream) {
        _qvStreamWriteVersionedChunkHeader(stream, qvID_EXTENSION, 12 + 2 + 12, 0x37002, 0x2D);
        _qvStreamWriteVersionedChunkHeader(stream, 0x11, 2, 0x37002, 0x2D);
        QvStreamWrite(stream, "ab", 2);
        _qvStreamWriteVersionedChunkHeader(stream, 0x22, 0, 0x37002, 0x2D);
        QvStreamWrite(stream, "END!", 4);
    });
    QvStream* stream = Reader(bytes);
    EXPECT_EQ(_qvPluginRegistrySkipDataChunks(&registry, stream), &registry);
    char tail[4];
    ASSERT_EQ(QvStreamRead(stream, tail, 4), 4u);
    EXPECT_EQ(std::memcmp(tail, "END!", 4), 0);
    // Skipping moves the stream and runs no always callbacks.
    EXPECT_EQ(alwaysCalls, 0);
}

TEST_F(QvPluginStreamTest, BadChunksAreRefused) {
    struct Case {
        const char* what;
        std::function<void(QvStream*)> writer;
        int32_t error;
        int reads = 0;  // calls the plug-in's reader gets
    };
    const std::vector<Case> cases = {
        {"a sub-chunk longer than the chunk",
         [](QvStream* s) {
             // 16 leaves 4 bytes after the sub-chunk header, which claims 100.
             _qvStreamWriteVersionedChunkHeader(s, qvID_EXTENSION, 16, 0x37002, 0x2D);
             _qvStreamWriteVersionedChunkHeader(s, 0x11, 100, 0x37002, 0x2D);
             QvStreamWrite(s, "abcd", 4);
         },
         E_QV_READ},
        {"a chunk too short for a sub-chunk header",
         [](QvStream* s) {
             _qvStreamWriteVersionedChunkHeader(s, qvID_EXTENSION, 5, 0x37002, 0x2D);
             QvStreamWrite(s, "abcde", 5);
         },
         E_QV_READ},
        // A length no signed count holds never reaches a plug-in's reader.
        {"a sub-chunk above 2 GiB",
         [](QvStream* s) {
             // The outer length is the largest 32-bit value, so the sub-chunk still fits in the
             // chunk and it is the limit on signed lengths that refuses it; 0x80000000 is one more
             // than INT32_MAX.
             _qvStreamWriteVersionedChunkHeader(s, qvID_EXTENSION, 0xFFFFFFFFu, 0x37002, 0x2D);
             _qvStreamWriteVersionedChunkHeader(s, 0x11, 0x80000000u, 0x37002, 0x2D);
             QvStreamWrite(s, "abcd", 4);
         },
         E_QV_READ},
        // A reader sizes its records by the length: one the stream cannot
        // back never reaches it.
        {"a sub-chunk longer than the stream",
         [](QvStream* s) {
             // Here 12 + 100 fits in 1000, but the stream holds just 4 bytes of data, hence the
             // different error.
             _qvStreamWriteVersionedChunkHeader(s, qvID_EXTENSION, 1000, 0x37002, 0x2D);
             _qvStreamWriteVersionedChunkHeader(s, 0x11, 100, 0x37002, 0x2D);
             QvStreamWrite(s, "abcd", 4);
         },
         E_QV_ENDOFSTREAM},
        {"a version too new",
         [](QvStream* s) { _qvStreamWriteVersionedChunkHeader(s, qvID_EXTENSION, 0, 0x37003, 0x2D); },
         E_QV_BADVERSION},
        {"a plug-in that cannot read its data",
         [](QvStream* s) {
             // Set inside the writer, which runs before the read. The refusal comes from the
             // reader, which sets no error, so the null result is the sole sign of failure.
             failRead = true;
             _qvStreamWriteVersionedChunkHeader(s, qvID_EXTENSION, 20, 0x37002, 0x2D);
             _qvStreamWriteVersionedChunkHeader(s, 0x11, 8, 0x37002, 0x2D);
             QvStreamWrite(s, "12345678", 8);
         },
         E_QV_NOERROR, 1},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> bytes = Written(c.writer);
        EXPECT_EQ(_qvPluginRegistryReadDataChunks(&registry, Reader(bytes), object.data()), nullptr)
            << c.what;
        // Reading the error clears it, so the next case starts without one; the last case depends
        // on that.
        EXPECT_EQ(PendingError(), c.error) << c.what;
        // A failed read stops before the always callbacks.
        EXPECT_EQ(alwaysCalls, 0) << c.what;
        EXPECT_EQ(readCalls, c.reads) << c.what;
        // SetUp runs once per test, not per case, so these are reset here.
        failRead = false;
        readCalls = 0;
    }
    // Skipping checks lengths too: the sub-chunk that overruns its chunk is refused although no
    // data goes into an object.
    std::vector<unsigned char> bytes = Written(cases[0].writer);
    EXPECT_EQ(_qvPluginRegistrySkipDataChunks(&registry, Reader(bytes)), nullptr);
}

}  // namespace
