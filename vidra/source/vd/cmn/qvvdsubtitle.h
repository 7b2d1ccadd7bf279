#pragma once

// The subtitle drawer: binds every entry of a schedule to its string in the
// locale file's current language (narrow or 16-bit text) and draws one entry
// at a time with the engine's 2D toolkit into a camera's frame buffer, the
// text flowed into the entry's box (y measured up from the bottom), in the
// entry's colour and justification. The drawer's position and scale are kept
// for their accessors only.
//
// One thread, the one that draws the movie. The strings stay in the locale
// file, which must stay loaded while the schedule is drawn.

#include <cstddef>
#include <cstdint>

#include "vandre/src/qvcolor.h"

struct QvCamera;
struct Qz2dBrush;
struct Qz2dFont;

namespace Vidra {

class AV_SUBTITLE;
class AV_SUBTITLE_ARRAY;

// The flow's text width of the subtitle brush.
constexpr float kSubtitleBrushWidth = 0.025f;

class QV_VD_SUBTITLE {
public:
    QV_VD_SUBTITLE() = default;
    ~QV_VD_SUBTITLE();
    QV_VD_SUBTITLE(const QV_VD_SUBTITLE&) = delete;
    QV_VD_SUBTITLE& operator=(const QV_VD_SUBTITLE&) = delete;

    // Binds the schedule's entries whose string id is below the current
    // language's string count; answers the number of entries. The locale
    // file is `localFileSize` bytes, every lookup checked against it.
    uint32_t Init(const void* LocalFile, size_t localFileSize, uint8_t wide, Qz2dFont* Font,
                  AV_SUBTITLE_ARRAY* SubtitleArray, QvCamera* camera);
    // Draws one entry now; null draws nothing, nor does an entry without a
    // string (reported).
    void Draw(const AV_SUBTITLE* entry);
    void DrawIndex(uint32_t index);
    // Sets the frame of entry index + 1 and draws it, when there is one.
    void DrawNext(uint32_t index, uint32_t frame);

    void SetPosition(float x, float y);
    void GetPosition(float* x, float* y) const;
    void SetScale(float x, float y);
    void GetScale(float* x, float* y) const;

    float m_PositionX = 0.0f;
    float m_PositionY = 0.0f;
    float m_ScaleX = 1.0f;
    float m_ScaleY = 1.0f;
    const void* m_localFile = nullptr;
    size_t m_localFileSize = 0;
    Qz2dBrush* m_brush = nullptr;
    Qz2dFont* m_font = nullptr;
    QvRGBA m_colour = {0, 0, 0, 0};
    QvCamera* m_camera = nullptr;
    float m_box[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    AV_SUBTITLE_ARRAY* m_schedule = nullptr;
    uint8_t m_wide = 0;
};

}  // namespace Vidra
