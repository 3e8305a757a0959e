// The station's private key never leaves its file: no history command prints it (the listing,
// the exports, history key, history verify), and no other file beside the history holds it.
#include "CliTestSupport.h"
#include "KeySecrecy.h"
#include "PortsDir.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace clitest;

namespace {

class CliKeySecrecyTest : public testsupport::PortsTest {};

TEST_F(CliKeySecrecyTest, ThePrivateKeyIsInNoOutputAndNoOtherFile) {
    ASSERT_TRUE(Prepare({Create("lock", "5C3E9", false)}));
    const QStringList commands[] = {
        {"upgrade"},           {"view"},
        {"history"},           {"history", "--json"},
        {"history", "--csv"},  {"history", "key"},
        {"history", "verify"}, {"history", "verify", "--json"},
    };
    std::vector<std::pair<QString, QByteArray>> seen;
    for (const QStringList& args : commands) {
        const TRun run = RunProgram(args);
        EXPECT_EQ(run.Exit, 0) << args.join(u' ').toStdString() << ": " << run.Err.toStdString();
        seen.emplace_back(args.join(u' '), (run.Out + run.Err).toUtf8());
    }
    const QString dir = QString::fromStdString((State / "SecurityLock").string());
    const QString keyFile = QDir(dir).filePath(QLatin1String(StationKeyFileName));
    const std::vector<std::pair<QString, QByteArray>> files = testsupport::FilesBut(dir, keyFile);
    EXPECT_GE(files.size(), 3U) << "the history, the public key, the station's id and note";
    seen.insert(seen.end(), files.begin(), files.end());
    testsupport::ExpectNoneHolds(seen, testsupport::PrivateKeyForms(keyFile));
}

} // namespace
