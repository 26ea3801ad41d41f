/* LD_PRELOAD probe: wraps webkit_web_view_load_uri and writes the CLOCK_MONOTONIC
 * time of the first WEBKIT_LOAD_FINISHED to $BENCH_LOAD_FILE. The same probe
 * measures both programs, so neither needs code of its own for the bench.
 *
 * With $BENCH_STALL_FILE it also times the main loop at the program's first HTTP
 * request (its first soup_session_send_async). A source of the highest priority that
 * never fires stamps each iteration of the default main context: its check runs
 * right after the poll, before any dispatch, and its prepare first in the next
 * iteration, after the last one. Prepare minus check is how long the iteration held
 * the loop, with no timer of its own to wake it. 2 s after the first request the file
 * gets, in milliseconds: the iteration that made the call, the call itself, the
 * longest iteration in those 2 s, and the longest one from load_uri to the call.
 * From then on every iteration of 5 ms or more is added to $BENCH_STALL_FILE.long as
 * the CLOCK_MONOTONIC time it ended (seconds) and how long it held (milliseconds). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <webkit2/webkit2.h>

static double now_ms(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  static int done;
  if (event != WEBKIT_LOAD_FINISHED || done) return;
  done = 1;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const char *path = getenv("BENCH_LOAD_FILE");
  FILE *out = path ? fopen(path, "w") : NULL;
  if (!out) return;
  fprintf(out, "%lld.%09ld\n", (long long)now.tv_sec, now.tv_nsec);
  fclose(out);
}

/* Only the UI process: WebKit's own processes inherit the preload, and its network
 * process sends through libsoup as well. */
static int is_ui_process(void) {
  return strncmp(program_invocation_short_name, "WebKit", 6) != 0;
}

#define WINDOW_MS 2000.0
static double checked_at = -1, first_send = -1, send_call, send_iteration = -1, longest_after,
              longest_before;
static int stall_done;
#define LONG_MS 5.0

static void note_long(double end, double held) {
  const char *path = getenv("BENCH_STALL_FILE");
  if (!path) return;
  char *name = g_strconcat(path, ".long", NULL);
  FILE *out = fopen(name, "a");
  g_free(name);
  if (!out) return;
  fprintf(out, "%.6f %.3f\n", end / 1e3, held);
  fclose(out);
}

static gboolean stamp_prepare(GSource *source, gint *timeout) {
  (void)source;
  *timeout = -1;
  if (checked_at >= 0 && stall_done) {
    double now = now_ms(), held = now - checked_at;
    if (held >= LONG_MS) note_long(now, held);
  } else if (checked_at >= 0) {
    double held = now_ms() - checked_at;
    if (first_send < 0) {
      if (held > longest_before) longest_before = held;
    } else {
      if (send_iteration < 0) send_iteration = held;
      if (held > longest_after) longest_after = held;
    }
  }
  checked_at = -1;
  return FALSE;
}

static gboolean stamp_check(GSource *source) {
  (void)source;
  checked_at = now_ms();
  return FALSE;
}

static GSourceFuncs stamp_funcs = {stamp_prepare, stamp_check, NULL, NULL, NULL, NULL};

static gboolean write_stall(gpointer data) {
  (void)data;
  stall_done = 1;
  const char *path = getenv("BENCH_STALL_FILE");
  FILE *out = path ? fopen(path, "w") : NULL;
  if (out) {
    fprintf(out, "%.3f %.3f %.3f %.3f\n", send_iteration, send_call, longest_after, longest_before);
    fclose(out);
  }
  return G_SOURCE_REMOVE;
}

void webkit_web_view_load_uri(WebKitWebView *view, const gchar *uri) {
  static void (*real)(WebKitWebView *, const gchar *);
  if (!real) real = (void (*)(WebKitWebView *, const gchar *))dlsym(RTLD_NEXT, "webkit_web_view_load_uri");
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  static int stamping;
  if (!stamping && getenv("BENCH_STALL_FILE") && is_ui_process()) {
    stamping = 1;
    GSource *stamp = g_source_new(&stamp_funcs, sizeof(GSource));
    g_source_set_priority(stamp, G_PRIORITY_HIGH - 1000);
    g_source_attach(stamp, NULL);
    g_source_unref(stamp);
  }
  real(view, uri);
}

/* libsoup 3, which the WebKitGTK headers bring along. */
void soup_session_send_async(SoupSession *session, SoupMessage *message, int io_priority, GCancellable *cancellable,
                             GAsyncReadyCallback callback, gpointer data) {
  static void (*real)(SoupSession *, SoupMessage *, int, GCancellable *, GAsyncReadyCallback, gpointer);
  if (!real)
    real = (void (*)(SoupSession *, SoupMessage *, int, GCancellable *, GAsyncReadyCallback, gpointer))dlsym(
        RTLD_NEXT, "soup_session_send_async");
  if (first_send >= 0 || !getenv("BENCH_STALL_FILE") || !is_ui_process()) {
    real(session, message, io_priority, cancellable, callback, data);
    return;
  }
  double start = now_ms();
  real(session, message, io_priority, cancellable, callback, data);
  send_call = now_ms() - start;
  first_send = start;
  g_timeout_add((guint)WINDOW_MS, write_stall, NULL);
}
