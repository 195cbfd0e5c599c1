#include "platform/soui/gtk/sgtktray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/soui/core/sconv.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/core/smsgloop.h"

namespace SOUI {

// GtkStatusIcon is deprecated in GTK 3 but is the X11 tray's only form.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

struct SGtkTray::Icon {
    STrayIcon data;
    AppIndicator* indicator = nullptr;
    GtkStatusIcon* status = nullptr;
    GtkWidget* menu = nullptr;
    GtkWidget* activateItem = nullptr;  // the hidden entry SecondaryActivate runs
    std::string pngPath;
    // The item's registration with the watcher: whether it stands now, and
    // whether it ever stood.  Only a registration after a loss is a tray
    // restart; the library also reports "connected" after each new menu
    // (it registers again), and a window that answers "TaskbarCreated" by
    // adding its icon again sets a new menu: taking that for a restart
    // registered the item in an endless loop.
    bool connected = false;
    bool everConnected = false;
    bool wasEmbedded = false;
    // The check that the item registered; the items made for it so far.
    SGtkTray* tray = nullptr;
    guint registerCheck = 0;
    int made = 0;
};

namespace {

void Notify(const STrayIcon& d, UINT mouseMsg) {
    if (d.callbackMsg) PostMessage(d.hWnd, d.callbackMsg, d.id, static_cast<LPARAM>(mouseMsg));
}

void TellTaskbarCreated(HWND hWnd) {
    UINT msg = RegisterWindowMessage(L"TaskbarCreated");
    PostMessage(hWnd, msg, 0, 0);
}

void AddItems(GtkWidget* menu, const std::vector<STrayMenuItem>& items, HWND hWnd) {
    for (const STrayMenuItem& it : items) {
        GtkWidget* mi;
        if (it.separator) {
            mi = gtk_separator_menu_item_new();
        } else {
            std::string label = WideToUtf8(it.text.c_str());
            if (it.checked) {
                mi = gtk_check_menu_item_new_with_label(label.c_str());
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(mi), TRUE);
            } else {
                mi = gtk_menu_item_new_with_label(label.c_str());
            }
            gtk_widget_set_sensitive(mi, it.enabled);
            if (!it.children.empty()) {
                GtkWidget* sub = gtk_menu_new();
                AddItems(sub, it.children, hWnd);
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(mi), sub);
            } else if (it.id) {
                g_object_set_data(G_OBJECT(mi), "soui-hwnd", hWnd);
                g_object_set_data(G_OBJECT(mi), "soui-id", GUINT_TO_POINTER(it.id));
                g_signal_connect(mi, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer) {
                                     auto* h =
                                         static_cast<HWND>(g_object_get_data(G_OBJECT(item), "soui-hwnd"));
                                     UINT id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "soui-id"));
                                     PostMessage(h, WM_COMMAND, id & 0xFFFF, 0);
                                 }),
                                 nullptr);
            }
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), mi);
        gtk_widget_show(mi);
    }
}

bool SameEntries(const std::vector<STrayMenuItem>& a, const std::vector<STrayMenuItem>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const STrayMenuItem &x = a[i], &y = b[i];
        if (x.id != y.id || !(x.text == y.text) || x.separator != y.separator || x.enabled != y.enabled ||
            x.checked != y.checked || !SameEntries(x.children, y.children))
            return false;
    }
    return true;
}

// Whether an icon's data would show and report as another's.
bool SameIcon(const STrayIcon& a, const STrayIcon& b) {
    return a.callbackMsg == b.callbackMsg && a.icon.get() == b.icon.get() && a.tip == b.tip &&
           SameEntries(a.menu, b.menu);
}

// A picture as a PNG file of its own name (hosts cache pictures by name).
bool WritePng(IBitmap* bmp, const std::string& path) {
    return bmp && bmp->SaveToPng(path);
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.size() > 4 ? name.substr(0, name.size() - 4) : name;  // without ".png"
}

// Item ids stay unique in the process: the library may keep an item it was
// given up on exported under its id.
unsigned NextItemSerial() {
    static unsigned serial = 0;
    return ++serial;
}

