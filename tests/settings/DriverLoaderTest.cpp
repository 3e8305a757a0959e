// Choosing the lock driver: the built-in software lock, or a driver library loaded by path.
#include "LockDriverLoader.h"
#include "SoftLock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TDeploymentSettings LibrarySettings(const QString& library, const QString& entryPoint) {
    TDeploymentSettings settings;
    settings.Driver = TDriverKind::Library;
    settings.DriverLibrary = library;
    settings.DriverEntryPoint = entryPoint;
    return settings;
}

// Asks the driver for a lock in an empty ports directory: a working entry point answers "none".
std::uint16_t FindInEmptyPorts(LockDriverEntry entry) {
    QTemporaryDir ports;
    setenv("SOFTLOCK_PORTS", ports.path().toLocal8Bit().constData(), 1);
    std::uint16_t handle = 0;
    std::uint32_t id = 0;
    std::uint32_t lp2 = 0;
    std::uint16_t p[4] = {1, 2, 3, 4};
    unsigned char buffer[1024] = {};
    return entry(LOCKDRIVER_OP_FIND, &handle, &id, &lp2, &p[0], &p[1], &p[2], &p[3], buffer);
}

TEST(DriverLoaderTest, SoftLockIsTheDefault) {
    TSettingsError error;
    EXPECT_EQ(ResolveLockDriver(TDeploymentSettings(), QStringLiteral("s.ini"), error),
              &softlock_entry);
}

TEST(DriverLoaderTest, LibraryByPathGivesItsEntryPoint) {
    TSettingsError error;
    const LockDriverEntry entry = ResolveLockDriver(
        LibrarySettings(QStringLiteral(SOFTLOCK_LIBRARY), QStringLiteral("softlock_entry")),
        QStringLiteral("s.ini"), error);
    ASSERT_NE(entry, nullptr) << error.Message().toStdString();
    EXPECT_NE(entry, &softlock_entry) << "the library's own copy, not the built-in one";
    EXPECT_EQ(FindInEmptyPorts(entry), SOFTLOCK_NOT_FOUND);
}

struct LoadFailure {
    const char* Name;
    QString Library;
    QString EntryPoint;
    const char* Key;
    friend void PrintTo(const LoadFailure& c, std::ostream* os) { *os << c.Name; }
};

class DriverLoadFailureTest : public ::testing::TestWithParam<LoadFailure> {};

TEST_P(DriverLoadFailureTest, NamesTheSettingsFileAndTheKey) {
    TSettingsError error;
    EXPECT_EQ(ResolveLockDriver(LibrarySettings(GetParam().Library, GetParam().EntryPoint),
                                QStringLiteral("/etc/xdg/SecurityLock/UPSoftdog.ini"), error),
              nullptr);
    EXPECT_EQ(error.Key, QString::fromLatin1(GetParam().Key));
    EXPECT_TRUE(error.Message().contains(QStringLiteral("/etc/xdg/SecurityLock/UPSoftdog.ini")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriverLoadFailureTest,
    ::testing::Values(
        LoadFailure{"MissingLibrary", QStringLiteral("/nonexistent/libdriver.so"),
                    QStringLiteral("softlock_entry"), "[Driver] Library"},
        LoadFailure{"NotALibrary", QStringLiteral(__FILE__),
                    QStringLiteral("softlock_entry"), "[Driver] Library"},
        LoadFailure{"NoSuchEntryPoint", QStringLiteral(SOFTLOCK_LIBRARY),
                    QStringLiteral("no_such_entry"), "[Driver] EntryPoint"},
        // Hidden by the library's export list: only the entry point and its texts are visible.
        LoadFailure{"InternalSymbolNotExported", QStringLiteral(SOFTLOCK_LIBRARY),
                    QStringLiteral("_ZN8softlock14PortsDirectoryEv"), "[Driver] EntryPoint"}),
    [](const auto& p) { return std::string(p.param.Name); });

} // namespace
