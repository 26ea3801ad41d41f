/* The baseline: a bare GTK window with a WebKit view that loads the same
 * built document over the same kind of custom scheme, from a folder.
 *   bare_window [--compositing] [--document-viewer] [--memory-limit MB]
 *               [--query Q] <dist dir>
 * By default it paints in software, as build/horvant does; --compositing keeps
 * WebKit's default policy. --document-viewer and --memory-limit try WebKit's
 * cache model and memory-pressure settings on the bare window alone. --query
 * appends Q to the page's address: "?token=…&url=…" makes the document (in its
 * browser mode) connect to a server, so that it shows what a connected program
 * shows. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <stdlib.h>
#include <string.h>

static const char *dist;

static const char *mime_of(const char *path) {
  const char *dot = strrchr(path, '.');
  if (!dot) return "application/octet-stream";
  if (!strcmp(dot, ".html")) return "text/html";
  if (!strcmp(dot, ".js")) return "text/javascript";
  if (!strcmp(dot, ".css")) return "text/css";
  if (!strcmp(dot, ".woff2")) return "font/woff2";
  return "application/octet-stream";
}

static void serve(WebKitURISchemeRequest *request, gpointer data) {
  (void)data;
  const char *path = webkit_uri_scheme_request_get_path(request);
  char *file = g_build_filename(dist, path, NULL);
  gchar *contents = NULL;
  gsize length = 0;
  if (!g_file_get_contents(file, &contents, &length, NULL)) {
    g_free(file);
    file = g_build_filename(dist, "index.html", NULL);
    path = "/index.html";
    if (!g_file_get_contents(file, &contents, &length, NULL)) {
      GError *error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      g_free(file);
      return;
    }
  }
  g_free(file);
  GInputStream *stream = g_memory_input_stream_new_from_data(contents, (gssize)length, g_free);
  webkit_uri_scheme_request_finish(request, stream, (gint64)length, mime_of(path));
  g_object_unref(stream);
}

int main(int argc, char **argv) {
  gboolean compositing = FALSE, document_viewer = FALSE;
  int memory_limit = 0;
  const char *query = "";
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--compositing")) compositing = TRUE;
    else if (!strcmp(argv[i], "--document-viewer")) document_viewer = TRUE;
    else if (!strcmp(argv[i], "--memory-limit") && i + 1 < argc) memory_limit = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--query") && i + 1 < argc) query = argv[++i];
    else dist = argv[i];
  }
  if (!dist) return 2;
  gtk_init(&argc, &argv);
  WebKitWebContext *context;
  if (memory_limit > 0) {
    WebKitMemoryPressureSettings *pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, (guint)memory_limit);
    webkit_website_data_manager_set_memory_pressure_settings(pressure);
    context = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, NULL));
    webkit_memory_pressure_settings_free(pressure);
  } else {
    context = webkit_web_context_get_default();
  }
  if (document_viewer) webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, "app", serve, NULL, NULL);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 380, 560);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  WebKitSettings *settings = webkit_settings_new();
  if (!compositing)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "settings", settings, NULL));
  g_object_unref(settings);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  char *page = g_strconcat("app://localhost/index.html", query, NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), page);
  g_free(page);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
