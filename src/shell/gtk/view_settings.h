#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

namespace shell::gtk {

// Settings for the view of the one small document; a new reference. A feature it
// turns off that this WebKit does not know by name is reported on standard error.
WebKitSettings* new_view_settings();

// Turns the WebKit feature of that identifier off; false when there is none.
bool disable_feature(WebKitSettings* settings, std::string_view identifier);

// The WebKit feature that gives timed script-heap collections to the moments after a
// rendering update while the page is shown; our view turns it off (see the .cpp).
inline constexpr const char* kDeferredCollectionFeature =
    "OpportunisticSweepingAndGarbageCollection";

}  // namespace shell::gtk
