// The program's entry, apart from wiring the host: banner, options, one
// preset, finish line. Returns the stop code (0, -1 or 32; 64 for a bad
// option value, 75 when another run holds the root).
#pragma once

#include <cstdint>

constexpr char Korvald_Version[] = "1.1.0";
constexpr std::int16_t Stop_Bad_Option = 64;
constexpr std::int16_t Stop_Root_In_Use = 75;

std::int16_t Korvald_Main(int argc, const char* const argv[]);

// Reads one command-line argument into PM, as the option letters say.
void Read_Option(const char* argument);
