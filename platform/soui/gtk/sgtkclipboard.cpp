/*
 * Moves text and PNG images between the toolkit's strings and GTK's clipboard. Each method of the
 * class wraps its GTK calls in a lambda and gives it to OnUiThread, which calls it directly on the
 * UI thread or else queues it to the default main context and blocks until it reports a result.
 * The two reads also hold a Suppress while GTK's nested loop waits for the data, and
 * GtkServiceSuppressed reports that state.
 */
#include "platform/soui/gtk/sgtkclipboard.h"

#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/soui/core/sconv.h"

namespace SOUI {
namespace {

// A count, not a flag: when one read starts inside another's wait, the inner one's end takes it
// from 2 to 1 and the outer stays suppressed. Being per thread, it shows only on the thread that
// runs the read.
thread_local int t_suppress = 0;

struct Suppress {
    Suppress() { ++t_suppress; }
    ~Suppress() { --t_suppress; }
};

// Runs fn on the UI thread (at once when called there) and answers its
// result; false when the UI thread does not get to it in time.
bool OnUiThread(std::thread::id ui, const std::function<bool()>& fn) {
    if (std::this_thread::get_id() == ui) return fn();
    struct Call {
        std::function<bool()> fn;
        std::mutex mu;
        std::condition_variable cv;
        bool done = false, result = false;
    };
    auto call = std::make_shared<Call>();
    call->fn = fn;
    auto* ref = new std::shared_ptr<Call>(call);
    g_main_context_invoke_full(
        g_main_context_default(), G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto& c = *static_cast<std::shared_ptr<Call>*>(data);
            // Runs before the mutex is taken: wait_for must lock it again to return, so holding it
            // here would stretch the caller's wait past the time limit.
            bool r = c->fn();
            std::lock_guard<std::mutex> lock(c->mu);
            c->result = r;
            c->done = true;
            c->cv.notify_all();
            return G_SOURCE_REMOVE;
        },
        ref, [](gpointer data) { delete static_cast<std::shared_ptr<Call>*>(data); });
    std::unique_lock<std::mutex> lock(call->mu);
    // Testing done covers a result that came before the wait began, and wake-ups without one.
    call->cv.wait_for(lock, std::chrono::milliseconds(SGtkClipboard::kCrossThreadWaitMs),
                      [&] { return call->done; });
    return call->done && call->result;
}

GtkClipboard* Board() {
    return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

}  // namespace

bool GtkServiceSuppressed() {
    return t_suppress > 0;
}

bool SGtkClipboard::SetText(const SStringW& text) {
    std::string utf8 = WideToUtf8(text.c_str());
    return OnUiThread(m_uiThread, [&] {
        gtk_clipboard_set_text(Board(), utf8.data(), static_cast<gint>(utf8.size()));
        return true;
    });
}

bool SGtkClipboard::GetText(SStringW& out, size_t maxChars) {
    std::wstring text;
    bool ok = OnUiThread(m_uiThread, [&] {
        Suppress s;
        gchar* t = gtk_clipboard_wait_for_text(Board());
        if (!t) return false;
        text = Utf8ToWide(t);
        g_free(t);
        return true;
    });
    if (!ok) return false;
    // Counts wide characters, not UTF-8 bytes: 12 characters with maxChars 5 keep the first 5.
    if (text.size() > maxChars) text.resize(maxChars);
    out = SStringW(text.c_str());
    return true;
}

bool SGtkClipboard::SetImagePng(const std::string& png) {
    return OnUiThread(m_uiThread, [&] {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
        if (!loader) return false;
        bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(),
                                          nullptr) &&
                  gdk_pixbuf_loader_close(loader, nullptr);
        GdkPixbuf* pb = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
        // The loader owns the pixbuf, so the clipboard must get it before the unref below.
        if (pb) gtk_clipboard_set_image(Board(), pb);
        if (!ok) gdk_pixbuf_loader_close(loader, nullptr);
        g_object_unref(loader);
        return pb != nullptr;
    });
}

bool SGtkClipboard::GetImagePng(std::string& out) {
    return OnUiThread(m_uiThread, [&] {
        Suppress s;
        GdkPixbuf* pb = gtk_clipboard_wait_for_image(Board());
        if (!pb) return false;
        gchar* buf = nullptr;
        gsize size = 0;
        bool ok = gdk_pixbuf_save_to_buffer(pb, &buf, &size, "png", nullptr, nullptr);
        g_object_unref(pb);
        // A failed encoding leaves out as it was.
        if (ok) out.assign(buf, size);
        g_free(buf);
        return ok;
    });
}

}  // namespace SOUI
