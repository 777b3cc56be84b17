// The frame of every export: the body runs inside a handler that turns any
// exception into the export's failure result, so nothing propagates to the
// caller.
#pragma once

#include <scalelink/scalelink.h>

#include <utility>

namespace scalelink {

template <class Result, class Body>
Result Guarded(Result failure, Body&& body) noexcept
{
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return failure;
    }
}

}  // namespace scalelink
