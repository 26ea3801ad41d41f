/* The same request made directly with libsoup 3: one session, its connection kept
 * alive, sequential, asynchronous on a GLib main loop as the shell's client runs. */
#include <libsoup/soup.h>
#include <stdio.h>
#include <stdlib.h>

/* Carries the outcome of the asynchronous request back to the synchronous loop in main: on_read
   fills ok and quits loop, which ends g_main_loop_run there. */
typedef struct {
  GMainLoop *loop;
  gboolean ok;
} Wait;

static void on_read(GObject *source, GAsyncResult *result, gpointer data) {
  Wait *wait = data;
  GError *error = NULL;
  /* Success is judged only by a non-null body; its bytes are dropped unread. */
  GBytes *body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
  wait->ok = body != NULL;
  if (body) g_bytes_unref(body);
  if (error) g_error_free(error);
  g_main_loop_quit(wait->loop);
}

static int compare(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

int main(int argc, char **argv) {
  if (argc < 3) return 2;
  const char *url = argv[1];
  int n = atoi(argv[2]);
  double *ms = g_new0(double, n);
  SoupSession *session = soup_session_new_with_options("user-agent", "Horvant/0.2.1", NULL);
  /* One main loop serves every request; each run returns after on_read quits it. */
  Wait wait = {g_main_loop_new(NULL, FALSE), FALSE};
  /* The first 20 requests are an untimed warm-up on the one session. */
  for (int i = -20; i < n; i++) {
    gint64 t0 = g_get_monotonic_time();
    /* Each iteration builds and releases its own message, while the session persists across
       iterations. */
    SoupMessage *message = soup_message_new("GET", url);
    soup_message_headers_append(soup_message_get_request_headers(message), "Accept",
                                "application/json");
    soup_session_send_and_read_async(session, message, G_PRIORITY_DEFAULT, NULL, on_read, &wait);
    g_main_loop_run(wait.loop);
    g_object_unref(message);
    if (!wait.ok) return 1;
    /* g_get_monotonic_time counts microseconds, so dividing by 1e3 gives milliseconds; t0 is taken
       before the message is built, so building it is inside the timed span. */
    if (i >= 0) ms[i] = (g_get_monotonic_time() - t0) / 1e3;
  }
  qsort(ms, (size_t)n, sizeof(double), compare);
  double median = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
  printf("{\"median\": %.4f, \"p90\": %.4f, \"n\": %d}\n", median, ms[(int)(n * 0.9)], n);
  g_main_loop_unref(wait.loop);
  g_object_unref(session);
  g_free(ms);
  return 0;
}
