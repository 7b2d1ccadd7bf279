#pragma once

// Steps every camera description and its camera take alike: answering for
// the description's own class, and copying its settings again into a live
// camera. Header only; main thread, like the cameras themselves.

#include <new>
#include <typeinfo>

#include "framework/core/camera/camera.h"

// The description itself for its own class (compared by identity, as class
// ids are); any other class goes to the base description `BaseInfoT`.
template <class BaseInfoT, class InfoT>
bool QueryOwnInterface(InfoT* pInfo, ClassID classId, void** ppInterface) {
    if (classId == InfoT::s_classId) {
        *ppInterface = pInfo;
        return true;
    }
    return pInfo->BaseInfoT::QueryInterface(classId, ppInterface);
}

// The settings of the camera's description of type `InfoT` copied into
// `settings`; nothing once the camera has no description.
template <class InfoT, class SettingsT>
void CopyInfoSettings(CameraInfo* pCameraInfo, SettingsT& settings) {
    if (auto* pInfo = static_cast<InfoT*>(pCameraInfo)) settings = *pInfo->GetSettings();
}

// A kept camera made again in its own storage for `pInfo`, keeping its
// physics box: null unless it is of exactly the kind `CameraT`, the only
// kind that fits the storage. The caller gives it the description's settings.
template <class CameraT, class InfoT>
CameraT* RemakeKeptCamera(Camera* pKept, InfoT* pInfo) {
    if (pKept == nullptr || typeid(*pKept) != typeid(CameraT)) return nullptr;
    auto* pOld = static_cast<CameraT*>(pKept);
    auto* pPhantom = pOld->TakePhantom();
    pOld->~CameraT();
    return new (pOld) CameraT(pInfo, pPhantom);
}
