// The effect data manager: "VFX" resources into aligned blocks, and the
// effect editor's packets over the host link with their acknowledgements.
#include "framework/toolkits/vfx/vfxdatamanager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/core/netstream/netstream.h"
#include "pyra/src/vfxmanager.h"
#include "tests/support/frameworkfixture.h"
#include "tests/support/netdouble.h"
#include "tools/streamwriter/lebytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

VFXGuid Name(const char* text) { return VFXName::FromText(text); }

// An effect packet: header, then (command 0) the definition and the padding word.
Bytes PacketBytes(uint16_t magic, uint16_t command, uint32_t length, const VFXGuid& id, const Bytes& tail) {
    Bytes out;
    test::PutLE16(out, magic);
    test::PutLE16(out, command);
    test::PutLE32(out, length);
    out.insert(out.end(), id.u.ui8, id.u.ui8 + 16);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

Bytes Definition(const Bytes& body) {
    Bytes out = body;
    test::PutLE32(out, VFXPacket::PADDING);
    return out;
}

// The acknowledgement as the host reads it: the link's length word, then the chunk.
Bytes Acknowledgement() {
    Bytes out;
    test::PutLE32(out, 4 + 36);
    test::PutLE32(out, 50279);
    test::PutLE32(out, 36);
    test::PutLE32(out, test::ChunkStreamBuilder::kLibraryStamp);
    const Bytes data = PacketBytes(0x0EFF, 5, 24, VFXGuid{}, {});
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

class VFXDataManagerTest : public test::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        if (HasFatalFailure()) return;
        ReportAddTarget(5, &reports);
        manager = std::make_unique<VFXDataManager>(&heap);
        Pyra::GetVFXManagerCalls().clear();
    }
    void TearDown() override {
        manager.reset();
        ReportRemoveTarget(5);
        if (linkStarted) g_pNetStream->Stop();
        Pyra::SetVFXManagerAllocRefused(false);
        Pyra::StopVFXManagerState();
        EXPECT_EQ(heap.refs, 0u);
        FrameworkTest::TearDown();
    }
    void StartLink() {
        ASSERT_EQ(g_pNetStream->Start(NETSTREAM_TOOL_PORT, nullptr), 1);
        linkStarted = true;
        net.AddPeer();
        net.Feed(test::HostPacket({0}, 0));
        QvStream* first = g_pNetStream->OpenReadStream();
        ASSERT_NE(first, nullptr);
        QvStreamClose(first, nullptr);
    }
    // The chunks arrive as one host packet and are dispatched as the link's poll does.
    void Receive(const test::ChunkStreamBuilder& chunks) {
        net.Feed(test::HostPacket(chunks.Bytes(), 0));
        QvStream* stream = g_pNetStream->OpenReadStream();
        ASSERT_NE(stream, nullptr);
        StreamHandler::ProcessStream(stream);
        QvStreamClose(stream, nullptr);
    }
    static std::string Calls() {
        std::string all;
        for (const Pyra::VFXManagerCall& call : Pyra::GetVFXManagerCalls()) {
            all += call.what;
            if (call.what == "Test_Create_ByName") {
                char text[VFXName::TEXTSIZE];
                VFXName::ToText(call.name, text);
                all += std::string("(") + text + "," + std::to_string(call.flag) + ")";
            }
            all += " ";
        }
        return all;
    }
    std::vector<std::string> TakeAsserts() {
        std::vector<std::string> texts;
        for (const test::RecordedAssert& a : unexpectedAsserts.reports) texts.push_back(a.message);
        unexpectedAsserts.reports.clear();
        return texts;
    }

    test::ScriptedNetLayer net;
    test::RecordingAllocator heap;
    test::RecordingReportTarget reports;
    std::unique_ptr<VFXDataManager> manager;
    bool linkStarted = false;
};

QvStream* OpenMemory(Bytes& bytes, QvMemoryBlock& block) {
    block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    return QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
}

