// The software lock's durable write seen at the system calls: no image is renamed into place
// before it was flushed, and a flush that fails is an I/O error that leaves the image as it was.
#include "DriverSession.h"
#include "FlushShim.h"
#include "PortsDir.h"
#include "SoftLock.h"

#include <cerrno>

using namespace testsupport;

namespace {

// A plugged lock, opened; the shim counts from before the plug.
class DurableWriteTest : public PortsTest {
protected:
    void SetUp() override {
        flushshim_reset();
        Plug("a", 1);
        ASSERT_EQ(Lock.FindOpen(Legacy), LOCKDRIVER_OK);
    }
    void TearDown() override { flushshim_reset(); }

    TDriverSession Lock{softlock_entry};
};

TEST_F(DurableWriteTest, EveryImageIsFlushedBeforeItIsRenamedIntoPlace) {
    ASSERT_EQ(Lock.Write(820, "8004$"), LOCKDRIVER_OK);
    ASSERT_EQ(Lock.Upgrade(UpgradeText), LOCKDRIVER_OK);
    // The plug, the write and the upgrade each put a new image in place.
    EXPECT_GE(flushshim_renames(), 3u);
    EXPECT_EQ(flushshim_unflushed_renames(), 0u);
}

TEST_F(DurableWriteTest, AFailedFlushIsAnIoErrorAndLeavesTheImageAsItWas) {
    const std::string before = Bytes("a");
    flushshim_fail_file_flushes(1);
    EXPECT_EQ(Lock.Write(820, "8004$"), SOFTLOCK_IO_ERROR);
    EXPECT_EQ(softlock_last_system_error(), EIO);
    EXPECT_EQ(Lock.Upgrade(UpgradeText), SOFTLOCK_IO_ERROR);
    flushshim_fail_file_flushes(0);

    EXPECT_EQ(Bytes("a"), before);
    EXPECT_EQ(Entries(), (std::vector<std::string>{".a.lock", "a"}))
        << "no temporary file is left behind";
    EXPECT_EQ(Lock.Write(820, "8004$"), LOCKDRIVER_OK) << "the lock works once flushes do";
}

} // namespace
