// The five functions an EAPI library exports, with C linkage, as the
// libraries of this repository define them (the simulated board, the GPIO
// character device library). The program never includes this: it reaches
// the functions through the loader (outputs/eapi.h).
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