TEST_F(VFXDataManagerTest, ResourcesLoadIntoAlignedBlocksAndGoToTheEffectManager) {
    EXPECT_EQ(CResourceHandler::FindHandler("VFX"), manager.get());
    Bytes bytes(100);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    QvMemoryBlock block;
    QvStream* stream = OpenMemory(bytes, block);
    uint32_t handlerData = 0;
    void* data = manager->Load("fire", "VFX", "", stream, 100, &handlerData);
    QvStreamClose(stream, nullptr);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 64, 0u);
    EXPECT_EQ(std::memcmp(data, bytes.data(), 100), 0);
    EXPECT_EQ(handlerData, 100u);
    EXPECT_EQ(heap.chains.back(), (std::vector<std::pair<uint32_t, uintptr_t>>{{Zu::Allocator::ALLOC_PARAM_ALIGNMENT, 64}}));
    EXPECT_TRUE(manager->Unload("VFX", data));
    EXPECT_EQ(Calls(), "LoadInit UnloadInit ");
    EXPECT_EQ(Pyra::GetVFXManagerCalls()[0].block, data);
    EXPECT_TRUE(heap.live.empty());

    // Another type is a caller error; the block is still given and taken back.
    stream = OpenMemory(bytes, block);
    data = manager->Load("odd", "TXD", "", stream, 8, nullptr);
    QvStreamClose(stream, nullptr);
    EXPECT_TRUE(manager->Unload("TXD", data));
    EXPECT_EQ(TakeAsserts(), (std::vector<std::string>{"Unknown data type 'TXD'", "Unknown data type 'TXD'"}));
    EXPECT_EQ(manager->UpdateResource("VFX", nullptr, nullptr), 0);
    EXPECT_NE(reports.Text().find("VFXDataManager::UpdateResource - NYI"), std::string::npos);
}

TEST_F(VFXDataManagerTest, ALoadWithoutRoomOrBytesYieldsNothing) {
    Bytes bytes(40, 7);
    QvMemoryBlock block;
    QvStream* stream = OpenMemory(bytes, block);
    heap.refuse = true;
    EXPECT_EQ(manager->Load("fire", "VFX", "", stream, 40, nullptr), nullptr);
    // Nothing was read: the stream still stands at its start.
    uint8_t first = 0;
    EXPECT_EQ(QvStreamRead(stream, &first, 1), 1u);
    heap.refuse = false;
    // Longer than the stream: refused before any allocation.
    EXPECT_EQ(manager->Load("fire", "VFX", "", stream, 80, nullptr), nullptr);
    QvStreamClose(stream, nullptr);
    EXPECT_TRUE(heap.sizes.size() == 1 && heap.live.empty());
    EXPECT_EQ(Calls(), "");
}

TEST_F(VFXDataManagerTest, EditorPacketsAreHandledAndAcknowledged) {
    StartLink();
    test::ChunkStreamBuilder chunks;
    const Bytes body = {1, 2, 3, 4, 5};
    chunks.Chunk(50279, PacketBytes(0x0EFF, 0, 0, Name("empty"), Definition({})))
        .Chunk(50279, PacketBytes(0x0EFF, 0, 5, Name("spark"), Definition(body)))
        .Chunk(50279, PacketBytes(0x0EFF, 1, 0, Name("smoke"), {}))
        .Chunk(50279, PacketBytes(0x0EFF, 2, 0, Name("ignored"), {}))
        .Chunk(50279, PacketBytes(0x0EFF, 3, 0, Name("dust"), {}))
        .Chunk(50278, {})
        .Chunk(50278, {});
    net.sent.clear();
    Receive(chunks);
    EXPECT_EQ(Calls(), "ReloadInit ReloadInit Test_Create_ByName(smoke,1) StopTestEffects "
                       "Test_Create_ByName(dust,0) InitOnce InitOnce ");
    EXPECT_EQ(Pyra::GetVFXManagerPreparations(), 1u);
    const auto* reloaded = static_cast<const uint8_t*>(Pyra::GetVFXManagerCalls()[1].block);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(reloaded) % 64, 0u);
    EXPECT_EQ(Bytes(reloaded, reloaded + 5), body);
    Bytes five;
    for (int i = 0; i < 5; ++i) {
        const Bytes ack = Acknowledgement();
        five.insert(five.end(), ack.begin(), ack.end());
    }
    EXPECT_EQ(net.sent, five);
    EXPECT_TRUE(TakeAsserts().empty());
}

