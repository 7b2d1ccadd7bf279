// The bump light and its one instance.
#include "framework/toolkits/world/bumplight.h"

#include "common/assert.h"
#include "framework/core/attributehandler/classfactory.h"

const char* const BumpLight::ClassName = "BumpLight";
BumpLight* BumpLight::s_pSingleton = nullptr;

BumpLight::BumpLight(const AttributePacket* pPacket) : ColorLight(pPacket) {
    ZU_ASSERT_MSG(s_pSingleton == 0, "Only one BumpLight allowed");  // the condition is the report's text
    s_pSingleton = this;
}

BumpLight::~BumpLight() { s_pSingleton = nullptr; }

void BumpLight::Register() { CClassFactory::Register(ClassName, CreateFromPacket<BumpLight>, sizeof(BumpLight)); }
