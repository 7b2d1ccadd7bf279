#pragma once

// A coloured light entity. So far the Base part alone: its attribute
// handling is Base's. Main thread only.

#include "framework/core/entity/base.h"

class ColorLight : public Base {
public:
    explicit ColorLight(const AttributePacket* pPacket) : Base(pPacket) {}
    ~ColorLight() override = default;
    void HandleAttributes(const AttributePacket* pPacket) override { Base::HandleAttributes(pPacket); }
};
