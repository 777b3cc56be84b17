// The layouts of the master-data records and of the memory block record.
// Fields are listed in the order of the line BinToStr prints; where the line
// StrToBin reads has a field elsewhere, its two positions differ (PLU number2
// and number3, label format bytes 8 and 9, general settings 3 to 5).
#pragma once

#include "records/converter.h"
#include "records/field_layout.h"

#include <array>

namespace scalelink::records {

// ---- Hooks: fields that no plain rule describes ------------------------------

// Extra text: the segments of the whole line ("<p font=N>" markup) joined by
// 0x1A, and printed back each after "<p font=1>".
void FillSegments(const FieldInfo& field, const catalogue::FillInput& in, unsigned char* record);
void PrintSegments(const FieldInfo& field, const catalogue::PrintInput& in, TextOut& out);

// Keyboard config: the split value, the special key and its flag (this field
// and the two positions after it) generate the row length and the key table.
void FillKeyTable(const FieldInfo& field, const catalogue::FillInput& in, unsigned char* record);
// The special key and its flag, recovered from the 25th key table entry:
// an entry below 0x600 is the special key, 0x400 plus its number. Inline, so
// that the printer of the record takes them in.
inline constexpr uint32_t kSpecialKeyBase = 0x400;
inline constexpr uint32_t kSpecialKeyLimit = 0x600;
inline void PrintSpecialKey(const FieldInfo& field, const catalogue::PrintInput& in, TextOut& out)
{
    const uint32_t entry = LoadU16(in.record + field.offset);
    out.PutSigned(entry < kSpecialKeyLimit ? static_cast<int64_t>(entry) - kSpecialKeyBase : 0);
}
inline void PrintSpecialKeyFlag(const FieldInfo& field, const catalogue::PrintInput& in, TextOut& out)
{
    out.Put(LoadU16(in.record + field.offset) < kSpecialKeyLimit ? '1' : '0');
}

// ---- Code tables -------------------------------------------------------------

// PLU code nibbles: host code in the text to the scale's code, and back
// (scale codes 8 to 15 print 0).
inline constexpr uint8_t kPluCodeToScale[8] = {0, 1, 4, 0, 2, 5, 0, 3};
inline constexpr uint8_t kPluCodeToHost[8] = {0, 1, 4, 7, 2, 5, 0, 0};
// Label format codes, three bits each.
inline constexpr uint8_t kLabelCodeToScale[8] = {0, 1, 4, 5, 7, 0, 0, 0};
inline constexpr uint8_t kLabelCodeToHost[8] = {0, 1, 0, 0, 2, 3, 0, 4};
// Barcode types by index; 6 stands for a name not in the table.
inline constexpr std::string_view kBarcodeTypeNames[] = {"EAN 8",   "EAN13",   "CODE 25 Narrow", "CODE 25, Wide",
                                                         "EAN 128", "EAN 13+5"};

// ---- Layouts -----------------------------------------------------------------

// PLU, type 207: the article master.
inline constexpr FieldInfo kPluFields[] = {
    //                 name            in  out  offset  width / units
    Unsigned(          "plu_number",    0,  0,    0,    4),
    Digits(            "item_code",     1,  1,    4,   13),
    Unsigned(          "number1",       2,  2,   96,    4),
    Hundredths(        "unit_price",    3,  3,   76,    4, true),
    Unsigned(          "setting3",      4,  4,   86,    1),
    Unsigned(          "number4",       5,  5,  116,    4),
    Unsigned(          "setting1",      6,  6,   84,    1),
    Unsigned(          "number2",       8,  7,  108,    4),
    Unsigned(          "number3",       7,  8,  112,    4),
    // Printed with 3 of its 4 decimals: the values that read back.
    WithRange(Decimal( "scaled_value",  9,  9,   92,    4, true, 4, 3), -2147483640, 2147483640),
    Bits(              "mode",         10, 10,  104,    4, 0, 2),
    Bits(              "switch1",      11, 11,  104,    4, 2, 1),
    Bits(              "switch2",      12, 12,  104,    4, 3, 1),
    Text(              "name1",        13, 13,   20,   28),
    Text(              "name2",        14, 14,  124,  150),
    Hundredths(        "price2",       15, 15,   80,    4, true),
    Unsigned(          "setting4",     16, 16,   87,    1),
    Unsigned(          "setting2",     17, 17,   85,    1),
    Mapped(            "code1",        18, 18,  104,    4,  4, 4, kPluCodeToScale, kPluCodeToHost),
    Mapped(            "code2",        19, 19,  104,    4,  8, 4, kPluCodeToScale, kPluCodeToHost),
    Mapped(            "code3",        20, 20,  104,    4, 12, 4, kPluCodeToScale, kPluCodeToHost),
    Unsigned(          "short_number", 21, 21,  100,    2),
    Signed(            "signed_number",22, 22,  120,    4),
    Signed(            "signed_setting",23,23,   19,    1),
};
inline constexpr RecordLayout kPlu{{424, 424}, kPluFields};

// Barcode, type 214.
inline constexpr FieldInfo kBarcodeFields[] = {
    Signed(  "barcode_number", 0, 0,  0, 4),
    Choice(  "barcode_type",   1, 1,  4, kBarcodeTypeNames),
    Bytes(   "barcode_text",   2, 2,  5, 30, true),
    Unsigned("setting1",       3, 3, 35, 1),
    Signed(  "setting2",       4, 4, 36, 1),
    Signed(  "setting3",       5, 5, 37, 1),
    Signed(  "setting4",       6, 6, 38, 1),
    Signed(  "setting5",       7, 7, 39, 1),
    Signed(  "setting6",       8, 8, 40, 1),
};
inline constexpr RecordLayout kBarcode{{43, 43}, kBarcodeFields};

// Label format ("PLU Label"), type 208.
inline constexpr FieldInfo kLabelFormatFields[] = {
    Signed(  "label_number",  0,  0,  0, 4),
    Unsigned("format_byte1",  1,  1,  4, 1),
    Signed(  "format_word",   2,  2,  6, 2),
    Unsigned("format_byte2",  3,  3,  8, 1),
    Unsigned("format_byte3",  4,  4,  9, 1),
    Unsigned("format_byte4",  5,  5, 10, 1),
    Unsigned("format_byte5",  6,  6, 11, 1),
    Unsigned("format_byte6",  7,  7, 12, 1),
    Unsigned("format_byte7",  8,  8, 13, 1),
    Unsigned("format_byte9", 10,  9, 15, 1),
    Unsigned("format_byte8",  9, 10, 14, 1),
    // Host codes 5 to 7 read back as 0.
    WithRange(Mapped("code1", 11, 11, 16, 2, 0, 3, kLabelCodeToScale, kLabelCodeToHost), 0, 4),
    WithRange(Mapped("code2", 12, 12, 16, 2, 3, 3, kLabelCodeToScale, kLabelCodeToHost), 0, 4),
    WithRange(Mapped("code3", 13, 13, 16, 2, 6, 3, kLabelCodeToScale, kLabelCodeToHost), 0, 4),
};
inline constexpr RecordLayout kLabelFormat{{20, 20}, kLabelFormatFields};

// Date text, type 219.
inline constexpr FieldInfo kDateTextFields[] = {
    Signed("date_number", 0, 0, 0, 4),
    Text(  "date_text",   1, 1, 4, 30),
};
inline constexpr RecordLayout kDateText{{64, 64}, kDateTextFields};

// Preset key, type 216.
inline constexpr FieldInfo kPresetKeyFields[] = {
    Unsigned("key_number", 0, 0, 0, 1),
    Signed(  "key_value",  1, 1, 8, 4),
};
inline constexpr RecordLayout kPresetKey{{12, 12}, kPresetKeyFields};

// Tare, type 215.
inline constexpr FieldInfo kTareFields[] = {
    Signed("tare_number", 0, 0, 0, 4),
    Signed("tare_value",  1, 1, 4, 4),
};
inline constexpr RecordLayout kTare{{8, 8}, kTareFields};

// Group, type 210.
inline constexpr FieldInfo kGroupFields[] = {
    Unsigned("group_number", 0, 0,  0, 4),
    Text(    "group_name",   1, 1,  4, 22),
    Unsigned("group_value",  2, 2, 48, 4),
};
inline constexpr RecordLayout kGroup{{52, 52}, kGroupFields};

// Vendor, type 204.
inline constexpr FieldInfo kVendorFields[] = {
    Unsigned("vendor_number", 0, 0, 0, 2),
    Text(    "vendor_name",   1, 1, 2, 20),
};
inline constexpr RecordLayout kVendor{{42, 42}, kVendorFields};

// Tax rate, type 218: its line alone ends in a bare line feed.
inline constexpr FieldInfo kTaxRateFields[] = {
    Unsigned(  "tax_number", 0, 0, 0, 2),
    Hundredths("tax_rate",   1, 1, 2, 2, false),
};
inline constexpr RecordLayout kTaxRate{{4, 4}, kTaxRateFields, {}, "\n"};

// Discount, type 221.
inline constexpr FieldInfo kDiscountFields[] = {
    Signed(    "discount_number", 0, 0,  0, 4),
    Text(      "text1",           1, 1,  4, 20),
    Text(      "text2",           2, 2, 44, 20),
    Hundredths("discount_amount", 3, 3, 84, 4, true),
};
inline constexpr RecordLayout kDiscount{{88, 88}, kDiscountFields};

// Special offer price, type 224.
inline constexpr FieldInfo kSpecialOfferFields[] = {
    Unsigned(  "offer_number1", 0, 0, 0, 2),
    Unsigned(  "offer_number2", 1, 1, 2, 2),
    Signed(    "offer_value",   2, 2, 4, 4),
    Hundredths("offer_price",   3, 3, 8, 4, true),
};
inline constexpr RecordLayout kSpecialOffer{{24, 24}, kSpecialOfferFields};

// General record ("Default Label"), type 243. Settings 3 to 5 are read from
// positions 11 to 13 but print at 8 to 10, where the code groups print at 11
// to 13; positions 2 to 5 and 7 print "0". Byte 5 is always 1.
inline constexpr FieldInfo kGeneralFields[] = {
    Signed(  "general_number", 0,  0,  0, 4),
    Unsigned("setting1",       1,  1,  4, 1),
    Literal( "unused2",            2, "0"),
    Literal( "unused3",            3, "0"),
    Literal( "unused4",            4, "0"),
    Literal( "unused5",            5, "0"),
    Unsigned("setting2",       6,  6, 14, 1),
    Literal( "unused7",            7, "0"),
    Unsigned("setting3",      11,  8, 16, 1),
    Unsigned("setting4",      12,  9, 17, 1),
    Unsigned("setting5",      13, 10, 18, 1),
    WithConstant(Bits("code1", kNone, 11, 20, 4, 0, 3), 1),
    WithConstant(Bits("code2", kNone, 12, 20, 4, 3, 3), 1),
    WithConstant(Bits("code3", kNone, 13, 20, 4, 6, 3), 1),
};
inline constexpr FixedBits kGeneralFixed[] = {{5, 1, 1}};
inline constexpr RecordLayout kGeneral{{32, 32}, kGeneralFields, kGeneralFixed};

// Extra text, type 209: a number and up to four text segments. A line
// without the delimiter fails.
inline constexpr FieldInfo kExtraTextFields[] = {
    Unsigned(         "extra_number", 0, 0, 0, 4),
    WithPrintHook(WithFillHook(Text("text", 1, 1, 4, 200), FillSegments), PrintSegments),
};
inline constexpr RecordLayout kExtraText{{404, 404}, kExtraTextFields, {}, "\r\n", 1, 2};

// Advertisement, type 220: the number is stored in two bytes and printed
// from four; the text needs two spare bytes in the output.
inline constexpr FieldInfo kAdvertisementFields[] = {
    PrintedFrom(Unsigned("advert_number", 0, 0, 0, 2), 4, true),
    Text(                "text",          1, 1, 4, 60, true),
};
inline constexpr RecordLayout kAdvertisement{{124, 124}, kAdvertisementFields, {}, "\r\n", 2};

// Run message, type 213: no number is stored, and "1" prints in its place;
// line feeds are not translated.
inline constexpr FieldInfo kRunMessageFields[] = {
    Literal("message_number",    0, "1"),
    Text(   "message",        1, 1, 0, 100),
};
inline constexpr RecordLayout kRunMessage{{200, 200}, kRunMessageFields};

// Store name, type 212.
inline constexpr FieldInfo kStoreNameFields[] = {
    Unsigned("store_number", 0, 0, 0, 1),
    Text(    "store_name",   1, 1, 8, 200, true),
    Unsigned("value1",       2, 2, 4, 1),
    Unsigned("value2",       3, 3, 5, 1),
};
inline constexpr RecordLayout kStoreName{{408, 408}, kStoreNameFields};

// Head and foot, type 211: the flag byte prints 1 only when it holds 11.
inline constexpr FieldInfo kHeadFootFields[] = {
    Unsigned(      "headfoot_number", 0, 0,   0, 1),
    // Only 0 and 11 read back as written (as 0 and 1).
    WithRange(FlagWhenEquals("flag",  1, 1, 403, 11), 0, 11),
    Unsigned(      "value",           2, 2, 402, 1),
    Text(          "text",            3, 3,   2, 200, true),
};
inline constexpr RecordLayout kHeadFoot{{406, 406}, kHeadFootFields};

// Keyboard config, type 233: position 0 is not read (the header byte is
// always 5); the option word has bits 2, 3, 5 and 8 always set.
inline constexpr FieldInfo kKeyboardFields[] = {
    WithConstant(Unsigned("header", kNone, 0, 0, 1), 5),
    WithFillHook(Unsigned("split_value", 1, 1, 2, 1), FillKeyTable),
    ReadByHook(WithPrintHook(WithRange(Unsigned("special_key", 2, 2, 88, 2), 0, 255), PrintSpecialKey)),
    ReadByHook(WithPrintHook(Bits("special_key_flag", 3, 3, 88, 2, 0, 1), PrintSpecialKeyFlag)),
    Bits("option1",                    4, 4, 38, 2, 0, 1),
    Bits("option2",                    5, 5, 38, 2, 1, 1),
    Bits("option3",                    6, 6, 38, 2, 4, 1),
    Bits("option4",                    7, 7, 38, 2, 6, 1),
    Bits("option5",                    8, 8, 38, 2, 7, 1),
    Bits("option6",                    9, 9, 38, 2, 9, 1),
};
inline constexpr FixedBits kKeyboardFixed[] = {{38, 2, (1u << 2) | (1u << 3) | (1u << 5) | (1u << 8)}};
inline constexpr RecordLayout kKeyboard{{265, 265}, kKeyboardFields, kKeyboardFixed};

// Memory block, type 802: the address, and 512 bytes of memory that
// BinToStrBRAM copies out as they are.
inline constexpr FieldInfo kMemoryBlockFields[] = {
    Unsigned("address", 0, kNone, 0, 4),
    [] {
        FieldInfo f{"data", FieldKind::Other, kNone, 0, 0, 0, 0, 512};
        f.offset = 4;
        return f;
    }(),
};
inline constexpr RecordLayout kMemoryBlock{{516, 516}, kMemoryBlockFields};

}  // namespace scalelink::records
