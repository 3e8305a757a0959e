// Loading the lock driver by path: the software lock's own library, or one the settings name.
#include "LockDriverLoader.h"
#include "ModuleLoader.h"
#include "SoftLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <dlfcn.h>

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

// The file a function was loaded from, with links resolved.
QString LoadedFrom(LockDriverEntry entry) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(entry), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath();
}

TEST(DriverLoaderTest, SoftLockIsTheDefaultAndComesFromThePrivateLibraryFolder) {
    TSettingsError error;
    const LockDriverEntry entry =
        ResolveLockDriver(TDeploymentSettings(), QStringLiteral("s.ini"), error);
    ASSERT_NE(entry, nullptr) << error.Message().toStdString();
    EXPECT_EQ(FindInEmptyPorts(entry), SOFTLOCK_NOT_FOUND);
    EXPECT_EQ(LoadedFrom(entry), QFileInfo(SoftLockLibraryPath()).canonicalFilePath());
    EXPECT_EQ(QFileInfo(SoftLockLibraryPath()).canonicalFilePath(),
              QFileInfo(QStringLiteral(SOFTLOCK_LIBRARY)).canonicalFilePath())
        << "where the build put it";
    EXPECT_TRUE(SoftLockLibraryPath().endsWith(QStringLiteral("/upsoftdog/libsoftlock.so")))
        << SoftLockLibraryPath().toStdString();
}

TEST(DriverLoaderTest, LibraryByPathGivesItsEntryPoint) {
    TSettingsError error;
    const LockDriverEntry entry = ResolveLockDriver(
        LibrarySettings(QStringLiteral(SOFTLOCK_LIBRARY), QStringLiteral("softlock_entry")),
        QStringLiteral("s.ini"), error);
    ASSERT_NE(entry, nullptr) << error.Message().toStdString();
    EXPECT_EQ(entry, ResolveLockDriver(TDeploymentSettings(), QStringLiteral("s.ini"), error))
        << "the software lock by kind and by path is one library, loaded once";
    EXPECT_EQ(FindInEmptyPorts(entry), SOFTLOCK_NOT_FOUND);
}

// The software lock's library missing from the program's private folder is a broken
// installation: no settings file or key is at fault.
TEST(DriverLoaderTest, AMissingSoftLockLibraryIsABrokenInstall) {
    const QString missing = QStringLiteral("/nonexistent/upsoftdog/libsoftlock.so");
    TSettingsError error;
    EXPECT_EQ(LoadSoftLockDriver(missing, error), nullptr);
    EXPECT_EQ(error.Kind, TSettingsProblem::BrokenInstall);
    EXPECT_TRUE(error.Key.isEmpty());
    EXPECT_TRUE(error.Message().startsWith(QStringLiteral("程序安装不完整：")))
        << error.Message().toStdString();
    EXPECT_TRUE(error.Message().contains(missing)) << error.Message().toStdString();
    EXPECT_FALSE(error.Message().contains(QStringLiteral("部署设置文件")));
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
    EXPECT_FALSE(error.Message().contains(QChar(0x1b))) << "a path from the file, escaped";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriverLoadFailureTest,
    ::testing::Values(
        LoadFailure{"MissingLibrary", QStringLiteral("/nonexistent/libdriver.so"),
                    QStringLiteral("softlock_entry"), "[Driver] Library"},
        LoadFailure{"ControlCharactersInThePath", QStringLiteral("/nonexistent/\x1b[2Jlib.so"),
                    QStringLiteral("softlock_entry"), "[Driver] Library"},
        LoadFailure{"NotALibrary", QStringLiteral(__FILE__), QStringLiteral("softlock_entry"),
                    "[Driver] Library"},
        LoadFailure{"NoSuchEntryPoint", QStringLiteral(SOFTLOCK_LIBRARY),
                    QStringLiteral("no_such_entry"), "[Driver] EntryPoint"},
        // Hidden by the library's export list: only the entry point and its texts are visible.
        LoadFailure{"InternalSymbolNotExported", QStringLiteral(SOFTLOCK_LIBRARY),
                    QStringLiteral("_ZN8softlock14PortsDirectoryEv"), "[Driver] EntryPoint"},
        // Exactly the file named, never one the loader's search would find for the name.
        LoadFailure{"NameWithoutTheLibPrefix",
                    QFileInfo(QStringLiteral(SOFTLOCK_LIBRARY)).path() + "/softlock.so",
                    QStringLiteral("softlock_entry"), "[Driver] Library"},
        LoadFailure{"NameWithoutTheSuffix", QStringLiteral(SOFTLOCK_LIBRARY).chopped(3),
                    QStringLiteral("softlock_entry"), "[Driver] Library"},
        LoadFailure{"CutAtAnEscapedNul",
                    QStringLiteral(SOFTLOCK_LIBRARY) + QChar(u'\0') + QStringLiteral(".old"),
                    QStringLiteral("softlock_entry"), "[Driver] Library"},
        LoadFailure{"RelativeToTheWorkingDirectory",
                    "./" + QDir::current().relativeFilePath(QStringLiteral(SOFTLOCK_LIBRARY)),
                    QStringLiteral("softlock_entry"), "[Driver] Library"},
        // A function of a library the driver depends on is not the driver's.
        LoadFailure{"EntryPointOfTheCLibrary", QStringLiteral(SOFTLOCK_LIBRARY),
                    QStringLiteral("close"), "[Driver] EntryPoint"}),
    [](const auto& p) { return std::string(p.param.Name); });

// The one loader serves the driver, the history library and the inhibitor's module alike: its
// problem names the step that failed, and its text names the library once with the system's words.
TEST(ModuleLoaderTest, AProblemNamesItsStepAndTheLibraryOnce) {
    struct Case {
        QString Path;
        const char* Function;
        TModuleProblem::TStep Step;
    };
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("libtext.so"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("not a library\n") > 0);
    file.close();
    const QString missing = QStringLiteral("/nonexistent/libmodule.so");
    for (const Case& c : {Case{missing, "f", TModuleProblem::TStep::Missing},
                          Case{text, "f", TModuleProblem::TStep::NotLoaded},
                          Case{QStringLiteral(SOFTLOCK_LIBRARY), "no_such_function",
                               TModuleProblem::TStep::NoFunction}}) {
        TModuleProblem problem;
        EXPECT_EQ(LoadModuleFunction(c.Path, c.Function, problem), nullptr);
        EXPECT_EQ(problem.Step, c.Step) << c.Path.toStdString();
        EXPECT_EQ(problem.Path, c.Path);
        EXPECT_FALSE(problem.LoaderText.isEmpty()) << "the system's own words";
        EXPECT_EQ(problem.Text().count(c.Path), 1) << problem.Text().toStdString();
    }
    TModuleProblem problem;
    EXPECT_NE(LoadModuleFunction(QStringLiteral(SOFTLOCK_LIBRARY), "softlock_entry", problem),
              nullptr);
}

} // namespace
