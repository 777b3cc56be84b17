// The frame of every export: the body runs inside a handler that turns any
// exception into the export's failure result, so nothing propagates to the
// caller. The helpers turn the exports' pointer and length arguments into
// the views the library's functions take.
#pragma once

#include <scalelink/scalelink.h>

#include <cstddef>
#include <span>
#include <string_view>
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

// A caller's buffer of length bytes: absent (data() null) for a null pointer,
// empty for a length of 0 or less.
template <class T>
std::span<T> Buffer(T* data, int length)
{
    if (data == nullptr) return {};
    return {data, length > 0 ? static_cast<size_t>(length) : 0};
}

// A zero-terminated text, absent (data() null) for a null pointer.
inline std::string_view Text(const char* text)
{
    return text != nullptr ? std::string_view(text) : std::string_view();
}

}  // namespace scalelink
