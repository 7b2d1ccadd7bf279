#include "framework/core/streammanager/streammanager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compression/kompakcompressor.h"
#include "tests/support/recording.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A compressor that only has an id.
class IdCompressor : public ICompressor {
public:
    explicit IdCompressor(uint32_t id) : m_id(id) {}
    const char* GetName() override { return "id"; }
    uint32_t GetID() override { return m_id; }
    uint32_t GetMaxCompressedSize(uint32_t n) override { return n; }
    uint32_t GetCompressedSize(const void*, uint32_t, IAllocator*) override { return 0; }
    bool Compress(const void*, uint32_t, CompressResult*, IAllocator*) override { return false; }
    DecompressorState Decompress(const void*, uint32_t, void*, uint32_t, uint32_t*) override {
        return DECOMPRESSOR_STATE_ERROR;
    }
    DecompressorState DecompressBegin(const uint8_t**, uint32_t, uint8_t**, uint32_t, uint32_t*,
                                      DecompressBounds*) override {
        return DECOMPRESSOR_STATE_ERROR;
    }
    DecompressorState DecompressStep(const uint8_t**, uint8_t**, uint32_t*, uint32_t,
                                     const DecompressBounds*) override {
        return DECOMPRESSOR_STATE_ERROR;
    }
    float GetDecompressCost() override { return 1.0f; }

private:
    uint32_t m_id;
};

class StreamManagerTest : public ::testing::Test {
protected:
    std::vector<std::string> Asserts() const {
        std::vector<std::string> texts;
        for (const test::RecordedAssert& a : asserts.reports) texts.push_back(a.expression);
        return texts;
    }

    // A compressed section laid out as a stream file's writer lays it out:
    // the compressed bytes at the end of a buffer just big enough to
    // decompress them in place.
    struct Section {
        Bytes buffer;
        StreamSection entry;
        StreamSectionRT rt;
    };
    Section MakeSection(const Bytes& data) {
        ICompressor::CompressResult r{};
        EXPECT_TRUE(
            kompak.Compress(data.data(), static_cast<uint32_t>(data.size()), &r, &allocator));
        EXPECT_NE(r.inPlaceOverhead, ICompressor::INPLACE_OVERHEAD_NONE);
        Section s;
        const uint32_t allocSize = r.decompressedSize + r.inPlaceOverhead;
        s.buffer.resize(allocSize);
        const uint32_t readOffset = allocSize - r.compressedSize;
        std::memcpy(s.buffer.data() + readOffset, r.pData, r.compressedSize);
        s.entry = {0, kompak.GetID(), r.decompressedSize, allocSize, r.compressedSize, readOffset};
        s.rt = {s.buffer.data(), &allocator, allocSize, r.decompressedSize};
        allocator.Free(r.pData, r.compressedSize);
        allocator.Release();
        return s;
    }

    test::RecordingAssertHandler asserts;
    test::RecordingDebugMonitor monitor;
    test::RecordingAllocator allocator;
    KompakCompressor kompak;
    StreamManager manager;
};

TEST_F(StreamManagerTest, RefusesASecondCompressorWithTheSameId) {
    IdCompressor other(0xB9F0B9EC);
    IdCompressor third(0x1234);
    EXPECT_EQ(manager.RegisterCompressor(&kompak), 0);
    EXPECT_EQ(manager.RegisterCompressor(&third), 0);
    EXPECT_EQ(manager.RegisterCompressor(&third), 1);  // already there: its index
    EXPECT_TRUE(asserts.reports.empty());

    EXPECT_EQ(manager.RegisterCompressor(&other), -1);
    EXPECT_EQ(Asserts(),
              std::vector<std::string>({"m_compressorArr[i]->GetID() != pCompressor->GetID()"}));
    EXPECT_EQ(manager.FindCompressor(0xB9F0B9EC), &kompak);
    EXPECT_EQ(manager.FindCompressor(0x1234), &third);
    EXPECT_EQ(manager.FindCompressor(0x999), nullptr);

    asserts.reports.clear();
    EXPECT_EQ(manager.RegisterCompressor(nullptr), -1);
    EXPECT_EQ(Asserts(), std::vector<std::string>({"pCompressor"}));
}

