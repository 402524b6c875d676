// Between the parts of the suite storage.
#pragma once

// Forget the one-suite caches, so that a storage started again (another
// storage root after a mode switch) never serves files of the old one.
void ovms_jdx_reset();
void ovms_mss_reset();
void ovms_raw_reset();
