// Files in place of a settings file that are none, at each place the reader looks: one table for
// the reader's tests in process and for the program's and the tool's start-up as processes.
#pragma once

#include "ChildProcess.h"
#include "Files.h"
#include "SettingsError.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <tuple>

namespace settingstest {

namespace fs = std::filesystem;

// A complete settings file but for [Driver], which is optional: the reader goes on to every later
// place for [Driver] Kind, and so meets a bad file there.
inline const std::string GoodSettings = "[Lock]\n"
                                        "LegacyWords=0x1111,0x2222,0x3333,0x4444\n"
                                        "CurrentWords=43690,0xBBBB,0xcccc,0XDDDD\n"
                                        "UpgradeText=UPGRADE8\n"
                                        "EnterpriseKey=EntKey-for-tests\n"
                                        "[Update]\n"
                                        "ServerAddress=10.0.0.1\n";

// Every file the settings tests write goes through the tests' one writer.
using testsupport::WriteFile;

// One kind of file that is no settings file, and how to make it at a place.
struct BadFile {
    const char* Label;
    TSettingsProblem Problem;
    bool Unprivileged; // root meets no such problem: the check runs as another user
    void (*Make)(const fs::path& file);
};

inline const BadFile BadFiles[] = {
    {"Fifo", TSettingsProblem::Fifo, false,
     [](const fs::path& file) { ::mkfifo(file.c_str(), 0600); }},
    {"DeviceBehindALink", TSettingsProblem::Device, false,
     [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }},
    {"Sparse40GB", TSettingsProblem::TooLarge, false,
     [](const fs::path& file) {
         const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
         if (fd >= 0) {
             (void)::ftruncate(fd, off_t{40} << 30);
             ::close(fd);
         }
     }},
    {"Directory", TSettingsProblem::Directory, false,
     [](const fs::path& file) { fs::create_directory(file); }},
    {"BrokenLink", TSettingsProblem::BrokenLink, false,
     [](const fs::path& file) { fs::create_symlink(file.parent_path() / "nothing", file); }},
    {"Unreadable", TSettingsProblem::PermissionDenied, true,
     [](const fs::path& file) {
         WriteFile(file, GoodSettings);
         fs::permissions(file, fs::perms::none);
     }},
    {"DirectoryNotSearchable", TSettingsProblem::DirectoryDenied, true,
     [](const fs::path& file) {
         WriteFile(file, GoodSettings);
         fs::permissions(file.parent_path(), fs::perms::none);
     }},
};

// The places the reader looks at, under a test's root: the user's configuration directory and two
// system-wide ones.
class TPlaces {
public:
    static constexpr int Count = 3;

    explicit TPlaces(fs::path root) : Root_(std::move(root)) {}

    // XDG_CONFIG_HOME and XDG_CONFIG_DIRS that lead the reader to these places.
    std::string ConfigHome() const { return (Root_ / "home").string(); }
    std::string ConfigDirs() const {
        return (Root_ / "system1").string() + ":" + (Root_ / "system2").string();
    }

    // The settings file at place 0 (the user's), 1 or 2.
    fs::path File(int place) const {
        static const char* const dirs[] = {"home", "system1", "system2"};
        return Root_ / dirs[place] / "SecurityLock" / "UPSoftdog.ini";
    }

    // Good files at the places before place, the bad one at place, nothing after it.
    void Put(const BadFile& bad, int place) const {
        for (int before = 0; before < place; ++before) {
            WriteFile(File(before), GoodSettings);
        }
        fs::create_directories(File(place).parent_path());
        bad.Make(File(place));
    }

    // Gives the directories their permissions back, so that the test's root can be removed.
    void Restore() const {
        std::error_code ec;
        for (int place = 0; place < Count; ++place) {
            fs::permissions(File(place).parent_path(), fs::perms::owner_all, fs::perm_options::add,
                            ec);
        }
    }

private:
    fs::path Root_;
};

// Runs checks as the bad file needs: in a child that has become another user than root (giving
// it the files below root) when root would meet no problem, else here.
inline void MeetAs(const BadFile& bad, const fs::path& root, const std::function<void()>& checks) {
    if (!bad.Unprivileged) {
        checks();
        return;
    }
    EXPECT_TRUE(testsupport::ChecksHoldInChild([&] {
        testsupport::BecomeUnprivileged(root);
        checks();
    }));
}

// A test case's name: the kind of file and its place.
inline std::string BadFileName(const ::testing::TestParamInfo<std::tuple<BadFile, int>>& info) {
    static const char* const names[] = {"User", "System1", "System2"};
    return std::string(std::get<0>(info.param).Label) + "At" + names[std::get<1>(info.param)];
}

} // namespace settingstest
