#pragma once

// The HUD's tests: the 2D toolkit on the recording device with the event
// system open, a 2D display that records each primitive as one line of text
// (and draws it too when `draw` is set) and a font manager that records text.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "framework/mainloop/mainloop.h"
#include "modules/hud/display2dmanager.h"
#include "tests/support/recording.h"
#include "tests/support/recordingfontmanager.h"
#include "tests/vandre/tool/2d/qz2dfixture.h"

namespace test {

// "quad x,y w,h rgba texture u,v,du,dv", "raster ..." and "outline x,y w,h rgba".
class RecordingDisplay : public Display2DManager {
public:
    void DrawQuad(const QvV2d& position, const QvV2d& size, const QvRGBA& colour, QvTexture* pTexture,
                  const float* pRect) override {
        Log("quad", position, size, colour, pTexture != nullptr ? "tex" : "none", pRect);
        if (draw) Display2DManager::DrawQuad(position, size, colour, pTexture, pRect);
    }
    void DrawRasterQuad(const QvV2d& position, const QvV2d& size, const QvRGBA& colour, QvRaster* pRaster,
                        const float* pRect) override {
        Log("raster", position, size, colour, pRaster != nullptr ? "tex" : "none", pRect);
        if (draw) Display2DManager::DrawRasterQuad(position, size, colour, pRaster, pRect);
    }
    void DrawRectOutline(const QvV2d& position, const QvV2d& size, const QvRGBA& colour) override {
        Log("outline", position, size, colour, nullptr, nullptr);
        if (draw) Display2DManager::DrawRectOutline(position, size, colour);
    }

    bool draw = false;
    std::vector<std::string> lines;

private:
    void Log(const char* what, const QvV2d& p, const QvV2d& s, const QvRGBA& c, const char* texture,
             const float* rect) {
        char line[256];
        int n = std::snprintf(line, sizeof line, "%s %g,%g %g,%g %u.%u.%u.%u", what, p.x, p.y, s.x, s.y, c.red,
                              c.green, c.blue, c.alpha);
        if (texture != nullptr) n += std::snprintf(line + n, sizeof line - n, " %s", texture);
        if (rect != nullptr) std::snprintf(line + n, sizeof line - n, " %g,%g,%g,%g", rect[0], rect[1], rect[2], rect[3]);
        lines.push_back(line);
    }
};

class HudTest : public Toolkit2dTest {
protected:
    void SetUp() override {
        Toolkit2dTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(CEventHandler::Open(0, 0));
        RegisterLogicMessages();
        RegisterRenderMessages();
        // Renders begin their own camera update.
        QvCameraEndUpdate(camera);
        display = std::make_unique<RecordingDisplay>();
        fonts = std::make_unique<RecordingFontManager>(&fontHeap);
    }
    void TearDown() override {
        display.reset();
        fonts.reset();
        UnRegisterRenderMessages();
        UnRegisterLogicMessages();
        CEventHandler::Close();
        Toolkit2dTest::TearDown();
    }
    void Render(QvCamera* c) { CEventHandler::SendMsg(CMsg(iMsgDoRender, c)); }

    RecordingAllocator fontHeap;
    std::unique_ptr<RecordingDisplay> display;
    std::unique_ptr<RecordingFontManager> fonts;
};

}  // namespace test
