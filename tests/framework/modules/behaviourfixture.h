#pragma once

// A framework with a sim manager, an event scheduler and an entity data
// manager, for the placed behaviours: they are made from packets, woken by
// post-spawn initialisation and named messages, and their outputs are
// logged as "name:who" where who is the instance id's last word of the
// object the message's data points at (0 for none), "+owned" when the
// scheduler owns it.

#include <memory>
#include <string>
#include <vector>

#include "framework/core/entity/baseptrmsgdata.h"
#include "framework/core/persistence/entitydatamanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/time/gametime.h"
#include "tests/framework/core/entity/entityfixture.h"

namespace test {

class OutputLog : public CEventHandler {
public:
    explicit OutputLog(std::string* log) : m_log(log) {}
    ~OutputLog() override {
        for (auto& id : m_ids) {
            UnLinkMsg(*id);
            UnRegisterMsg(*id);
        }
    }
    void Listen(const char* name) {
        m_ids.push_back(std::make_unique<CEventId>());
        RegisterAndLinkMsg(*m_ids.back(), name, "BasePtrMsgData*");
    }
    void HandleEvents(const CMsg& msg) override {
        const BasePtrMsgData* data = BasePtrMsgData::FromMsg(msg);
        const Base* who = data != nullptr ? data->m_pBase.Get() : nullptr;
        *m_log += std::string(msg.Id->m_pName) + ":" + std::to_string(who != nullptr ? who->InqInstanceId()->GetWord(3) : 0) + " ";
    }

private:
    std::string* m_log;
    std::vector<std::unique_ptr<CEventId>> m_ids;
};

class BehaviourTest : public EntityTest {
protected:
    void SetUp() override {
        EntityTest::SetUp();
        if (HasFatalFailure()) return;
        scheduler = std::make_unique<EventScheduler>(32);
        data = std::make_unique<EntityDataManager>(16, &dataHeap);
        g_gameTime.gameMs = 0;
        out = std::make_unique<OutputLog>(&log);
    }
    void TearDown() override {
        out.reset();
        sim.reset();
        data.reset();
        scheduler.reset();
        EntityTest::TearDown();
    }
    static void Send(const char* name, Base* about = nullptr) {
        CEventId id;
        CEventHandler::RegisterMsg(id, name, "BasePtrMsgData*");
        BasePtrMsgData data(about);
        CEventHandler::SendMsg(CMsg(id, about != nullptr ? data.AsMsgData() : 0));
        CEventHandler::UnRegisterMsg(id);
    }
    static void PostSpawn() { CEventHandler::SendMsg(CMsg(iMsgPostSpawnInitialize, 0)); }
    // Moves the game clock on and runs one logic tick, which delivers what is due.
    static void Advance(uint32_t ms) {
        g_gameTime.gameMs += ms;
        CEventHandler::SendMsg(CMsg(iMsgRunningTick, 0));
    }
    static void EndTick() { CEventHandler::DeleteEventHandlersForMsg(CEventHandler::iMsgDeleteEntity); }
    // A packet of the class for instance {0xE, 0, 0, n} with its own section open.
    static AttributePacketBuilder Packet(const char* className, uint32_t n) {
        AttributePacketBuilder b;
        b.Create(className).Instance(Guid(0xE, 0, 0, n)).CreationFlags(1);
        b.Section(className);
        return b;
    }
    template <class T>
    T* MakeFrom(const AttributePacketBuilder& b, uint32_t n) {
        Create(b);
        return Find<T>(Guid(0xE, 0, 0, n));
    }

    std::string log;
    RecordingAllocator dataHeap;
    std::unique_ptr<EventScheduler> scheduler;
    std::unique_ptr<EntityDataManager> data;
    std::unique_ptr<OutputLog> out;
};

}  // namespace test
