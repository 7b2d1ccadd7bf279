#pragma once

// The shared shadow-casting state: the caster clump and the settings that
// the renderer draws its projected shadow with. So far it keeps what it is
// given and records each call in order, so that the shadow casters' hand-over
// can be followed; drawing comes with the renderer. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

struct QpClump;
struct QvCamera;

class ShadowCastingInfo {
public:
    // Start values: no clump, intensity 1.0, no blur pass, switches off.
    bool Reset();
    void Release();
    void SetClump(QpClump* pClump);
    // Below 0 or not a number gives 0; above 1 gives 1.
    void SetIntensity(float intensity);
    void SetBlurPasses(uint32_t passes);
    void SetShowBoundingBox(uint32_t on);
    void SetShowBoundingSphere(uint32_t on);
    // Stores the receiving camera and renders the caster's shadow.
    void Render(QvCamera* pCamera);

    QpClump* GetClump() const { return m_clump; }
    float GetIntensity() const { return m_intensity; }
    uint32_t GetBlurPasses() const { return m_blurPasses; }
    QvCamera* GetCamera() const { return m_pCamera; }

    // Every call, in order ("SetIntensity 0.65", "Render", ...).
    std::vector<std::string> calls;

private:
    QpClump* m_clump = nullptr;
    float m_intensity = 1.0f;
    uint32_t m_blurPasses = 0;
    uint32_t m_showBox = 0;
    uint32_t m_showSphere = 0;
    QvCamera* m_pCamera = nullptr;
};

// The pipeline the caster is drawn with; true when it exists.
bool CreateShadowCastingAtomicPipeline();
