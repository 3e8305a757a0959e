// The softlock tool: prepares, inspects and changes the software lock's emulated locks.
#include "SecretProcess.h"
#include "SoftLockTool.h"

#include <iostream>

int main(int argc, char** argv) {
    // Before any command reads a secret: no core dump or other process of the user gets them.
    if (!KeepSecretsInProcess()) {
        std::cerr << "softlock: cannot make the process non-dumpable\n";
        return SoftlockExitFailed;
    }
    return SoftlockMain(argc, argv, std::cout, std::cerr);
}
