// Natives of the Shift_JIS reader and writer classes
// (com/moltra/util/i18n/SJIS_Reader and SJIS_Writer).
#pragma once

// Registers them with the kit.
void mxSjis_registerNatives();
