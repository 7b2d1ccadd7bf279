#pragma once

// Multitexture effects of materials. So far the least form: no platform
// registers a multitexture extension.

// Registers each platform's multitexture extension of materials. TRUE.
bool _qpMultiTexturePlatformPluginsAttach();
