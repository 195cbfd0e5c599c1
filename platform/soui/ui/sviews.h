// Registration of the scrolling and data views with an application: the
// scroll view, list box, header, list view, tile view, slider, combo box
// and the interpolators.  SUiObjectRegister calls it.
#pragma once

#include "platform/soui/core/sobjfactory.h"

namespace SOUI {

void RegisterViewClasses(SObjectFactoryMgr* mgr);

}  // namespace SOUI
