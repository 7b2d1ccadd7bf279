#pragma once

// The driver's render-state module. The engine's device-independent render
// states (1 to 30, with the engine's numbering of states and values) are
// translated by fixed tables into device render states, texture-stage states
// and stage textures, always through the state cache (qvxbcache.h). The
// module remembers the engine-side value of the states it must answer for or
// compare against: a remembered state asked for its current value sends
// nothing. It also binds a texture with its own addressing, filtering and
// anisotropy, and keeps the current vertex and pixel shader.
//
// Main thread only; one static record, reset by `_qvXbRenderStateOpen` at
// every device start. An out-of-range value, state or stage is reported
// through its assertion and the request ignored, in every build.

#include <cstdint>

#include "platform/gfx/shaderdefs.h"

struct QvRaster;
struct QvTexture;

// The ranges of the enumerated values (each value is below its count).
constexpr int32_t NUMADDRESSMODES = 5;
constexpr int32_t NUMFILTERMODES = 15;
constexpr int32_t NUMBLENDMODES = 12;
constexpr int32_t NUMSHADEMODES = 3;
constexpr int32_t NUMFOGMODES = 4;
constexpr int32_t NUMCULLMODES = 4;
constexpr int32_t NUMSTENCILOPERATIONS = 9;
constexpr int32_t NUMCMPFUNCTIONS = 9;
constexpr int32_t NUMSTAGES = 4;

// The filter-mode flag that selects the anisotropic forms of modes 1 to 6.
constexpr int32_t qvXBFILTERANISOTROPIC = 8;

// The device record's setter and getter. `value` carries the value (a
// number, or the raster for state 1; for the fog density, state 17, a
// pointer to a 32-bit float). False for a state the device does not support
// (18, 19, below 1 and above 30), for a refused value, for texture
// perspective 0 (it cannot be switched off), and from the getter for state 2
// while U and V addressing differ. The getter writes a 32-bit word, but a
// pointer for state 1.
bool _qvXbSetRenderState(int32_t state, void* value);
bool _qvXbGetRenderState(int32_t state, void* value);

// Run at device start: every state back to its start value, shaders 0 on the
// device at once, then the cache brought to its start state.
void _qvXbRenderStateOpen();

// Binds a texture's raster on a stage (0 to 3) with the texture's addressing,
// filter and anisotropy; null binds no raster. On stage 0 only the values
// that differ from the last applied ones are sent.
void QvXboxRenderStateSetTexture(const QvTexture* texture, int32_t stage);
// Where textures keep their anisotropy byte (a texture extension offset,
// greater than 0); kept across device restarts.
void _qvXboxSetTextureAnisotropyOffset(int32_t offset);

// The current shaders: a change goes to the device at once, the same one
// again does nothing. Pixel shader null is the fixed-function combiners.
void QvXboxSetCurrentVertexShader(uint32_t shader);
uint32_t QvXboxGetCurrentVertexShader();
void QvXboxSetCurrentPixelShader(const platform::gfx::D3DPixelShader* shader);
const platform::gfx::D3DPixelShader* QvXboxGetCurrentPixelShader();

// A raster about to go away stops being the stage-0 raster.
void _qvXbRenderStateTextureRasterPurge(const QvRaster* raster);

// The device blend factor of an engine blend function; ZERO for a function
// out of range.
uint32_t _qvXbBlendFunctionToDevice(int32_t function);
