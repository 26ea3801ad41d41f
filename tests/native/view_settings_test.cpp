#include "shell/gtk/view_settings.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string_view>

namespace {

// The feature is looked up by name: a WebKit that renames it would leave it on unseen.
TEST(ViewSettings, PaintsInSoftwareAndLeavesCollectionsToTheCollector) {
  // WebKit's settings follow the display's; tests/system runs this with one.
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  WebKitSettings* settings = shell::gtk::new_view_settings();
  EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(settings),
            WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  WebKitFeatureList* features = webkit_settings_get_all_features();
  bool found = false;
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (std::string_view(webkit_feature_get_identifier(feature)) ==
        shell::gtk::kDeferredCollectionFeature) {
      found = true;
      EXPECT_TRUE(webkit_feature_get_default_value(feature));
      EXPECT_FALSE(webkit_settings_get_feature_enabled(settings, feature));
    }
  }
  webkit_feature_list_unref(features);
  EXPECT_TRUE(found) << "this WebKit has no feature " << shell::gtk::kDeferredCollectionFeature;
  g_object_unref(settings);
}

// A feature this WebKit does not know is not found, and the caller hears of it.
TEST(ViewSettings, AFeatureMissingByNameIsNotFound) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  WebKitSettings* settings = webkit_settings_new();
  EXPECT_FALSE(shell::gtk::disable_feature(settings, "NoFeatureOfThisNameAnywhere"));
  EXPECT_TRUE(shell::gtk::disable_feature(settings, shell::gtk::kDeferredCollectionFeature));
  g_object_unref(settings);
}

}  // namespace
