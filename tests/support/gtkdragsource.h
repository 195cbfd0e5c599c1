// Another application's drag source for the drop tests: a small GTK window
// of the test's process at (20, 20) that offers a text/uri-list when the
// pointer drags out of it.  The test serves GTK's loop while the program
// asks for the data.  Header only.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace testsupport {

class GtkDragSource {
public:
    explicit GtkDragSource(std::string uriList, GdkDragAction actions = GDK_ACTION_COPY)
        : m_uriList(std::move(uriList)) {
        m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(m_window), 120, 120);
        gtk_window_move(GTK_WINDOW(m_window), 20, 20);
        GtkWidget* box = gtk_event_box_new();
        gtk_container_add(GTK_CONTAINER(m_window), box);
        static const GtkTargetEntry kTargets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
        gtk_drag_source_set(box, GDK_BUTTON1_MASK, kTargets, 1, actions);
        g_signal_connect(box, "drag-data-get", G_CALLBACK(&GtkDragSource::OnDataGet), this);
        gtk_widget_show_all(m_window);
    }
    ~GtkDragSource() { gtk_widget_destroy(m_window); }
    GtkDragSource(const GtkDragSource&) = delete;
    GtkDragSource& operator=(const GtkDragSource&) = delete;

    // The window's centre on the screen, where a drag starts.
    static constexpr int kCentreX = 80, kCentreY = 80;
    bool Shown() const { return gtk_widget_get_mapped(m_window); }
    int asked = 0;  // how many times the data was asked for

private:
    static void OnDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer self) {
        auto* source = static_cast<GtkDragSource*>(self);
        ++source->asked;
        const std::string& list = source->m_uriList;
        gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                               reinterpret_cast<const guchar*>(list.data()), static_cast<gint>(list.size()));
    }

    std::string m_uriList;
    GtkWidget* m_window;
};

}  // namespace testsupport
