#pragma once

// Material effects. So far only the UV-transform setter that the UV
// animations drive; materials keep no effect data yet, so it records nothing.

struct QpMaterial;
struct QvMatrix;

// The base and dual textures' coordinate transforms (not owned, may be null).
QpMaterial* QpMatFXMaterialSetUVTransformMatrices(QpMaterial* material, QvMatrix* baseTransform,
                                                  QvMatrix* dualTransform);
