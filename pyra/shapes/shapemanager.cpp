// The shape library's least form.
#include "pyra/shapes/shapemanager.h"

#include <cstring>

#include "pyra/src/vfxalloc.h"
#include "pyra/xbox/backendlog.h"

namespace {
ShapeManager* g_pShapes = nullptr;
constexpr const char* kBuiltins[] = {"res_circle", "res_cross", "res_square", "res_wave"};
}  // namespace

ShapeManager::ShapeManager()
    : m_capacity(kCapacity),
      m_count(0),
      m_table(static_cast<const char**>(VFXAlloc(kCapacity * sizeof(const char*), 16))) {
    if (m_table == nullptr) m_capacity = 0;
}

ShapeManager::~ShapeManager() { VFXFree(m_table); }

void ShapeManager::SetInstance(ShapeManager* manager) { g_pShapes = manager; }

ShapeManager* ShapeManager::GetInstance() { return g_pShapes; }

const char* ShapeManager::FindResource(const char* name) const {
    for (int32_t i = 0; i < m_count; ++i)
        if (std::strcmp(m_table[i], name) == 0) return m_table[i];
    return nullptr;
}

bool ShapeManager::CreateContainer(const char* name) {
    if (m_count >= m_capacity) return false;
    m_table[m_count++] = name;
    return true;
}

void ShapeManager::Update() { Pyra::BackendLog("ShapeManager::Update"); }

void CreateBuiltinShapes() {
    Pyra::BackendLog("CreateBuiltinShapes");
    if (ShapeManager* shapes = ShapeManager::GetInstance())
        for (const char* name : kBuiltins)
            if (shapes->FindResource(name) == nullptr) shapes->CreateContainer(name);
}

void ReleaseBuiltinShapes() { Pyra::BackendLog("ReleaseBuiltinShapes"); }
