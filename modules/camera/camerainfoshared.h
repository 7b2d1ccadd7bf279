#pragma once

// Steps every camera description and its camera take alike: answering for
// the description's own class, and copying its settings again into a live
// camera. Header only; main thread, like the cameras themselves.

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
