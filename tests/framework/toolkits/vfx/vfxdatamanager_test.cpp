// The effect data manager: "VFX" resources into aligned blocks, and the
// effect editor's packets over the host link with their acknowledgements.
#include "framework/toolkits/vfx/vfxdatamanager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "framework/core/netstream/netstream.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "pyra/src/vfxinit.h"
#include "pyra/src/pyranames.h"
#include "pyra/src/vfxmanager.h"
#include "pyra/xbox/sfxcom.h"
#include "tests/support/frameworkfixture.h"
#include "tests/support/netdouble.h"
#include "tools/streamwriter/lebytes.h"
#include "tools/vfxwriter/initwriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

VFXGuid Name(const char* text) { return VFXName::FromText(text); }

// An effect packet: header, then (command 0) the definition and the padding word.
Bytes PacketBytes(uint16_t magic, uint16_t command, uint32_t length, const VFXGuid& id, const Bytes& tail) {
    Bytes out;
    test::PutLE16(out, magic);
    test::PutLE16(out, command);
    // The length is the caller's and is not computed from the tail, so a test can make the two
    // disagree. The header takes 2 + 2 + 4 + 16 = 24 bytes.
    test::PutLE32(out, length);
    out.insert(out.end(), id.u.ui8, id.u.ui8 + 16);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

Bytes Definition(const Bytes& body) {
    Bytes out = body;
    // The padding word follows the body but is not counted in the packet's length field, so a
    // reader has to take length + 4 bytes.
    test::PutLE32(out, VFXPacket::PADDING);
    return out;
}

// The acknowledgement as the host reads it: the link's length word, then the chunk.
Bytes Acknowledgement() {
    Bytes out;
    // The link's length word counts itself: 4 + 36 = 40. The 36 bytes are three header words (12)
    // and the 24-byte packet, and the chunk's own size word below also counts that header.
    test::PutLE32(out, 4 + 36);
    test::PutLE32(out, 50279);
    test::PutLE32(out, 36);
    test::PutLE32(out, test::ChunkStreamBuilder::kLibraryStamp);
    const Bytes data = PacketBytes(0x0EFF, 5, 24, VFXGuid{}, {});
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Runs the manager on a recording heap and a scripted network. Tests either call Load and Unload
// directly or send chunks through the stream handler, with the tuning link open or closed, and
// then compare the reports, asserts and bytes sent.
class VFXDataManagerTest : public test::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        if (HasFatalFailure()) return;
        ReportAddTarget(5, &reports);
        manager = std::make_unique<VFXDataManager>(&heap);
    }
    void TearDown() override {
        // The manager goes first and the effect manager's state after the link, so the reference
        // check below sees the heap once both have let go of it.
        manager.reset();
        ReportRemoveTarget(5);
        if (linkStarted) {
            SFXCom::Shutdown();
            g_pNetStream->Stop();
            SetFreshStartFlag(0);
        }
        // The refusal switch is global; clearing it here keeps it from reaching the next test.
        Pyra::SetVFXManagerAllocRefused(false);
        Pyra::StopVFXManagerState();
        EXPECT_EQ(heap.refs, 0u);
        FrameworkTest::TearDown();
    }
    // The tuning link open beside the main host link, with the tool heard.
    void StartLink() {
        ASSERT_EQ(g_pNetStream->Start(NETSTREAM_TOOL_PORT, nullptr), 1);
        linkStarted = true;
        SetFreshStartFlag(1);
        // The port has to be set before Poll, which opens the tuning link. That link sits at a
        // fixed offset from the main one.
        net.port = NETSTREAM_TOOL_PORT + SFXCom::kPortOffset;
        SFXCom::Poll();
        ASSERT_NE(SFXCom::GetNetStream(), nullptr);
        net.AddPeer();
        // This first packet lets the link hear the tool. It is opened and closed unread, so a
        // later Receive starts with its own packet.
        net.Feed(test::HostPacket({0}, 0));
        QvStream* first = SFXCom::GetNetStream()->OpenReadStream();
        ASSERT_NE(first, nullptr);
        QvStreamClose(first, nullptr);
    }
    // The chunks arrive as one host packet and are dispatched as the link's poll does.
    void Receive(const test::ChunkStreamBuilder& chunks) {
        net.Feed(test::HostPacket(chunks.Bytes(), 0));
        QvStream* stream = SFXCom::GetNetStream()->OpenReadStream();
        ASSERT_NE(stream, nullptr);
        StreamHandler::ProcessStream(stream);
        QvStreamClose(stream, nullptr);
    }
    // The effect manager's warnings, one line each, taken out of the record.
    std::string Warnings() { return Take(true); }
    // Gives the messages that are not warnings and then empties the whole record, pending warnings
    // included. A test that wants both has to call Warnings first.
    std::vector<std::string> TakeAsserts() {
        std::vector<std::string> texts;
        for (const test::RecordedAssert& a : unexpectedAsserts.reports)
            if (a.kind != WARNING) texts.push_back(a.message);
        Take(true);
        unexpectedAsserts.reports.clear();
        return texts;
    }
    // Splits the record in two: matching entries are joined, one per line, and removed, and the
    // others stay in their order for a later call.
    std::string Take(bool warnings) {
        std::string all;
        std::vector<test::RecordedAssert> kept;
        for (const test::RecordedAssert& a : unexpectedAsserts.reports) {
            if ((a.kind == WARNING) == warnings)
                all += a.message + "\n";
            else
                kept.push_back(a);
        }
        unexpectedAsserts.reports = kept;
        return all;
    }

    test::ScriptedNetLayer net;
    test::RecordingAllocator heap;
    test::RecordingReportTarget reports;
    std::unique_ptr<VFXDataManager> manager;
    bool linkStarted = false;
};

