// Formatted console output through the current host.
#pragma once

void Console_Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
