// Message maps: a window class answers messages in
//   BEGIN_MSG_MAP_EX(CMyWnd)
//       MSG_WM_TIMER(OnTimer)
//       MESSAGE_HANDLER_EX(WM_USER + 5, OnMyMessage)
//       MSG_WM_UI_CALL()
//       CHAIN_MSG_MAP(CSimpleWnd)
//   END_MSG_MAP()
// The generated ProcessWindowMessage answers TRUE when an entry handled the
// message.  Each entry marks the message handled before calling its
// handler; a handler may clear the mark (SetMsgHandled(FALSE)) to let later
// entries and the base maps see it.  The window's handled flag is saved on
// entry to the map and restored on every exit, so nested messages do not
// disturb it.  Map id 0 is the main map; ALT_MSG_MAP(n) starts another.
#pragma once

#include "platform/soui/core/sdef.h"

#define BEGIN_MSG_MAP_EX(theClass)                                                                  \
public:                                                                                             \
    ::SOUI::BOOL ProcessWindowMessage(::SOUI::HWND hWnd, ::SOUI::UINT uMsg, ::SOUI::WPARAM wParam,  \
                                      ::SOUI::LPARAM lParam, ::SOUI::LRESULT& lResult,              \
                                      ::SOUI::DWORD dwMsgMapID = 0) {                               \
        ::SOUI::BOOL bOldMsgHandled = this->IsMsgHandled();                                         \
        ::SOUI::BOOL bRet = _ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID); \
        this->SetMsgHandled(bOldMsgHandled);                                                        \
        return bRet;                                                                                \
    }                                                                                               \
    ::SOUI::BOOL _ProcessWindowMessage(::SOUI::HWND hWnd, ::SOUI::UINT uMsg, ::SOUI::WPARAM wParam, \
                                       ::SOUI::LPARAM lParam, ::SOUI::LRESULT& lResult,             \
                                       ::SOUI::DWORD dwMsgMapID) {                                  \
        (void)hWnd;                                                                                 \
        (void)wParam;                                                                               \
        (void)lParam;                                                                               \
        (void)lResult;                                                                              \
        switch (dwMsgMapID) {                                                                       \
            case 0:

#define ALT_MSG_MAP(msgMapID) \
    break;                    \
    case msgMapID:

// func(uMsg, wParam, lParam) -> LRESULT
#define MESSAGE_HANDLER_EX(msg, func)          \
    if (uMsg == (msg)) {                       \
        this->SetMsgHandled(TRUE);             \
        lResult = func(uMsg, wParam, lParam);  \
        if (this->IsMsgHandled()) return TRUE; \
    }
#define MESSAGE_RANGE_HANDLER_EX(msgFirst, msgLast, func) \
    if (uMsg >= (msgFirst) && uMsg <= (msgLast)) {        \
        this->SetMsgHandled(TRUE);                        \
        lResult = func(uMsg, wParam, lParam);             \
        if (this->IsMsgHandled()) return TRUE;            \
    }
// func(UINT_PTR id)
#define MSG_WM_TIMER(func)                           \
    if (uMsg == ::SOUI::WM_TIMER) {                  \
        this->SetMsgHandled(TRUE);                   \
        func(static_cast<::SOUI::UINT_PTR>(wParam)); \
        lResult = 0;                                 \
        if (this->IsMsgHandled()) return TRUE;       \
    }
// func()
#define MSG_WM_DESTROY(func)                   \
    if (uMsg == ::SOUI::WM_DESTROY) {          \
        this->SetMsgHandled(TRUE);             \
        func();                                \
        lResult = 0;                           \
        if (this->IsMsgHandled()) return TRUE; \
    }
// func()
#define MSG_WM_CLOSE(func)                     \
    if (uMsg == ::SOUI::WM_CLOSE) {            \
        this->SetMsgHandled(TRUE);             \
        func();                                \
        lResult = 0;                           \
        if (this->IsMsgHandled()) return TRUE; \
    }
// func(HWND hFocus, LPARAM lInitParam) -> BOOL
#define MSG_WM_INITDIALOG(func)                                                                       \
    if (uMsg == ::SOUI::WM_INITDIALOG) {                                                              \
        this->SetMsgHandled(TRUE);                                                                    \
        lResult = static_cast<::SOUI::LRESULT>(func(reinterpret_cast<::SOUI::HWND>(wParam), lParam)); \
        if (this->IsMsgHandled()) return TRUE;                                                        \
    }
// Runs the function object of a WM_UI_CALL (see SendUiCall).
#define MSG_WM_UI_CALL()                     \
    if (uMsg == ::SOUI::WM_UI_CALL) {        \
        lResult = ::SOUI::RunUiCall(lParam); \
        return TRUE;                         \
    }
#define CHAIN_MSG_MAP(theChainClass) \
    if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
#define CHAIN_MSG_MAP_MEMBER(theChainMember) \
    if ((theChainMember).ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;

#define END_MSG_MAP() \
    break;            \
    default:          \
        break;        \
        }             \
        return FALSE; \
        }
