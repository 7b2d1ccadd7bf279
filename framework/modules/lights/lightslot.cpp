// The engine light a light entity owns: creation, type swaps, the world and
// the shared commands.
#include "framework/modules/lights/lightslot.h"

#include "common/assert.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/toolkits/world/helpers/lighthelper.h"
#include "framework/toolkits/world/level.h"
#include "vandre/src/qvframe.h"
#include "vandre/world/qplight.h"
#include "vandre/world/qpwrldobj.h"

namespace LightSlot {
namespace {

// Free functions that work on a light pointer and a type owned by the calling entity. Create makes
// the light, HandleCommand changes its settings, and SetType swaps the engine object when the type
// changes. The pointer and type are taken by reference where a swap can happen, so the caller's
// fields follow it. The type is stored even while there is no light, and type 0 means the light
// stays out of the world.
enum : uint32_t { CMD_Kind = 0, CMD_Cone = 1, CMD_Radius = 2, CMD_Flags = 3 };
constexpr uint32_t kKinds = 6;
// Indexed by the kind number found in packets, so the order is part of the data format: kind 3 is
// a point light. The engine constants themselves do not appear in the data.
constexpr int32_t kTypes[kKinds] = {0, qpLIGHTDIRECTIONAL, qpLIGHTAMBIENT, qpLIGHTPOINT, qpLIGHTSPOT, qpLIGHTSPOTSOFT};
constexpr uint32_t kFlagChoices = 3;
// Choice 0 lights atomics and world, 1 only atomics, 2 only the world. Entry 0 is also the default
// that Create sets.
constexpr int32_t kFlags[kFlagChoices] = {qpLIGHTLIGHTATOMICS | qpLIGHTLIGHTWORLD, qpLIGHTLIGHTATOMICS,
                                          qpLIGHTLIGHTWORLD};
// This is pi / 180. A cone command of 45 degrees gives 0.7853982, the same as the default cone.
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kDefaultCone = 0.7853982f;
constexpr float kDefaultRadius = 1000.0f;

}  // namespace

QpLight* Create(uint32_t type, bool keepFrameless) {
    QpLight* light = QpLightCreate(static_cast<int32_t>(type));
    if (light == nullptr) return nullptr;
    QvFrame* frame = QvFrameCreate();
    if (frame == nullptr) {
        // This return comes before the defaults and the world, so a light kept without a frame has
        // neither.
        if (keepFrameless) return light;
        QpLightDestroy(light);
        return nullptr;
    }
    QvFrameSetIdentity(frame);
    QpLightSetFrame(light, frame);
    const QvRGBAReal white = {1.0f, 1.0f, 1.0f, 1.0f};
    QpLightSetColor(light, &white);
    QpLightSetConeAngle(light, kDefaultCone);
    QpLightSetRadius(light, kDefaultRadius);
    QpLightSetFlags(light, kFlags[0]);
    // Joining comes last, when the frame and settings are in place.
    if (type != 0) CLevel::AddLight(light);
    return light;
}

// The type is recorded first, whether or not there is a light to change. A swap runs even when the
// type equals the old one.
void SetType(QpLight*& light, uint32_t& lightType, uint32_t type) {
    lightType = type;
    if (light == nullptr) return;
    if (type == 0) {
        // The light object survives with its frame and settings, so a later change to another type
        // can still take them over.
        if (QpWorld* world = QpLightGetWorld(light)) CLevel::WorldRemoveLight(world, light);
        return;
    }
    // The replacement is made before the old light is touched. If that fails, the old light stays
    // as it is, still in its world.
    QpLight* replacement = QpLightCreate(static_cast<int32_t>(type));
    if (replacement == nullptr) return;
    QpWorld* world = QpLightGetWorld(light);
    if (world != nullptr) CLevel::WorldRemoveLight(world, light);
    QvFrame* frame = QpLightGetFrame(light);
    // The frame is detached first, so the old light no longer refers to it when it is destroyed
    // below.
    QpLightSetFrame(light, nullptr);
    QpLightSetFrame(replacement, frame);
    QpLightSetRadius(replacement, QpLightGetRadius(light));
    QpLightSetColor(replacement, QpLightGetColor(light));
    QpLightSetConeAngle(replacement, QpLightGetConeAngle(light));
    QpLightSetFlags(replacement, QpLightGetFlags(light));
    // The replacement goes into the world the old light was in. If there was none it stays outside
    // until AddToWorld is called.
    if (world != nullptr) CLevel::WorldAddLight(world, replacement);
    // This must follow the copying above, which reads from the old light.
    QVS::LightHelper::Destroy(light);
    light = replacement;
}

// A light that already has a world is left alone, so this can be called after every packet.
void AddToWorld(QpLight* light, uint32_t lightType) {
    if (lightType != 0 && light != nullptr && QpLightGetWorld(light) == nullptr) CLevel::AddLight(light);
}

// The result tells whether the id is one of the four shared commands, not whether a setting
// changed: a bad value or a missing light still gives true.
bool HandleCommand(QpLight*& light, uint32_t& lightType, const AttributeCommand& command,
                   [[maybe_unused]] const char* illegalText) {
    switch (command.GetCommandId()) {
    case CMD_Kind: {
        const uint32_t kind = command.GetAs_QvUInt32();
        // The check keeps an index above 5 from reading past kTypes; the light and its type stay
        // unchanged.
        ZU_CHECK_MSG(kind < kKinds, true, "%s", illegalText);
        SetType(light, lightType, static_cast<uint32_t>(kTypes[kind]));
        return true;
    }
    case CMD_Cone:
        if (light != nullptr) QpLightSetConeAngle(light, command.GetAs_QvFloat() * kDegreesToRadians);
        return true;
    case CMD_Radius:
        if (light != nullptr) QpLightSetRadius(light, command.GetAs_QvFloat());
        return true;
    case CMD_Flags: {
        const uint32_t choice = command.GetAs_QvUInt32();
        if (choice < kFlagChoices && light != nullptr) QpLightSetFlags(light, kFlags[choice]);
        return true;
    }
    default: return false;
    }
}

uint32_t ColourBytes(const AttributeCommand& command) {
    const auto* bytes = static_cast<const uint8_t*>(command.GetAs_void_ptr());
    if (bytes == nullptr || command.GetDataSize() < 4) return 0;
    // Bytes 10 20 30 FF (hex) become 0xFF302010. The last byte is widened to unsigned before the
    // shift, because shifting a value of 128 or more by 24 would overflow a signed int.
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t{bytes[3]} << 24;
}

// The index must be 0 to 3. For 0xFF302010, index 1 picks 0x20, and 32 / 255 is about 0.125.
float ColourComponent(uint32_t colour, int index) {
    return static_cast<float>((colour >> (8 * index)) & 0xFF) / 255.0f;
}

// A command with fewer than four bytes reads as 0, so the light turns black with alpha 0.
void SetColour(QpLight* light, const AttributeCommand& command) {
    if (light == nullptr) return;
    const uint32_t c = ColourBytes(command);
    const QvRGBA bytes = {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
    QvRGBAReal colour;
    QvRGBARealFromQvRGBA(&colour, &bytes);
    QpLightSetColor(light, &colour);
}

}  // namespace LightSlot
