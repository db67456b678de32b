// The command language: line assembly, RESET and EXIT, tokens, commands, replies.
#pragma once

#include <cstdint>

#include "command/replies.h"
#include "command/text.h"
#include "command/types.h"

// newText, pendingLine and replyAddress are the caller's buffers (NewTextSize,
// PendingLineSize and ReplyAddressSize bytes) and are all written to.
// Returns 1 when the length rule dropped the text, otherwise 0.
int ProcessCommandData(char *newText, char *pendingLine, char *replyAddress,
                       ResetDeadline *resetDeadline);

// The listener's look at the reset deadline. Once the current second is
// later than an armed deadline, "RESET" takes the place of whatever partial
// line was pending and the processor switches GREEN and then RED off, as for
// a RESET left in the pending line; the deadline is cleared and nothing is
// replied. Returns 1 when it fired, otherwise 0.
int ExpireResetDeadline(char *pendingLine, char *replyAddress, ResetDeadline *resetDeadline);
