// Writes and reads whole files for the tests: the one writer every test's temporary files go
// through.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

// Writes bytes as the whole file, making its directories first; fails the test when it cannot.
void WriteFile(const std::filesystem::path& file, const std::string& bytes);

// The whole file's bytes (empty when it cannot be read).
std::string FileBytes(const std::filesystem::path& file);

} // namespace testsupport
