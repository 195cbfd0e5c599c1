// A second X (and D-Bus) client for the display tests: another program on
// the same X server, as a file manager, a text editor or a tray host would
// be.  One action per run; results go to stdout, one line each.
//
//   soui_xclient settext TEXT     owns the clipboard with TEXT until killed
//                                  (prints "ready" once it does)
//   soui_xclient gettext          prints "text:" and the clipboard text
//   soui_xclient drop XID X Y PATH...
//                                  drags the files onto X window XID at the
//                                  root point X,Y over the XDND protocol and
//                                  drops them; prints "status ACCEPT" for the
//                                  target's answer and "finished OK"
//   soui_xclient watcher           a StatusNotifierWatcher on the session bus:
//                                  prints "ready", then for each registration
//                                  "item NAME PATH"; an item's first one is
//                                  followed by its "title ..", its activation
//                                  (SecondaryActivate) and a click on its menu
//                                  entry labelled "Open" through the menu
//                                  protocol ("clicked ID"); runs until killed
//   soui_xclient click NAME PATH LABEL
//                                  clicks the entry LABEL in the menu of the
//                                  item the watcher printed as "item NAME
//                                  PATH", as a user's choice in the host's
//                                  menu ("clicked ID ok"; exits 1 when none)
//   soui_xclient click NAME PATH LABEL HOLD
//                                  reads the menu once ("read ID"), waits for
//                                  the file HOLD to exist, then clicks that
//                                  entry without reading again, as a host whose
//                                  user chooses from the menu it shows
//                                  ("clicked ID ok|failed")
//   soui_xclient window TITLE      another program's window the user works
//                                  in: prints "shown" once mapped and "key
//                                  NAME" for each key it takes; runs until
//                                  killed
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int SetText(const char* text) {
    if (!gtk_init_check(nullptr, nullptr)) return 2;
    GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(cb, text, -1);
    std::printf("ready\n");
    std::fflush(stdout);
    gtk_main();
    return 0;
}

int GetText() {
    if (!gtk_init_check(nullptr, nullptr)) return 2;
    gchar* t = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    std::printf("text:%s\n", t ? t : "");
    g_free(t);
    return t ? 0 : 1;
}

// Another program's window the user works in: a plain window titled title
// that reports each key it takes ("key NAME").
int ShowWindow(const char* title) {
    if (!gtk_init_check(nullptr, nullptr)) return 2;
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(win), title);
    gtk_window_set_default_size(GTK_WINDOW(win), 400, 300);
    gtk_window_move(GTK_WINDOW(win), 40, 40);
    g_signal_connect(win, "key-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer) -> gboolean {
                         std::printf("key %s\n", gdk_keyval_name(e->keyval));
                         std::fflush(stdout);
                         return TRUE;
                     }),
                     nullptr);
    g_signal_connect(win, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                         std::printf("shown\n");
                         std::fflush(stdout);
                         return FALSE;
                     }),
                     nullptr);
    gtk_widget_show(win);
    gtk_main();
    return 0;
}

// ---- XDND source ----

struct Dnd {
    Display* d;
    Window src;
    Window target;
    Atom aware, enter, position, status, drop, finished, selection, uriList, actionCopy;
    std::string data;
};

void SendClient(Dnd& x, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = x.d;
    e.xclient.window = x.target;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(x.d, x.target, False, NoEventMask, &e);
    XFlush(x.d);
}

void AnswerSelection(Dnd& x, const XSelectionRequestEvent& r) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = r.display;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.time = r.time;
    reply.xselection.property = None;
    if (r.target == x.uriList) {
        Atom prop = r.property != None ? r.property : r.target;
        XChangeProperty(x.d, r.requestor, prop, x.uriList, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(x.data.data()),
                        static_cast<int>(x.data.size()));
        reply.xselection.property = prop;
    }
    XSendEvent(x.d, r.requestor, False, NoEventMask, &reply);
    XFlush(x.d);
}

// Handles events until a client message of type `want` arrives (answering
// selection requests meanwhile); false after timeoutMs.
bool WaitFor(Dnd& x, Atom want, XClientMessageEvent& out, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        while (XPending(x.d)) {
            XEvent e;
            XNextEvent(x.d, &e);
            if (e.type == SelectionRequest) AnswerSelection(x, e.xselectionrequest);
            if (e.type == ClientMessage && e.xclient.message_type == want) {
                out = e.xclient;
                return true;
            }
        }
        struct timespec ts {
            0, 5 * 1000 * 1000
        };
        nanosleep(&ts, nullptr);
    }
    return false;
}

