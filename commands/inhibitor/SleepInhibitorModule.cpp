// The logind inhibitor over the system bus (org.freedesktop.login1 Manager.Inhibit), in a module
// of its own: Qt D-Bus is loaded with it, at the first write, never at start-up.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

#include <unistd.h>

namespace {

// How long the writes wait for logind's answer before they go on without the block.
constexpr int InhibitTimeoutMs = 1000;

} // namespace

// Asks logind for a "sleep:shutdown" block; answers a descriptor that holds it until closed, or
// -1 without a system bus, without logind, or when logind refuses.
extern "C" __attribute__((visibility("default"))) int upsoftdog_inhibit_sleep() {
    const QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        return -1;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    // Logind shows who and why to anyone who asks to sleep or shut down meanwhile.
    call << QStringLiteral("sleep:shutdown") << QStringLiteral("数字安全锁升级")
         << QStringLiteral("正在写入数字安全锁") << QStringLiteral("block");
    // Not auto-started: a bus that cannot start logind answers at once.
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, InhibitTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
        return -1;
    }
    const auto held = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().first());
    // The reply's copy closes with it; the caller keeps its own.
    return held.isValid() ? ::dup(held.fileDescriptor()) : -1;
}
