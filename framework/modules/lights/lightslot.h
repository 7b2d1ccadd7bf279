#pragma once

// What every light entity does with the engine light it owns: creating it
// with a frame and the defaults, swapping it for one of another type while
// keeping the frame and settings, joining the active world, and the four
// shared attribute commands (kind, cone, radius, flags). The light and its
// type are the entity's own fields, passed in by reference. Main thread only.

#include <cstdint>

struct QpLight;
class AttributeCommand;

namespace LightSlot {

// A light of `type` with an identity frame, white, cone pi / 4, radius 1000
// and both light flags; a type other than 0 joins the active world. When
// the frame cannot be made the light is destroyed, or with `keepFrameless`
// answered as it is. Null when the light cannot be made.
QpLight* Create(uint32_t type, bool keepFrameless);
// Stores `type`; 0 takes the light out of its world and keeps it; another
// type replaces the light with one of that type (when it can be made),
// which takes over the frame, radius, colour, cone, flags and world.
void SetType(QpLight*& light, uint32_t& lightType, uint32_t type);
// A light with a type other than 0 that is in no world joins the active one.
void AddToWorld(QpLight* light, uint32_t lightType);
// Applies command 0 (kind index 0-5; above 5 reported with `illegalText`
// and ignored), 1 (cone in degrees), 2 (radius) or 3 (flags index 0-2;
// above 2 ignored); the settings are skipped while there is no light.
// False for any other command id.
bool HandleCommand(QpLight*& light, uint32_t& lightType, const AttributeCommand& command, const char* illegalText);

// A colour command's RGBA bytes, red in the low byte (0 for a value shorter
// than four bytes).
uint32_t ColourBytes(const AttributeCommand& command);
// Component `index` (0 red to 3 alpha) of such a colour, over 255.
float ColourComponent(uint32_t colour, int index);
// The colour of a colour command, as the light takes it.
void SetColour(QpLight* light, const AttributeCommand& command);

}  // namespace LightSlot
