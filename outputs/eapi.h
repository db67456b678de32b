// The five functions of the PICMG Embedded API that the program uses, with
// C linkage as a vendor's library exports them. The libraries of this
// repository (the simulated board, the GPIO character device library)
// define them as such a library does; the program defines them as wrappers
// that call into the library it loads at run time, and answer
// EAPI_STATUS_NOT_INITIALIZED when it or a function is missing. The
// program's definitions never meet a library's: an executable exports none
// of its own functions, and the program finds the library's by name.
#pragma once

#include <cstdint>

#include "outputs/eapi_status.h"

extern "C" {
EApiStatus_t EApiLibInitialize(void);
EApiStatus_t EApiLibUnInitialize(void);
EApiStatus_t EApiGPIOGetDirectionCaps(EApiId_t id, std::uint32_t *inputs, std::uint32_t *outputs);
EApiStatus_t EApiGPIOSetDirection(EApiId_t id, std::uint32_t bitmask, std::uint32_t direction);
EApiStatus_t EApiGPIOSetLevel(EApiId_t id, std::uint32_t bitmask, std::uint32_t level);
}
