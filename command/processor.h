// The command language: line assembly, RESET and EXIT, tokens, commands, replies.
#pragma once

#include <cstdint>

#include "command/text.h"
#include "command/types.h"

// newText, pendingLine and replyAddress are the caller's buffers (NewTextSize,
// PendingLineSize and ReplyAddressSize bytes) and are all written to.
// Returns 1 when the length rule dropped the text, otherwise 0.
int ProcessCommandData(char *newText, char *pendingLine, char *replyAddress,
                       ResetDeadline *resetDeadline);
