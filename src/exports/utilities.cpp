// The utilities: CalcCRC16, Check_Scale_type, ping, ReplaceString,
// Get_Ticket_String, and Set_Trace beyond the specified exports.
#include "exports/export_frame.h"
#include "platform/icmp.h"
#include "protocol/crc16.h"
#include "protocol/scale_probe.h"
#include "protocol/trace.h"
#include "records/replace_string.h"
#include "records/report_items.h"

#include <string>
#include <utility>

using namespace scalelink;

// Gathers helpers for checksums, reachability, scale type, tracing and text building, each handing
// its work to a library function after little or no argument handling.
uint16_t SCALELINK_CALL CalcCRC16(const unsigned char* data, uint32_t length)
{
    // Null gives 0 whatever the length, so a result of 0 does not by itself prove that data was
    // read.
    if (data == nullptr) return 0;
    return Crc16({data, length});
}

int SCALELINK_CALL Check_Scale_type(int line)
{
    return Guarded(-1, [&] { return CheckScaleType(line); });
}

bool SCALELINK_CALL ping(const char* address, int timeoutMs)
{
    // The pointer is tested first, so a null address gives false without an echo being tried.
    return Guarded(false, [&] { return address != nullptr && platform::IcmpEcho(address, timeoutMs); });
}

int SCALELINK_CALL Set_Trace(SCALELINK_TRACE_SINK sink, void* context)
{
    return Guarded(0, [&] {
        SetTraceSink(sink, context);
        // Reached only once SetTraceSink has returned; a result of 0 means it threw.
        return 1;
    });
}

// Not guarded: ReplaceString and Get_Ticket_String report failure by throwing.
std::string SCALELINK_CALL ReplaceString(std::string text, std::string find, std::string replacement)
{
    return records::ReplaceAll(std::move(text), find, replacement);
}

std::string SCALELINK_CALL Get_Ticket_String(const unsigned char* items, bool layoutA, int item, const char* delimiter)
{
    return TicketString(items, layoutA, item, Text(delimiter));
}
