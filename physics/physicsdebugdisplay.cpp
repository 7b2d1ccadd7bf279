// Recorded drawing of kit shapes and collidables.

#include "physics/physicsdebugdisplay.h"

#include "framework/core/streamhandler/streamhandler.h"

namespace {

std::vector<PhysicsDebugDrawRecord>& Records() {
    static std::vector<PhysicsDebugDrawRecord> records;
    return records;
}

}  // namespace

void DebugDrawShape(const PhysicsKit::Shape* shape, uint8_t red, uint8_t green, uint8_t blue,
                    const PhysicsKit::Transform* transform) {
    if (GetSystemFlag(0) == 0 || shape == nullptr) return;
    Records().push_back({shape, nullptr, transform != nullptr ? *transform : PhysicsKit::Transform::Identity(),
                         red, green, blue});
}

void DebugDrawCollidable(const PhysicsKit::Collidable* collidable, uint8_t red, uint8_t green, uint8_t blue) {
    if (GetSystemFlag(0) == 0 || collidable == nullptr) return;
    Records().push_back({collidable->GetShape(), collidable, collidable->GetTransform(), red, green, blue});
}

const std::vector<PhysicsDebugDrawRecord>& GetPhysicsDebugDrawRecords() { return Records(); }

void ClearPhysicsDebugDraw() { Records().clear(); }
