// Runs the whole program in-process against the current (fake) host, from
// fresh run records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/fake_host.h"

// Argument 0 is "korvald" unless `arguments` starts with its own.
std::int16_t Run_Korvald(const std::vector<std::string>& arguments);

// The pictures the renderer was asked to make, in order, as "+O" texts
// without the "+O".
std::vector<std::string> Rendered_Pictures(const FakeHost& host);

// The clock arguments of the renderer calls, in order.
std::vector<std::string> Clock_Arguments(const FakeHost& host);