// How long an item may take to register before it is made again, and how
// many items are made at most.  The indicator library has a race of its own
// (it can ask for the watcher before it holds its bus connection), after
// which the item never registers; a new item gets a new chance.
constexpr guint kRegisterWaitMs = 3000;
constexpr int kMostItems = 4;

}  // namespace

// Lets go of an icon's tray objects.  The library may keep the indicator and
// its menu alive after our last reference (its bus calls hold their own), and
// signals still come from them then (a watcher lost): every handler that
// carries the icon is taken off first, since the icon is freed next.
void SGtkTray::Release(Icon& icon) {
    if (icon.registerCheck) g_source_remove(icon.registerCheck);
    icon.registerCheck = 0;
    ReleaseIndicator(icon);
    if (icon.status) {
        g_signal_handlers_disconnect_by_data(icon.status, &icon);
        gtk_status_icon_set_visible(icon.status, FALSE);
        g_object_unref(icon.status);
    }
    if (icon.activateItem) g_signal_handlers_disconnect_by_data(icon.activateItem, &icon);
    if (icon.menu) g_object_unref(icon.menu);
    if (!icon.pngPath.empty()) unlink(icon.pngPath.c_str());
    icon.status = nullptr;
    icon.activateItem = nullptr;
    icon.menu = nullptr;
}

void SGtkTray::ReleaseIndicator(Icon& icon) {
    if (icon.indicator) {
        g_signal_handlers_disconnect_by_data(icon.indicator, &icon);
        app_indicator_set_status(icon.indicator, APP_INDICATOR_STATUS_PASSIVE);
        g_object_unref(icon.indicator);
    }
    icon.indicator = nullptr;
}

// A new item for the icon (its picture already written), registered once it
// has its menu.
void SGtkTray::MakeItem(Icon& icon) {
    ReleaseIndicator(icon);
    ++icon.made;
    std::string id = "zarixprinter-" + std::to_string(getpid()) + "-" + std::to_string(NextItemSerial());
    icon.indicator = app_indicator_new_with_path(id.c_str(), BaseName(icon.pngPath).c_str(),
                                                 APP_INDICATOR_CATEGORY_APPLICATION_STATUS, m_dir.c_str());
    std::string title = WideToUtf8(icon.data.tip.c_str());
    app_indicator_set_title(icon.indicator, title.c_str());
    g_signal_connect(icon.indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                     G_CALLBACK(+[](AppIndicator*, gboolean connected, gpointer p) {
                         auto* i = static_cast<Icon*>(p);
                         if (connected && !i->connected && i->everConnected) TellTaskbarCreated(i->data.hWnd);
                         i->connected = connected;
                         if (connected) i->everConnected = true;
                     }),
                     &icon);
    Modify(icon.data);  // the menu (the item registers only once it has one)
    app_indicator_set_status(icon.indicator, APP_INDICATOR_STATUS_ACTIVE);
}

bool SGtkTray::StartItem(Icon& icon) {
    icon.pngPath = m_dir + "/icon" + std::to_string(++m_serial) + ".png";
    if (!WritePng(icon.data.icon, icon.pngPath)) {
        ZLOG(LOG_LEVEL_ERROR, "tray: the icon picture cannot be written");
        icon.pngPath.clear();
        return false;
    }
    MakeItem(icon);
    icon.registerCheck = g_timeout_add(kRegisterWaitMs, &SGtkTray::CheckRegistered, &icon);
    return true;
}

void SGtkTray::OnWatcherAppeared() {
    if (m_dir.empty()) return;
    for (auto& [key, icon] : m_icons) {
        if (icon->indicator || !icon->status) continue;
        // The icon waited in the X11 tray (shown there or not at all): it
        // moves to the tray host that has just started.
        g_signal_handlers_disconnect_by_data(icon->status, icon.get());
        gtk_status_icon_set_visible(icon->status, FALSE);
        g_object_unref(icon->status);
        icon->status = nullptr;
        icon->wasEmbedded = false;
        if (StartItem(*icon)) ZLOG(LOG_LEVEL_INFO, "tray: a tray host started; the icon moves to it");
    }
}

bool SGtkTray::IsShown(HWND hWnd, UINT id) const {
    auto it = m_icons.find(std::make_pair(hWnd, id));
    if (it == m_icons.end()) return false;
    const Icon& icon = *it->second;
    if (icon.indicator) return icon.connected;
    return icon.status && gtk_status_icon_is_embedded(icon.status);
}

