// Game input: while open, hardware keys go to the application.
#pragma once

#include <windef.h>

int WINAPI GXOpenInput();
int WINAPI GXCloseInput();
