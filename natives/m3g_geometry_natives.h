// Natives of javax/microedition/m3g VertexArray, VertexBuffer,
// TriangleStripArray (IndexBuffer) and Mesh.
#pragma once

#include "mx_native_table.h"

#include <cstddef>

const MxNativeEntry* M3gGeometryNatives_table(size_t* count);
