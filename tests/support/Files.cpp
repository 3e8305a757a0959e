// Writes and reads whole files for the tests.
#include "Files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace testsupport {

void WriteFile(const std::filesystem::path& file, const std::string& bytes) {
    if (file.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    EXPECT_TRUE(out) << "cannot write " << file;
}

std::string FileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace testsupport