// Runs kRegisterWaitMs after an item was made: an item not registered while
// a watcher is there is made again (see kMostItems).
gboolean SGtkTray::CheckRegistered(gpointer p) {
    auto* icon = static_cast<Icon*>(p);
    if (icon->everConnected || icon->made >= kMostItems || !icon->tray->HasWatcher()) {
        icon->registerCheck = 0;
        return G_SOURCE_REMOVE;
    }
    ZLOG(LOG_LEVEL_WARN, "tray: the item did not register within %u ms; making it again", kRegisterWaitMs);
    icon->tray->MakeItem(*icon);
    return G_SOURCE_CONTINUE;
}

SGtkTray::SGtkTray() {
    std::string base = g_get_user_runtime_dir();
    m_dir = base + "/zarixprinter-tray-" + std::to_string(getpid());
    if (mkdir(m_dir.c_str(), 0700) != 0 && errno != EEXIST) m_dir.clear();
    // The session bus stays open for the tray's life: GLib keeps the shared
    // connection only while someone holds it, and the indicator library asks
    // for it asynchronously; a connection dropped and made anew in between
    // left the library with none, and the icon never registered.
    m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // A program started at login usually comes before the tray host: its
    // icons wait in the X11 tray until the watcher's name gets an owner.
    if (m_bus)
        m_watch = g_bus_watch_name_on_connection(
            m_bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_WATCHER_FLAGS_NONE,
            +[](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
                static_cast<SGtkTray*>(self)->OnWatcherAppeared();
            },
            nullptr, this, nullptr);
}

SGtkTray::~SGtkTray() {
    if (m_watch) g_bus_unwatch_name(m_watch);
    for (auto& [key, icon] : m_icons) Release(*icon);
    if (!m_dir.empty()) rmdir(m_dir.c_str());
    if (m_bus) g_object_unref(m_bus);
}

bool SGtkTray::HasWatcher() const {
    if (!m_bus) return false;
    GVariant* r = g_dbus_connection_call_sync(
        m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        2000, nullptr, nullptr);
    gboolean has = FALSE;
    if (r) {
        g_variant_get(r, "(b)", &has);
        g_variant_unref(r);
    }
    return has;
}

unsigned SGtkTray::Caps() const {
    return HasWatcher() ? kOwnMenu : (kLeftClick | kRightClick | kTip);
}

bool SGtkTray::Add(const STrayIcon& data) {
    if (!data.hWnd) return false;
    auto key = std::make_pair(data.hWnd, data.id);
    if (auto it = m_icons.find(key); it != m_icons.end()) {
        // Added again as it stands (the main window adds its icon on each
        // activation): nothing to show anew.  A new menu would make the item
        // register with the host again, which then reads it anew, and a
        // choice the user makes in the menu the host still shows names an
        // entry that is gone.
        if (SameIcon(it->second->data, data)) return true;
        return Modify(data);
    }
    auto icon = std::make_unique<Icon>();
    icon->data = data;
    Icon* raw = icon.get();
    icon->tray = this;
    if (HasWatcher() && !m_dir.empty()) {
        // Listed first: making the item sets its menu through Modify.
        m_icons.emplace(key, std::move(icon));
        if (StartItem(*raw)) return true;
        m_icons.erase(key);
        return false;
    }
    {
        GdkPixbuf* pb = data.icon && data.icon->GetSurface()
                            ? gdk_pixbuf_get_from_surface(data.icon->GetSurface(), 0, 0, data.icon->Width(),
                                                          data.icon->Height())
                            : nullptr;
        icon->status = pb ? gtk_status_icon_new_from_pixbuf(pb) : gtk_status_icon_new();
        if (pb) g_object_unref(pb);
        std::string tip = WideToUtf8(data.tip.c_str());
        gtk_status_icon_set_tooltip_text(icon->status, tip.c_str());
        g_signal_connect(icon->status, "activate", G_CALLBACK(+[](GtkStatusIcon*, gpointer p) {
                             auto* i = static_cast<Icon*>(p);
                             Notify(i->data, WM_LBUTTONDOWN);
                             Notify(i->data, WM_LBUTTONUP);
                         }),
                         raw);
        g_signal_connect(icon->status, "popup-menu",
                         G_CALLBACK(+[](GtkStatusIcon*, guint, guint, gpointer p) {
                             auto* i = static_cast<Icon*>(p);
                             Notify(i->data, WM_RBUTTONDOWN);
                             Notify(i->data, WM_RBUTTONUP);
                         }),
                         raw);
        g_signal_connect(icon->status, "notify::embedded",
                         G_CALLBACK(+[](GObject* o, GParamSpec*, gpointer p) {
                             auto* i = static_cast<Icon*>(p);
                             bool embedded = gtk_status_icon_is_embedded(GTK_STATUS_ICON(o));
                             if (embedded && i->wasEmbedded) TellTaskbarCreated(i->data.hWnd);
                             if (embedded) i->wasEmbedded = true;
                         }),
                         raw);
    }
    m_icons.emplace(key, std::move(icon));
    return true;
}

