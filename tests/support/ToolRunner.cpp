// Runs the softlock tool in process.
#include "ToolRunner.h"

#include "SoftLockTool.h"

#include <sstream>

namespace testsupport {

int RunTool(std::vector<std::string> args, std::string* out, std::string* err) {
    args.insert(args.begin(), "softlock");
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::ostringstream outText;
    std::ostringstream errText;
    const int status = SoftlockMain(static_cast<int>(args.size()), argv.data(), outText, errText);
    if (out != nullptr) {
        *out = outText.str();
    }
    if (err != nullptr) {
        *err = errText.str();
    }
    return status;
}

} // namespace testsupport
