// The program's own console texts that many tests compare whole.
#pragma once

#include <string>

namespace test_support {

// The banner up to the argument count that follows it.
inline const std::string Banner =
    "\r\n**************************************"
    "\r\n***  KORVALD  ***"
    "\r\n**************************************"
    "\r\n B = Begin at"
    "\r\n D = different Drives"
    "\r\n E = End at"
    "\r\n N = no Second Pictures"
    "\r\n R = Resolution"
    "\r\n S = Specify Scene"
    "\r\n--------------------------------------"
    "\n\r  KORVALD received ";

inline const std::string Finish = "\r\n******   KORVALD finished   ******";

}  // namespace test_support
