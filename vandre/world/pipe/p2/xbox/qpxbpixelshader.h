#pragma once

// Material pixel shaders. A shader is made from a combiner definition, is
// reference counted, and is laid out like the device's own pixel-shader
// object with the definition inside it, so the driver can hand it to the
// device as the current shader (QvXboxSetCurrentPixelShader). The layout is
// learnt once by finding a probe definition inside a device-made probe
// shader. Shaders come from one pool; materials carry one through extension
// 0x501.
//
// Main thread only. A refused probe or a pool that cannot be made is
// reported and creation answers null; a release or add-ref at a count of 0 or
// less is reported and changes nothing; a constant register of 16 or more is
// reported and refused.

#include <cstdint>

#include "platform/gfx/shaderdefs.h"

struct QpMaterial;
// Opaque: the device's object prefix, the definition, the reference count.
struct QpXboxPixelShader;

constexpr uint32_t qpXBPIXELSHADERPLUGINID = 0x501;
constexpr int32_t qpXBPIXELSHADERCONSTANTS = 16;

// Takes effect at the next creation of the pool; 0 entries per block means
// as many as fit 4096 bytes.
void _qpXboxPixelShaderSetFreeListParams(int32_t entriesPerBlock, int32_t blocksInAdvance);
// Registers the material extension; false when that failed.
bool _qpXboxMaterialPixelShaderOpen();
// Destroys the pool and the probe and forgets the layout (shaders still
// owned become invalid).
void _qpXboxMaterialPixelShaderClose();

QpXboxPixelShader* QpXboxPixelShaderCreate(const platform::gfx::D3DPIXELSHADERDEF* definition);
void QpXboxPixelShaderDestroy(QpXboxPixelShader* shader);
void _qpXboxPixelShaderAddRef(QpXboxPixelShader* shader);
int32_t _qpXboxPixelShaderGetRefCount(const QpXboxPixelShader* shader);
platform::gfx::D3DPIXELSHADERDEF* QpXboxPixelShaderGetDefinition(QpXboxPixelShader* shader);
// The shader as the device object to make current.
const platform::gfx::D3DPixelShader* QpXboxPixelShaderGetD3D(const QpXboxPixelShader* shader);

// Constants as four floats each (each trunc(x * 255), clamped, red in the
// low byte) or as ready 32-bit values, into every stage and final-combiner
// slot their register feeds; the live shader's device states change at once.
void QpXboxPixelShaderSetConstant(QpXboxPixelShader* shader, int32_t index, const float* constants,
                                  int32_t count);
void QpXboxPixelShaderSetConstantFast(QpXboxPixelShader* shader, int32_t index,
                                      const uint32_t* constants, int32_t count);

void QpXboxMaterialSetPixelShader(QpMaterial* material, QpXboxPixelShader* shader);
QpXboxPixelShader* QpXboxMaterialGetPixelShader(const QpMaterial* material);

// The learnt layout, for tests: definition offset P and pointer offset Q
// (0 while not probed).
void _qpXboxPixelShaderGetLayout(uint32_t* definitionOffset, uint32_t* pointerOffset);
