#pragma once

// Anisotropic filtering plug-in: every texture carries its maximum degree of
// anisotropy (1, no anisotropic filtering, to 4), stored in the texture's
// stream data and read by the driver when it binds the texture.

#include <cstdint>

struct QvTexture;

constexpr uint32_t qpANISOTPLUGINID = 0x127;

// Before the engine opens; false when a registration fails.
bool QpAnisotPluginAttach();
int8_t QpAnisotGetMaxSupportedMaxAnisotropy();
// Requires 0 < value <= QpAnisotGetMaxSupportedMaxAnisotropy(). Null for a
// null texture, which is left alone.
QvTexture* QpAnisotTextureSetMaxAnisotropy(QvTexture* texture, int8_t value);
// 0 for a null texture.
int8_t QpAnisotTextureGetMaxAnisotropy(const QvTexture* texture);
