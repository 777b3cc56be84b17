// The fields of a record type as the catalogue of record types describes
// them: the input checks, the text form and the output formats take lists
// of them.
#pragma once

#include "protocol/catalogue.h"

namespace scalelink::tool {

using catalogue::FieldInfo;
using catalogue::FieldKind;

}  // namespace scalelink::tool
