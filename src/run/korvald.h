// The program's entry, apart from wiring the host: banner, options, one
// preset, finish line. Returns the stop code (0, -1 or 32).
#pragma once

#include <cstdint>

std::int16_t Korvald_Main(int argc, const char* const argv[]);

// Reads one command-line argument into PM, as the option letters say.
void Read_Option(const char* argument);
