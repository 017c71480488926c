// The yardstick of the launcher window's start: a bare GTK window of the
// launcher's size at (0, 0), undecorated, that paints one picture (the file
// given) at (3, 3), decoded before the window shows. Nothing else.
#include <gtk/gtk.h>

#include <cstdio>

namespace {

gboolean Draw(GtkWidget*, cairo_t* cr, gpointer picture) {
  gdk_cairo_set_source_pixbuf(cr, static_cast<GdkPixbuf*>(picture), 3, 3);
  cairo_paint(cr);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GdkPixbuf* picture = argc == 2 ? gdk_pixbuf_new_from_file(argv[1], nullptr) : nullptr;
  if (picture == nullptr) {
    std::fputs("usage: bare_picture_window PICTURE\n", stderr);
    return 2;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare Picture Window");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  GtkWidget* area = gtk_drawing_area_new();
  gtk_widget_set_size_request(area, 538, 564);
  gtk_container_add(GTK_CONTAINER(window), area);
  g_signal_connect(area, "draw", G_CALLBACK(Draw), picture);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
