#pragma once

// A material's surface reflectance factors. The display driver in the core
// lights with them, so they live below the world's materials.

struct QpSurfaceProperties {
    float ambient;
    float specular;  // carried, not used by the fixed-function path
    float diffuse;
};
