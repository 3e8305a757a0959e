// The softlock tool: prepares, inspects and changes the software lock's emulated locks.
#include "SoftLockTool.h"

#include <iostream>

int main(int argc, char** argv) {
    return SoftlockMain(argc, argv, std::cout, std::cerr);
}
