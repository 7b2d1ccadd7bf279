#pragma once

// The cinematic sequence system. The game services set
// SequaInterface::smpInterface (sequa/sequainterface.h) before they create
// it. So far only its place among the game services. Main thread only.

#include "common/allocator.h"
#include "common/singleton.h"

class Sequa : public Singleton<Sequa> {
public:
    explicit Sequa(IAllocator* pAllocator) : m_pAllocator(pAllocator) {}
    ~Sequa() override = default;

private:
    IAllocator* m_pAllocator;
};
