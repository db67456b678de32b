// The hidden control window: its class name marks a running instance, and
// its window procedure turns the quit request into the end of the loop.
#include "app/control.h"

#include "app/instances.h"

#include "platform/runtime.h"

#include <cstring>
#include <windows.h>

namespace {

const char ClassName[] = "TAMBORIXEL";
constexpr UINT WM_QUIT_REQUEST = WM_APP + 0x66;
// From a younger instance (instances_win32.cpp), which asks for this one's
// place.
constexpr UINT WM_HANDOVER_REQUEST = WM_APP + 0x67;

// Written by the main thread before the listener starts; read by the
// listener for the quit request.
HWND controlWindow;

LRESULT CALLBACK ControlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
	switch (message) {
	case WM_QUIT_REQUEST:
		DestroyWindow(window);
		return 0;
	case WM_HANDOVER_REQUEST:
		// A server whose listener holds the command port stops on the EXIT
		// that the younger instance sends it, after what it has queued.
		if (HandOverTakenNow())
			DestroyWindow(window);
		return 0;
	case WM_DESTROY:
		// Raised before a quit request returns, so that the listener
		// handles nothing that was queued behind the EXIT.
		RaiseStop();
		PostQuitMessage(0);
		return 0;
	default:
		// WM_CLOSE destroys the window here, which ends the loop as the
		// quit request does.
		return DefWindowProcA(window, message, wParam, lParam);
	}
}

void RegisterControlClass(void)
{
	const HINSTANCE instance = GetModuleHandleA(nullptr);
	WNDCLASSEXA windowClass = {};
	windowClass.cbSize = sizeof windowClass;
	windowClass.style = CS_HREDRAW | CS_VREDRAW;
	windowClass.lpfnWndProc = ControlWindowProc;
	windowClass.hInstance = instance;
	// The program carries no icon 1, so both stay empty, as they always have.
	windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(1));
	windowClass.hIconSm = LoadIconA(instance, MAKEINTRESOURCEA(1));
	windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)); // IDC_ARROW
	windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
	windowClass.lpszClassName = ClassName;
	RegisterClassExA(&windowClass);
}

} // namespace

ControlHandle MarkThisInstance(InstanceHandle instance)
{
	RegisterControlClass();
	controlWindow = CreateWindowExA(0, ClassName, ClassName, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
	                                CW_USEDEFAULT, 0, nullptr, nullptr, instance, nullptr);
	if (controlWindow == nullptr)
		return nullptr;
	const int error = PublishInstanceMark(controlWindow);
	if (error != 0) {
		DestroyWindow(controlWindow);
		controlWindow = nullptr;
		SetLastError(static_cast<DWORD>(error));
		return nullptr;
	}
	return controlWindow;
}

int RunMessageLoop(void)
{
	MSG message = {};
	// GetMessageA's -1 is treated as a message: the loop only ends on WM_QUIT.
	while (GetMessageA(&message, nullptr, 0, 0) != 0) {
		TranslateMessage(&message);
		DispatchMessageA(&message);
	}
	return static_cast<int>(message.wParam);
}

int WaitTakingCloseRequests(std::uint32_t milliseconds)
{
	const DWORD start = GetTickCount();
	const HANDLE stop = StopWaitHandle();
	for (;;) {
		// WM_CLOSE to the control window raises the stop as it ends it.
		MSG message;
		while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
			TranslateMessage(&message);
			DispatchMessageA(&message);
		}
		if (StopRaised())
			return 1;
		const DWORD waited = GetTickCount() - start;
		if (waited >= milliseconds)
			return 0;
		MsgWaitForMultipleObjects(1, &stop, FALSE, milliseconds - waited, QS_ALLINPUT);
	}
}

void SendQuitRequest(void)
{
	// Before the window exists the handle is empty, and after it has been
	// destroyed it names no window: either way the message goes nowhere.
	SendMessageA(controlWindow, WM_QUIT_REQUEST, 0, 0);
}
