// The few types that differ between the platforms, as Windows has them,
// declared as <windows.h> declares them, so that the portable code does not
// need that header; the build puts this folder or platform/posix on the
// include path.
#pragma once

#include <cstdint>

// SOCKET and INVALID_SOCKET.
typedef std::uintptr_t SocketHandle;
inline constexpr SocketHandle NoSocket = ~static_cast<SocketHandle>(0);

// HANDLE, WSAEVENT: what WaitForMultipleObjects can watch.
typedef void *WaitHandle;
inline constexpr WaitHandle NoWait = nullptr;

// HINSTANCE and HWND.
struct HINSTANCE__;
typedef HINSTANCE__ *InstanceHandle;
struct HWND__;
typedef HWND__ *ControlHandle;
