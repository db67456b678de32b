// The few types that differ between the platforms, as POSIX has them; the
// build puts this folder or platform/win32 on the include path.
#pragma once

// A socket is a descriptor.
typedef int SocketHandle;
inline constexpr SocketHandle NoSocket = -1;

// What poll can watch: a descriptor.
typedef int WaitHandle;
inline constexpr WaitHandle NoWait = -1;

// There is no program instance to hand over.
typedef int InstanceHandle;

// The mark of this running instance (its named socket, with the handlers of
// the close signals); null for none.
struct InstanceMark {
	int socket;
};
typedef InstanceMark *ControlHandle;
