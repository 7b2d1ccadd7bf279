#pragma once

// The texture find callback of the debug tools. Main thread only.

// Makes the lookup by reference (texturelookup.h) the engine's texture find
// callback: QvTextureRead then takes a texture of that name or name hash from
// any dictionary before it reads files. The engine's own callback is not
// called again.
void InstallTextureFindCallBack();
