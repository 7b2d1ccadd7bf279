// The screenshot module: its state, the Print tool, the "Snapshot" page and
// the render passes of each picture.
#include "framework/toolkits/debugtools/snapshot.h"

#include <cstdio>

#include "common/assert.h"
#include "common/report.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/modules/debugmenu/debugmenumanager.h"
#include "framework/toolkits/debugtools/debugtooldispatcher.h"
#include "framework/toolkits/debugtools/debugtoolinterface.h"
#include "framework/toolkits/debugtools/screencapture.h"
#include "vandre/tool/fsyst/qzfsmgr.h"
#include "vandre/src/qvimage.h"
#include "vandre/src/qvimagepath.h"

// Print starts or stops a sequence; it never keeps the keyboard.
class SnapshotTool : public DebugTool {
public:
    explicit SnapshotTool(const KeyBinding& binding) {
        if (DebugToolDispatcher* pDispatcher = DebugToolDispatcher::GetSingletonPtr())
            pDispatcher->RegisterTool(this, binding);
    }
    ~SnapshotTool() override {
        if (DebugToolDispatcher* pDispatcher = DebugToolDispatcher::GetSingletonPtr())
            pDispatcher->UnregisterTool(this);
    }
    bool IsActive() override { return false; }
    void Activate() override {}
    void Deactivate() override {}
    bool HandleKey(const KeyBinding&) override {
        using namespace TOVU::SNAPSHOT;
        if (IsTakingSnapshots())
            StopSnapshots();
        else if (gpSnapshotManager != nullptr)
            TakeSnapshots(gpSnapshotManager->m_sequenceSize);
        return false;
    }
};

