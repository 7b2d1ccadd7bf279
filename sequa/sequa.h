#pragma once

// The cinematic sequence system. It receives the game's project interface
// before it is created. So far only its place among the game services.
// Main thread only.

#include "common/allocator.h"
#include "common/singleton.h"

// What the game tells the cinematic sequences about itself.
class ISequaProject {
public:
    virtual ~ISequaProject() = default;
};

class Sequa : public Singleton<Sequa> {
public:
    explicit Sequa(IAllocator* pAllocator) : m_pAllocator(pAllocator) {}
    ~Sequa() override = default;

    static void SetProjectInterface(ISequaProject* pProject) { ProjectSlot() = pProject; }
    static ISequaProject* GetProjectInterface() { return ProjectSlot(); }

private:
    static ISequaProject*& ProjectSlot() {
        static ISequaProject* project = nullptr;
        return project;
    }
    IAllocator* m_pAllocator;
};
