// Stream sets in the running program: the sample data's level, two more
// streams A and B made with the project's writers, and the table of
// contents and two stream sets sent in as the host link sends packets. A
// message switches the resident set from {A} to {B}; B's completion comes
// only after A has unloaded and B has loaded.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "framework/core/resourcemanager/assetchunks.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/core/streammanager/streammanager.h"
#include "framework/toolkits/qvgfxresource/vandreresource.h"
#include "modules/streaming/streamsetmanager.h"
#include "system/levels.h"
#include "tests/system/shellfixture.h"
#include "tools/make_sample_data/sampledata.h"
#include "tools/streamwriter/assetchunkwriter.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "tools/streamwriter/chunkstreambuilder.h"
#include "tools/streamwriter/lebytes.h"
#include "tools/streamwriter/streamfilewriter.h"
#include "tools/streamwriter/streamsettocwriter.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvstream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The third word keeps the kinds of object apart: 0 for the streams, 1 for the objectives, 2 for
// the table of contents, and further down 3 for the sets and 4 for the config. Objects of one kind
// differ in the last word, so no two share a Guid.
const Guid kStreamA(0x5E75, 0, 0, 0xA);
const Guid kStreamB(0x5E75, 0, 0, 0xB);
const Guid kObjectiveA(0x5E75, 0, 1, 0xA);
const Guid kObjectiveB(0x5E75, 0, 1, 0xB);
const Guid kToc(0x5E75, 0, 2, 1);

// A stream holding one objective: its presence shows the stream is in.
Bytes StreamWith(const Guid& objective) {
    test::AttributePacketBuilder b;
    b.Create("SimpleObjective").Instance(objective).CreationFlags(1);
    return test::StreamFileWriter()
        .AddStored(test::ChunkStreamBuilder().Chunk(SimManager::CREATE_ENTITY_CHUNK_ID, b.CreationPayload(0)).Bytes())
        .Build()
        .bytes;
}

// The number n becomes the last word of the set's own Guid, so two sets sent in one run need
// different numbers. Field 0 names the message that asks for the set, field 1 the message it sends
// when it is ready, and field 2 carries the 16 raw bytes of its stream's Guid.
Bytes StreamSetPacket(uint32_t n, const char* load, const char* loaded, const Guid& stream) {
    test::AttributePacketBuilder b;
    b.Create("StreamSet").Instance(Guid(0x5E75, 0, 3, n)).CreationFlags(1);
    // The bytes from GuidBytes live only to the end of this statement, so the pointer is good for
    // the Command call alone.
    b.Section("StreamSet").Text(0, load).Text(1, loaded).Command(2, test::GuidBytes(stream).data(), 16);
    return b.CreationPayload(0);
}

// Logs stream completions by name and the sets' messages, noting at each
// message which objectives exist.
class RoadLog : public CEventHandler {
public:
    // The two stream messages belong to others and are only linked, while the two ready messages
    // use this object's own ids and so are registered here as well.
    RoadLog() {
        LinkMsg(iMsgStreamLoadComplete, nullptr);
        LinkMsg(iMsgStreamUnloadComplete, nullptr);
        RegisterAndLinkMsg(m_aReady, "AReady", "BasePtrMsgData*");
        RegisterAndLinkMsg(m_bReady, "BReady", "BasePtrMsgData*");
    }
    // Mirrors the constructor: the shared stream messages are only unlinked, and the log's own ids
    // are unlinked first and then unregistered.
    ~RoadLog() override {
        UnLinkMsg(iMsgStreamLoadComplete);
        UnLinkMsg(iMsgStreamUnloadComplete);
        for (CEventId* id : {&m_aReady, &m_bReady}) {
            UnLinkMsg(*id);
            UnRegisterMsg(*id);
        }
    }
    void HandleEvents(const CMsg& msg) override {
        // The cast is made for every message but followed only in the two stream branches; a ready
        // message does not carry a StreamEvent, so its data must not be read through this pointer.
        const auto* event = reinterpret_cast<const StreamEvent*>(msg.Data);
        if (msg.Id == GetMsgId(iMsgStreamLoadComplete)) {
            text += std::string("loaded:") + event->GetStream()->GetName() + " ";
        } else if (msg.Id == GetMsgId(iMsgStreamUnloadComplete)) {
            text += std::string("unloaded:") + event->GetStream()->GetName() + " ";
        } else {
            // What is left can only be AReady or BReady, the other two messages linked. The
            // objectives are looked up while the message is being handled, so the text shows what
            // was resident at that moment and not at the end of the run.
            const SimManager& sim = SimManager::GetSingleton();
            text += std::string(msg.Id->m_pName) + "(A " + (sim.FindEntity(kObjectiveA, nullptr) ? "in" : "out") +
                    ", B " + (sim.FindEntity(kObjectiveB, nullptr) ? "in" : "out") + ") ";
        }
    }
    // Each entry ends in a space, which the expected strings include. The order of the entries is
    // the order in which the messages arrived.
    std::string text;

private:
    CEventId m_aReady;
    CEventId m_bReady;
};

