/* LD_PRELOAD probe: wraps webkit_web_view_load_uri and writes the CLOCK_MONOTONIC
 * time of the first WEBKIT_LOAD_FINISHED to $BENCH_LOAD_FILE. The same probe
 * measures both programs, so neither needs code of its own for the bench. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <webkit2/webkit2.h>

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

void webkit_web_view_load_uri(WebKitWebView *view, const gchar *uri) {
  static void (*real)(WebKitWebView *, const gchar *);
  if (!real) real = (void (*)(WebKitWebView *, const gchar *))dlsym(RTLD_NEXT, "webkit_web_view_load_uri");
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  real(view, uri);
}
