/* The same request made directly with libcurl: one reused handle, sequential. */
#include <curl/curl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Discards the body and adds its length to the size_t that CURLOPT_WRITEDATA points at; returning
   anything other than size * count would make libcurl abort the transfer with an error. */
static size_t sink(char* data, size_t size, size_t count, void* user) {
  (void)data;
  *(size_t*)user += size * count;
  return size * count;
}

static int compare(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  /* Yields -1, 0 or 1 by comparing rather than subtracting, so 1.2 against 1.7 gives -1 instead of
     a difference truncated to 0. */
  return (x > y) - (x < y);
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const char* url = argv[1];
  int n = atoi(argv[2]);
  double* ms = calloc((size_t)n, sizeof(double));
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* easy = curl_easy_init();
  struct curl_slist* headers = curl_slist_append(NULL, "Accept: application/json");
  size_t bytes = 0;
  curl_easy_setopt(easy, CURLOPT_URL, url);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, sink);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &bytes);
  /* An empty string makes libcurl offer every encoding it supports and decode the body itself. */
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "Horvant/0.2.1");
  /* The first 20 requests run untimed as a warm-up on the same reused handle. */
  for (int i = -20; i < n; i++) {
    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    if (curl_easy_perform(easy) != CURLE_OK) return 1;
    clock_gettime(CLOCK_MONOTONIC, &t1);
    /* A negative nanosecond difference still sums correctly: 1.9999 s to 2.0001 s gives 1000 +
       (-999.8) = 0.2 ms. */
    if (i >= 0) ms[i] = (t1.tv_sec - t0.tv_sec) * 1e3 + (t1.tv_nsec - t0.tv_nsec) / 1e6;
  }
  qsort(ms, (size_t)n, sizeof(double), compare);
  double median = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
  /* The p90 index rounds down, so n = 100 reads ms[90]. */
  printf("{\"median\": %.4f, \"p90\": %.4f, \"n\": %d}\n", median, ms[(int)(n * 0.9)], n);
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  curl_global_cleanup();
  free(ms);
  return 0;
}
