// Variable files as the tests lay them out: a head of comment lines with
// room for every frame's values, and scene code behind it that must stay.
#pragma once

#include <string>

namespace test_support {

inline const char* const Variable_Files[] = {"nature.inc", "human.inc", "ground.inc", "ZAVE.inc",
                                             "DAY1_.POV",  "STRUC.POV", "ZAVIE.POV",  "HUMAN.POV"};

inline const std::string Reserved_Head = [] {
  std::string head;
  while (head.size() < 2500) head += "// reserved for the frame's values\r\n";
  return head;
}();

inline const std::string Tail = "#declare Scene_Body = 1;\r\nsphere { 0, 1 }\r\n";

}  // namespace test_support
