// RED and GREEN, switched through the EAPI library.
#pragma once

#include <cstdint>

// 0 on success, 1 when the direction or the level could not be set.
int SetSignalOutput(std::uint32_t gpioId, std::uint32_t level);

// A level that nobody knows: the output has not been switched since the
// start, or its last level call failed.
inline constexpr int SignalLevelUnknown = -1;

// The level that the last switch of RED (0) or GREEN (1) left: 0, 1 or
// SignalLevelUnknown. A switch whose direction call failed leaves it as it was.
int SignalOutputLevel(std::uint32_t gpioId);

// Uninitialises and unloads the EAPI library; nothing uses it afterwards.
// 0 when EApiLibUnInitialize succeeded, 1 otherwise.
int ReleaseSignalLibrary(void);
