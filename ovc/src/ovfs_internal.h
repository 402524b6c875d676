// Shared between the ovfs core and its connectors.
#pragma once

// Sets the core error word (the direct rom entries report through it).
void ovfs_setCoreError(int error);

// Renames the gfs file oldUri onto newUri, replacing an existing file in one
// step (ovfs_rename refuses an existing target). 0, or -1 with the error
// set.
int ovfs_gfs_replace(const char* oldUri, const char* newUri);
