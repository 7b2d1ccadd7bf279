#pragma once

// The brightness tuning screen: a full-screen calibration picture for the
// television's brightness control (a black field, a barely lit box holding
// a clear and a very dark copy of the logo, instructions above and below).
// While it is shown the debug HUD and the HUD manager's drawing are off so
// that nothing covers it. Development builds add the "tuning screen" entry
// to the debug menu's top menu, which toggles it. Main thread only.

#include <cstdint>

#include "common/singleton.h"
#include "framework/core/eventhandler/eventhandler.h"

struct QvCamera;
struct QvTexture;

class BrightnessTuningScreen : public CEventHandler, public Singleton<BrightnessTuningScreen> {
public:
    static constexpr uint16_t kMessagePriority = 0xFFFF;
    static constexpr int32_t kMenuPriority = 2;
    // The logo the picture shows, found by texture name.
    static constexpr const char* kLogoTexture = "haldenlogo";
    // Screen-rectangle blend modes.
    enum : int32_t { BLEND_ADDITIVE = 0, BLEND_OPAQUE = 3 };

    BrightnessTuningScreen();
    ~BrightnessTuningScreen() override;
    void HandleEvents(const CMsg& msg) override;

    // Hide when shown, else Show; then closes the debug menu. True.
    bool Toggle();
    bool IsShown() const;
    void Show();
    void Hide();

    // The picture on the camera's raster.
    void Draw(QvCamera* pCamera);
    // A rectangle in pixels with a colour packed alpha, blue, green, red
    // from the top byte down; virtual so that a recording double can stand in.
    virtual void DrawRect(float x0, float y0, float x1, float y1, uint32_t colour, QvTexture* pTexture, int32_t blend);

private:
    // Whether this screen put the entry on the top menu.
    bool m_menuOwned = false;
};
