#include "support/run_korvald.h"

#include "run/korvald.h"
#include "run/catalogue.h"

std::int16_t Run_Korvald(const std::vector<std::string>& arguments) {
  Reset_Run_Records();
  std::vector<const char*> argv;
  for (const auto& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  return Korvald_Main(static_cast<int>(arguments.size()), argv.data());
}

std::vector<std::string> Rendered_Pictures(const FakeHost& host) {
  std::vector<std::string> pictures;
  for (const auto& spawn : host.spawns) pictures.push_back(spawn.arguments.at(3).substr(2));
  return pictures;
}

std::vector<std::string> Clock_Arguments(const FakeHost& host) {
  std::vector<std::string> clocks;
  for (const auto& spawn : host.spawns) clocks.push_back(spawn.arguments.at(1));
  return clocks;
}
