#pragma once

// UV animation: texture-coordinate animations kept in dictionaries of the
// "UVAnim" schema (dictionary chunks 0x2B of animation chunks 0x1B) and the
// material calls that advance and apply them. The schema lives from the
// engine's open to its close. Materials carry no animation slots yet, so no
// material animates: the material calls answer that nothing exists or moved.
//
// Main thread only.

#include <cstdint>

struct QpMaterial;
struct QzDictSchema;

constexpr uint32_t qpUVANIMPLUGINID = 0x135;
constexpr uint32_t qpID_UVANIMDICT = 0x2B;
constexpr uint32_t qpUVANIMDICTMINVERSION = 0x36000;

// Registers the engine plug-in that makes the schema; false when refused.
bool QpUVAnimPluginAttach();
// The schema while an engine is open, else null.
QzDictSchema* QpUVAnimGetDictSchema();

bool QpMaterialUVAnimExists(const QpMaterial* material);
QpMaterial* QpMaterialUVAnimAddAnimTime(QpMaterial* material, float seconds);
// Writes the animations' current state into the material's two texture
// matrices (through the material-effects setter).
QpMaterial* QpMaterialUVAnimApplyUpdate(QpMaterial* material);
