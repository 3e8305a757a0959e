// Runs the softlock tool in process, as the tests and the end-to-end tests prepare locks with it.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// Runs one softlock command line (without the program's name); answers its exit status and puts
// what it printed to standard output in out and to standard error in err.
int RunTool(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr);

} // namespace testsupport