namespace TOVU::SNAPSHOT {

SnapshotManager* gpSnapshotManager = nullptr;

namespace {

constexpr const char* kPageName = "Snapshot";
// The page's line in the top menu, whose tree may delete it first.
DebugMenuItemHolder<DebugMenuItemSubMenu> g_subMenuItem;
constexpr uint32_t kFileNameSize = 256;
constexpr int32_t kRenumberStep = 1000;

bool ValidFactor(int32_t f) { return f == 1 || f == 2 || f == 4 || f == 8; }

void SetScreenSpaceOffset(float x, float y) { SetScreenSubPixelOffset(x, y); }

void BeginPicture() {
    SnapshotManager& m = *gpSnapshotManager;
    ++m.m_pictureNumber;
    m.m_tileCounter = m.m_scaleFactor * m.m_scaleFactor;
    // The device's offset is divided by the factor of the picture being taken.
    SetScreenSubPixelScale(m.m_scaleFactor);
}

void NextPicture() {
    SnapshotManager& m = *gpSnapshotManager;
    if (m.m_picturesLeft > 0) --m.m_picturesLeft;
    if (m.m_picturesLeft != 0)
        BeginPicture();
    else
        StopSnapshots();
}

void FormatName(char (&name)[kFileNameSize]) {
    const SnapshotManager& m = *gpSnapshotManager;
    const int32_t n = m.m_scaleFactor;
    std::snprintf(name, sizeof name, "screen_%06d_%02d_%02d_%02d.bmp", m.m_pictureNumber, n, m.m_tileCounter / n,
                  m.m_tileCounter % n);
}

// Files already on the drive are never overwritten: the picture moves on to
// the next thousand until its name is free.
void MakeFileName(char (&name)[kFileNameSize]) {
    SnapshotManager& m = *gpSnapshotManager;
    FormatName(name);
    while (QvFexist(name)) {
        m.m_pictureNumber = m.m_pictureNumber - (m.m_pictureNumber % kRenumberStep) + kRenumberStep;
        FormatName(name);
    }
}

}  // namespace

void OpenModule() {
    ZU_ASSERT_MSG(gpSnapshotManager == 0, "Don't call TOVU::SNAPSHOT::OpenModule() twice !!!");
    // Going on after the assert keeps the first module, so that nothing of
    // it leaks or stays bound twice.
    if (gpSnapshotManager != nullptr) return;
    gpSnapshotManager = new SnapshotManager;
    SnapshotManager& m = *gpSnapshotManager;
    SetScreenSubPixelScale(m.m_scaleFactor);

    DebugMenu* pMenu = new DebugMenu(kPageName);
    auto* pScale = new DebugMenuItemNameValuePair<int32_t>("Scale Factor", &m.m_scaleFactor, 2);
    pScale->AddPair("Normal", 1);
    pScale->AddPair("x 2", 2);
    pScale->AddPair("x 4", 4);
    pScale->AddPair("x 8", 8);
    m.m_pScaleFactorItem = pMenu->AddItem(pScale);
    m.m_pSequenceSizeItem = pMenu->AddItem(new DebugMenuItemInt("Sequence Size", &m.m_sequenceSize, 0, 100, 1, 2));

    DebugMenuManager* pManager = DebugMenuManager::GetSingletonPtr();
    DebugMenu* pTopMenu = pManager != nullptr ? pManager->GetTopMenu() : nullptr;
    ZU_ASSERT(pTopMenu);
    auto* pSubMenu = new DebugMenuItemSubMenu(pMenu, 0);
    if (pTopMenu != nullptr) pTopMenu->AddItem(pSubMenu);
    g_subMenuItem.Hold(pSubMenu);
    m.m_pTool = new SnapshotTool(KeyBinding(KEY_PRINT, 0, 0));
}

void CloseModule() {
    ZU_ASSERT_MSG(gpSnapshotManager, "Cannot close unopened snapshot module !!!");
    if (gpSnapshotManager == nullptr) return;
    SnapshotManager& m = *gpSnapshotManager;
    if (m.m_picturesLeft != 0) StopSnapshots();
    // The sub-menu line takes the page, with its lines, off the menu stack and
    // deletes it; a tree replaced or deleted meanwhile has taken them all
    // along already.
    g_subMenuItem.DeleteItem();
    delete m.m_pTool;
    delete gpSnapshotManager;
    gpSnapshotManager = nullptr;
    SetScreenSubPixelScale(1);
}

void SetScaleFactor(int32_t scaleFactor) {
    ZU_ASSERT_MSG((scaleFactor == 1 || scaleFactor == 2 || scaleFactor == 4 || scaleFactor == 8),
                  "SetScaleFactor: factor must be 1, 2, 4 or 8. Not %d", scaleFactor);
    if (!ValidFactor(scaleFactor) || gpSnapshotManager == nullptr) return;
    gpSnapshotManager->m_scaleFactor = scaleFactor;
}

void TakeSnapshots(int32_t count) {
    if (gpSnapshotManager == nullptr) return;
    // The menu writes the factor directly; a value it cannot hold is refused here.
    if (!ValidFactor(gpSnapshotManager->m_scaleFactor)) gpSnapshotManager->m_scaleFactor = 1;
    gpSnapshotManager->m_picturesLeft = count >= 1 ? count : -1;
    BeginPicture();
}

void StopSnapshots() {
    if (gpSnapshotManager == nullptr) return;
    gpSnapshotManager->m_picturesLeft = 0;
    SetScreenSpaceOffset(0.0f, 0.0f);
}

bool IsTakingSnapshots() { return gpSnapshotManager != nullptr && gpSnapshotManager->m_picturesLeft != 0; }

void PreRender() {
    if (!IsTakingSnapshots()) return;
    const SnapshotManager& m = *gpSnapshotManager;
    const int32_t n = m.m_scaleFactor;
    if (n == 1) return;
    const int32_t t = m.m_tileCounter - 1;
    // Whole tile steps; SetScreenSubPixelOffset divides them by the factor.
    SetScreenSpaceOffset(static_cast<float>(t / n), static_cast<float>(t % n));
}

void PostRender(QvCamera* pMainCamera) {
    if (!IsTakingSnapshots()) return;
    SnapshotManager& m = *gpSnapshotManager;
    if (m.m_tileCounter == m.m_scaleFactor * m.m_scaleFactor) return;  // the first pass only sets up
    QvImage* pImage = CaptureCameraRaster(pMainCamera);
    if (pImage == nullptr) return;
    char name[kFileNameSize];
    MakeFileName(name);
    const bool written = QvImageWrite(pImage, name) != nullptr;
    QvImageDestroy(pImage);
    if (!written) {
        // Every later tile would fail alike: say so once and end the sequence.
        ReportPrintf(REPORT_WARNING, "Snapshot: could not write %s; the sequence is stopped\n", name);
        StopSnapshots();
    }
}

bool RenderAgain() {
    if (!IsTakingSnapshots()) return false;
    SnapshotManager& m = *gpSnapshotManager;
    --m.m_tileCounter;
    if (m.m_tileCounter >= 0) return true;
    NextPicture();
    return false;
}

}  // namespace TOVU::SNAPSHOT
