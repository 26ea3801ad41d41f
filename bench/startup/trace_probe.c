/* LD_PRELOAD probe for a start-up timeline: writes "<CLOCK_MONOTONIC seconds> <step>"
 * lines to $BENCH_TRACE_FILE for the library calls that mark the steps of a start
 * (display, web context, first view, load, window shown, bus, main loop, every
 * served resource, the load events). It wraps public GLib, GTK and WebKit entry
 * points only, so the same probe times build/horvant and the bare window alike. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <webkit2/webkit2.h>

/* Stays NULL when BENCH_TRACE_FILE is unset or cannot be opened, and mark then writes nothing. */
static FILE *out;
/* Serialises lines from wrapped calls made on different threads so they do not interleave. */
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

/* The time is read before taking the lock, so waiting for it does not shift the stamp; the detail
   and its leading space appear only when detail is non-null, and each line is flushed at once. */
static void mark(const char *step, const char *detail) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  pthread_mutex_lock(&lock);
  if (out) {
    fprintf(out, "%lld.%09ld %s%s%s\n", (long long)now.tv_sec, now.tv_nsec, step,
            detail ? " " : "", detail ? detail : "");
    fflush(out);
  }
  pthread_mutex_unlock(&lock);
}

/* Runs when the preloaded library is loaded, before the program's main, so "process" is the
   earliest mark; append mode keeps lines already in the file. */
__attribute__((constructor)) static void opened(void) {
  const char *path = getenv("BENCH_TRACE_FILE");
  if (path) out = fopen(path, "a");
  mark("process", NULL);
}

/* Each wrapper gets its own block-scoped static pointer, resolved once through dlsym(RTLD_NEXT) to
   the next definition of the same name, the one the wrapper shadows. */
#define REAL(name) \
  static __typeof__(&name) real; \
  if (!real) real = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

/* Both init entry points are wrapped, since a program may call either; begin and end bracket the
   call. */
gboolean gtk_init_check(int *argc, char ***argv) {
  REAL(gtk_init_check);
  mark("gtk_init", "begin");
  gboolean ok = real(argc, argv);
  mark("gtk_init", "end");
  return ok;
}

void gtk_init(int *argc, char ***argv) {
  REAL(gtk_init);
  mark("gtk_init", "begin");
  real(argc, argv);
  mark("gtk_init", "end");
}

WebKitWebContext *webkit_web_context_get_default(void) {
  REAL(webkit_web_context_get_default);
  static int once;
  /* once++ is 0 only on the first call, so repeated lookups of the default context mark just once. */
  if (!once++) mark("web_context", NULL);
  return real();
}

GDBusConnection *g_bus_get_sync(GBusType type, GCancellable *c, GError **e) {
  REAL(g_bus_get_sync);
  /* Brackets the blocking connection to the bus. */
  mark("bus_get_sync", "begin");
  GDBusConnection *bus = real(type, c, e);
  mark("bus_get_sync", "end");
  return bus;
}

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  /* Indexed by the WebKitLoadEvent value, whose order is started, redirected, committed, finished. */
  static const char *names[] = {"started", "redirected", "committed", "finished"};
  mark("load", names[event]);
}

void webkit_web_context_register_uri_scheme(WebKitWebContext *context, const gchar *scheme,
                                            WebKitURISchemeRequestCallback callback,
                                            gpointer data, GDestroyNotify notify) {
  REAL(webkit_web_context_register_uri_scheme);
  mark("register_scheme", scheme);
  real(context, scheme, callback, data, notify);
}

void webkit_web_view_load_uri(WebKitWebView *view, const gchar *uri) {
  REAL(webkit_web_view_load_uri);
  /* The handler is connected before the real call so that the started event of this load is
     already seen. */
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  mark("load_uri", NULL);
  real(view, uri);
}

void gtk_widget_show(GtkWidget *widget) {
  REAL(gtk_widget_show);
  /* Only windows are marked; other widgets pass through unmarked. */
  if (GTK_IS_WINDOW(widget)) mark("window_show", NULL);
  real(widget);
}

void gtk_widget_show_all(GtkWidget *widget) {
  REAL(gtk_widget_show_all);
  if (GTK_IS_WINDOW(widget)) mark("window_show", NULL);
  real(widget);
}

void g_main_loop_run(GMainLoop *loop) {
  REAL(g_main_loop_run);
  static int once;
  /* Only the first run is marked, so later or nested loops add no lines; gtk_main marks on every
     call. */
  if (!once++) mark("main_loop", NULL);
  real(loop);
}

void gtk_main(void) {
  REAL(gtk_main);
  mark("main_loop", NULL);
  real();
}

guint g_dbus_connection_register_object(GDBusConnection *c, const gchar *path,
                                        GDBusInterfaceInfo *info,
                                        const GDBusInterfaceVTable *vtable, gpointer data,
                                        GDestroyNotify free_data, GError **error) {
  REAL(g_dbus_connection_register_object);
  mark("dbus_register", path);
  return real(c, path, info, vtable, data, free_data, error);
}

void webkit_uri_scheme_request_finish(WebKitURISchemeRequest *r, GInputStream *s, gint64 n,
                                      const gchar *type) {
  REAL(webkit_uri_scheme_request_finish);
  /* Marks when the response is handed to WebKit, with the request's path; both finish variants are
     wrapped so each served resource appears. */
  mark("served", webkit_uri_scheme_request_get_path(r));
  real(r, s, n, type);
}

void webkit_uri_scheme_request_finish_with_response(WebKitURISchemeRequest *r,
                                                    WebKitURISchemeResponse *response) {
  REAL(webkit_uri_scheme_request_finish_with_response);
  mark("served", webkit_uri_scheme_request_get_path(r));
  real(r, response);
}
