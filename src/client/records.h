// Records in the text form every front end uses: one line in the push form
// (each field at the position the type's converter reads it from, texts in
// UTF-8 with "<br>" for a line break), checked before it is converted.
#pragma once

#include "protocol/catalogue.h"

#include <span>
#include <string>
#include <string_view>

namespace scalelink::client {

// Checks line (CheckLine, and never a zero byte) and converts it to the
// type's record in record, whose size must hold it. Returns the record's
// size, or -1 with why set ("field unit_price: \"abc\" is not a number").
int LineToRecord(const catalogue::TypeInfo& type, std::string_view line, const std::string& delimiter,
                 bool lenient, std::span<unsigned char> record, std::string& why);

// The push form of a record of the type (no line end) in out. False with
// why set when the record is too short or a text holds the delimiter or a
// line break.
bool RecordToLine(const catalogue::TypeInfo& type, std::span<const unsigned char> record,
                  const std::string& delimiter, std::string& out, std::string& why);

// The field that holds column of the push form, or null.
const catalogue::FieldInfo* FieldAtColumn(const catalogue::TypeInfo& type, int column);

}  // namespace scalelink::client
