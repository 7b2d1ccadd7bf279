#pragma once

// A framework with a sim manager for the object-model tests, acting as the
// shell: it registers the test classes, counts entity-added callbacks and
// checks at its end that every Base went back to the entity allocator.
//
// Probe is a Base that logs its construction, its own packet section
// ("Probe": command 1 a value, command 2 a second value), post-spawn
// initialisation and its destruction, and can be told to act while it is
// being configured.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/report.h"
#include "framework/core/attributehandler/classfactory.h"
#include "framework/core/entity/base.h"
#include "framework/core/simmanager/simmanager.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "tools/streamwriter/chunkstreambuilder.h"
#include "tests/support/frameworkfixture.h"
#include "tests/support/recording.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvstream.h"

namespace test {

inline std::string g_simLog;
// Runs inside every Probe's HandleAttributes, with the probe.
inline std::function<void(class Probe*)> g_onAttributes;

class Probe : public Base {
public:
    static const ClassID s_classId;

    explicit Probe(const AttributePacket* pPacket) : Base(pPacket) {
        LinkMsg(iMsgPostSpawnInitialize, nullptr);
        g_simLog += "new ";
    }
    ~Probe() override {
        if (IsLinkedToMsg(iMsgPostSpawnInitialize)) UnLinkMsg(iMsgPostSpawnInitialize);
        g_simLog += "gone:" + std::to_string(value) + " ";
    }
    void HandleAttributes(const AttributePacket* pPacket) override {
        Base::HandleAttributes(pPacket);
        for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
            if (it->GetCommandId() == 1) value = it->GetAs_QvUInt32();
            if (it->GetCommandId() == 2) second = it->GetAs_QvUInt32();
        }
        if (g_onAttributes) g_onAttributes(this);
    }
    bool QueryInterface(ClassID classId, void** ppInterface) override {
        if (classId == s_classId) {
            *ppInterface = this;
            return true;
        }
        return Base::QueryInterface(classId, ppInterface);
    }
    void HandleEvents(const CMsg& msg) override {
        if (msg.Id == GetMsgId(iMsgPostSpawnInitialize)) {
            ++postSpawns;
            g_simLog += "post:" + std::to_string(value) + " ";
        }
    }

    uint32_t value = 0;
    uint32_t second = 0;
    int postSpawns = 0;
};
inline const ClassID Probe::s_classId = "Probe";

// An attribute handler that is not a Base: the sim manager registers it.
class Plain : public CAttributeHandler {
public:
    explicit Plain(const AttributePacket* = nullptr) {}
    static CAttributeHandler* Create(const AttributePacket* pPacket) { return new Plain(pPacket); }
};

inline const Guid kGuidA(0xA, 0, 0, 1);
inline const Guid kGuidB(0xB, 0, 0, 2);

// A Probe packet: class chunk, instance, creation flags (unless none), value.
inline AttributePacketBuilder ProbePacket(const Guid& id, uint32_t value, int32_t flags = 1) {
    AttributePacketBuilder b;
    b.Create("Probe").Instance(id);
    if (flags >= 0) b.CreationFlags(static_cast<uint32_t>(flags));
    b.Section("Probe").U32(1, value);
    return b;
}

class SimManagerTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        if (HasFatalFailure()) return;
        ReportInit();
        ReportSetVerbosity(REPORT_VERBOSITY_2);
        ReportAddTarget(3, &reports);
        g_simLog.clear();
        g_onAttributes = nullptr;
        s_added = 0;
        EntityAddedCallback = [] { ++s_added; };
        CClassFactory::Register("Base", Base::Create, sizeof(Base));
        CClassFactory::Register("Probe", CreateFromPacket<Probe>, sizeof(Probe));
        CClassFactory::Register("Plain", Plain::Create, sizeof(Plain));
        MakeSim(1024, 1024);
    }
    void TearDown() override {
        g_onAttributes = nullptr;
        sim.reset();
        EXPECT_TRUE(baseHeap.live.empty()) << "every Base went back to the entity allocator";
        EXPECT_EQ(baseHeap.refs, 0u);
        EntityAddedCallback = nullptr;
        CClassFactory::Shutdown();
        ReportInit();
        FrameworkTest::TearDown();
    }
    void MakeSim(uint32_t handlers, uint32_t packets) {
        sim.reset();
        sim = std::make_unique<SimManager>(handlers, packets, &baseHeap);
    }

    // Dispatches one chunk of each (id, payload) through the stream handler.
    static void Dispatch(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& chunks) {
        ChunkStreamBuilder builder;
        for (const auto& c : chunks) builder.Chunk(c.first, c.second);
        std::vector<uint8_t> bytes = builder.Bytes();
        QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        ASSERT_NE(stream, nullptr);
        StreamHandler::ProcessStream(stream);
        QvStreamClose(stream, nullptr);
    }
    static void Create(const AttributePacketBuilder& packet, uint32_t keep = 0, uint32_t chunk = 0x704) {
        Dispatch({{chunk, packet.CreationPayload(keep)}});
    }
    template <class T = Probe>
    T* Find(const Guid& id, const CAttributeHandler* after = nullptr) {
        return static_cast<T*>(sim->FindEntity(id, after));
    }
    // Sim reports at or above warning, one per line.
    std::string Problems() const {
        std::string all;
        for (const RecordedReport& r : reports.writes)
            if ((r.code & 0x7F) == 1 && (r.code & 0xF0000) >= 0x20000) all += r.text;
        return all;
    }
    bool Reported(const std::string& text) const {
        for (const RecordedReport& r : reports.writes)
            if (r.text.find(text) != std::string::npos) return true;
        return false;
    }

    static inline int s_added = 0;
    RecordingAllocator baseHeap;
    RecordingReportTarget reports;
    std::unique_ptr<SimManager> sim;
};

}  // namespace test
