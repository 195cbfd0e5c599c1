// The tray icon service on GTK (ITrayIconService).
//
// When a StatusNotifierWatcher owns its name on the session bus (the tray
// hosts of current desktops), each icon is a StatusNotifierItem made with
// the application-indicator library: its picture is written as a PNG into a
// private folder (0700) of the user's runtime folder, its tip becomes the
// item's title, and its menu is exported over the menu protocol.  What that
// protocol cannot do: a left press is not reported (hosts open the menu on
// it; so the menu starts with an entry named by the tip that reports the
// left press when chosen, and a middle press, SecondaryActivate, runs it), a
// right press is not reported either (the host shows the exported menu
// instead of the program's own drawn one), the tip is only the title (hosts
// show it or not), and neither double clicks nor the pointer position of a
// press arrive.  Caps() says which tray is in use.
//
// Without a watcher the icon is a GtkStatusIcon in an X11 (XEmbed) tray:
// left and right presses, the tip and the program's own menu all work.  When
// a watcher's name gets an owner later (a tray host started after the
// program, the usual order at login), every such icon becomes an item
// registered with it.
//
// An item that has not registered 3 s after it was made, while a watcher is
// there, is made again under a new id (at most four items): the indicator
// library can lose an item's registration for good (a race of its own
// between its bus connection and the watcher's name).
//
// A tray that restarts (the watcher's name gets a new owner, the X11 tray
// embeds the icon again) makes the service send "TaskbarCreated" to the
// windows of the icons.  UI thread only.
#pragma once

#include <map>
#include <memory>
#include <utility>

#include "platform/soui/ui/strayicon.h"

typedef struct _GDBusConnection GDBusConnection;

namespace SOUI {

class SGtkTray : public ITrayIconService {
public:
    SGtkTray();
    ~SGtkTray() override;
    bool Add(const STrayIcon& icon) override;
    bool Modify(const STrayIcon& icon) override;
    bool Delete(HWND hWnd, UINT id) override;
    unsigned Caps() const override;
    // The item registered with the watcher, or the icon embedded in an X11
    // tray.
    bool IsShown(HWND hWnd, UINT id) const override;
    // Whether new icons go to a StatusNotifierWatcher (asked on the bus).
    bool HasWatcher() const;

    struct Icon;

private:
    static void Release(Icon& icon);
    static void ReleaseIndicator(Icon& icon);
    void MakeItem(Icon& icon);
    // Writes the picture and makes the item, checked for its registration
    // (false: the picture cannot be written).
    bool StartItem(Icon& icon);
    void OnWatcherAppeared();
    static int CheckRegistered(void* icon);

    std::map<std::pair<HWND, UINT>, std::unique_ptr<Icon>> m_icons;
    std::string m_dir;  // the private folder of the pictures
    unsigned m_serial = 0;
    GDBusConnection* m_bus = nullptr;  // the session bus (null: none)
    unsigned m_watch = 0;              // the watch on the watcher's name
};

}  // namespace SOUI
