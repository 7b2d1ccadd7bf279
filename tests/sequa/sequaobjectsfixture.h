#pragma once

// Sequence objects over the real framework: a sim manager with animated
// entities of the animation tests' character, the effects library with one
// named effect ("spark"), the camera manager, the recording interface (which
// here keeps the actor's position and matrix as they are set), and the three
// pools reset around each test.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/camera/cameramanager.h"
#include "pyra/src/vfxbyname.h"
#include "sequa/sequaactor.h"
#include "sequa/sequacamera.h"
#include "sequa/sequavfx.h"
#include "sequa/sequence.h"
#include "tests/framework/toolkits/animation/animatedfixture.h"
#include "tests/pyra/src/pyrafixture.h"
#include "tests/support/sequa/recordingsequainterface.h"
#include "tools/sequawriter/masterwriter.h"

namespace test {

// The actor's entity as the game would keep it: what is set is what is read.
class LiveSequaInterface : public RecordingSequaInterface {
public:
    void setActorPosition(Animated* entity, const vec4flt& p) override {
        RecordingSequaInterface::setActorPosition(entity, p);
        actorPosition = p;
        actorMatrix.m[12] = p.x;
        actorMatrix.m[13] = p.y;
        actorMatrix.m[14] = p.z;
    }
    void getActorMatrix(Animated* entity, mat44flt* m) override {
        RecordingSequaInterface::getActorMatrix(entity, m);
        m->m[12] = actorPosition.x;
        m->m[13] = actorPosition.y;
        m->m[14] = actorPosition.z;
    }
    void setActorMatrix(Animated* entity, const mat44flt& m) override {
        RecordingSequaInterface::setActorMatrix(entity, m);
        actorMatrix = m;
        vec4flt_Set(m.m[12], m.m[13], m.m[14], 1.0f, &actorPosition);
    }
    // The calls since the last look, and forgets them.
    std::string Take() {
        std::string all = Calls();
        calls.clear();
        return all;
    }
};

// True when the fields lie after the object's `Base` part in the order
// given, without overlapping, and the object ends within its alignment of
// the last: the records' layout on this machine, pointers at their own size.
template <class Base, class Object, class... Fields>
bool FieldsFollowInOrder(const Object& object, const Fields&... fields) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(&object);
    uintptr_t at = start + sizeof(Base);
    bool inOrder = true;
    ((inOrder = inOrder && reinterpret_cast<uintptr_t>(&fields) >= at,
      at = reinterpret_cast<uintptr_t>(&fields) + sizeof(fields)),
     ...);
    return inOrder && at <= start + sizeof(Object) && start + sizeof(Object) - at < alignof(Object);
}

inline VFXInit* g_sparkInit = nullptr;
inline VFXInit* FindSpark(const VFXGuid& name) { return name == VFXName::FromText("spark") ? g_sparkInit : nullptr; }

class SequaObjectsTest : public PyraTestOn<AnimatedTest> {
protected:
    void SetUp() override {
        PyraTestOn::SetUp();
        if (HasFatalFailure()) return;
        CameraManager::Create();
        InitWriter w;
        w.Event(w.Effect(kTypeA, 0, 0, 4), 0, 0.0f);
        g_sparkInit = Patched(w.Flags(kVFXInitFlag_AlwaysUpdate));
        m_previousFinder = Pyra::SetInitByNameFinder(FindSpark);
        ResetPools();
        game.possessed = true;
    }
    void TearDown() override {
        ResetPools();
        delete SequaCamera::spCustomCameraInfo.GetPtr();
        SequaCamera::spCustomCameraInfo = nullptr;
        Pyra::SetInitByNameFinder(m_previousFinder);
        g_sparkInit = nullptr;
        CameraManager::Destroy();
        // Entities marked for deletion go as at the end of a logic tick.
        CEventHandler::DeleteEventHandlersForMsg(CEventHandler::iMsgDeleteEntity);
        PyraTestOn::TearDown();
    }
    static void ResetPools() {
        resetSequaActorPool();
        resetSequaCameraPool();
        resetSequaVfxPool();
    }
    // Messages of the assertions and warnings reported so far, and forgets them.
    std::vector<std::string> Messages() {
        std::vector<std::string> texts;
        for (const RecordedAssert& a : asserts.reports) texts.push_back(a.message);
        asserts.reports.clear();
        return texts;
    }
    // A stored creation packet of an animated entity that has not been made.
    void StorePacket(uint32_t n) {
        AttributePacketBuilder b;
        b.Create("Animated").Instance(Guid(0xA, 0, 0, n)).CreationFlags(0);
        Create(b);
    }
    // A sequence placed by a quarter turn about Y and moved by (10, 0, 0).
    void Place() {
        sequence.mFlags |= SEQ_USE_TRANSFORM;
        mat44flt_Identity(&sequence.mTransform);
        mat44flt_FromEuler(kHalfPi, 0.0f, 0.0f, &sequence.mTransform);
        sequence.mTransform.m[12] = 10.0f;
    }

    LiveSequaInterface game;
    Sequence sequence;

private:
    Pyra::InitByNameFinder m_previousFinder = nullptr;
};

}  // namespace test
