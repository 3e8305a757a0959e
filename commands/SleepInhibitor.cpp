// The logind inhibitor over the system bus (org.freedesktop.login1 Manager.Inhibit).
#include "SleepInhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace {

// How long the writes wait for logind's answer before they go on without the block.
constexpr int InhibitTimeoutMs = 1000;

} // namespace

TSleepInhibitor::TSleepInhibitor() {
    const QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        return;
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
        return;
    }
    Lock_ = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().first());
}
