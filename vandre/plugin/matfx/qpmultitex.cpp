// Multitexture effects of materials (least form).
#include "vandre/plugin/matfx/qpmultitex.h"

bool _qpMultiTexturePlatformPluginsAttach() { return true; }
