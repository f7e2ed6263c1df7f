// Copies one field's value into another field, as rows are copied between datasets: BLOB values byte
// for byte through the datasets' streams, wide texts as UTF-16, 64-bit integers whole, everything else
// through the destination's generic assignment.
#pragma once

#include "platform/dataset/Field.h"

namespace brimlow {

// Requires: both fields belong to open datasets; dest's dataset is in edit or insert state. A graphic
// source field (ftGraphic) that starts with the 8-byte picture header (UInt16 1, UInt16 0x0100, UInt32
// length - 8) gives its bytes without the header; any other BLOB is copied exactly. Streams are
// released also when the copy fails.
void ABSAssignFieldValue(TField* source, TField* dest);

} // namespace brimlow
