// A private software-lock ports directory for a test.
#include "PortsDir.h"

#include "Files.h"
#include "SoftLockPorts.h"

#include <algorithm>
#include <cstdlib>

namespace testsupport {
namespace fs = std::filesystem;

TPortsDir::TPortsDir() {
    std::string pattern = (fs::temp_directory_path() / "softlock-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a temporary directory";
        return;
    }
    Root = pattern;
    Ports = Root / "ports";
    Drawer = softlock::DrawerDirectory(Ports);
    fs::create_directories(Ports);
    Environment_.Set(softlock::PortsVariable, Ports.string());
    // The tool reads the program's settings by default: none of the user's or the machine's.
    Environment_.Set("XDG_CONFIG_HOME", (Root / "config").string());
    Environment_.Set("XDG_CONFIG_DIRS", (Root / "config-system").string());
    // The command lines' own texts follow the locale: English whatever the tester's, unless a
    // test sets another.
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) {
        Environment_.Set(variable, nullptr);
    }
    Environment_.Set("LANG", "C.UTF-8");
    // The programs' history of presses: beside Root, not in it, so Root's snapshots do not see
    // it; never the user's.
    std::string state = (fs::temp_directory_path() / "softlock-test-state-XXXXXX").string();
    if (::mkdtemp(state.data()) != nullptr) {
        State = state;
        Environment_.Set("XDG_STATE_HOME", State.string());
    }
}

TPortsDir::~TPortsDir() {
    if (Root.empty()) {
        return;
    }
    std::error_code ec;
    // A test may have taken the permissions away to see a refusal: give them back first.
    for (const fs::path& dir : {Root, Ports, Drawer}) {
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(Root, ec);
    if (!State.empty()) {
        fs::remove_all(State, ec);
    }
}

void TPortsDir::Plug(const std::string& name, std::uint32_t id, bool upgraded, const Words& legacy,
                     const Words& current) const {
    const auto image = softlock::Image::Create(id, legacy, current, UpgradeText, upgraded);
    ASSERT_TRUE(image);
    ASSERT_EQ(softlock::StoreImage(Ports, name, *image, false), softlock::StoreStatus::Ok);
}

void TPortsDir::PlugWithMemory(const std::string& name, std::uint32_t id, bool upgraded,
                               const Memory& memory) const {
    auto image = softlock::Image::Create(id, Legacy, Current, UpgradeText, upgraded);
    ASSERT_TRUE(image);
    image->Memory = memory;
    ASSERT_EQ(softlock::StoreImage(Ports, name, *image, false), softlock::StoreStatus::Ok);
}

void TPortsDir::Unplug(const std::string& name) const {
    std::string why;
    ASSERT_EQ(softlock::MoveImage(Ports, Drawer, name, &why), softlock::StoreStatus::Ok) << why;
}

softlock::Image TPortsDir::Load(const std::string& name, bool inDrawer) const {
    const softlock::Loaded loaded = softlock::LoadImage((inDrawer ? Drawer : Ports) / name);
    EXPECT_EQ(loaded.Status, softlock::FileStatus::Ok) << name << ": " << loaded.Why;
    return loaded.Lock.value_or(softlock::Image{});
}

std::string TPortsDir::Bytes(const std::string& name) const {
    return FileBytes(File(name));
}

void TPortsDir::SetBytes(const std::string& name, const std::string& bytes) const {
    WriteFile(File(name), bytes);
}

std::vector<std::string> TPortsDir::Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Ports)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::map<std::string, std::string> TPortsDir::Snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(Root)) {
        // Lexically: fs::relative resolves a link, which would then stand for its target.
        const std::string path = entry.path().lexically_relative(Root).string();
        if (entry.is_symlink()) {
            files[path] = "<link to " + fs::read_symlink(entry.path()).string() + ">";
        } else if (entry.is_directory()) {
            files[path] = "<dir>";
        } else {
            files[path] = FileBytes(entry.path());
        }
    }
    return files;
}

std::string Reseal(std::string bytes) {
    constexpr std::size_t body = softlock::ImageSize - softlock::DigestSize;
    const auto sum = softlock::Sha256({reinterpret_cast<const unsigned char*>(bytes.data()), body});
    bytes.replace(body, sum.size(), reinterpret_cast<const char*>(sum.data()), sum.size());
    return bytes;
}

} // namespace testsupport
