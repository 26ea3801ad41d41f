/*
 * Finds the folder that holds the symbolic tray icons, relative to the running executable. GLib
 * strings are freed through unique_ptr with g_free.
 */
#include <glib.h>

#include <memory>

#include "app/tray/tray_pictures.h"

namespace horvant {

namespace {

using GString_ = std::unique_ptr<gchar, decltype(&g_free)>;

GString_ owned(gchar* text) { return GString_(text, &g_free); }

}  // namespace

std::string tray_icon_folder() {
  auto executable = owned(g_file_read_link("/proc/self/exe", nullptr));
  // If /proc/self/exe cannot be read, the result is empty, the same as when no icons are found.
  if (!executable) return "";
  auto folder = owned(g_path_get_dirname(executable.get()));
  // /usr/bin/horvant finds /usr/share/..., build/horvant finds build/share/...
  for (const char* relative :
       {"../share/icons/hicolor/scalable/status", "share/icons/hicolor/scalable/status"}) {
    auto candidate = owned(g_canonicalize_filename(relative, folder.get()));
    const std::string icon = std::string(kTrayIdleIcon) + ".svg";
    auto file = owned(g_build_filename(candidate.get(), icon.c_str(), nullptr));
    // Only the idle icon is tested; the first folder that has it is returned.
    if (g_file_test(file.get(), G_FILE_TEST_IS_REGULAR)) return candidate.get();
  }
  return "";
}

}  // namespace horvant
