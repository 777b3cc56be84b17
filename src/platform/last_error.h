// The calling thread's last error number, the channel through which the
// platform layer tells why a call failed. POSIX: a thread-local value that the
// layer sets from errno. Win32: GetLastError / SetLastError.
#pragma once

namespace scalelink::platform {

int LastError();
void SetLastError(int error);

}  // namespace scalelink::platform
