// The base of skins.  A skin is a named drawing recipe from "values:skin"
// (or made in code), kept in the application's skin pool under its name and
// scale.  Drawing comes with the render target.
#pragma once

#include "platform/soui/core/sobject.h"

namespace SOUI {

class SSkinObjBase : public SObject {
    SOUI_CLASS_NAME_EX(SSkinObjBase, SObject, L"skinobjbase", OT_SKIN)

public:
    // The scale in percent the skin's images are made for (100 unless set).
    int GetScale() const { return m_nScale; }
    void SetScale(int scale) { m_nScale = scale; }

    SOUI_ATTRS_BEGIN()
    ATTR_INT(L"scale", m_nScale, FALSE)
    SOUI_ATTRS_END()

protected:
    int m_nScale = 100;
};

}  // namespace SOUI
