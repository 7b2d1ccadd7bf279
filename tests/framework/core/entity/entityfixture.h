#pragma once

// A framework with a sim manager, the group and scene managers and the world
// and user-data extensions, in which tests make real entities from packets.

#include <memory>
#include <vector>

#include "framework/core/entity/entity.h"
#include "framework/core/graphics/frameworkplugins.h"
#include "framework/core/scenemanager/scenemanager.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "tests/framework/core/simmanager/simmanagertest.h"
#include "vandre/plugin/userdata/qpuserdata.h"
#include "vandre/src/qvframe.h"
#include "vandre/world/qpworld.h"

namespace test {

class EntityTest : public test::SimManagerTest {
protected:
    void RegisterExtensions() override {
        ASSERT_TRUE(QpWorldPluginAttach());
        ASSERT_TRUE(QpUserDataPluginAttach());
        // The scene manager marks moved clumps through every atomic's framework record.
        ASSERT_TRUE(TOVU::QpTOVUAtomicPluginAttach());
    }
    void SetUp() override {
        groups = std::make_unique<GroupManager>(512, 5);
        scene = std::make_unique<SceneManager>();
        test::SimManagerTest::SetUp();
        if (HasFatalFailure()) return;
        CClassFactory::Register("Entity", CreateFromPacket<Entity>, sizeof(Entity));
    }
    void TearDown() override {
        test::SimManagerTest::TearDown();
        scene.reset();
        groups.reset();
    }
    Entity* Make(uint32_t n) { return MakeAs<Entity>("Entity", n); }
    // An entity of a registered class, made from a packet.
    template <class T>
    T* MakeAs(const char* className, uint32_t n) {
        AttributePacketBuilder b;
        b.Create(className).Instance(Guid(0xE, 0, 0, n)).CreationFlags(1);
        Create(b);
        return Find<T>(Guid(0xE, 0, 0, n));
    }
    // A frame under the entity's own, carrying the given string arrays.
    static QvFrame* AddNamedFrame(QvFrame* parent, const std::vector<std::vector<const char*>>& arrays,
                                  QvV3d pos = {0, 0, 0}) {
        QvFrame* frame = QvFrameCreate();
        QvFrameTranslate(frame, &pos, qvCOMBINE_REPLACE);
        QvFrameAddChild(parent, frame);
        for (const auto& texts : arrays) {
            const int32_t i =
                QvFrameAddUserDataArray(frame, "name", qpSTRINGUSERDATA, static_cast<int32_t>(texts.size()));
            for (size_t k = 0; k < texts.size(); ++k)
                QpUserDataArraySetString(QvFrameGetUserDataArray(frame, i), static_cast<int32_t>(k), texts[k]);
        }
        return frame;
    }

    std::unique_ptr<GroupManager> groups;
    std::unique_ptr<SceneManager> scene;
};

}  // namespace test
