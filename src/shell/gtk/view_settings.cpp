#include "shell/gtk/view_settings.h"

#include <string_view>

namespace shell::gtk {

bool disable_feature(WebKitSettings* settings, std::string_view identifier) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  bool found = false;
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (identifier == webkit_feature_get_identifier(feature)) {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
      found = true;
    }
  }
  webkit_feature_list_unref(features);
  return found;
}

WebKitSettings* new_view_settings() {
  WebKitSettings* settings = webkit_settings_new();
  // One small window of plain layout: painting it in software costs nothing noticeable and
  // spares the web process the compositor's buffers (about a third of its memory).
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // While the page is shown and active and anything is due at once (a frame callback, a
  // timer of a millisecond or less, a load), WebKit hands the script heap's timed
  // collections to the moment after the next rendering update. In this window, which paints
  // only when its text changes, they then often never ran: collections waited for the
  // heap's allocation limit, and the web process carried 20-30 MB of garbage. Without the
  // feature the collector's own timers run them.
  if (!disable_feature(settings, kDeferredCollectionFeature)) {
    // A renamed feature would otherwise stay on unseen.
    g_printerr("WebKit has no feature %s: the script heap's collections stay as WebKit sets them\n",
               kDeferredCollectionFeature);
  }
  return settings;
}

}  // namespace shell::gtk
