/*
 * Checks the mesh header: its primitive type flags, serial numbers, destruction, and its form in a
 * stream. The fixture starts the engine and fills a list with three materials, because the stream
 * names a material by its index in that list and not by pointer. Tests write a header with
 * _qpMeshWrite or lay out its words by hand, then run _qpMeshRead over them with the same list.
 * Headers that TwoMeshes or Read return are freed by the test with _qpMeshDestroy.
 */
#include "vandre/world/qpmesh.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/vandre/world/qpworldfixture.h"
#include "vandre/world/qpbuildmesh.h"

namespace {

using test::Bytes;

class QpMeshTest : public test::WorldEngineTest {
protected:
    void SetUp() override {
        test::WorldEngineTest::SetUp();
        _qpMaterialListInitialize(&list);
        for (int i = 0; i < 3; ++i) {
            materials[i] = QpMaterialCreate();
            _qpMaterialListAppendMaterial(&list, materials[i]);
            // Drops only the creator's reference. The list still holds each material, so
            // materials[i] stays valid until the list is deinitialised.
            QpMaterialDestroy(materials[i]);
        }
    }
    void TearDown() override {
        _qpMaterialListDeinitialize(&list);
        test::WorldEngineTest::TearDown();
    }

    // A header of two meshes: {0, 1, 2} with material 2 and {70000 & 0xFFFF,
    // 3, 4, 5} with material 0.
    QpMeshHeader* TwoMeshes() {
        // The block is sized for the header, two mesh records and seven indices together, so one
        // free releases it all.
        QpMeshHeader* header = _qpMeshHeaderCreate(
            static_cast<uint32_t>(_qpMeshHeaderBlockSize(2, 7)));
        *header = {qpMESHHEADERTRISTRIP | 0xAB00, 2, 9, 7, 0};
        QpMesh* meshes = _qpMeshHeaderMeshes(header);
        // The indices start right after the second mesh record; the second mesh then points three
        // in, and 3 + 4 gives the total of 7.
        auto* indices = reinterpret_cast<uint16_t*>(meshes + 2);
        const uint16_t values[] = {0, 1, 2, 4464, 3, 4, 5};
        std::copy(std::begin(values), std::end(values), indices);
        meshes[0] = {indices, 3, materials[2]};
        meshes[1] = {indices + 3, 4, materials[0]};
        return header;
    }

    QpMeshHeader* Read(const Bytes& payload, bool native) {
        return ReadBack(
            payload,
            [&](QvStream* s) {
                return _qpMeshRead(s, static_cast<int32_t>(payload.size()), native, &list);
            },
            0);
    }