int DropFiles(int argc, char** argv) {
    if (argc < 6) return 2;
    Dnd x{};
    x.d = XOpenDisplay(nullptr);
    if (!x.d) return 2;
    x.target = static_cast<Window>(std::strtoul(argv[2], nullptr, 0));
    int px = std::atoi(argv[3]), py = std::atoi(argv[4]);
    for (int i = 5; i < argc; ++i) {
        gchar* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
        if (!uri) return 2;
        x.data += uri;
        x.data += "\r\n";
        g_free(uri);
    }
    x.aware = XInternAtom(x.d, "XdndAware", False);
    x.enter = XInternAtom(x.d, "XdndEnter", False);
    x.position = XInternAtom(x.d, "XdndPosition", False);
    x.status = XInternAtom(x.d, "XdndStatus", False);
    x.drop = XInternAtom(x.d, "XdndDrop", False);
    x.finished = XInternAtom(x.d, "XdndFinished", False);
    x.selection = XInternAtom(x.d, "XdndSelection", False);
    x.uriList = XInternAtom(x.d, "text/uri-list", False);
    x.actionCopy = XInternAtom(x.d, "XdndActionCopy", False);
    x.src = XCreateSimpleWindow(x.d, DefaultRootWindow(x.d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(x.d, x.selection, x.src, CurrentTime);
    long version = 5;
    SendClient(x, x.enter, static_cast<long>(x.src), version << 24, static_cast<long>(x.uriList), 0, 0);
    SendClient(x, x.position, static_cast<long>(x.src), 0, (static_cast<long>(px) << 16) | py, CurrentTime,
               static_cast<long>(x.actionCopy));
    XClientMessageEvent st{};
    if (!WaitFor(x, x.status, st, 5000)) {
        std::printf("status none\n");
        return 1;
    }
    bool accept = (st.data.l[1] & 1) != 0;
    std::printf("status %s\n", accept ? "ACCEPT" : "REFUSE");
    std::fflush(stdout);
    if (!accept) return 1;
    SendClient(x, x.drop, static_cast<long>(x.src), 0, CurrentTime, 0, 0);
    XClientMessageEvent fin{};
    if (!WaitFor(x, x.finished, fin, 5000)) {
        std::printf("finished none\n");
        return 1;
    }
    std::printf("finished %s\n", (fin.data.l[1] & 1) ? "OK" : "FAILED");
    XCloseDisplay(x.d);
    return 0;
}

// ---- StatusNotifierWatcher ----

const char kWatcherXml[] =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "</interface></node>";

std::vector<std::string> g_items;

// The id of the menu entry with that label in a GetLayout answer, or -1.
int FindLabel(GVariant* layout, const char* label) {
    gint32 id = 0;
    GVariant* props = nullptr;
    GVariant* children = nullptr;
    g_variant_get(layout, "(i@a{sv}@av)", &id, &props, &children);
    int found = -1;
    const char* l = nullptr;
    if (g_variant_lookup(props, "label", "&s", &l) && std::strcmp(l, label) == 0) found = id;
    for (gsize i = 0; found < 0 && i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        found = FindLabel(child, label);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(props);
    g_variant_unref(children);
    return found;
}

// Waits up to 20 s for the file at path to exist; whether it does.
bool WaitForFile(const char* path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (access(path, F_OK) != 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        g_usleep(20 * 1000);
    }
    return true;
}

// Clicks the entry labelled label in an item's menu through the menu
// protocol, as a tray host does for a user's choice; prints "clicked ID ok",
// "clicked none" when no entry has that label.  With hold, the menu is read
// once ("read ID") and the click waits for the file hold, then names the
// entry as read, as the menu a host shows stays as it read it.
bool ClickEntry(GDBusConnection* bus, const std::string& name, const std::string& path, const char* label,
                const char* hold = nullptr) {
    GError* err = nullptr;
    GVariant* menu =
        g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                                    g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"),
                                    G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    if (!menu) {
        std::printf("menu ? %s\n", err ? err->message : "");
        g_clear_error(&err);
        std::fflush(stdout);
        return false;
    }
    GVariant* mv = nullptr;
    g_variant_get(menu, "(v)", &mv);
    std::string menuPath = g_variant_get_string(mv, nullptr);
    g_variant_unref(mv);
    g_variant_unref(menu);
    // The menu appears once the item has built it, and an item may put a new
    // menu in its place (whose entries have other ids) between the host's
    // reading and the click: read and click again, a few times.
    int id = -1;
    bool clicked = false;
    for (int attempt = 0; attempt < 50 && !clicked; ++attempt) {
        if (attempt > 0) g_usleep(100 * 1000);
        GVariant* layout = g_dbus_connection_call_sync(
            bus, name.c_str(), menuPath.c_str(), "com.canonical.dbusmenu", "GetLayout",
            g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), nullptr, G_DBUS_CALL_FLAGS_NONE,
            5000, nullptr, &err);
        g_clear_error(&err);
        if (!layout) continue;
        guint32 rev = 0;
        GVariant* root = nullptr;
        g_variant_get(layout, "(u@(ia{sv}av))", &rev, &root);
        id = FindLabel(root, label);
        g_variant_unref(root);
        g_variant_unref(layout);
        if (id < 0) continue;
        if (hold) {
            std::printf("read %d\n", id);
            std::fflush(stdout);
            if (!WaitForFile(hold)) break;
        }
        GVariant* ev = g_dbus_connection_call_sync(
            bus, name.c_str(), menuPath.c_str(), "com.canonical.dbusmenu", "Event",
            g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
        g_clear_error(&err);
        clicked = ev != nullptr;
        if (ev) g_variant_unref(ev);
        if (hold) break;
    }
    if (id < 0)
        std::printf("clicked none\n");
    else
        std::printf("clicked %d %s\n", id, clicked ? "ok" : "failed");
    std::fflush(stdout);
    return clicked;
}

void ExerciseItem(GDBusConnection* bus, const std::string& name, const std::string& path) {
    GError* err = nullptr;
    GVariant* title =
        g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                                    g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Title"),
                                    G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    if (title) {
        GVariant* v = nullptr;
        g_variant_get(title, "(v)", &v);
        std::printf("title %s\n", g_variant_get_string(v, nullptr));
        g_variant_unref(v);
        g_variant_unref(title);
    } else {
        std::printf("title ? %s\n", err ? err->message : "");
        g_clear_error(&err);
    }
    GVariant* r = g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), "org.kde.StatusNotifierItem",
                                              "SecondaryActivate", g_variant_new("(ii)", 0, 0), nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    std::printf("activated %s\n", r ? "yes" : (err ? err->message : "no"));
    std::fflush(stdout);
    if (r) g_variant_unref(r);
    g_clear_error(&err);
    ClickEntry(bus, name, path, "Open");
}

void WatcherCall(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                 GVariant* params, GDBusMethodInvocation* inv, gpointer) {
    if (std::strcmp(method, "RegisterStatusNotifierItem") == 0) {
        const gchar* service = nullptr;
        g_variant_get(params, "(&s)", &service);
        // An item names its bus name or its object path.
        std::string name = service[0] == '/' ? sender : service;
        std::string path = service[0] == '/' ? service : "/StatusNotifierItem";
        // An item registers again whenever it changes its menu: a host takes
        // that as a refresh, and presses an item only when the user does.
        const bool known = std::find(g_items.begin(), g_items.end(), name + path) != g_items.end();
        if (!known) g_items.push_back(name + path);
        g_dbus_method_invocation_return_value(inv, nullptr);
        std::printf("item %s %s\n", name.c_str(), path.c_str());
        std::fflush(stdout);
        g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                      "StatusNotifierItemRegistered", g_variant_new("(s)", service), nullptr);
        if (known) return;
        // Act as a tray host would, from a thread (the calls wait for the
        // item, whose answers this thread's loop must not block).
        auto* args = new std::pair<std::string, std::string>(name, path);
        g_thread_unref(g_thread_new(
            "exercise",
            [](gpointer data) -> gpointer {
                auto* a = static_cast<std::pair<std::string, std::string>*>(data);
                GDBusConnection* b = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
                ExerciseItem(b, a->first, a->second);
                g_object_unref(b);
                delete a;
                return nullptr;
            },
            args));
        return;
    }
    g_dbus_method_invocation_return_value(inv, nullptr);
}

GVariant* WatcherProp(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* prop, GError**,
                      gpointer) {
    if (std::strcmp(prop, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (std::strcmp(prop, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
    for (const auto& i : g_items) g_variant_builder_add(&b, "s", i.c_str());
    return g_variant_builder_end(&b);
}

int Watcher() {
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!bus) {
        std::fprintf(stderr, "no session bus: %s\n", err ? err->message : "");
        return 2;
    }
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vt = {WatcherCall, WatcherProp, nullptr, {}};
    g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vt, nullptr,
                                      nullptr, nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_bus_own_name_on_connection(
        bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer) {
            std::printf("ready\n");
            std::fflush(stdout);
        },
        nullptr, nullptr, nullptr);
    g_main_loop_run(loop);
    return 0;
}

int Click(const char* name, const char* path, const char* label, const char* hold) {
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!bus) {
        std::fprintf(stderr, "no session bus: %s\n", err ? err->message : "");
        return 2;
    }
    const bool clicked = ClickEntry(bus, name, path, label, hold);
    g_object_unref(bus);
    return clicked ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "settext") == 0) return SetText(argv[2]);
    if (argc >= 2 && std::strcmp(argv[1], "gettext") == 0) return GetText();
    if (argc >= 2 && std::strcmp(argv[1], "drop") == 0) return DropFiles(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "watcher") == 0) return Watcher();
    if (argc >= 3 && std::strcmp(argv[1], "window") == 0) return ShowWindow(argv[2]);
    if (argc >= 5 && std::strcmp(argv[1], "click") == 0)
        return Click(argv[2], argv[3], argv[4], argc >= 6 ? argv[5] : nullptr);
    std::fprintf(stderr,
                 "usage: soui_xclient settext TEXT | gettext | drop XID X Y PATH... | watcher | "
                 "click NAME PATH LABEL [HOLD] | window TITLE\n");
    return 2;
}
