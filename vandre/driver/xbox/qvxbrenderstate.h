#pragma once

// The device's render states. The device keeps the engine-side value of
// every state it supports (engine states 1 to 17 and 20 to 30, with the
// engine's numbering of states and values), starting from the values the
// hardware is brought up with. Nothing is drawn with them yet; a getter reads
// back what was set.

#include <cstdint>

#include "platform/gfx/shaderdefs.h"

// The ranges of the enumerated values (each value is below its count).
constexpr int32_t NUMADDRESSMODES = 5;
constexpr int32_t NUMFILTERMODES = 15;
constexpr int32_t NUMBLENDMODES = 12;
constexpr int32_t NUMSHADEMODES = 3;
constexpr int32_t NUMFOGMODES = 4;
constexpr int32_t NUMCULLMODES = 4;
constexpr int32_t NUMSTENCILOPERATIONS = 9;
constexpr int32_t NUMCMPFUNCTIONS = 9;

// The device record's setter and getter. `value` carries the value (a
// number, or the raster for state 1; for the fog density, state 17, a
// pointer to a 32-bit float). False for a state the device does not support
// (18, 19, below 1 and above 30), for an enumerated value out of its range
// (reported, nothing changes), for texture perspective 0 (it cannot be
// switched off), and from the getter for state 2 while U and V addressing
// differ. The getter writes a 32-bit word, but a pointer for state 1.
bool _qvXbSetRenderState(int32_t state, void* value);
bool _qvXbGetRenderState(int32_t state, void* value);

// Run at device start: every state back to its start value, no shaders on
// the device, and the state cache brought to its start state.
void _qvXbRenderStateOpen();

// The current shaders: a change goes to the device at once, the same one
// again does nothing. Pixel shader null is the fixed-function combiners.
void QvXboxSetCurrentVertexShader(uint32_t shader);
uint32_t QvXboxGetCurrentVertexShader();
void QvXboxSetCurrentPixelShader(const platform::gfx::D3DPixelShader* shader);
const platform::gfx::D3DPixelShader* QvXboxGetCurrentPixelShader();

// A raster about to go away stops being the texture raster.
void _qvXbRenderStateTextureRasterPurge(const void* raster);
