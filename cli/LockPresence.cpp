// Finding the plugged lock's number, and the read-back of an upgrade's writes.
#include "LockPresence.h"

#include "AVelmCompanySoftDog.h"

#include <map>
#include <utility>

std::string FindLockNumber(LockDriverEntry entry, const TAccessWords& words) {
    TSoftDog handle(entry, words[0], words[1], words[2], words[3]);
    std::string number;
    if (handle.FindLock()) {
        handle.GetLockNumber(number);
    }
    return number;
}

std::string FindLockNumber(LockDriverEntry entry, const TLockSettings& settings) {
    std::string number = FindLockNumber(entry, settings.CurrentWords);
    return number.empty() ? FindLockNumber(entry, settings.LegacyWords) : number;
}

TReadBack ReadBackUpgrade(LockDriverEntry entry, const TDeploymentSettings& settings,
                          TLockReporter& reporter, const std::string& lockNumber) {
    // Each field once, with the value its last write in the plan left there.
    std::map<std::uint16_t, std::pair<std::uint16_t, std::string>> expected;
    for (const TUpgradeWrite& write : UpgradePlan(settings.ServerAddress)) {
        expected[write.Field.Offset] = {write.Field.Size, std::string(write.Value)};
    }
    const TConnectionHolder connection = NewConnection(entry, settings.Lock, reporter);
    if (!connection->OpenUpgraded()) {
        return TReadBack::Unreadable;
    }
    std::string number;
    connection->GetLockNumber(number);
    if (number != lockNumber) {
        return TReadBack::Differs;
    }
    bool same = true;
    for (const auto& [offset, field] : expected) {
        std::string value;
        if (!connection->TryReadField(offset, field.first, value)) {
            return TReadBack::Unreadable;
        }
        same = same && value == field.second;
    }
    return same ? TReadBack::Matches : TReadBack::Differs;
}
