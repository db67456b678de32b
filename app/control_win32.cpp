// The hidden control window: its class name marks a running instance, and
// its window procedure turns the quit request into the end of the loop.
#include "app/control.h"

#include "platform/runtime.h"

#include <cstring>
#include <windows.h>

namespace {

const char ClassName[] = "TAMBORIXEL";
constexpr UINT WM_QUIT_REQUEST = WM_APP + 0x66;
constexpr int ClassNameBufferSize = 300;

// Written by the main thread before the listener starts; read by the
// listener for the quit request.
HWND controlWindow;

struct InstanceSearch {
	const char *className;
	HWND found;
};

LRESULT CALLBACK ControlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
	switch (message) {
	case WM_QUIT_REQUEST:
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

BOOL CALLBACK FindInstanceWindow(HWND window, LPARAM lParam)
{
	InstanceSearch *search = reinterpret_cast<InstanceSearch *>(lParam);
	char className[ClassNameBufferSize];
	if (GetClassNameA(window, className, ClassNameBufferSize) > 0 &&
	    std::strcmp(className, search->className) == 0) {
		search->found = window;
		return FALSE;
	}
	return TRUE;
}

// An instance noted to wait for: its process when it may be opened, else
// its window alone.
struct NotedInstance {
	HWND window;
	DWORD processId;
	HANDLE process;
};

// More instances than this at once are not waited for.
constexpr int MaxNoted = 64;
NotedInstance noted[MaxNoted];
int notedCount;

BOOL CALLBACK NoteInstanceWindow(HWND window, LPARAM)
{
	char className[ClassNameBufferSize];
	if (notedCount >= MaxNoted || window == controlWindow ||
	    GetClassNameA(window, className, ClassNameBufferSize) <= 0 || std::strcmp(className, ClassName) != 0)
		return TRUE;
	DWORD processId = 0;
	GetWindowThreadProcessId(window, &processId);
	if (processId == GetCurrentProcessId())
		return TRUE;
	// The window goes as the loop ends, but the library is released after
	// that: only the end of the process says that the lines are free.
	noted[notedCount++] = {window, processId, OpenProcess(SYNCHRONIZE, FALSE, processId)};
	return TRUE;
}

bool StillRunning(NotedInstance &instance)
{
	if (instance.process == nullptr)
		return IsWindow(instance.window) != 0;
	if (WaitForSingleObject(instance.process, 0) != WAIT_TIMEOUT) {
		CloseHandle(instance.process);
		instance.process = nullptr;
		instance.window = nullptr;
		return false;
	}
	return true;
}

} // namespace

namespace {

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

int FindRunningInstance(void)
{
	InstanceSearch search = {ClassName, nullptr};
	EnumWindows(FindInstanceWindow, reinterpret_cast<LPARAM>(&search));
	return search.found != nullptr;
}

int NoteRunningInstances(void)
{
	notedCount = 0;
	EnumWindows(NoteInstanceWindow, 0);
	return notedCount;
}

unsigned long NotedInstanceRunning(void)
{
	for (int i = 0; i < notedCount; i++)
		if (noted[i].window != nullptr && StillRunning(noted[i]))
			return noted[i].processId;
	return 0;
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
