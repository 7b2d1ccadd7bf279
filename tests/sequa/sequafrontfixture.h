#pragma once

// The front end over the sequence objects' framework: the logic messages
// registered, one front end made with the default allocator, masters of
// numbered bins loaded through it as the resource manager would, and the
// render camera for the debug table.

#include <functional>
#include <string>
#include <vector>

#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/mainloop/mainloop.h"
#include "sequa/sequa.h"
#include "sequa/sequencebin.h"
#include "tests/sequa/sequaobjectsfixture.h"
#include "tests/support/resourceload.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvraster.h"

namespace test {

class SequaFrontTest : public SequaObjectsTest {
protected:
    void SetUp() override {
        SequaObjectsTest::SetUp();
        if (HasFatalFailure()) return;
        RegisterLogicMessages();
        front = new Sequa(GetDefaultAllocator());
    }
    void TearDown() override {
        CResourceManager::RemoveAll();
        // Without the front end the data is freed as its handler would.
        for (void* data : m_loaded)
            if (front != nullptr) front->Unload("SEQUA_SEQ_MASTER", data);
            else FreeStreamData(data, GetDefaultAllocator());
        m_loaded.clear();
        delete front;
        UnRegisterLogicMessages();
        SequaObjectsTest::TearDown();
    }

    // A master of bins with these identifiers, named prefix + identifier,
    // each waiting 5 seconds.
    static sequa::Bytes Master(const std::vector<uint32_t>& ids, const std::string& prefix = "bin") {
        sequa::MasterWriter master;
        for (uint32_t id : ids) {
            sequa::BinWriter bin;
            bin.id = id;
            bin.name = prefix + std::to_string(id);
            bin.Wait(5.0f);
            master.Add(bin);
        }
        return master.Build();
    }
    // Loaded through the front end; the bytes are kept for the test.
    void* Load(const sequa::Bytes& bytes, const char* name, int64_t size = -1) {
        void* data = LoadResource(*front, bytes, name, "SEQUA_SEQ_MASTER", size);
        if (data != nullptr) m_loaded.push_back(data);
        return data;
    }
    void Unload(void* data) {
        std::erase(m_loaded, data);
        front->Unload("SEQUA_SEQ_MASTER", data);
    }
    static SequenceStartInfo ById(uint32_t id) {
        SequenceStartInfo info;
        info.mSequenceBinId = id;
        return info;
    }
    // The loaded table's identifiers in order.
    static std::string Ids() {
        std::string out;
        for (int32_t i = 0; i < Sequa::getLoadedSequenceBinCount(); ++i)
            out += (i ? " " : "") + std::to_string(Sequa::getSequenceBin(i)->mId);
        return out;
    }
    static bool Has(const std::vector<std::string>& texts, const std::string& text) {
        for (const std::string& t : texts)
            if (t.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> Expressions() const { return asserts.Expressions(); }
    // Runs `body` with a render camera set.
    static void WithRenderCamera(const std::function<void()>& body) {
        QvCamera* camera = QvCameraCreate();
        QvFrame* frame = QvFrameCreate();
        QvCameraSetFrame(camera, frame);
        QvRaster* raster = QvRasterCreate(640, 480, 0, qvRASTERTYPECAMERA);
        QvCameraSetRaster(camera, raster);
        MainLoop::Render::SetCamera(camera);
        body();
        MainLoop::Render::SetCamera(nullptr);
        QvCameraSetRaster(camera, nullptr);
        QvRasterDestroy(raster);
        QvCameraSetFrame(camera, nullptr);
        QvCameraDestroy(camera);
        QvFrameDestroy(frame);
    }

    Sequa* front = nullptr;

private:
    std::vector<void*> m_loaded;
};

}  // namespace test
