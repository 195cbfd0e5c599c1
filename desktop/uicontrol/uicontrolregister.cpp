/*
 * Builds one ordered list of object factories and registers it with the application in two passes,
 * skins first and windows later. Both passes rebuild the whole list and split it at
 * kUiSkinFactoryCount, so position alone decides which pass registers a class.
 */
#include "desktop/uicontrol/uicontrolregister.h"

#include "desktop/uicontrol/scheckboxex.h"
#include "desktop/uicontrol/scolorpick.h"
#include "desktop/uicontrol/scomboboxex.h"
#include "desktop/uicontrol/scombolistbox.h"
#include "desktop/uicontrol/seditex.h"
#include "desktop/uicontrol/siectrlex.h"
#include "desktop/uicontrol/slistboxex.h"
#include "desktop/uicontrol/slistheader.h"
#include "desktop/uicontrol/smclistviewex.h"
#include "desktop/uicontrol/smclistviewmuex.h"
#include "desktop/uicontrol/spreviewctrl.h"
#include "desktop/uicontrol/sshellnotifyicon.h"
#include "desktop/uicontrol/sskinimgframeex.h"
#include "desktop/uicontrol/stabctrlex.h"
#include "desktop/uicontrol/stileviewex.h"
#include "desktop/uicontrol/stoast.h"
#include "desktop/uicontrol/streectrlex.h"
#include "desktop/uicontrol/surlimg.h"
#include "platform/soui/ui/sbuttonex.h"
#include "platform/soui/ui/scontrols.h"

using namespace SOUI;

namespace {
template <class T>
void Add(std::vector<std::unique_ptr<SObjectFactory>>& out) {
    // The vector owns each factory, and the push order becomes its registration index.
    out.push_back(std::make_unique<TplSObjectFactory<T>>());
}
}  // namespace

std::vector<std::unique_ptr<SObjectFactory>> MakeUiControlFactories() {
    std::vector<std::unique_ptr<SObjectFactory>> f;
    // The first kUiSkinFactoryCount entries, indexes 0 to 2, have to be the skins. Adding a skin
    // means placing it in this group and raising the constant; otherwise the last skin would wait
    // for the window pass.
    Add<SSkinGif>(f);
    Add<SSkinAPNG>(f);
    Add<SSkinImgFrameEx>(f);
    Add<SListBoxEx>(f);
    Add<SListBoxEx1>(f);
    Add<SListBoxEx2>(f);
    Add<SEditEx>(f);
    Add<SUrlImg>(f);
    Add<SButtonEx>(f);
    Add<SHeaderCtrlEx>(f);
    Add<SMcListViewEx>(f);
    Add<SMcListViewEx1>(f);
    Add<SMCListViewMuEx>(f);
    Add<SGifPlayer>(f);
    Add<SPrinterCheckBox>(f);
    Add<SIECtrl>(f);
    Add<SIECtrlEx>(f);
    Add<STransText>(f);
    Add<SPreviewCtrl>(f);
    Add<SShellNotifyIcon>(f);
    Add<SComboListBox>(f);
    Add<SComboBoxEx>(f);
    Add<SComboBoxEx2>(f);
    Add<STreeCtrlEx>(f);
    Add<SCheckBoxEx>(f);
    Add<SComboBoxEx1>(f);
    Add<STabCtrlEx>(f);
    Add<SScaleImageWnd>(f);
    Add<SRichEditEx>(f);
    Add<STileViewEx>(f);
    Add<SColorPick>(f);
    Add<SFloatEdit>(f);
    Add<SRadioEx>(f);
    return f;
}

void RegisterUiSkinFactories(SApplication* app) {
    auto factories = MakeUiControlFactories();
    // The list and its factories are freed on return, so the reference passed to RegisterFactory
    // is good for the length of the call. The size test keeps the index in range should the list
    // be shorter than the constant.
    for (size_t i = 0; i < kUiSkinFactoryCount && i < factories.size(); ++i)
        app->RegisterFactory(*factories[i], false);
}

void RegisterUiWindowFactories(SApplication* app) {
    auto factories = MakeUiControlFactories();
    // Starts where the skin pass stopped: with 33 entries it covers indexes 3 to 32, from
    // SListBoxEx to SRadioEx.
    for (size_t i = kUiSkinFactoryCount; i < factories.size(); ++i)
        app->RegisterFactory(*factories[i], false);
}
