// The edit control's keys and drawing.
#include "framework/modules/console/editcontrol.h"

#include "common/assert.h"
#include "framework/toolkits/debugtools/debugtools.h"
#include "framework/toolkits/font/fontmanager.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/tool/2d/qz2d.h"
#include "vandre/tool/2d/qz2dbrush.h"
#include "vandre/tool/2d/qz2dfill.h"
#include "vandre/tool/2d/qz2dpath.h"

namespace {

// Feeds keys to the input line, hands a completed line to the script and draws the window in the
// unit square. A key goes to the input line together with the log's scroll counter, and after
// Enter the text runs in the script before it is filed in the history. Drawing works from one
// running position: the input line may raise it, the separator is measured from it and the log
// moves it on to its first row, so the order of those calls matters.
constexpr QvRGBA kShade = {0, 0, 0, 128};
constexpr QvRGBA kWhite = {255, 255, 255, 255};

IAllocator* OrDefault(IAllocator* pAllocator) { return pAllocator != nullptr ? pAllocator : GetDefaultAllocator(); }

uint32_t CheckedInput(uint32_t inputCharacters) {
    ZU_ASSERT(inputCharacters > 0);
    return inputCharacters;
}

void FillRect(Qz2dPath* pPath, Qz2dBrush* pBrush, float x0, float y0, float x1, float y1) {
    Qz2dPathEmpty(pPath);
    Qz2dPathRect(pPath, x0, y0, x1 - x0, y1 - y0);
    Qz2dPathFill(pPath, pBrush);
}

}  // namespace

EditControl::EditControl(IAllocator* allocator, ConsoleScript* script, ConsoleOutput* output,
                         uint32_t inputCharacters, uint32_t historyLines, uint32_t logCharacters,
                         uint32_t logSegments, uint32_t fontNameHash)
    : m_visible(0),
      m_input(OrDefault(allocator), static_cast<int32_t>(CheckedInput(inputCharacters) & 0x7FFFFFFF),
              static_cast<int32_t>(historyLines & 0x7FFFFFFF)),
      m_cursorBlink(),
      m_log(OrDefault(allocator), logCharacters, static_cast<int32_t>(logSegments & 0x7FFFFFFF)),
      m_pAllocator(OrDefault(allocator)),
      m_fontNameHash(fontNameHash),
      m_scale(1.0f),
      m_pScript(script),
      m_pOutput(output) {
    // The input line and the log each take a reference of their own, so the destructor's body can
    // release this one before those members are destroyed.
    m_pAllocator->AddRef();
}

EditControl::~EditControl() { m_pAllocator->Release(); }

bool EditControl::HandleKey(KeyBinding key, bool* close) {
    uint8_t closeRequest = 0;
    const bool used = m_input.HandleKey(key, &m_log.Scroll(), &closeRequest);
    if (closeRequest != 0 && close != nullptr) *close = true;
    if (used) {
        // The script has to read the line before Commit, which moves GetLine on to a new, empty
        // line. The terminator is left out of the count: "help" has length 5 and is passed as 4.
        if (closeRequest == 0 && m_pScript != nullptr && m_pOutput != nullptr)
            m_pScript->Run(*m_pOutput, m_input.GetLine(), static_cast<uint32_t>(m_input.GetLength() - 1));
        m_input.Commit();
    }
    // Length 1 is the bare terminator. Typing "a" gives 2 and answers true; the backspace that
    // removes it gives 1 and answers false.
    return m_input.GetLength() < 2 ? used : true;
}

void EditControl::Print(const char* text, uint32_t colour) {
    if (text == nullptr) return;
    uint32_t n = 0;
    while (text[n] != '\0') ++n;
    // Rows are wrapped as they are stored, with the scale of this moment; a later SetScale does
    // not wrap them again.
    m_log.AddText(m_scale, text, n + 1, colour);
}

float EditControl::SetScale(float scale) {
    const float previous = m_scale;
    m_scale = scale;
    return previous;
}

void EditControl::DrawContents(float lh) {
    QvV2d pos = {0.05f, 0.15f};
    QvV2d cursor = pos;
    m_input.Draw(&pos, &cursor, m_scale);
    m_cursorBlink.x = cursor.x;
    m_cursorBlink.y = cursor.y;
    m_cursorBlink.Draw(m_scale);

    Qz2dPath* pPath = Qz2dPathCreate();
    Qz2dBrush* pBrush = Qz2dBrushCreate();
    if (pPath != nullptr && pBrush != nullptr) {
        Qz2dBrushSetRGBA(pBrush, &kWhite, &kWhite, &kWhite, &kWhite);
        // The log starts two line heights past pos.y, so the strip from 1.5 to 1.6 falls between
        // the input line and the newest row.
        FillRect(pPath, pBrush, 0.0f, pos.y + 1.5f * lh, 1.0f, pos.y + 1.6f * lh);
    }
    m_log.Draw(&pos, m_scale);
    // The scroll is read after the log has drawn, because drawing limits it to the rows there are
    // and leaves pos.y at the first row.
    if (m_log.Scroll() > 0 && pPath != nullptr && pBrush != nullptr) {
        float yb = 0.0f, height = 0.0f;
        ScrollBar(m_log.GetRowCount(), m_log.Scroll(), pos.y, lh, &yb, &height);
        FillRect(pPath, pBrush, 0.93f, yb, 0.94f, yb + height);
    }
    if (pBrush != nullptr) Qz2dBrushDestroy(pBrush);
    if (pPath != nullptr) Qz2dPathDestroy(pPath);
}

// With 50 rows, scroll 10, logY 0.2 and lh 0.04, 20 rows fit, the range is 30 and the bar starts
// at 10 / 30 * 0.8 + 0.2, about 0.47, with height 0.08. At scroll 30 it would start at 1.0 and is
// pulled back to 0.92, so that it ends at the edge.
void EditControl::ScrollBar(int32_t rows, int32_t scroll, float logY, float lh, float* pY, float* pHeight) {
    const float visible = lh > 0.0f ? (1.0f - logY) / lh : 0.0f;
    float range = static_cast<float>(rows) - visible;
    if (range < 0.0f) range = 0.0f;
    // With no range the bar sits at the top rather than dividing by zero.
    float yb = range > 0.0f ? static_cast<float>(scroll) / range * (1.0f - logY) + logY : 1.0f;
    if (yb + 2.0f * lh > 1.0f) yb = 1.0f - 2.0f * lh;
    *pY = yb;
    *pHeight = 2.0f * lh;
}

void EditControl::Draw(QvCamera* camera) {
    if (m_visible != 1 || camera == nullptr) return;
    ScreenOverlayScope overlay(camera);
    if (!overlay.IsReady()) return;
    // Measured in the unit square: the font's height follows the device's
    // metric, which the game's own 2D drawing may have left otherwise.
    FontManager* pFonts = FontManager::GetSingletonPtr();
    float lh = 0.0f;
    if (pFonts != nullptr) {
        pFonts->SetFont(m_fontNameHash);
        pFonts->SetColour(static_cast<uint32_t>(CONSOLE_COLOUR_WHITE));
        pFonts->SetCamera(camera);
        lh = pFonts->GetFontHeight() * m_scale;
    }

    DrawScreenShade(kShade);

    // Without the font nothing measures, so neither text nor bars are placed.
    if (lh > 0.0f) {
        Qz2dCTMPush();
        Qz2dCTMSetIdentity();
        DrawContents(lh);
        Qz2dCTMPop();
    }
}
