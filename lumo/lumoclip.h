#pragma once

// What scripts see of a stage instance: its built-in properties, event
// handler names and methods (lumoclip.cpp), and for an editable text its
// text-field properties, variable binding and text format
// (lumotextfield.cpp). Built-in names match exactly, with case. Method
// values are made at their first lookup, shared by every instance and
// released at the player's shutdown. Methods take the instance and the
// argument count, read argument i i places below the stack's top, and answer
// undefined unless they give a value; wrong counts and kinds do nothing.
// Player thread only.

#include <cstdint>

#include "lumo/cih.h"

struct LumoCharDef;
class LumoTextInst;

// Depths scripts name sit this far above the timeline's, and must leave the
// stored depth inside 0..65535 (the depth field's non-negative half).
constexpr int32_t kLumoScriptDepthOffset = 16384;
constexpr int32_t kLumoMaxStoredDepth = 65535;

// The built-in member of an instance, or null when the name is none (the
// interpreter then looks at the instance's own members and prototype).
LumoValue* GetCharacterMember(LumoValue* instance, const ZuString* name);
// An assignment to a built-in member; false when not handled (the
// interpreter stores an ordinary member).
bool SetCharacterMember(LumoValue* instance, const ZuString* name, LumoValue* value);
// The character exported (then, with searchImports, imported) under the
// name, letter case ignored, by the movie of the instance or of one of its
// parents (imports only searched in the instance's own movie); null when none.
const LumoCharDef* FindLinkedCharacter(LumoCIH* instance, const char* name, bool searchImports);
// Releases the movie-clip method values; a later lookup makes them again.
void ReleaseMethodValues();

// The instance's width or height in its parent's space, never below 0.
float LumoClipExtent(LumoCIH* clip, bool height);
// Assigns `_width` or `_height` by scaling the clip.
void LumoSetClipExtent(LumoCIH* clip, float value, bool height);

// The text-field half (lumotextfield.cpp). The getter answers null when the
// name is not one of the field's own (the movie-clip table decides then).
LumoValue* LumoGetTextFieldMember(LumoCIH* field, const ZuString* name);
// True when the field's table handled the assignment; *bContinue says
// whether the movie-clip setters are asked after it.
bool LumoSetTextFieldMember(LumoCIH* field, const ZuString* name, LumoValue* value, bool* bContinue);
// Reads the field's variable (or sets it to the initial text when it is
// missing) on the variable's owner above `start`.
void BindVariable(LumoTextInst* text, LumoCIH* start);
// Takes the variable's current text, marking the field changed when it differs.
void RefreshFromVariable(LumoTextInst* text, LumoCIH* start);
// The text-format methods of an editable text.
LumoValue* LumoClipGetNewTextFormat(LumoValue* pThis, int32_t nArgs);
LumoValue* LumoClipGetTextFormat(LumoValue* pThis, int32_t nArgs);
LumoValue* LumoClipSetTextFormat(LumoValue* pThis, int32_t nArgs);