TEST_F(StreamManagerTest, TheCompressorTableHoldsEight) {
    std::vector<IdCompressor> many;
    for (uint32_t i = 0; i < 9; ++i) many.emplace_back(100 + i);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(manager.RegisterCompressor(&many[i]), 0);
    EXPECT_EQ(manager.RegisterCompressor(&many[8]), -1);
    EXPECT_EQ(Asserts(), std::vector<std::string>({"m_compressorArr.Add(pCompressor)"}));
    EXPECT_EQ(manager.FindCompressor(108), nullptr);
}

TEST_F(StreamManagerTest, DecompressesSectionsInPlace) {
    manager.RegisterCompressor(&kompak);
    Bytes data;
    std::mt19937 rng(4);
    while (data.size() < 50000) {
        const std::string chunk = "chunk " + std::to_string(rng() % 500) + " payload ";
        data.insert(data.end(), chunk.begin(), chunk.end());
    }
    for (uint32_t budget : {0u, 1u, 3000u}) {
        SCOPED_TRACE(budget);
        Section s = MakeSection(data);
        EXPECT_TRUE(manager.DecompressSection(s.rt, s.entry, budget));
        EXPECT_EQ(Bytes(s.buffer.begin(), s.buffer.begin() + data.size()), data);
    }
    EXPECT_TRUE(asserts.reports.empty());

    // A stored section is ready as it was read.
    Bytes stored = {1, 2, 3};
    StreamSection entry = {0, COMPRESSION_ID_STORED, 3, 3, 3, 0};
    StreamSectionRT rt = {stored.data(), &allocator, 3, 3};
    EXPECT_TRUE(manager.DecompressSection(rt, entry, 0));
    EXPECT_EQ(stored, Bytes({1, 2, 3}));
}

TEST_F(StreamManagerTest, AnUnknownCompressionIdIsFatal) {
    Bytes buffer(16);
    StreamSection entry = {0, 0xDEADBEEF, 8, 16, 8, 8};
    StreamSectionRT rt = {buffer.data(), &allocator, 16, 8};
    EXPECT_FALSE(manager.DecompressSection(rt, entry, 0));
    ASSERT_EQ(asserts.reports.size(), 1u);
    EXPECT_EQ(asserts.reports[0].kind, static_cast<uint32_t>(FATAL));
    EXPECT_EQ(asserts.reports[0].message,
              "Could not locate decompressor for Compression ID 0xDEADBEEF\n");
    EXPECT_EQ(monitor.halts, 1);
}

TEST_F(StreamManagerTest, SectionsThatDoNotDecodeToTheirSizeAreCaught) {
    manager.RegisterCompressor(&kompak);
    const Bytes data(5000, 'q');

    // The table's data size disagrees with the stream's.
    Section s = MakeSection(data);
    s.rt.dataSize = 5001;
    EXPECT_FALSE(manager.DecompressSection(s.rt, s.entry, 0));
    EXPECT_EQ(Asserts().back(),
              "(decompState == ICompressor::DECOMPRESSOR_STATE_FINISHED) && (decompressedLen == "
              "rtSection.dataSize)");

    // A damaged stream, stepwise: the step reports the error.
    asserts.reports.clear();
    s = MakeSection(data);
    s.buffer[s.entry.readOffset + 5] = 0x00;  // a match with nothing before it
    EXPECT_FALSE(manager.DecompressSection(s.rt, s.entry, 100));
    EXPECT_EQ(Asserts(), std::vector<std::string>(
                             {"decompState != ICompressor::DECOMPRESSOR_STATE_ERROR",
                              "(decompState == ICompressor::DECOMPRESSOR_STATE_FINISHED) && "
                              "(decompressedLen == rtSection.dataSize)"}));

    // Read bytes placed outside the buffer are never touched.
    asserts.reports.clear();
    s = MakeSection(data);
    s.entry.readOffset = s.rt.allocSize - 2;
    EXPECT_FALSE(manager.DecompressSection(s.rt, s.entry, 0));
    EXPECT_EQ(Asserts(), std::vector<std::string>({"fits"}));
}

}  // namespace
