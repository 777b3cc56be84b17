/*
 * Keeps the error number in thread-local storage, zero until first set.
 */
#include "platform/last_error.h"

namespace scalelink::platform {

namespace {
thread_local int tLastError = 0;
}

int LastError() { return tLastError; }
void SetLastError(int error) { tLastError = error; }

}  // namespace scalelink::platform
