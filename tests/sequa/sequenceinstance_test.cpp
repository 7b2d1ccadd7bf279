// Sequence instances made by the sim manager from their packets: the two
// attribute passes, bin and master modes, the chain and the hand-over, the
// finished message, the audio states, an instance that dies while its
// sequence runs, and one cinematic played end to end.
#include "sequa/sequenceinstance.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "framework/core/attributehandler/systemcommands.h"
#include "framework/core/camera/cameramanager.h"
#include "framework/core/entity/baseptrmsgdata.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "sequa/sequa.h"
#include "sequa/sequacamera.h"
#include "tests/sequa/sequafrontfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/messagecounter.h"

namespace {

using test::AttributePacketBuilder;
using test::sequa::BinWriter;
using test::sequa::Bytes;
using test::sequa::MasterWriter;

// Counts the sends of one message.
struct Listener : test::MessageCounter {
    explicit Listener(const char* name) : MessageCounter(name, kBasePtrMsgFormat) {}
};

// Makes instances from packets and drives them by messages. A test uploads masters, makes an
// instance that names them, sends its start message and steps the slots with Run. Masters have to
// be uploaded before Make, because an instance ignores a GUID it cannot find while its packet is
// read.
class SequenceInstanceTest : public test::SequaFrontTest {
protected:
    void SetUp() override {
        SequaFrontTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // tested again here.
        if (HasFatalFailure()) return;
        CClassFactory::Register("SequenceInstance", CreateFromPacket<SequenceInstance>, sizeof(SequenceInstance));
    }
    void TearDown() override {
        // The instances go first, while their class is still registered and the base fixture is
        // still up.
        SimManager::GetSingleton().DeleteAllEntities();
        CClassFactory::Unregister("SequenceInstance");
        SequaFrontTest::TearDown();
    }
    // A master resource under the GUID {0x5E0, 0, 0, n} with bins of these
    // identifiers, each waiting `seconds`.
    Guid Upload(uint32_t n, const std::vector<uint32_t>& ids, float seconds = 0.1f) {
        MasterWriter master;
        for (uint32_t id : ids) {
            BinWriter bin;
            bin.id = id;
            bin.name = "bin" + std::to_string(id);
            bin.Wait(seconds);
            master.Add(bin);
        }
        return UploadBytes(n, master.Build());
    }
    Guid UploadBytes(uint32_t n, const Bytes& bytes) {
        const Guid id(0x5E0, 0, 0, n);
        // The upload reads the fixture's copy, not the argument, which may be a temporary that
        // dies with the call. A deque leaves earlier images where they are when another is pushed,
        // so their addresses stay valid until the fixture is destroyed.
        m_images.push_back(bytes);
        EXPECT_NE(test::UpLoadResource(id, "SEQUA_SEQ_MASTER", m_images.back()), nullptr);
        return id;
    }
    // An instance {0x51, 0, 0, n}: masters, then its own section.
    SequenceInstance* Make(uint32_t n, const std::vector<Guid>& masters,
                           const std::function<void(AttributePacketBuilder&)>& own) {
        AttributePacketBuilder b;
        b.Create("SequenceInstance").Instance(Guid(0x51, 0, 0, n)).CreationFlags(1);
        // Command 0 of this section adds one master per GUID, in the order given, which is also
        // the order they play in. The section is written even when the list is empty.
        b.Section("CSystemCommands");
        for (const Guid& g : masters) b.Command(0, GuidBytes(g).data(), 16);
        b.Section("SequenceInstance");
        own(b);
        Create(b);
        return Find<SequenceInstance>(Guid(0x51, 0, 0, n));
    }
    // Writes each word least significant byte first: the GUID {0x51, 0, 0, 2} becomes 51 00 00 00,
    // eight zero bytes, then 02 00 00 00, sixteen bytes in all.
    static std::vector<uint8_t> GuidBytes(const Guid& g) {
        std::vector<uint8_t> out;
        for (uint32_t w : {g.GetWord(0), g.GetWord(1), g.GetWord(2), g.GetWord(3)})
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
        return out;
    }
    // The payload is a null pointer. The id is registered for this one send and released after it,
    // and a receiver has already acted when the call returns.
    static void Send(const char* name) {
        CEventId id;
        CEventHandler::RegisterMsg(id, name, kBasePtrMsgFormat);
        CEventHandler::SendMsg(CMsg(id, uintptr_t{0}));
        CEventHandler::UnRegisterMsg(id);
    }
    // Updates until no slot is active (at most `ticks`), noting each bin as it starts.
    std::string Run(int ticks = 200) {
        std::string started;
        // The bin last seen in each slot. A start is noted when a slot's pointer changes, so a bin
        // that starts and ends between two looks is missed. An idle look clears the entry, which
        // lets the same bin count again.
        const SequenceBin* seen[Sequa::scMaxNumSequences] = {};
        for (int t = 0; t < ticks; ++t) {
            bool any = false;
            for (int32_t s = 0; s < Sequa::scMaxNumSequences; ++s) {
                Sequence* q = Sequa::getSequence(s);
                if (!q->isActive()) {
                    seen[s] = nullptr;
                    continue;
                }
                any = true;
                if (seen[s] != q->getSequenceBin()) started += std::to_string(q->getSequenceBin()->mId) + " ";
                seen[s] = q->getSequenceBin();
            }
            if (!any) break;
            // At 0.05 seconds a step the default 200 ticks cover 10 seconds, far more than the 0.1
            // second bins need, and a chain that never ends still returns.
            Sequa::update(0.05f);
        }
        return started;
    }

private:
    std::deque<Bytes> m_images;
};

TEST_F(SequenceInstanceTest, TheSystemCommandsAreReadFirstAndABinNameOverridesMasterMode) {
    const Guid a = Upload(1, {1, 2});
    const Guid b = Upload(2, {3});
    // Masters only: the first bin of the first master.
    SequenceInstance* masters = Make(1, {a, Guid(0x5E0, 0, 0, 99), b}, [](AttributePacketBuilder& p) {
        p.U32(4, 1).U32(5, 0);
    });
    ASSERT_NE(masters, nullptr);
    EXPECT_EQ(masters->getNumMasters(), 2u) << "an unknown resource is ignored";
    EXPECT_EQ(masters->getFlags(), SI_PLAYING_MASTERS | SI_KEEP_WORLD);
    EXPECT_EQ(masters->getSequenceBin()->mId, 1u);
    // The index is that of the bin to play next, already one past the bin chosen above.
    EXPECT_EQ(masters->getBinIndex(), 1u);
    EXPECT_EQ(masters->getAudioState(), SequenceInstance::AUDIO_NONE);
    EXPECT_EQ(masters->getNextInstanceGuid(), Guid());
    // A found name plays that bin alone; one not found keeps master mode.
    SequenceInstance* named = Make(2, {a}, [](AttributePacketBuilder& p) { p.Text(1, "bin3").U32(5, 7); });
    // The name is found in the second master, which this instance does not list, so the lookup is
    // not limited to its own masters. Master mode is off, and the 7 given to command 5 shows up
    // only as the flag SI_USE_TRANSFORM.
    EXPECT_EQ(named->getFlags(), SI_USE_TRANSFORM);
    EXPECT_EQ(named->getSequenceBin()->mId, 3u);
    SequenceInstance* missing = Make(3, {b}, [](AttributePacketBuilder& p) { p.Text(1, "nothing"); });
    EXPECT_EQ(missing->getFlags(), SI_PLAYING_MASTERS);
    EXPECT_EQ(missing->getSequenceBin()->mId, 3u);
    // No masters and no bin: a start starts nothing and keeps listening.
    SequenceInstance* idle = Make(4, {}, [](AttributePacketBuilder& p) { p.Text(0, "idle").Text(1, "nothing"); });
    EXPECT_EQ(idle->getSequenceBin(), nullptr);
    Send("idle");
    EXPECT_TRUE(idle->isListening());
    EXPECT_FALSE(Sequa::getSequence(0)->isActive());
    // An audio command without its 16 bytes.
    Make(5, {}, [](AttributePacketBuilder& p) { p.U32(7, 1); });
    // The command carries 4 bytes instead of 16. Comparing with kReportsChecks rather than true
    // also covers a build where that constant is false: there the text must be absent.
    EXPECT_EQ(Has(Expressions(), "pGuid"), test::kReportsChecks);
}

TEST_F(SequenceInstanceTest, ANinthMasterGrowsTheArrayAndThePositionStaysValid) {
    std::vector<Guid> masters;
    for (uint32_t n = 1; n <= 9; ++n) masters.push_back(Upload(n, {n}));
    SequenceInstance* instance = Make(1, masters, [](AttributePacketBuilder& p) { p.Text(0, "go"); });
    EXPECT_EQ(instance->getNumMasters(), 9u);
    // Nine masters outgrow the capacity the array began with. That is reported as a failed check,
    // but the ninth is still stored, as the count above shows.
    EXPECT_EQ(Has(Expressions(), "m_seqMasterArray.capacity() == capacity"), test::kReportsChecks);
    Send("go");
    // Growth can move the array's storage, and a position kept as an address from before it would
    // dangle. Playing from the first bin to the ninth shows that the position survived.
    EXPECT_EQ(Run(), "1 2 3 4 5 6 7 8 9 ");
    EXPECT_TRUE(instance->isListening());
}

TEST_F(SequenceInstanceTest, TwoMastersOfTwoBinsPlayInOrderAndFinishOnce) {
    const Guid a = Upload(1, {1, 2});
    const Guid b = Upload(2, {3, 4});
    Listener done("done");
    SequenceInstance* instance =
        Make(1, {a, b}, [](AttributePacketBuilder& p) { p.Text(0, "go").Text(3, "done"); });
    Send("go");
    EXPECT_FALSE(instance->isListening());
    // A start message while it plays is not received.
    Send("go");
    EXPECT_EQ(Run(), "1 2 3 4 ");
    EXPECT_EQ(done.count, 1);
    EXPECT_TRUE(instance->isListening());
    // The end of the chain has moved the position back to the first bin of the first master, which
    // is why the next start plays all four again.
    EXPECT_EQ(instance->getSequenceBin()->mId, 1u);
    Send("go");
    EXPECT_EQ(Run(), "1 2 3 4 ");
    EXPECT_EQ(done.count, 2);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(SequenceInstanceTest, TheChainHandsOverToTheNextInstanceButNeverToItself) {
    const Guid a = Upload(1, {1});
    const Guid b = Upload(2, {2});
    Make(2, {b}, [](AttributePacketBuilder& p) { p.Text(0, "second"); });
    SequenceInstance* first = Make(1, {a}, [](AttributePacketBuilder& p) {
        p.Text(0, "go");
        const std::vector<uint8_t> next = GuidBytes(Guid(0x51, 0, 0, 2));
        p.Command(2, next.data(), 16);
    });
    Send("go");
    EXPECT_EQ(Run(), "1 2 ");
    EXPECT_TRUE(first->isListening());
    SequenceInstance* self = Make(3, {a}, [](AttributePacketBuilder& p) {
        p.Text(0, "self");
        const std::vector<uint8_t> me = GuidBytes(Guid(0x51, 0, 0, 3));
        p.Command(2, me.data(), 16);
    });
    Send("self");
    // With its own GUID as the next one, a hand-over would play the bin over and over until Run
    // gave up, and the string would hold many ones.
    EXPECT_EQ(Run(), "1 ");
    EXPECT_TRUE(self->isListening());
}

TEST_F(SequenceInstanceTest, AStartWithoutAFreeSlotStillStopsListening) {
    const Guid a = Upload(1, {1}, 5.0f);
    for (int i = 0; i < 16; ++i) Sequa::start(ById(1));
    SequenceInstance* instance = Make(1, {a}, [](AttributePacketBuilder& p) { p.Text(0, "go"); });
    Send("go");
    EXPECT_EQ(Has(Messages(), "ERROR: Sequa::start : unable to find open sequence slot"), test::kReportsChecks);
    // The instance stops listening on the message itself, whether or not the start finds a slot. A
    // refused chained start, in the next test, ends the other way.
    EXPECT_FALSE(instance->isListening());
}

// The chain's next start needs a second free slot (the finishing sequence
// still holds its own): refused, no sequence of the instance will end to
// link it again, so it listens at once, and the next start message plays on.
TEST_F(SequenceInstanceTest, ARefusedChainedStartLeavesTheInstanceListening) {
    const Guid a = Upload(1, {1, 2});
    const Guid b = Upload(2, {3});
    const Guid busy = Upload(3, {9}, 1000.0f);
    (void)busy;
    SequenceInstance* second = Make(2, {b}, [](AttributePacketBuilder& p) { p.Text(0, "second"); });
    SequenceInstance* chain = Make(1, {a}, [](AttributePacketBuilder& p) { p.Text(0, "go"); });
    SequenceInstance* handOver = Make(3, {b}, [](AttributePacketBuilder& p) {
        p.Text(0, "hand");
        const std::vector<uint8_t> next = GuidBytes(Guid(0x51, 0, 0, 2));
        p.Command(2, next.data(), 16);
    });
    // Each case is one way to a chained start: the instance goes on to its own next bin, or hands
    // over to another instance. In the first, both pointers name the same object.
    struct Case {
        const char* what;
        const char* message;
        SequenceInstance* starter;
        SequenceInstance* refused;  // the instance whose chained start is refused
        const char* again;          // its start message, and what it then plays
        std::string plays;
    } cases[] = {
        {"the next bin", "go", chain, chain, "go", "2 "},
        {"the hand-over", "hand", handOver, second, "second", "3 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Send(c.message);
        ASSERT_TRUE(Sequa::getSequence(0)->isActive());
        // Slot 0 holds the instance's own sequence. The other slots are filled only now, so that
        // the first start succeeds and just the chained one finds none.
        for (int i = 1; i < Sequa::scMaxNumSequences; ++i) Sequa::start(ById(9));
        for (int t = 0; t < 20 && Sequa::getSequence(0)->isActive(); ++t) Sequa::update(0.05f);
        ASSERT_FALSE(Sequa::getSequence(0)->isActive());
        EXPECT_EQ(Has(Messages(), "ERROR: Sequa::start : unable to find open sequence slot"), test::kReportsChecks);
        EXPECT_TRUE(c.refused->isListening());
        EXPECT_TRUE(c.starter->isListening());
        Sequa::stopAll();
        Send(c.again);
        // The refusal does not rewind the position: the first instance had moved on from bin 1 and
        // now plays bin 2 alone. In the second case the instance handed to had not played yet, so
        // it starts with its only bin, 3.
        EXPECT_EQ(Run(), c.plays);
        EXPECT_TRUE(c.refused->isListening());
    }
    EXPECT_TRUE(Messages().empty());
}

// A bin that ends inside its own start has ended the chain before the start
// returns: the instance listens again.
TEST_F(SequenceInstanceTest, ABinThatEndsAtOnceLeavesTheInstanceListening) {
    MasterWriter master;
    // No operation is added, so there is nothing to wait for and the walk reaches the end during
    // the start.
    BinWriter bin;
    bin.id = 1;
    bin.name = "bin1";
    master.Add(bin);
    const Guid a = UploadBytes(1, master.Build());
    Listener done("done");
    SequenceInstance* instance = Make(1, {a}, [](AttributePacketBuilder& p) { p.Text(0, "go").Text(3, "done"); });
    for (int round = 1; round <= 2; ++round) {
        Send("go");
        EXPECT_FALSE(Sequa::getSequence(0)->isActive());
        EXPECT_EQ(done.count, round);
        EXPECT_TRUE(instance->isListening());
    }
}

TEST_F(SequenceInstanceTest, AnInstanceDestroyedWhileItPlaysIsNotToldOfTheEnd) {
    const Guid a = Upload(1, {1, 2});
    SequenceInstance* instance = Make(1, {a}, [](AttributePacketBuilder& p) { p.Text(0, "go"); });
    Send("go");
    ASSERT_EQ(Sequa::getSequence(0)->mpOwner, instance);
    delete static_cast<Base*>(instance);
    // The destructor has to clear this pointer, since the sequence plays on without its owner and
    // would otherwise report its end to freed memory.
    EXPECT_EQ(Sequa::getSequence(0)->mpOwner, nullptr);
    EXPECT_EQ(Run(), "1 ");
}

// The owner, told of the stop, would chain into the master's next bin.
TEST_F(SequenceInstanceTest, UnloadingAMasterMidChainStartsNoneOfItsBinsAgain) {
    const Guid a = Upload(1, {1, 2});
    SequenceInstance* instance = Make(1, {a}, [](AttributePacketBuilder& p) { p.Text(0, "go"); });
    Send("go");
    ASSERT_TRUE(Sequa::getSequence(0)->isActive());
    ASSERT_TRUE(CResourceManager::RemoveAll());
    EXPECT_EQ(CResourceManager::Find(&a, nullptr, nullptr, nullptr), nullptr);
    for (int32_t s = 0; s < Sequa::scMaxNumSequences; ++s) EXPECT_FALSE(Sequa::getSequence(s)->isActive()) << s;
    EXPECT_EQ(Sequa::getLoadedSequenceBinCount(), 0);
    // The owner did move on to bin 2, so its index is past both bins, yet the start of that bin
    // led to no active slot.
    EXPECT_EQ(instance->getBinIndex(), 2u);
    // The instance's masters are gone: a further start plays nothing.
    Send("go");
    EXPECT_FALSE(Sequa::getSequence(0)->isActive());
}

TEST_F(SequenceInstanceTest, AudioThatWasNeverPrimedOrCannotBeIsReportedOrSkipped) {
    const Guid a = Upload(1, {1});
    const std::vector<uint8_t> audio = GuidBytes(Guid(0xAD, 0, 0, 1));
    SequenceInstance* instance = Make(1, {a}, [&](AttributePacketBuilder& p) {
        p.Text(0, "go").Text(6, "prime").Command(7, audio.data(), 16);
    });
    EXPECT_EQ(instance->getAudioState(), SequenceInstance::AUDIO_NOT_PRIMED);
    Send("go");
    EXPECT_EQ(Has(Messages(), "SequenceInstance::HandleEvents : Audio was never primed"), test::kReportsChecks);
    EXPECT_EQ(Run(), "1 ");
    // No such asset: priming fails at once and the start plays no sound.
    Send("prime");
    // The state becomes AUDIO_PRIMED even though there is no sound, and the zero handle is what
    // marks the failure.
    EXPECT_EQ(instance->getAudioState(), SequenceInstance::AUDIO_PRIMED);
    EXPECT_EQ(instance->getSoundHandle(), 0u);
    // Drops whatever the failed priming reported, so that the check below sees only the texts of
    // the second start.
    Messages();
    Send("go");
    EXPECT_FALSE(Has(Messages(), "Audio was"));
    // A start uses the priming up: another prime message is needed before the next one.
    EXPECT_EQ(instance->getAudioState(), SequenceInstance::AUDIO_NOT_PRIMED);
    EXPECT_EQ(Run(), "1 ");
}

// A cinematic as a level plays it: the master a stream's resource, the
// instance's start message, a real character, the custom camera on
// viewport 0, an effect and the screen effects, to its end.
TEST_F(SequenceInstanceTest, ACinematicPlaysToItsEndAndGivesTheCameraBack) {
    MakeAnimated(1);
    const test::sequa::GuidWords actor = {{0xA, 0, 0, 1}};
    auto words = [](std::initializer_list<uint32_t> ws) {
        Bytes out;
        for (uint32_t w : ws) test::sequa::PutU32(out, w);
        return out;
    };
    auto cat = [](Bytes x, const Bytes& y) {
        x.insert(x.end(), y.begin(), y.end());
        return x;
    };
    // Everything up to the wait runs inside the start. The keys end at 0.5 seconds like the wait,
    // so the moves finish just as the letter box is taken away and the bin ends.
    BinWriter w;
    w.id = 42;
    w.name = "intro";
    w.Op(SequenceBin::OP_ACTOR_CREATE, cat(BinWriter::Guid(actor), words({0, 0, 0, 0})));
    w.ActorTranslate(actor, {{0, 0, 0, 0}, {0.5f, 1, 0, 0}});
    w.CameraCreate(1);
    w.CameraFov(1, {{0, 40}, {0.5f, 60}});
    w.Op(SequenceBin::OP_VFX_CREATE, cat(cat(words({3}), BinWriter::Name("spark", 64)), Bytes(12, 0)));
    w.Op(SequenceBin::OP_VFX_CONTROL, words({3, 0}));
    // The first word chooses in or out and the second is a duration in seconds; a zero word has
    // the same bits as the float 0.
    w.Op(SequenceBin::OP_LETTER_BOX, words({1, 0}));
    w.KeyOp(SequenceBin::OP_SCREEN_BLUR, {}, 2,
            cat(test::sequa::KeyArray<test::sequa::Key1>({{0, 0}, {0.5f, 1}}),
                test::sequa::KeyArray<test::sequa::Key3>({{0, 1, 1, 1}, {0.5f, 1, 0, 0}})));
    w.ScriptEvent(2, "go");
    w.Wait(0.5f);
    w.Op(SequenceBin::OP_LETTER_BOX, words({0, 0}));
    const Guid master = UploadBytes(1, MasterWriter().Add(w).Build());
    QvCamera* before = CameraManager::GetSingleton().GetViewportCamera(0);
    Listener done("intro done");
    Make(1, {master}, [](AttributePacketBuilder& p) { p.Text(0, "intro go").Text(3, "intro done"); });
    // Clears the calls made during the setup, leaving only those of the playback.
    game.Take();
    Send("intro go");
    EXPECT_NE(SequaCamera::spCustomCameraInfo, nullptr);
    EXPECT_EQ(Run(), "42 ");
    const std::string calls = game.Take();
    const std::vector<std::string> order = {
        "disableWorld", "onActorPossessed",  "letterBoxIn",  "screenBlurBegin 1 1 0", "scriptEvent 2 2",
        "onSequenceStart", "setScreenBlurAmount", "letterBoxOut", "screenBlurEnd", "enableWorld",
        "onActorDispossessed", "onSequenceStop"};
    size_t at = 0;
    // Checks a subsequence: other calls may stand between the expected ones. A missing call leaves
    // the search position as it was, so the rest are still looked for from there.
    for (const std::string& call : order) {
        const size_t found = calls.find(call, at);
        EXPECT_NE(found, std::string::npos) << call << " in order in " << calls;
        if (found != std::string::npos) at = found;
    }
    EXPECT_EQ(done.count, 1);
    EXPECT_EQ(SequaCamera::spCustomCameraInfo, nullptr);
    EXPECT_EQ(CameraManager::GetSingleton().GetViewportCamera(0), before);
    EXPECT_TRUE(Messages().empty());
}

}  // namespace
