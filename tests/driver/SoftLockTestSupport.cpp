// Shared helpers of the software lock's tests: a private ports directory and a driver caller.
#include "SoftLockTestSupport.h"

#include "SoftLockTool.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace softlocktest {
namespace fs = std::filesystem;

Driver::~Driver() {
    for (std::uint16_t handle : Opened) {
        softlock_entry(LOCKDRIVER_OP_CLOSE, &handle, &HardwareId, &Lp2, &P[0], &P[1], &P[2], &P[3],
                       Buffer.data());
    }
}

std::uint16_t Driver::Call(std::uint16_t operation, unsigned char* buffer) {
    const auto code =
        Entry(operation, &Handle, &HardwareId, &Lp2, &P[0], &P[1], &P[2], &P[3], buffer);
    if (operation == LOCKDRIVER_OP_OPEN && code == LOCKDRIVER_OK) {
        Opened.push_back(Handle);
    }
    return code;
}

std::uint16_t Driver::Find(const Words& words) {
    P = words;
    return Call(LOCKDRIVER_OP_FIND, Buffer.data());
}

std::uint16_t Driver::FindOpen(const Words& words) {
    if (const auto code = Find(words); code != LOCKDRIVER_OK) {
        return code;
    }
    return Open(words, HardwareId);
}

std::uint16_t Driver::Open(const Words& words, std::uint32_t hardwareId) {
    P = words;
    HardwareId = hardwareId;
    return Call(LOCKDRIVER_OP_OPEN, Buffer.data());
}

std::uint16_t Driver::Close() {
    return Call(LOCKDRIVER_OP_CLOSE, Buffer.data());
}

std::uint16_t Driver::Read(std::uint16_t offset, std::uint16_t count, std::string& out) {
    std::vector<unsigned char> bytes(count + 1u, 0);
    P[0] = offset;
    P[1] = count;
    const auto code = Call(LOCKDRIVER_OP_READ, bytes.data());
    if (code == LOCKDRIVER_OK) {
        out.assign(bytes.begin(), bytes.begin() + count);
    }
    return code;
}

std::uint16_t Driver::Write(std::uint16_t offset, const std::string& data) {
    std::vector<unsigned char> bytes(data.begin(), data.end());
    bytes.push_back(0);
    P[0] = offset;
    P[1] = static_cast<std::uint16_t>(data.size());
    return Call(LOCKDRIVER_OP_WRITE, bytes.data());
}

std::uint16_t Driver::Upgrade(const std::string& text) {
    std::vector<unsigned char> bytes(text.begin(), text.end());
    bytes.resize(std::max<std::size_t>(bytes.size() + 1, softlock::UpgradeTextSize + 1), 0);
    return Call(LOCKDRIVER_OP_UPGRADE, bytes.data());
}

void PortsTest::SetUp() {
    std::string pattern = (fs::temp_directory_path() / "softlock-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    Root = pattern;
    Ports = Root / "ports";
    fs::create_directories(Ports);
    ::setenv(softlock::PortsVariable, Ports.c_str(), 1);
}

void PortsTest::TearDown() {
    ::unsetenv(softlock::PortsVariable);
    std::error_code ec;
    fs::remove_all(Root, ec);
}

void PortsTest::Plug(const std::string& name, std::uint32_t id, bool upgraded, const Words& legacy,
                     const Words& current) {
    const auto image = softlock::Image::Create(id, legacy, current, UpgradeText, upgraded);
    ASSERT_TRUE(image);
    ASSERT_EQ(softlock::StoreImage(Ports, name, *image, false), softlock::StoreStatus::Ok);
}

std::string PortsTest::Bytes(const std::string& name) const {
    std::ifstream in(File(name), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void PortsTest::SetBytes(const std::string& name, const std::string& bytes) const {
    std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
    out << bytes;
}

softlock::Image PortsTest::Load(const std::string& name) const {
    softlock::Loaded loaded = softlock::LoadImage(File(name));
    EXPECT_EQ(loaded.Status, softlock::FileStatus::Ok) << loaded.Why;
    return loaded.Lock.value_or(softlock::Image{});
}

std::map<std::string, std::string> PortsTest::Snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(Root)) {
        // Lexically: fs::relative resolves a link, which would then stand for its target.
        const std::string path = entry.path().lexically_relative(Root).string();
        if (entry.is_symlink()) {
            files[path] = "<link to " + fs::read_symlink(entry.path()).string() + ">";
        } else if (entry.is_directory()) {
            files[path] = "<dir>";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            files[path] = bytes.str();
        }
    }
    return files;
}

int PortsTest::Tool(std::vector<std::string> args, std::string* out, std::string* err) const {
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

std::string Reseal(std::string bytes) {
    constexpr std::size_t body = softlock::ImageSize - softlock::DigestSize;
    const auto sum = softlock::Sha256({reinterpret_cast<const unsigned char*>(bytes.data()), body});
    bytes.replace(body, sum.size(), reinterpret_cast<const char*>(sum.data()), sum.size());
    return bytes;
}

} // namespace softlocktest
