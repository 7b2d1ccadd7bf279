#pragma once

// Engine-internal: the texture module's plug-in registries, shared with the
// code that streams textures and dictionaries (their EXTENSION chunks).

#include "vandre/src/plcore/qvplugin.h"

extern QvPluginRegistry textureTKList;
extern QvPluginRegistry texDictTKList;
