/*
 * Loads libcurl's functions at run time and hands them out through one process-wide table.
 * open_library opens the library, binds each CurlLibrary field by its exported name, then runs the
 * library's global set-up. curl() keeps the result in a function-local static, so all of this
 * happens on the first call only. Any failure prints a message to standard error and aborts the
 * process.
 */
#include "shell/services/curl_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <type_traits>

namespace shell {

namespace {

constexpr const char* kSoname = "libcurl.so.4";

// The flush makes sure the message is written before abort ends the process.
[[noreturn]] void unavailable(const char* what) {
  std::fprintf(stderr, "%s: %s\n", kSoname, what);
  std::fflush(stderr);
  std::abort();
}

CurlLibrary open_library() {
  // RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here rather than at
  // some later call.
  void* handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) unavailable(dlerror());
  CurlLibrary lib{};
  // The cast target is deduced from the field's own pointer type, so one lambda serves every
  // field.
  auto bind = [handle](auto& function, const char* name) {
    void* symbol = dlsym(handle, name);
    if (!symbol) unavailable(name);
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(symbol);
  };
  bind(lib.easy_cleanup, "curl_easy_cleanup");
  bind(lib.easy_getinfo, "curl_easy_getinfo");
  bind(lib.easy_init, "curl_easy_init");
  bind(lib.easy_pause, "curl_easy_pause");
  bind(lib.easy_reset, "curl_easy_reset");
  bind(lib.easy_setopt, "curl_easy_setopt");
  bind(lib.easy_strerror, "curl_easy_strerror");
  bind(lib.free, "curl_free");
  bind(lib.multi_add_handle, "curl_multi_add_handle");
  bind(lib.multi_cleanup, "curl_multi_cleanup");
  bind(lib.multi_info_read, "curl_multi_info_read");
  bind(lib.multi_init, "curl_multi_init");
  bind(lib.multi_perform, "curl_multi_perform");
  bind(lib.multi_poll, "curl_multi_poll");
  bind(lib.multi_remove_handle, "curl_multi_remove_handle");
  bind(lib.multi_wakeup, "curl_multi_wakeup");
  bind(lib.share_cleanup, "curl_share_cleanup");
  bind(lib.share_init, "curl_share_init");
  bind(lib.share_setopt, "curl_share_setopt");
  bind(lib.slist_append, "curl_slist_append");
  bind(lib.slist_free_all, "curl_slist_free_all");
  bind(lib.url, "curl_url");
  bind(lib.url_cleanup, "curl_url_cleanup");
  bind(lib.url_get, "curl_url_get");
  bind(lib.url_set, "curl_url_set");
  // Thread-safe since 7.84 (the version the build requires).
  decltype(&::curl_global_init) global_init = nullptr;
  bind(global_init, "curl_global_init");
  // global_init is not stored in the table; it runs exactly once, before any caller receives the
  // table.
  if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) unavailable("global set-up failed");
  return lib;
}

}  // namespace

const CurlLibrary& curl() {
  // Opened once for the process, never closed; set up by whichever thread asks first.
  static const CurlLibrary library = open_library();
  return library;
}

}  // namespace shell
