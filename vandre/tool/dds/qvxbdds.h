#pragma once

// The DDS texture reader: makes a texture of a ".dds" file named by the
// texture (and mask) name. No DDS files are read yet: it answers none, and
// the engine's own reader takes over.

struct QvTexture;

QvTexture* QvXboxDDSTextureRead(const char* name, const char* maskName);
