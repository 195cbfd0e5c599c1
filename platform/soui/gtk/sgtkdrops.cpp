// The GTK backend's file drops (see sgtkbackend.h): windows that take
// drops, and a drag's file list handed to the toolkit's targets.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/soui/core/sdragdrop.h"
#include "platform/soui/core/sinput.h"
#include "platform/soui/core/ssimplewnd.h"
#include "platform/soui/gtk/sgtkbackendimpl.h"

namespace SOUI {

void SGtkBackend::OnDropTargetChanged(HWND hWnd, bool registered) {
    Impl::Wnd* w = m->OnUi() ? m->Find(hWnd) : nullptr;
    if (!w) return;
    if (registered) {
        static const GtkTargetEntry kTargets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
        // Motion, drop and data are answered by hand (no default behaviour).
        gtk_drag_dest_set(w->window, static_cast<GtkDestDefaults>(0), kTargets, 1,
                          static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
    } else {
        gtk_drag_dest_unset(w->window);
    }
}

// ---- drops -----------------------------------------------------------------
//
// The file list travels only once the drag reaches a window that takes
// drops: the first motion asks for it, and the toolkit's targets are asked
// about the drag once it has arrived.  GTK reports drag-leave before
// drag-drop, so a leave is acted on only when no drop follows at once.

namespace {

// Turns the target's effect into the one action reported to the drag's source, trying link, then
// move, then copy, among those the source offers. A target answering copy and move to a source
// offering both gets move; one answering link to a source offering only copy gets copy. The
// source's suggested action is the last resort, and no effect gives 0, a refusal.
GdkDragAction ActionOf(DROPEFFECT effect, GdkDragContext* ctx) {
    GdkDragAction offered = gdk_drag_context_get_actions(ctx);
    if (effect == DROPEFFECT_NONE) return static_cast<GdkDragAction>(0);
    if ((effect & DROPEFFECT_LINK) && (offered & GDK_ACTION_LINK)) return GDK_ACTION_LINK;
    if ((effect & DROPEFFECT_MOVE) && (offered & GDK_ACTION_MOVE)) return GDK_ACTION_MOVE;
    if (offered & GDK_ACTION_COPY) return GDK_ACTION_COPY;
    return gdk_drag_context_get_suggested_action(ctx);
}

GdkAtom UriListAtom() {
    return gdk_atom_intern_static_string("text/uri-list");
}

bool OffersUriList(GdkDragContext* ctx) {
    // Atoms are interned, so equal names have equal pointers and no strings are compared.
    for (GList* t = gdk_drag_context_list_targets(ctx); t; t = t->next)
        if (GDK_POINTER_TO_ATOM(t->data) == UriListAtom()) return true;
    return false;
}

}  // namespace

gboolean SGtkBackend::Impl::OnDragMotion(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, guint time,
                                         Wnd* w) {
    // The drag is still over the window, so a leave waiting in the idle queue no longer holds and
    // must not clear the state used below.
    if (w->leaveSource) g_source_remove(w->leaveSource), w->leaveSource = 0;
    if (!OffersUriList(ctx)) {
        gdk_drag_status(ctx, static_cast<GdkDragAction>(0), time);
        return TRUE;
    }
    w->dragPt = w->impl->ScreenPoint(w, x, y);
    w->dragTime = time;
    // Another context is another drag: the list, the request and the drop of the one before must
    // not carry over. The reference keeps the context alive, and its address from being reused,
    // while it is compared here.
    if (w->dragCtx != ctx) {
        if (w->dragCtx) g_object_unref(w->dragCtx);
        w->dragCtx = GDK_DRAG_CONTEXT(g_object_ref(ctx));
        w->dragData = nullptr;
        w->dragDataPending = false;
        w->dropPending = false;
    }
    if (!w->dragData) {
        // One request per drag. Motions that come while it is under way only update dragPt and
        // dragTime, which OnDragData then uses for its answer.
        if (!w->dragDataPending) {
            w->dragDataPending = true;
            gtk_drag_get_data(widget, ctx, UriListAtom(), time);
        }
        return TRUE;  // answered once the list is here
    }
    DROPEFFECT effect = SDragDrop::DragOver(w->dragData, w->dragPt, GetMouseKeyFlags());
    w->dropOver = true;
    gdk_drag_status(ctx, ActionOf(effect, ctx), time);
    return TRUE;
}

void SGtkBackend::Impl::OnDragLeave(GtkWidget*, GdkDragContext*, guint, Wnd* w) {
    // One idle call is enough for several leaves in a row.
    if (w->leaveSource) return;
    w->leaveSource = g_idle_add(
        [](gpointer data) -> gboolean {
            auto* wnd = static_cast<Wnd*>(data);
            wnd->leaveSource = 0;
            // A drop still waiting for its list needs dragCtx and the pending flags; OnDragData
            // ends it.
            if (wnd->dropPending) return G_SOURCE_REMOVE;
            // The targets hear of the leave only if the drag had got as far as dropOver; a drag
            // that left before its list came was not announced to them.
            if (wnd->dropOver) SDragDrop::DragLeave();
            wnd->dropOver = false;
            wnd->dragData = nullptr;
            wnd->dragDataPending = false;
            if (wnd->dragCtx) g_object_unref(wnd->dragCtx), wnd->dragCtx = nullptr;
            return G_SOURCE_REMOVE;
        },
        w);
}

// Completes the drop at once when the list is here. Otherwise dropPending stays set and OnDragData
// finishes it, so each path that accepts the drop leads to one gtk_drag_finish.
gboolean SGtkBackend::Impl::OnDragDrop(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, guint time,
                                       Wnd* w) {
    // Cancels the leave that GTK reported just before this drop; run later, it would throw away
    // the list and tell the targets the drag had gone.
    if (w->leaveSource) g_source_remove(w->leaveSource), w->leaveSource = 0;
    if (!OffersUriList(ctx)) return FALSE;
    w->dragPt = w->impl->ScreenPoint(w, x, y);
    w->dragTime = time;
    if (w->dragCtx != ctx) {
        if (w->dragCtx) g_object_unref(w->dragCtx);
        w->dragCtx = GDK_DRAG_CONTEXT(g_object_ref(ctx));
        w->dragData = nullptr;
        w->dragDataPending = false;
    }
    w->dropPending = true;
    if (w->dragData) {
        DROPEFFECT effect = SDragDrop::Drop(w->dragData, w->dragPt, GetMouseKeyFlags());
        // The third argument is FALSE even when the effect is a move: the source is not asked to
        // delete its data.
        gtk_drag_finish(ctx, effect != DROPEFFECT_NONE, FALSE, time);
        w->dropPending = false;
        w->dropOver = false;
        w->dragData = nullptr;
    } else if (!w->dragDataPending) {
        w->dragDataPending = true;
        gtk_drag_get_data(widget, ctx, UriListAtom(), time);
    }
    return TRUE;
}

// Receives the list asked for by OnDragMotion or OnDragDrop and gives the answer they put off: a
// drop is carried out and finished, a hover gets its drag status.
void SGtkBackend::Impl::OnDragData(GtkWidget*, GdkDragContext* ctx, gint, gint, GtkSelectionData* data, guint,
                                   guint time, Wnd* w) {
    w->dragDataPending = false;
    // File names as bytes: a name that is not UTF-8 reaches the target whole.
    std::vector<std::string> files;
    if (data && gtk_selection_data_get_length(data) > 0) {
        const guchar* bytes = gtk_selection_data_get_data(data);
        // The length is capped before the copy, so a huge selection from another program costs at
        // most kMaxUriListBytes here.
        std::string text(
            reinterpret_cast<const char*>(bytes),
            std::min<size_t>(static_cast<size_t>(gtk_selection_data_get_length(data)), kMaxUriListBytes));
        files = ParseUriListBytes(text);
    }
    // Taken before files is moved from on the next line. With no file in the list the targets are
    // not asked, and the drag is refused.
    const bool none = files.empty();
    w->dragData.Attach(SFileDataObject::FromBytes(std::move(files)));
    if (w->dropPending) {
        DROPEFFECT effect =
            none ? DROPEFFECT_NONE : SDragDrop::Drop(w->dragData, w->dragPt, GetMouseKeyFlags());
        gtk_drag_finish(ctx, effect != DROPEFFECT_NONE, FALSE, time);
        w->dropPending = false;
        w->dropOver = false;
        w->dragData = nullptr;
        return;
    }
    DROPEFFECT effect =
        none ? DROPEFFECT_NONE : SDragDrop::DragOver(w->dragData, w->dragPt, GetMouseKeyFlags());
    w->dropOver = true;
    // Answers the latest motion, hence dragTime and not the time of the data request.
    gdk_drag_status(ctx, ActionOf(effect, ctx), w->dragTime);
}

}  // namespace SOUI
