// Shared between the ovfs core and its connectors.
#pragma once

// Sets the core error word (the direct rom entries report through it).
void ovfs_setCoreError(int error);
