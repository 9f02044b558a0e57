#include "util/result.h"

#include <cstring>

namespace korvald_util {

Error SystemError(const char* call, const std::string& argument, int error_number) {
  std::string message = call;
  if (!argument.empty()) message += "(" + argument + ")";
  return Error{message + ": " + std::strerror(error_number)};
}

}  // namespace korvald_util