TEST_F(VFXDataManagerTest, BadPacketsAreDroppedWholeAndTheNextChunkStillRuns) {
    StartLink();
    struct Case {
        const char* name;
        Bytes payload;
        const char* assertText;  // or empty
        bool refuseAlloc;
    };
    Bytes noPadding = PacketBytes(0x0EFF, 0, 4, Name("a"), {1, 2, 3, 4, 0, 0, 0, 0});
    const Case cases[] = {
        {"shorter than the header", Bytes(20, 0), "", false},
        {"wrong magic", PacketBytes(0x0EFE, 2, 0, Name("a"), {}), "head.magic == VFXPacket::MAGIC", false},
        {"length past the chunk", PacketBytes(0x0EFF, 0, 9, Name("a"), Definition({1, 2})), "", false},
        {"length near 2^32", PacketBytes(0x0EFF, 0, 0xFFFFFFFEu, Name("a"), Definition({})), "", false},
        {"missing padding", noPadding, "*(uint32_t*)((uint8_t*)pData + head.length) == VFXPacket::PADDING", false},
        {"no room", PacketBytes(0x0EFF, 0, 2, Name("a"), Definition({1, 2})), "", true},
        {"unknown command", PacketBytes(0x0EFF, 4, 0, Name("a"), {}), "unknown packet with cmd = 00000004", false},
    };
    for (const Case& c : cases) {
        Pyra::GetVFXManagerCalls().clear();
        Pyra::SetVFXManagerAllocRefused(c.refuseAlloc);
        test::ChunkStreamBuilder chunks;
        chunks.Chunk(50279, c.payload).Chunk(50279, PacketBytes(0x0EFF, 2, 0, Name("a"), {}));
        net.sent.clear();
        Receive(chunks);
        EXPECT_EQ(Calls(), "StopTestEffects ") << c.name;
        EXPECT_EQ(net.sent, Acknowledgement()) << c.name;
        const std::vector<std::string> asserts = TakeAsserts();
        if (c.assertText[0] != '\0') {
            EXPECT_EQ(asserts, std::vector<std::string>{c.assertText}) << c.name;
        } else {
            EXPECT_TRUE(asserts.empty()) << c.name;
        }
    }
}

TEST_F(VFXDataManagerTest, AShortReadDropsThePacketAndNothingIsSentWhileTheLinkIsClosed) {
    // A chunk that declares more than the stream holds: the definition read comes up short.
    Bytes head = PacketBytes(0x0EFF, 0, 100, Name("a"), {1, 2, 3});
    test::ChunkStreamBuilder chunks;
    chunks.Header(50279, 200).Raw(head);
    test::DispatchChunks(chunks);
    EXPECT_EQ(Calls(), "");
    EXPECT_EQ(TakeAsserts(), (std::vector<std::string>{
                                 "QvStreamRead(pStream, pData, head.length + sizeof(uint32_t)) == head.length + "
                                 "sizeof(uint32_t)"}));
    test::ChunkStreamBuilder stop;
    stop.Chunk(50279, PacketBytes(0x0EFF, 2, 0, Name("a"), {}));
    test::DispatchChunks(stop);
    EXPECT_EQ(Calls(), "StopTestEffects ");
    EXPECT_TRUE(net.sent.empty());
}

}  // namespace
