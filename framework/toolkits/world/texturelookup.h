#pragma once

// Textures found by reference: by name or by name hash, in one texture
// dictionary or in all of them. Below both the world helpers and the debug
// tools, which install the lookup as the engine's texture find callback.
// Nothing is added to a texture's references. Main thread only.

#include <cstdint>

struct QvTexDictionary;
struct QvTexture;

// A reference whose first bytes are 1, 0 holds a name hash in its word at
// offset 4; any other reference is a texture name (terminated).
QvTexture* FindTextureInDictionary(QvTexDictionary* pDictionary, const uint8_t* pReference);
// The current dictionary first, then every dictionary.
QvTexture* FindTextureByReference(const uint8_t* pReference);