// The bytes and the block belong to the caller, so both remain valid for as long as the stream is
// open.
QvStream* OpenMemory(Bytes& bytes, QvMemoryBlock& block) {
    block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    return QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
}

TEST_F(VFXDataManagerTest, ResourcesLoadIntoAlignedBlocksAndGoToTheEffectManager) {
    EXPECT_EQ(CResourceHandler::FindHandler("VFX"), manager.get());
    Bytes bytes = test::InitWriter().Name("fire").Build().Bytes();
    const uint32_t n = static_cast<uint32_t>(bytes.size());
    QvMemoryBlock block;
    QvStream* stream = OpenMemory(bytes, block);
    uint32_t handlerData = 0;
    void* data = manager->Load("fire", "VFX", "", stream, n, &handlerData);
    QvStreamClose(stream, nullptr);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 64, 0u);
    EXPECT_EQ(std::memcmp(data, bytes.data(), 16), 0);
    EXPECT_EQ(handlerData, n);
    // The alignment is requested from the heap as an allocation parameter, so the aligned address
    // above is not down to luck.
    EXPECT_EQ(heap.chains.back(), (std::vector<std::pair<uint32_t, uintptr_t>>{{Zu::Allocator::ALLOC_PARAM_ALIGNMENT, 64}}));
    ASSERT_NE(VFXManager::FindInit(Name("fire")), nullptr);
    // The effect uses the loaded block itself and not a copy, so Unload has to remove the effect
    // as well as free the memory.
    EXPECT_EQ(VFXManager::FindInit(Name("fire"))->Block(), data);
    EXPECT_TRUE(manager->Unload("VFX", data));
    EXPECT_EQ(VFXManager::FindInit(Name("fire")), nullptr);
    EXPECT_EQ(Warnings(), "") << "a first load is noted, not warned of";
    EXPECT_TRUE(heap.live.empty());

    // Another type is a caller error; the block is still given and taken back.
    stream = OpenMemory(bytes, block);
    data = manager->Load("odd", "TXD", "", stream, 8, nullptr);
    QvStreamClose(stream, nullptr);
    EXPECT_TRUE(manager->Unload("TXD", data));
    // Load and Unload each report the type once, which gives the two equal texts.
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
    // The one recorded size is the request that was refused; the load of 80 bytes never reached
    // the heap.
    EXPECT_TRUE(heap.sizes.size() == 1 && heap.live.empty());
    EXPECT_EQ(VFXManager::NumInits(), 0);
}

