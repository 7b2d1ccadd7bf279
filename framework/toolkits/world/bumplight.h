#pragma once

// The bump light: the one light whose frame lights bump-mapped materials.
// Only one may exist; a second asserts "Only one BumpLight allowed" and
// becomes the recorded instance. Destroying one forgets the instance.
// Main thread only.

#include "framework/modules/lights/colorlight.h"

class BumpLight : public ColorLight {
public:
    static const char* const ClassName;  // "BumpLight"

    explicit BumpLight(const AttributePacket* pPacket);
    ~BumpLight() override;
    static BumpLight* GetInstance() { return s_pSingleton; }
    // Registers the entity class with the class factory.
    static void Register();

private:
    static BumpLight* s_pSingleton;
};
