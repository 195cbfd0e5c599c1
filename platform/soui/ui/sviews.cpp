/*
 * Gives an object factory manager one factory per view class, then lets RegisterInterpolators add
 * the interpolators to the same manager.
 */
#include "platform/soui/ui/sviews.h"

#include "platform/soui/ui/scombobox.h"
#include "platform/soui/ui/sheaderctrl.h"
#include "platform/soui/ui/sinterpolator.h"
#include "platform/soui/ui/slistbox.h"
#include "platform/soui/ui/smclistview.h"
#include "platform/soui/ui/sslider.h"
#include "platform/soui/ui/stileview.h"

namespace SOUI {

// mgr must not be null. Each factory is a temporary that ends with its statement, so its address
// must not be kept.
void RegisterViewClasses(SObjectFactoryMgr* mgr) {
    mgr->RegisterFactory(TplSObjectFactory<SScrollView>());
    mgr->RegisterFactory(TplSObjectFactory<SListBox>());
    mgr->RegisterFactory(TplSObjectFactory<SHeaderCtrl>());
    mgr->RegisterFactory(TplSObjectFactory<SMCListView>());
    mgr->RegisterFactory(TplSObjectFactory<STileView>());
    mgr->RegisterFactory(TplSObjectFactory<SSliderBar>());
    mgr->RegisterFactory(TplSObjectFactory<SComboBox>());
    RegisterInterpolators(mgr);
}

}  // namespace SOUI
