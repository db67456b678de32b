// RED and GREEN, switched through the EAPI library.
#pragma once

#include <cstdint>

#include "command/types.h"

// 0 on success, 1 when the direction or the level could not be set.
int SetSignalOutput(std::uint32_t gpioId, std::uint32_t level);

// The level that the last switch of RED (0) or GREEN (1) left: 0, 1 or
// LampLevelUnknown. A switch whose direction call failed leaves it as it was.
int SignalOutputLevel(std::uint32_t gpioId);

// Uninitialises and unloads the EAPI library; nothing uses it afterwards.
// 0 when EApiLibUnInitialize succeeded, 1 otherwise.
int ReleaseSignalLibrary(void);
