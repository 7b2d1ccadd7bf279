// The DDS texture reader.
#include "vandre/tool/dds/qvxbdds.h"

QvTexture* QvXboxDDSTextureRead(const char* /*name*/, const char* /*maskName*/) { return nullptr; }
