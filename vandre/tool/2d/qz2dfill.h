#pragma once

// Stroking (a band of the brush's width along the nodes) and filling (the
// inside of closed sub-paths) of 2D paths. Immediate drawing writes the
// toolkit's shared 256-vertex buffer and submits it through immediate-mode
// 3D as triangle strips, cut at 254 vertices so that the next strip repeats
// the last pair; nothing is allocated. For shapes the same bands and fills
// are written once into an engine geometry, fills then triangulated.
//
// One stroke or fill at a time (shared buffer and scratch path); a camera
// must be bound (without one nothing is drawn). Render thread only.

#include <cstdint>

struct QpGeometry;
struct Qz2dBrush;
struct Qz2dPath;

// Every sub-path, head first; null for a null path.
Qz2dPath* Qz2dPathStroke(Qz2dPath* path, Qz2dBrush* brush);
// Every closed sub-path, head first; open ones are skipped.
Qz2dPath* Qz2dPathFill(Qz2dPath* path, Qz2dBrush* brush);
Qz2dPath* DefaultPathStroke2d(Qz2dPath* path, Qz2dBrush* brush);
Qz2dPath* DefaultPathClosedFill2d(Qz2dPath* path, Qz2dBrush* brush);

// Write the stroke or fill of a ring of flattened sub-paths (linked through
// next in a circle) into geometry from the counts at vertexBase and
// triangleBase, and advance both. Stroke: 2n vertices and 2n - 2 triangles
// a sub-path; fill: n and n - 3. Triangles carry the brush's material, made
// on first use. Null, nothing written, when the geometry is too small or the
// fill's index scratch cannot grow.
Qz2dPath* _qz2dPathStrokeCreateGeometry(Qz2dPath* flatPaths, Qz2dBrush* brush,
                                        QpGeometry* geometry, int32_t* vertexBase,
                                        int32_t* triangleBase);
Qz2dPath* _qz2dPathFillCreateGeometry(Qz2dPath* flatPaths, Qz2dBrush* brush,
                                      QpGeometry* geometry, int32_t* vertexBase,
                                      int32_t* triangleBase);