    QpMaterialList list;
    QpMaterial* materials[3] = {};
};

TEST_F(QpMeshTest, PrimitiveTypesConvertBothWaysKeepingTheUpperFlags) {
    const struct {
        uint32_t headerType;
        int32_t primType;
    } cases[] = {
        {qpMESHHEADERTRILIST, qvPRIMTYPETRILIST},   {qpMESHHEADERTRISTRIP, qvPRIMTYPETRISTRIP},
        {qpMESHHEADERTRIFAN, qvPRIMTYPETRIFAN},     {qpMESHHEADERLINELIST, qvPRIMTYPELINELIST},
        {qpMESHHEADERPOLYLINE, qvPRIMTYPEPOLYLINE}, {qpMESHHEADERPOINTLIST, qvPRIMTYPEPOINTS},
    };
    // One header serves all the cases, so each set must clear the type left by the one before as
    // well as keep the upper bits.
    QpMeshHeader header = {0x12345600, 0, 0, 0, 0};
    for (const auto& c : cases) {
        EXPECT_EQ(QpMeshHeaderSetPrimType(&header, c.primType), &header);
        EXPECT_EQ(header.flags, 0x12345600 | c.headerType);
        EXPECT_EQ(QpMeshHeaderGetPrimType(&header), c.primType);
    }
    // The two unknown types differ: 3 gives 0 quietly, while 17 gives 0 and asserts, so the quiet
    // check has to come first.
    header.flags = 3;  // no such header type
    EXPECT_EQ(QpMeshHeaderGetPrimType(&header), 0);
    EXPECT_TRUE(Asserts().empty());
    header.flags = 17;
    EXPECT_EQ(QpMeshHeaderGetPrimType(&header), 0);
    EXPECT_EQ(Asserts().size(), test::Reported(1));
}

TEST_F(QpMeshTest, SerialNumbersStartAtOneAtEveryOpen) {
    EXPECT_EQ(_qpMeshGetNextSerialNumber(), 1);
    EXPECT_EQ(_qpMeshGetNextSerialNumber(), 2);
    _qpMaterialListDeinitialize(&list);  // its materials go with the stop
    ASSERT_TRUE(QvEngineStop());
    ASSERT_TRUE(QvEngineStart());
    EXPECT_EQ(_qpMeshGetNextSerialNumber(), 1);
}

TEST_F(QpMeshTest, DestroyLeavesOnlyTheSharedEmptyHeaderAlone) {
    memory.allocations.clear();
    QpMeshHeader* header = TwoMeshes();
    EXPECT_EQ(Hints(), std::vector<uint32_t>{0x30502});
    const uint32_t freesBefore = memory.frees;
    EXPECT_TRUE(_qpMeshDestroy(&qpMeshEmptyHeader));
    EXPECT_EQ(memory.frees, freesBefore);
    EXPECT_TRUE(_qpMeshDestroy(header));
    EXPECT_EQ(memory.frees, freesBefore + 1);

    // A header read with no meshes once the serial numbers wrapped to 0 has
    // every field 0, and is still a block to free (the fixture sees leaks).
    for (uint32_t i = _qpMeshGetNextSerialNumber(); i != 0xFFFF; ++i) _qpMeshGetNextSerialNumber();
    // The loop stops once 0xFFFF has been handed out, so the read takes the next number, which
    // wraps to 0 in 16 bits. The twelve zero bytes are flags, mesh count and index total.
    const Bytes payload(12, 0);
    QpMeshHeader* empty = Read(payload, false);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->serialNum, 0);
    EXPECT_TRUE(_qpMeshDestroy(empty));
}

TEST_F(QpMeshTest, ExtensionRoundTripForOrdinaryAndNativeOwners) {
    QpMeshHeader* header = TwoMeshes();
    for (bool native : {false, true}) {
        const Bytes payload =
            Written([&](QvStream* s) { _qpMeshWrite(header, native, s, &list); });
        ASSERT_EQ(payload.size(), static_cast<size_t>(_qpMeshSize(header, native))) << native;
        // Three header words make 12 bytes, two meshes with a count and a material index each make
        // 16, and seven indices at four bytes make 28. Native data leaves the indices out.
        EXPECT_EQ(payload.size(), native ? 12u + 16 : 12u + 16 + 28);
        EXPECT_EQ(test::WordAt(payload, 16), 2u);  // the first mesh's material index
        if (!native) {
            // Offset 40 is the second mesh's first index: 12 for the header, 8 + 12 for the first
            // mesh, and 8 for the second one's count and material.
            EXPECT_EQ(test::WordAt(payload, 40), 4464u);
        }

        QpMeshHeader* read = Read(payload, native);
        ASSERT_NE(read, nullptr) << native;
        EXPECT_EQ(read->flags, header->flags);
        EXPECT_EQ(read->numMeshes, 2);
        EXPECT_EQ(read->totalIndicesInMesh, 7u);
        EXPECT_EQ(read->firstMeshOffset, 0u);
        const QpMesh* meshes = _qpMeshHeaderMeshes(read);
        EXPECT_EQ(meshes[0].material, materials[2]);
        EXPECT_EQ(meshes[1].material, materials[0]);
        EXPECT_EQ(meshes[1].numIndices, 4u);
        if (!native) {
            EXPECT_EQ(std::vector<uint16_t>(meshes[1].indices, meshes[1].indices + 4),
                      (std::vector<uint16_t>{4464, 3, 4, 5}));
        }
        _qpMeshDestroy(read);
    }
    _qpMeshDestroy(header);
}

