#pragma once

#include <webkit2/webkit2.h>

namespace shell::gtk {

// Settings for the view of the one small document; a new reference.
WebKitSettings* new_view_settings();

// The WebKit feature that gives timed script-heap collections to the moments after a
// rendering update while the page is shown; our view turns it off (see the .cpp).
inline constexpr const char* kDeferredCollectionFeature =
    "OpportunisticSweepingAndGarbageCollection";

}  // namespace shell::gtk
