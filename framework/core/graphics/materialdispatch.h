#pragma once

// The generic pipeline's render callback: per mesh, the texture stages of
// its material (lightmapped, plain, or through its default or multipass
// render object), its cull mode and alpha test, the draw (twice for
// two-pass alpha) and the clean-up that puts back what the set-up changed,
// so meshes of any kinds can follow each other. All state goes through the
// driver's state cache. Main thread, render pass.

#include <cstdint>

struct QxXboxInstancedHeader;
struct QvCamera;
struct QvImage;

void MaterialRenderDispatchCallBack(QxXboxInstancedHeader* header, void* object, uint8_t objectType,
                                    uint32_t flags);

// A new 32-bit image of the camera raster's pixels; null when the camera
// has no raster or the image cannot be made. The caller owns the image.
QvImage* CreateImageFromCameraRaster(QvCamera* camera);