bool SGtkTray::Modify(const STrayIcon& data) {
    auto it = m_icons.find(std::make_pair(data.hWnd, data.id));
    if (it == m_icons.end()) return false;
    Icon& icon = *it->second;
    icon.data = data;
    if (icon.indicator) {
        if (data.icon) {
            // A new name each time: hosts keep pictures by name.
            std::string path = m_dir + "/icon" + std::to_string(++m_serial) + ".png";
            if (WritePng(data.icon, path)) {
                app_indicator_set_icon_full(icon.indicator, BaseName(path).c_str(), "");
                if (!icon.pngPath.empty() && icon.pngPath != path) unlink(icon.pngPath.c_str());
                icon.pngPath = path;
            }
        }
        std::string title = WideToUtf8(data.tip.c_str());
        app_indicator_set_title(icon.indicator, title.c_str());
        GtkWidget* menu = gtk_menu_new();
        g_object_ref_sink(menu);
        // The protocol reports no left press: the menu opens with an entry
        // named by the tip that reports one when chosen, and a middle press
        // (SecondaryActivate) runs it too.
        GtkWidget* act = gtk_menu_item_new_with_label(title.c_str());
        g_signal_connect(act, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
                             auto* i = static_cast<Icon*>(p);
                             Notify(i->data, WM_LBUTTONDOWN);
                             Notify(i->data, WM_LBUTTONUP);
                         }),
                         &icon);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), act);
        gtk_widget_show(act);
        if (!data.menu.empty()) {
            GtkWidget* sep = gtk_separator_menu_item_new();
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), sep);
            gtk_widget_show(sep);
        }
        AddItems(menu, data.menu, data.hWnd);
        // The old entry goes with the old menu: the indicator must not
        // hold it as its target while the menu changes.
        app_indicator_set_secondary_activate_target(icon.indicator, nullptr);
        app_indicator_set_menu(icon.indicator, GTK_MENU(menu));
        app_indicator_set_secondary_activate_target(icon.indicator, act);
        // The old menu may outlive our reference in the library: its entry
        // must not report for an icon that may be gone by then.
        if (icon.activateItem) g_signal_handlers_disconnect_by_data(icon.activateItem, &icon);
        if (icon.menu) g_object_unref(icon.menu);
        icon.menu = menu;
        icon.activateItem = act;
    } else if (icon.status) {
        if (data.icon && data.icon->GetSurface()) {
            GdkPixbuf* pb = gdk_pixbuf_get_from_surface(data.icon->GetSurface(), 0, 0, data.icon->Width(),
                                                        data.icon->Height());
            if (pb) {
                gtk_status_icon_set_from_pixbuf(icon.status, pb);
                g_object_unref(pb);
            }
        }
        std::string tip = WideToUtf8(data.tip.c_str());
        gtk_status_icon_set_tooltip_text(icon.status, tip.c_str());
    }
    return true;
}

bool SGtkTray::Delete(HWND hWnd, UINT id) {
    auto it = m_icons.find(std::make_pair(hWnd, id));
    if (it == m_icons.end()) return false;
    Release(*it->second);
    m_icons.erase(it);
    return true;
}

#pragma GCC diagnostic pop

}  // namespace SOUI
