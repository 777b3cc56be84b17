// The line calls: setup_line, send_data, recv_data, close_line, kill_line,
// Set_Active, and Set_Timeouts and Get_Scale_type beyond the specified
// exports.
#include "exports/export_frame.h"
#include "line/line_calls.h"

using namespace scalelink;

// Forwards each line call to its counterpart on the line table, with a fixed result in place of an
// exception. A program starts with setup_line, because the handle it returns is how the other
// calls find their line. That handle serves until kill_line removes it.
int SCALELINK_CALL setup_line(const char* description, SCALELINK_CALLBACK progress, SCALELINK_CALLBACK record,
                              int /*reserved*/, int handle)
{
    return Guarded(0, [&] { return SetupLine(description, progress, record, handle, {}); });
}

int SCALELINK_CALL send_data(int line, const unsigned char* data, int length)
{
    return Guarded(0, [&] { return SendData(line, data, length); });
}

int SCALELINK_CALL recv_data(int line, unsigned char* buffer, int size)
{
    return Guarded(0, [&] { return ReceiveData(line, buffer, size); });
}

bool SCALELINK_CALL close_line(int line)
{
    return Guarded(false, [&] { return CloseLine(line); });
}

bool SCALELINK_CALL kill_line(int line)
{
    return Guarded(false, [&] { return KillLine(line); });
}

int SCALELINK_CALL Set_Active(int line, bool active)
{
    return Guarded(0, [&] { return SetActive(line, active); });
}

int SCALELINK_CALL Get_Scale_type(int line)
{
    // A held type is a uint16_t, 0 to 65535 as an int, so -1 cannot be mistaken for one.
    return Guarded(-1, [&] { return ScaleTypeOf(line); });
}

int SCALELINK_CALL Set_Timeouts(int line, int receiveMs, int sendMs, int connectMs)
{
    // The braces fill receive, send and connect by position; all three are ints, so a swapped pair
    // would still compile.
    return Guarded(0, [&] { return SetLineTimeouts(line, LineTimeouts{receiveMs, sendMs, connectMs}); });
}
