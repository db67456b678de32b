// A question to the person at the machine, when a reply cannot be sent.
#pragma once

// Shows text with caption and waits for the answer: 0 for Yes, 1 otherwise.
int AskYesNo(const char *text, const char *caption);
