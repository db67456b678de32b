// The types and status values of the PICMG Embedded API, shared by the
// program's loader and the two EAPI libraries of this repository (the
// simulated board and the GPIO character device library).
#pragma once

#include <cstdint>

typedef std::uint32_t EApiStatus_t;
typedef std::uint32_t EApiId_t;

inline constexpr EApiStatus_t EAPI_STATUS_SUCCESS = 0x00000000;
inline constexpr EApiStatus_t EAPI_STATUS_NOT_INITIALIZED = 0xFFFFFFFF;
inline constexpr EApiStatus_t EAPI_STATUS_INITIALIZED = 0xFFFFFFFE;
inline constexpr EApiStatus_t EAPI_STATUS_INVALID_PARAMETER = 0xFFFFFEFF;
inline constexpr EApiStatus_t EAPI_STATUS_INVALID_DIRECTION = 0xFFFFFEFC;
inline constexpr EApiStatus_t EAPI_STATUS_INVALID_BITMASK = 0xFFFFFEFB;
inline constexpr EApiStatus_t EAPI_STATUS_UNSUPPORTED = 0xFFFFFCFF;
inline constexpr EApiStatus_t EAPI_STATUS_BUSY_COLLISION = 0xFFFFFBFD;
inline constexpr EApiStatus_t EAPI_STATUS_READ_ERROR = 0xFFFFFAFF;
inline constexpr EApiStatus_t EAPI_STATUS_WRITE_ERROR = 0xFFFFFAFE;
inline constexpr EApiStatus_t EAPI_STATUS_ERROR = 0xFFFFF0FF;

inline constexpr std::uint32_t EAPI_GPIO_BITMASK_ALL = 0xFFFFFFFF;
// One bit per pin of an id; a single-pin id uses bit 0.
inline constexpr std::uint32_t EAPI_GPIO_OUTPUT = 0;
inline constexpr std::uint32_t EAPI_GPIO_INPUT = 1;
