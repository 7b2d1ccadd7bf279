#pragma once

// The driver's pipeline hooks into the engine's core modules: the render
// pipeline and immediate-mode 3D modules (engine plug-ins with a slice of the
// globals each) and the pipeline attach hook. The pipelines themselves are
// not built yet: the modules open and close with nothing to set up.

#include <cstdint>

// Their slices of the engine globals.
constexpr int32_t qvRENDERPIPELINEGLOBALSSIZE = 96;
constexpr int32_t qvIM3DGLOBALSSIZE = 116;

// Engine plug-in constructor and destructor: the globals, or null to fail the start.
void* _qvRenderPipelineOpen(void* instance, int32_t offset, int32_t size);
void* _qvRenderPipelineClose(void* instance, int32_t offset, int32_t size);
void* _qvIm3DOpen(void* instance, int32_t offset, int32_t size);
void* _qvIm3DClose(void* instance, int32_t offset, int32_t size);

// Registers the platform's pipeline plug-ins: none on this platform. A
// negative result would fail the engine's init.
int32_t _qvPipeAttach();
