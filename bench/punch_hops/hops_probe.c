/* LD_PRELOAD probe: stamps each hop of a punch in the UI process with its CLOCK_MONOTONIC
 * time (milliseconds) as a line of $BENCH_HOPS_FILE:
 *
 *   emit <script>          an event to the document (the menu's "tray:action")
 *   call <n> <message>     a bridge message arrives (its text as the document sent it)
 *   reply <n> <text>       its reply is handed to WebKit
 *   write+ / write-        the writer thread's atomic write begins / ends
 *   post / run <ms>        a task handed from another thread to the main loop, and when it
 *                          ran there (how long it waited)
 *   signal <name>          a D-Bus signal (the status icon's NewToolTip)
 *   loop <ms>              an iteration of the main loop that held it 2 ms or more
 *
 * Nothing of the program is changed: the wrapped calls go on to the real ones. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <webkit2/webkit2.h>

#define REAL(name) \
  static __typeof__(&name) real_##name; \
  if (!real_##name) real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

static FILE *out;
static pthread_mutex_t out_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_t main_thread;
static int active;

static double now_ms(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

/* One line; the detail cut at 120 bytes and kept on one line. */
static void note(double at, const char *kind, const char *detail) {
  if (!active) return;
  char text[121] = "";
  if (detail) {
    snprintf(text, sizeof text, "%s", detail);
    for (char *c = text; *c; c++)
      if (*c == '\n' || *c == '\r') *c = ' ';
  }
  pthread_mutex_lock(&out_lock);
  fprintf(out, "%.3f %s %s\n", at, kind, text);
  fflush(out);
  pthread_mutex_unlock(&out_lock);
}

/* Iterations of the main loop: a source of the highest priority that never fires; its
 * check runs right after the poll, its prepare first in the next iteration. */
static double checked_at = -1;
static gboolean stamp_prepare(GSource *source, gint *timeout) {
  (void)source;
  *timeout = -1;
  if (checked_at >= 0) {
    double now = now_ms(), held = now - checked_at;
    if (held >= 2.0) {
      char text[32];
      snprintf(text, sizeof text, "%.3f", held);
      note(now, "loop", text);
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

__attribute__((constructor)) static void start(void) {
  const char *path = getenv("BENCH_HOPS_FILE");
  /* Only the UI process: WebKit's own processes inherit the preload. */
  if (!path || strncmp(program_invocation_short_name, "WebKit", 6) == 0) return;
  out = fopen(path, "a");
  if (!out) return;
  main_thread = pthread_self();
  active = 1;
  GSource *stamp = g_source_new(&stamp_funcs, sizeof(GSource));
  g_source_set_priority(stamp, G_PRIORITY_HIGH - 1000);
  g_source_attach(stamp, NULL);
  g_source_unref(stamp);
}

/* Replies by the message they answer: the shell refs the reply just before it reads the
 * message's text. */
#define SLOTS 256
static WebKitScriptMessageReply *slot_reply[SLOTS];
static unsigned slot_id[SLOTS];
static unsigned next_id = 1;
static WebKitScriptMessageReply *last_ref;

WebKitScriptMessageReply *webkit_script_message_reply_ref(WebKitScriptMessageReply *reply) {
  REAL(webkit_script_message_reply_ref);
  if (pthread_equal(pthread_self(), main_thread)) last_ref = reply;
  return real_webkit_script_message_reply_ref(reply);
}

char *jsc_value_to_string(JSCValue *value) {
  REAL(jsc_value_to_string);
  char *text = real_jsc_value_to_string(value);
  if (active && last_ref && text && pthread_equal(pthread_self(), main_thread)) {
    double at = now_ms();
    unsigned id = next_id++;
    slot_reply[id % SLOTS] = last_ref;
    slot_id[id % SLOTS] = id;
    last_ref = NULL;
    char detail[121];
    snprintf(detail, sizeof detail, "%u %s", id, text);
    note(at, "call", detail);
  }
  return text;
}

void webkit_script_message_reply_return_error_message(WebKitScriptMessageReply *reply, const char *message) {
  REAL(webkit_script_message_reply_return_error_message);
  double at = now_ms();
  unsigned id = 0;
  for (int i = 0; i < SLOTS; i++)
    if (slot_reply[i] == reply && slot_id[i] > id) id = slot_id[i];
  real_webkit_script_message_reply_return_error_message(reply, message);
  char detail[121];
  snprintf(detail, sizeof detail, "%u %.60s", id, message ? message : "");
  note(at, "reply", detail);
}

void webkit_web_view_evaluate_javascript(WebKitWebView *view, const char *script, gssize length,
                                         const char *world, const char *source_uri, GCancellable *cancellable,
                                         GAsyncReadyCallback callback, gpointer data) {
  REAL(webkit_web_view_evaluate_javascript);
  const char *event = script ? strstr(script, "\"event\"") : NULL;
  note(now_ms(), "emit", event ? event : script);
  real_webkit_web_view_evaluate_javascript(view, script, length, world, source_uri, cancellable, callback, data);
}

gboolean g_file_set_contents_full(const gchar *filename, const gchar *contents, gssize length,
                                  GFileSetContentsFlags flags, int mode, GError **error) {
  REAL(g_file_set_contents_full);
  char detail[121];
  snprintf(detail, sizeof detail, "%zd %s", (ssize_t)length, filename);
  note(now_ms(), "write+", detail);
  gboolean ok = real_g_file_set_contents_full(filename, contents, length, flags, mode, error);
  note(now_ms(), "write-", ok ? "ok" : "failed");
  return ok;
}

struct Posted {
  GSourceFunc func;
  gpointer data;
  GDestroyNotify notify;
  double at;
};

static gboolean run_posted(gpointer p) {
  struct Posted *posted = p;
  char detail[32];
  snprintf(detail, sizeof detail, "%.3f", now_ms() - posted->at);
  note(now_ms(), "run", detail);
  return posted->func(posted->data);
}

static void free_posted(gpointer p) {
  struct Posted *posted = p;
  if (posted->notify) posted->notify(posted->data);
  g_free(posted);
}

guint g_idle_add_full(gint priority, GSourceFunc function, gpointer data, GDestroyNotify notify) {
  REAL(g_idle_add_full);
  if (!active || pthread_equal(pthread_self(), main_thread))
    return real_g_idle_add_full(priority, function, data, notify);
  struct Posted *posted = g_new(struct Posted, 1);
  *posted = (struct Posted){function, data, notify, now_ms()};
  char detail[32];
  snprintf(detail, sizeof detail, "priority %d", priority);
  note(posted->at, "post", detail);
  return real_g_idle_add_full(priority, run_posted, posted, free_posted);
}

gboolean g_dbus_connection_emit_signal(GDBusConnection *connection, const gchar *destination,
                                       const gchar *object_path, const gchar *interface_name,
                                       const gchar *signal_name, GVariant *parameters, GError **error) {
  REAL(g_dbus_connection_emit_signal);
  note(now_ms(), "signal", signal_name);
  return real_g_dbus_connection_emit_signal(connection, destination, object_path, interface_name, signal_name,
                                            parameters, error);
}
