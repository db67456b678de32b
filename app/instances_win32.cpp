// On Windows the mark of a running instance is its hidden control window of
// class TAMBORIXEL. A program that can make a window in this session can
// also end ours, so every top-level window of the class counts, whichever
// program made it. The moment an instance was marked is a property of its
// window, which other programs read.
#include "app/instances.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <windows.h>

#include "platform/clock.h"

namespace {

const char ClassName[] = "TAMBORIXEL";
const char OrderProperty[] = "TAMBORIXEL.order";
// Handled by the control window (control_win32.cpp).
constexpr UINT WM_HANDOVER_REQUEST = WM_APP + 0x67;
constexpr int ClassNameBufferSize = 300;

HWND ownWindow;
std::int64_t ownOrder;

// An instance waited for: its process when it may be opened, else its
// window alone. Its window goes as its loop ends, but its library is
// released after that: only the end of the process says that the lines are
// free.
struct NotedInstance {
	HWND window;
	DWORD processId;
	HANDLE process;
};

// More older instances than this at once are waited for by their windows
// alone.
constexpr int MaxNoted = 64;
NotedInstance noted[MaxNoted];
int notedCount;

struct Look {
	int askToStop;
	int found;
	DWORD processId;
};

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

void Note(HWND window, DWORD processId)
{
	for (int i = 0; i < notedCount; i++)
		if (noted[i].window == window)
			return;
	if (notedCount < MaxNoted)
		noted[notedCount++] = {window, processId, OpenProcess(SYNCHRONIZE, FALSE, processId)};
}

void Found(Look *look, DWORD processId)
{
	if (!look->found)
		look->processId = processId;
	look->found = 1;
}

BOOL CALLBACK LookAtWindow(HWND window, LPARAM lParam)
{
	Look *look = reinterpret_cast<Look *>(lParam);
	char className[ClassNameBufferSize];
	if (window == ownWindow || GetClassNameA(window, className, ClassNameBufferSize) <= 0 ||
	    std::strcmp(className, ClassName) != 0)
		return TRUE;
	DWORD processId = 0;
	GetWindowThreadProcessId(window, &processId);
	if (processId == GetCurrentProcessId())
		return TRUE;
	const std::int64_t order = reinterpret_cast<std::intptr_t>(GetPropA(window, OrderProperty));
	// Without a moment: another program's window, or an instance between its
	// window and its moment, which is looked at again next time. It is
	// waited for, but not asked to stop: it may turn out younger.
	if (order == 0) {
		Found(look, processId);
		return TRUE;
	}
	if (order > ownOrder || (order == ownOrder && window > ownWindow))
		return TRUE;
	if (look->askToStop)
		PostMessageA(window, WM_HANDOVER_REQUEST, 0, 0);
	Note(window, processId);
	Found(look, processId);
	return TRUE;
}

} // namespace

int PublishInstanceMark(ControlHandle mark)
{
	ownWindow = mark;
	// Only now that the window exists: whoever looks after this moment finds
	// it, stamped or about to be.
	ownOrder = MonotonicNanoseconds();
	if (mark == nullptr)
		return 0;
	if (!SetPropA(mark, OrderProperty, reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(ownOrder))))
		return static_cast<int>(GetLastError());
	return 0;
}

int OlderInstanceRunning(int askToStop, char *who, std::size_t size)
{
	Look look = {askToStop, 0, 0};
	EnumWindows(LookAtWindow, reinterpret_cast<LPARAM>(&look));
	for (int i = 0; i < notedCount; i++)
		if (noted[i].window != nullptr && StillRunning(noted[i]))
			Found(&look, noted[i].processId);
	if (look.found)
		std::snprintf(who, size, "pid %lu", static_cast<unsigned long>(look.processId));
	// Every instance in the session may replace every other.
	return look.found ? OlderInstanceRuns : 0;
}