class StreamSetRoadTest : public test::ShellTest {
protected:
    // Feeds a buffer of chunks to the stream handler from memory. The block only points into the
    // caller's bytes, which stay alive because the stream is closed before returning; the
    // const_cast is there for the block's field type, and the stream is opened for reading. A
    // failed ASSERT leaves this function only, not the test that called it.
    static void Dispatch(const Bytes& chunks) {
        QvMemoryBlock block = {const_cast<uint8_t*>(chunks.data()), static_cast<uint32_t>(chunks.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        ASSERT_NE(stream, nullptr);
        StreamHandler::ProcessStream(stream);
        QvStreamClose(stream, nullptr);
    }
    // Sends a message by name alone. The local id is registered under the name a set listens for,
    // which is how the two meet, and is unregistered before it goes out of scope.
    static void Signal(const char* name) {
        CEventId id;
        CEventHandler::RegisterMsg(id, name, "BasePtrMsgData*");
        CEventHandler::SendMsg(CMsg(id, uintptr_t{0}));
        CEventHandler::UnRegisterMsg(id);
    }

    // The program's own instance is linked only into the program.
    CVandreResource graphics;
};

TEST_F(StreamSetRoadTest, AMessageSwitchesTheResidentSetAndItsCompletionFollowsTheSwitch) {
    Start();
    std::string error;
    std::vector<sampledata::SampleFile> files = sampledata::LevelFiles(&error);
    ASSERT_FALSE(files.empty()) << error;
    // Both streams join the level's files before the writing loop, so they are on the drive by the
    // time a set asks for them.
    files.push_back({"A.str", StreamWith(kObjectiveA)});
    files.push_back({"B.str", StreamWith(kObjectiveB)});
    for (const sampledata::SampleFile& file : files)
        ASSERT_TRUE(drives.Write('D', file.path, std::string(file.bytes.begin(), file.bytes.end())));
    InitArguments("-mainloop FrontendMainLoop");
    loops->manager.Start(MainLoopManager::IdFromName("InitOnceMainLoop"));
    // The level does not exist during the first frames, so the pointer is tested before
    // GetSingleton is used.
    ASSERT_TRUE(RunUntilLoaded([] {
        return SinglePlayerLevel::GetSingletonPtr() != nullptr && SinglePlayerLevel::GetSingleton().GetState() == Level::LOADED;
    }));
    ASSERT_NE(StreamSetManager::GetSingletonPtr(), nullptr);

    test::AssetChunkFields toc;
    toc.name = "demoA_streamsets";
    toc.id = kToc;
    toc.type = StreamSetManager::kTocType;
    // Pairs each stream's Guid with its file name. The sets below name their streams by Guid only,
    // so this table is what leads from kStreamB to B.str.
    const Bytes tocBytes = test::StreamSetTocWriter().Add(kStreamA, "A.str").Add(kStreamB, "B.str").Build();
    test::AttributePacketBuilder config;
    config.Create("StreamSetConfig").Instance(Guid(0x5E75, 0, 4, 1)).CreationFlags(1).Section("StreamSetConfig").U32(0, 7);
    // One buffer carries the table, the config and both sets, in that order. Nothing loads yet:
    // each set waits for its own message, ToA or ToB.
    Dispatch(test::ChunkStreamBuilder()
                 .Chunk(LOAD_EMBEDDED_ASSET_CHUNK_ID,
                        test::EmbeddedAssetPayload(toc, std::string(tocBytes.begin(), tocBytes.end())))
                 .Chunk(SimManager::CREATE_ENTITY_CHUNK_ID, config.CreationPayload(0))
                 .Chunk(SimManager::CREATE_ENTITY_CHUNK_ID, StreamSetPacket(1, "ToA", "AReady", kStreamA))
                 .Chunk(SimManager::CREATE_ENTITY_CHUNK_ID, StreamSetPacket(2, "ToB", "BReady", kStreamB))
                 .Bytes());
    StreamSetManager& sets = StreamSetManager::GetSingleton();
    ASSERT_STREQ(sets.GetStreamName(kStreamB), "B.str");
    EXPECT_NE(sets.GetAllocator(), nullptr);

    // Made only after the level has loaded, so the level's own streams leave no entries in the
    // text. As a local it also unlinks itself before the fixture is torn down.
    RoadLog road;
    Signal("ToA");
    ASSERT_TRUE(RunUntilLoaded([&] { return road.text.find("AReady") != std::string::npos; })) << Reports();
    EXPECT_EQ(road.text, "loaded:A.str AReady(A in, B out) ");
    // Emptied so that the next comparison covers the switch alone.
    road.text.clear();
    Signal("ToB");
    ASSERT_TRUE(RunUntilLoaded([&] { return road.text.find("BReady") != std::string::npos; })) << Reports();
    // The exact string proves the order: A is gone before B is reported as loaded, and when BReady
    // arrives A's objective no longer exists while B's does.
    EXPECT_EQ(road.text, "unloaded:A.str loaded:B.str BReady(A out, B in) ");
    EXPECT_TRUE(sets.IsIdle());
    for (const test::RecordedAssert& a : asserts.reports) ADD_FAILURE() << a.file << ":" << a.line << " " << a.message;
}

}  // namespace
