/*
 * Asks in an ownerless Yes/No message box; only Yes returns 0.
 */
#include "net/ask.h"

#include <windows.h>

int AskYesNo(const char *text, const char *caption)
{
	return MessageBoxA(nullptr, text, caption, MB_YESNO) == IDYES ? 0 : 1;
}