TEST_F(QpMeshTest, ReadIndicesKeepTheirLowHalfAndReadHeadersTakeSerialNumbers) {
    Bytes payload;
    // In order: flags, one mesh, three indices in total, then the mesh's count 3, material index 1
    // and its indices. 70000 - 65536 leaves 4464.
    for (uint32_t w : {0u, 1u, 3u, 3u, 1u, 70000u, 1u, 2u}) test::PutWord(payload, w);
    QpMeshHeader* first = Read(payload, false);
    QpMeshHeader* second = Read(payload, false);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(_qpMeshHeaderMeshes(first)->indices[0], 70000 & 0xFFFF);
    EXPECT_EQ(second->serialNum, first->serialNum + 1);
    _qpMeshDestroy(first);
    _qpMeshDestroy(second);
}

TEST_F(QpMeshTest, AMaterialMissingFromTheListIsWrittenAsIndexZero) {
    QpMeshHeader* header = TwoMeshes();
    QpMaterial* stranger = QpMaterialCreate();
    _qpMeshHeaderMeshes(header)[0].material = stranger;
    const Bytes payload = Written([&](QvStream* s) { _qpMeshWrite(header, false, s, &list); });
    EXPECT_EQ(test::WordAt(payload, 16), 0u);
    QpMaterialDestroy(stranger);
    _qpMeshDestroy(header);

    QpMeshHeader empty = {0, 0, 0, 0, 0};
    EXPECT_EQ(Written([&](QvStream* s) { _qpMeshWrite(&empty, false, s, &list); }).size(), 12u);
}

TEST_F(QpMeshTest, CountsAndMaterialIndicesAreCheckedBeforeUse) {
    const auto payload = [](std::vector<uint32_t> words) {
        Bytes bytes;
        for (uint32_t w : words) test::PutWord(bytes, w);
        return bytes;
    };
    // Each row must be refused on its own. 0x40000000 indices of four bytes would come to 0 in
    // 32-bit arithmetic, so a wrapped product must not pass the length check. Index 3 is the first
    // past a list of three, and 0xFFFFFFFF is -1 when read as signed.
    const struct {
        const char* name;
        Bytes bytes;
        bool native;
    } cases[] = {
        {"too short for its counts", payload({0, 1}), false},
        {"more meshes than the length holds", payload({0, 1000000, 0}), true},
        {"more indices than the length holds", payload({0, 1, 0x40000000, 3, 0, 1, 2, 3}), false},
        {"meshes hold more than the total", payload({0, 2, 3, 3, 0, 0, 1, 2, 3, 0, 0, 1, 2}), false},
        {"meshes hold less than the total", payload({0, 1, 4, 3, 0, 0, 1, 2, 9}), false},
        {"material index past the list", payload({0, 1, 3, 3, 3, 0, 1, 2}), false},
        {"negative material index", payload({0, 1, 3, 3, 0xFFFFFFFF, 0, 1, 2}), false},
        {"native total beyond its meshes", payload({0, 1, 9, 3, 0}), true},
    };
    for (const auto& c : cases) {
        PendingError();
        EXPECT_EQ(Read(c.bytes, c.native), nullptr) << c.name;
        EXPECT_EQ(PendingError().errorCode, E_QV_READ) << c.name;
    }
    // An extension whose stated length is more than its stream holds is
    // refused before its counts size anything.
    const Bytes small = payload({0, 1, 0x1000000, 0x1000000, 0});
    memory.allocations.clear();
    // 0x1000000 indices take 64 MiB in the stream, which fits the stated length of nearly 2 GiB,
    // so only the 20 bytes really there can refuse them.
    EXPECT_EQ(ReadBack(small, [&](QvStream* s) { return _qpMeshRead(s, 0x7FFFFFF0, false, &list); }, 0),
              nullptr);
    EXPECT_NE(PendingError().errorCode, E_QV_NOERROR);
    for (const test::RecordedAllocation& allocation : memory.allocations)
        EXPECT_LT(allocation.size, 4096u);
}

}  // namespace