TEST_F(VFXDataManagerTest, EditorPacketsAreHandledAndAcknowledged) {
    StartLink();
    test::ChunkStreamBuilder chunks;
    const Bytes body = test::InitWriter().Name("spark").Build().Bytes();
    const uint32_t n = static_cast<uint32_t>(body.size());
    chunks.Chunk(50279, PacketBytes(0x0EFF, 0, 0, Name("empty"), Definition({})))
        .Chunk(50279, PacketBytes(0x0EFF, 0, n, Name("spark"), Definition(body)))
        .Chunk(50279, PacketBytes(0x0EFF, 1, 0, Name("smoke"), {}))
        .Chunk(50279, PacketBytes(0x0EFF, 2, 0, Name("ignored"), {}))
        .Chunk(50279, PacketBytes(0x0EFF, 3, 0, Name("dust"), {}))
        .Chunk(50278, {})
        .Chunk(50278, {});
    // Drops what was sent while the link opened, so only the replies to these chunks are compared.
    net.sent.clear();
    Receive(chunks);
    // The empty definition is refused by the patcher; the spark is taken.
    const std::string warnings = Warnings();
    EXPECT_NE(warnings.find("Pyra: VFXManager::ReloadInit 'spark'\n"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("Pyra: Test_Create_ByName cannot find init 'smoke'\n"), std::string::npos);
    EXPECT_NE(warnings.find("Pyra: Test_Create_ByName cannot find init 'dust'\n"), std::string::npos);
    VFXInit* reloaded = VFXManager::FindInit(Name("spark"));
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(VFXManager::NumInits(), 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(reloaded->Block()) % 64, 0u);
    EXPECT_EQ(reloaded->Flags() & (kVFXInitFlag_Reloaded | kVFXInitFlag_Owned),
              kVFXInitFlag_Reloaded | kVFXInitFlag_Owned);
    // Each of the five 50279 chunks is answered, whatever its command and even when its definition
    // was refused. The two 50278 chunks get no answer.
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
    // The length covers the first four bytes, so the word after them is where the padding is
    // expected, and it holds zero.
    Bytes noPadding = PacketBytes(0x0EFF, 0, 4, Name("a"), {1, 2, 3, 4, 0, 0, 0, 0});
    // Length 9 needs 13 bytes with the padding word, but only 6 follow the header. In 32 bits
    // 0xFFFFFFFE + 4 wraps round to 2, which would pass a check made on the sum.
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
        Pyra::SetVFXManagerAllocRefused(c.refuseAlloc);
        test::ChunkStreamBuilder chunks;
        // A valid packet follows each bad one. Its warning and the single acknowledgement show
        // that the bad chunk was skipped to its exact end and got no answer of its own.
        chunks.Chunk(50279, c.payload).Chunk(50279, PacketBytes(0x0EFF, 1, 0, Name("a"), {}));
        net.sent.clear();
        Receive(chunks);
        EXPECT_EQ(Warnings(), "Pyra: Test_Create_ByName cannot find init 'a'\n") << c.name;
        EXPECT_EQ(VFXManager::NumInits(), 0) << c.name;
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
    // The chunk declares 200 bytes, so a definition of 100 + 4 passes the length check, but the
    // stream holds only three bytes after the packet header and the read comes up short.
    chunks.Header(50279, 200).Raw(head);
    test::DispatchChunks(chunks);
    EXPECT_EQ(VFXManager::NumInits(), 0);
    EXPECT_EQ(TakeAsserts(), (std::vector<std::string>{
                                 "QvStreamRead(pStream, pData, head.length + sizeof(uint32_t)) == head.length + "
                                 "sizeof(uint32_t)"}));
    test::ChunkStreamBuilder stop;
    stop.Chunk(50279, PacketBytes(0x0EFF, 1, 0, Name("a"), {}));
    test::DispatchChunks(stop);
    EXPECT_EQ(Warnings(), "Pyra: Test_Create_ByName cannot find init 'a'\n");
    // The second packet ran, as its warning shows, but StartLink was never called, so there is no
    // link to carry an acknowledgement.
    EXPECT_TRUE(net.sent.empty());
}

TEST_F(VFXDataManagerTest, AnEffectGuidGivesTheNameItsResourceBeginsWith) {
    test::InitBlock fire = test::InitWriter().Name("fire").Build();
    uint8_t notAnEffect[16] = {'t', 'e', 'x'};
    const Guid fireId(1, 2, 3, 4), texId(5, 6, 7, 8), missing(9, 9, 9, 9);
    CResource* records[] = {CResourceManager::Add("fire", &fireId, "VFX", fire.data, 0),
                            CResourceManager::Add("tex", &texId, "TXD", notAnEffect, 0)};
    VFXGuid name;
    EXPECT_TRUE(Pyra::GetNameFromGUID(&fireId, &name));
    EXPECT_EQ(name, Name("fire"));
    EXPECT_FALSE(Pyra::GetNameFromGUID(&texId, &name));
    // A failed lookup clears the name, so the value left by the earlier success cannot be mistaken
    // for a result.
    EXPECT_TRUE(name.IsNull());
    EXPECT_FALSE(Pyra::GetNameFromGUID(&missing, &name));
    const Guid none(0, 0, 0, 0);
    EXPECT_FALSE(Pyra::GetNameFromGUID(&none, &name));  // no warning for the empty GUID
    const std::string warnings = Warnings();
    // The two warnings are for the resource of another type and for the GUID that no resource has.
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 2) << warnings;
    EXPECT_NE(warnings.find("Pyra::GetNameFromGUID cannot find init {00000009-"), std::string::npos) << warnings;
    // The records refer to blocks local to this test, so they are deleted while those blocks still
    // exist.
    for (CResource* r : records) delete r;
}

}  // namespace
