// A skin a control names in an attribute (itemSkin, btnSkin...): kept with
// its name, so that the control fetches it again at a new scale.
#pragma once

#include "platform/soui/ui/sskin.h"

namespace SOUI {

struct SSkinRef {
    SStringW name;
    SAutoRefPtr<SSkinObj> skin;

    // From an attribute value: S_OK, or E_INVALIDARG (unchanged) when the
    // pool has no drawing skin of that name.
    HRESULT Set(const SStringW& value, int scale) {
        SSkinObj* s = GetSkinByName(value, scale);
        if (!s) return E_INVALIDARG;
        name = value;
        skin = s;
        return S_OK;
    }
    // The copy for a new scale (the current one stays when there is none).
    void OnScale(int scale) {
        if (SSkinObj* s = GetSkinByName(name, scale)) skin = s;
    }
    SSkinObj* operator->() const { return skin; }
    operator SSkinObj*() const { return skin; }
};

}  // namespace SOUI
