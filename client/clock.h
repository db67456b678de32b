// The client's clock for its time-outs: steady, whatever the wall clock does.
#pragma once

#include <cstdint>

std::uint64_t MonotonicMilliseconds(void);
