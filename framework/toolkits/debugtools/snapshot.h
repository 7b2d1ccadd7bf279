#pragma once

// The screenshot module: Print on the debug keyboard starts a sequence of
// pictures (one, the "Sequence Size" of the "Snapshot" page, or with size 0
// until the next Print) and a second press stops it. A picture at scale N
// (1, 2, 4 or 8) is rendered N x N + 1 times within one frame, each pass
// with another sub-pixel offset, and each pass but the first writes its
// tile as "screen_%06d_%02d_%02d_%02d.bmp" (picture, N, row, column) on the
// data drive. A name already on the drive moves the picture number to the
// next multiple of 1000; a failed write is reported once and stops the
// sequence. The render poll calls PreRender, PostRender and RenderAgain in
// that order in every pass. Opened by the game services, closed by them.
// Main thread only. Final has none: the render poll's calls do nothing.

#include <cstdint>

struct QvCamera;

#if defined(HALDEN_FINAL)

namespace TOVU::SNAPSHOT {
inline void PreRender() {}
inline void PostRender(QvCamera*) {}
inline bool RenderAgain() { return false; }
inline bool IsTakingSnapshots() { return false; }
}  // namespace TOVU::SNAPSHOT

#else

class DebugMenuItem;
class SnapshotTool;

namespace TOVU::SNAPSHOT {

struct SnapshotManager {
    int32_t m_picturesLeft = 0;   // 0 not taking, -1 until stopped
    int32_t m_scaleFactor = 1;
    int32_t m_tileCounter = -1;   // passes left in the picture, N x N down to 0
    int32_t m_pictureNumber = 0;
    int32_t m_sequenceSize = 1;   // 0 until stopped
    DebugMenuItem* m_pScaleFactorItem = nullptr;
    DebugMenuItem* m_pSequenceSizeItem = nullptr;
    SnapshotTool* m_pTool = nullptr;
};

extern SnapshotManager* gpSnapshotManager;

// Twice asserts and replaces the module; closing when closed only asserts.
void OpenModule();
void CloseModule();
// 1, 2, 4 or 8; another factor asserts and changes nothing.
void SetScaleFactor(int32_t scaleFactor);
// Count pictures; below 1, until stopped.
void TakeSnapshots(int32_t count);
void StopSnapshots();
bool IsTakingSnapshots();

void PreRender();
void PostRender(QvCamera* pMainCamera);
// True while the frame must be rendered again for the picture's next tile.
bool RenderAgain();

}  // namespace TOVU::SNAPSHOT

#endif  // HALDEN_FINAL
