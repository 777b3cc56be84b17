// The line calls: setup_line, send_data, recv_data, close_line, kill_line,
// Set_Active; and Set_Timeouts.
#include "line/line_calls.h"

#include "line/line_table.h"
#include "line/network.h"
#include "records/number_text.h"
#include "records/token_list.h"

#include <string>
#include <string_view>

namespace scalelink {

namespace {

// Field 0 of a line description: ASCII letters lowered, blanks, carriage
// returns and line feeds trimmed from both ends.
std::string LineKind(std::string_view field)
{
    std::string kind(field);
    for (char& c : kind)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const char* trim = " \r\n";
    size_t first = kind.find_first_not_of(trim);
    // A field of nothing but trimmed characters ends here; otherwise substr would be given npos as
    // its start and throw std::out_of_range.
    if (first == std::string::npos) return {};
    size_t last = kind.find_last_not_of(trim);
    return kind.substr(first, last - first + 1);
}

// Retires and closes a line that leaves the table; it is destroyed when the
// last command using it lets go.
bool Retire(const std::shared_ptr<CLine>& line)
{
    if (!line) return true;
    line->Retire();
    return line->Close();
}

}  // namespace

bool ParseLineDescription(const char* description, std::string* address, int* port)
{
    if (description == nullptr) return false;
    CTokenList fields(description, ":");
    std::string kind = LineKind(fields.Field(0));
    if (kind != "network" && kind != "n") return false;
    // Both outputs are written only after the kind and the count have passed, so a rejected
    // description leaves them as they were.
    if (fields.Count() != 3) return false;
    *address = fields.FieldCopy(1);
    *port = ParseInteger(fields.Field(2));
    return true;
}

int SetupLine(const char* description, SCALELINK_CALLBACK progress, SCALELINK_CALLBACK record, int handle,
              EchoProbe probe)
{
    std::string address;
    int port = 0;
    if (!ParseLineDescription(description, &address, &port)) return 0;

    auto line = std::make_shared<CNetwork>(address.c_str(), port, progress, record, std::move(probe));
    const bool chosen = handle == 0;
    if (chosen) handle = ReserveHandle();
    if (handle == 0) return 0;
    line->SetHandle(handle);
    bool connected = false;
    try {
        connected = line->Connect();
    } catch (...) {
        if (chosen) ReleaseHandle(handle);
        throw;
    }
    if (!connected) {
        if (chosen) ReleaseHandle(handle);
        line->SetHandle(0);
        return 0;
    }
    line->SetActive(true);
    Retire(RegisterLine(handle, std::move(line)));
    return handle;
}

int SendData(int line, const unsigned char* data, int length)
{
    auto found = FindLine(line);
    if (!found) return -1;
    // Declared after found, so the mutex is unlocked before the last reference can destroy the
    // line that owns it.
    std::lock_guard<std::recursive_mutex> turn(found->ExchangeMutex());
    found->MarkUnread();  // the caller may leave its reply unread
    const int sent = found->Send(data, length);
    // The line's own -2 for a timed-out send is folded into -1, giving callers one failure value.
    return sent == kSendTimedOut ? -1 : sent;
}

int ReceiveData(int line, unsigned char* buffer, int size)
{
    auto found = FindLine(line);
    if (!found) return -1;
    std::lock_guard<std::recursive_mutex> turn(found->ExchangeMutex());
    found->MarkUnread();  // one read may leave the rest of a reply
    return found->Receive(buffer, size);
}

bool CloseLine(int line)
{
    auto found = FindLine(line);
    return found ? found->Close() : true;
}

bool KillLine(int line)
{
    auto found = FindLine(line);
    if (!found) return true;
    const bool closed = Retire(found);
    RemoveLine(line, found.get());
    return closed;
}

int SetActive(int line, bool active)
{
    auto found = FindLine(line);
    if (!found) return 0;
    found->SetActive(active);
    // The flag is cleared first, so a command woken by the close already finds the line inactive.
    // Setting the flag to true does not reconnect.
    if (!active) found->Close();
    return 1;
}

int SetLineTimeouts(int line, const LineTimeouts& timeouts)
{
    if (!ValidTimeouts(timeouts)) return -1;
    // SetupLine replaces a handle of 0 with a reserved one from 1 up, which leaves 0 free to mean
    // the defaults. Lines that already exist keep their own values.
    if (line == 0) {
        SetDefaultTimeouts(timeouts);
        return 1;
    }
    auto found = FindLine(line);
    if (!found) return 0;
    found->SetTimeouts(timeouts);
    return 1;
}

int ScaleTypeOf(int line)
{
    auto found = FindLine(line);
    return found ? static_cast<int>(found->GetScaleType()) : -1;
}

}  // namespace scalelink
