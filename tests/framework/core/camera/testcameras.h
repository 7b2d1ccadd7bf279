#pragma once

// A camera kind for the camera framework's tests: its camera stands at the
// view its description holds and logs its calls.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/camera/camera.h"

namespace test {

// Every start, update and deletion of a test camera, in order.
inline std::vector<std::string> g_log;

// A kind whose camera stands at a fixed view and logs its calls.
class TestInfo : public CameraInfo {
public:
    TestInfo(std::string name, QvV3d position, QvV3d rotation = {0, 0, 0}, float fov = 1.0f, bool modifier = false)
        : name(std::move(name)), position(position), rotation(rotation), fov(fov), modifier(modifier) {}
    Camera* CreateCamera() override;
    bool IsModifier() const override { return modifier; }
    const char* GetName() const override { return name.c_str(); }

    std::string name;
    QvV3d position, rotation;
    float fov;
    bool modifier;
    std::function<void()> onUpdate;
};

class TestCamera : public Camera {
public:
    explicit TestCamera(TestInfo* info) : Camera(info), name(info->name) { RefreshSettings(); }
    ~TestCamera() override { g_log.push_back("delete " + name); }
    void Start(uint32_t viewport, uint8_t startFlag) override {
        g_log.push_back("start " + name + " " + std::to_string(viewport) + " " + std::to_string(startFlag));
    }
    void Update(float) override {
        g_log.push_back("update " + name);
        TestInfo* info = static_cast<TestInfo*>(GetCameraInfo());
        if (info != nullptr && info->onUpdate) info->onUpdate();
    }
    void RefreshSettings() override {
        TestInfo* info = static_cast<TestInfo*>(GetCameraInfo());
        if (info == nullptr) return;
        SetPosition(info->position);
        SetRotation(info->rotation);
        SetFieldOfView(info->fov);
    }
    std::string name;
};

inline Camera* TestInfo::CreateCamera() { return new TestCamera(this); }

}  // namespace test
