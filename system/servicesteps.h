#pragma once

// The steps the game and level services share: make a manager, find one
// that a step needs, delete one; each names itself to the step observer
// when it took place. Main thread only.

#include <new>
#include <utility>

#include "common/assert.h"
#include "system/gameservices.h"

namespace ServiceSteps {

// Makes a manager with the global operator; a failed allocation leaves it
// missing and the step unnamed.
template <class T, class... Args>
void Make(const char* pStep, Args&&... args) {
    if (new (std::nothrow) T(std::forward<Args>(args)...) != nullptr) ServiceStep(pStep);
}

// The manager a step needs, or null with its accessor's report.
template <class T>
T* Present() {
    T* s_pSingleton = T::GetSingletonPtr();
    ZU_ASSERT(s_pSingleton);
    return s_pSingleton;
}

// Deletes the manager when there is one.
template <class T>
void Delete(const char* pStep) {
    T* pManager = T::GetSingletonPtr();
    if (pManager == nullptr) return;
    delete pManager;
    ServiceStep(pStep);
}

}  // namespace ServiceSteps
