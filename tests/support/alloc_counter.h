// Counts heap allocations made through the global operator new.
//
// Linking any use of these functions replaces the global operator new and
// delete of the program with counting versions over malloc and free.
#pragma once

#include <cstdint>

namespace scalelink::test {

// Allocations made by any thread since the program started.
uint64_t AllocationCount();

// Allocations made while the scope is alive.
class AllocationScope {
public:
    AllocationScope() : start_(AllocationCount()) {}
    uint64_t Count() const { return AllocationCount() - start_; }

private:
    uint64_t start_;
};

}  // namespace scalelink::test
