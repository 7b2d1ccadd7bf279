#pragma once

// A stream manager over temporary drives with the asset chunks registered
// and a "TST" resource handler whose objects are the bytes it was given, for
// the resource manager's and the asset chunks' tests. Records still held at
// the end are removed, so every test starts with an empty registry.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/core/resourcemanager/assetchunks.h"
#include "framework/core/resourcemanager/resourcehandler.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "tests/framework/core/streammanager/streammanagerfixture.h"
#include "vandre/src/qvstream.h"

namespace test {

// Objects are std::strings of the bytes read; the handler-data word is the size.
class TextResourceHandler : public CResourceHandler {
public:
    explicit TextResourceHandler(std::string* log) : m_log(log) { Register("TST"); }
    ~TextResourceHandler() override { Unregister("TST"); }

    void* Load(const char* pName, const char*, const char* pPath, QvStream* pStream, uint32_t size,
               uint32_t* pHandlerData) override {
        if (failLoad || (pName != nullptr && !refuseName.empty() && refuseName == pName)) return nullptr;
        const uint32_t take = size < readLimit ? size : readLimit;
        std::string bytes(take, '\0');
        if (take != 0 && QvStreamRead(pStream, bytes.data(), take) != take) return nullptr;
        *m_log += std::string("load:") + (pName != nullptr ? pName : "-") + "=" + bytes;
        if (pPath != nullptr && pPath[0] != '\0') *m_log += std::string("@") + pPath;
        *m_log += " ";
        *pHandlerData = size;
        return new std::string(bytes);
    }
    bool Unload(const char*, void* pObject) override {
        auto* text = static_cast<std::string*>(pObject);
        if (refuseUnload) return false;
        *m_log += "unload:" + *text + " ";
        delete text;
        return true;
    }

    bool failLoad = false;
    std::string refuseName;  // a load of this name alone fails
    bool refuseUnload = false;
    uint32_t readLimit = UINT32_MAX;

private:
    std::string* m_log;
};

class ResourceTest : public StreamManagerFixture {
protected:
    void SetUp() override {
        StreamManagerFixture::SetUp();
        RegisterAssetChunkHandlers();
        handler = std::make_unique<TextResourceHandler>(&log);
    }
    void TearDown() override {
        handler->refuseUnload = false;
        CResourceManager::RemoveAll();
        EndTick();
        *CResourceManager::GetVerboseFlag() = false;
        EXPECT_EQ(CResourceManager::GetHead(), nullptr);
        handler.reset();
        UnregisterAssetChunkHandlers();
        StreamManagerFixture::TearDown();
    }

    // Destroys what was marked for deletion, as the end of the logic tick does.
    static void EndTick() { CEventHandler::DeleteEventHandlersForMsg(CEventHandler::iMsgDeleteEntity); }

    void Write(const char* name, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(drives.Write('D', name, std::string(bytes.begin(), bytes.end())));
    }
    // Frames (system tick, time slice, end of tick) until `done`; file reads
    // finish on the file library's threads, so each round lets them run.
    bool RunUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 20000 && !done(); ++i) {
            SendSystemTick();
            manager->TimeSlice(0);
            EndTick();
            std::this_thread::yield();
        }
        return done();
    }
    int32_t Status(HStream h) const {
        const Stream* s = manager->GetStream(h);
        return s != nullptr ? s->GetStatus() : -100;
    }
    // Every report's text, in order.
    std::string Reports() const {
        return reports.Text();
    }
    std::string Asserts() const {
        std::string all;
        for (const RecordedAssert& a : asserts.reports) all += a.message + "\n";
        return all;
    }

    std::string log;
    std::unique_ptr<TextResourceHandler> handler;
};

}  // namespace test
