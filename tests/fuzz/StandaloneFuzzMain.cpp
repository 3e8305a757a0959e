// Runs a fuzz target once over every file of the given directories (or files), without libFuzzer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// A target's one-time set-up, where it has one; libFuzzer calls it the same way.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace fs = std::filesystem;

namespace {

// The regular files named by path: the file itself, or a directory's files in name order.
std::vector<fs::path> Inputs(const fs::path& path, std::error_code& error) {
    std::vector<fs::path> files;
    if (fs::is_regular_file(path, error)) {
        files.push_back(path);
        return files;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(path, error))
        if (entry.is_regular_file(error))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: " << argv[0] << " CORPUS_DIR_OR_FILE...\n";
        return 2;
    }
    if (LLVMFuzzerInitialize != nullptr) {
        LLVMFuzzerInitialize(&argc, &argv);
    }
    std::size_t ran = 0;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        const std::vector<fs::path> files = Inputs(argv[i], error);
        if (error) {
            std::cerr << argv[i] << ": " << error.message() << "\n";
            return 2;
        }
        for (const fs::path& file : files) {
            std::ifstream in(file, std::ios::binary);
            std::string bytes(static_cast<std::size_t>(fs::file_size(file, error)), '\0');
            if (!error && in)
                in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            if (error || !in) {
                std::cerr << file.string() << ": cannot be read\n";
                return 2;
            }
            std::cout << "Running: " << file.string() << std::endl;
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                   bytes.size());
            ++ran;
        }
    }
    // An empty corpus would pass without testing anything.
    if (ran == 0) {
        std::cerr << "no inputs found\n";
        return 2;
    }
    std::cout << "Executed " << ran << " inputs\n";
    return 0;
}
