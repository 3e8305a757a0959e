// The softlock commands on whole locks; the company field commands are in CompanyFields.cpp.
#include "Commands.h"

#include "CompanyFields.h"
#include "Errors.h"
#include "LockImages.h"
#include "LockSession.h"
#include "Output.h"
#include "Secrets.h"
#include "ToolTexts.h"
#include "Values.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace softlocktool {

using namespace softlock;
namespace fs = std::filesystem;

namespace {

std::uint16_t Offset(const std::string& text) {
    const auto offset = ParseNumberUpTo(text, MemorySize);
    if (!offset) {
        Usage(Fill(ToolTexts().OffsetRange, {std::to_string(MemorySize)}));
    }
    return static_cast<std::uint16_t>(*offset);
}

// Moves the image name from one directory to the other under the lock's own lock, so that no
// update is halfway when the image leaves; missing and exists say what is wrong otherwise.
void MoveHeld(const fs::path& ports, const fs::path& from, const fs::path& to,
              const std::string& name, const std::string& missing, const std::string& exists) {
    LockGuard guard;
    Hold(guard, ports, name);
    std::string why;
    switch (MoveImage(from, to, name, &why)) {
    case StoreStatus::Ok:
        break;
    case StoreStatus::Missing:
        Fail(missing);
    case StoreStatus::Exists:
        Fail(exists);
    default:
        Fail(why);
    }
}

} // namespace

int Create(Context& context, const Parsed& parsed) {
    ExpectPositional(parsed, 1, {"NAME"});
    const std::string name = LockName(parsed.Positional[0]);
    const auto idText = parsed.Value("id");
    if (!idText) {
        Usage(ToolTexts().IdNeeded);
    }
    const auto id = ParseHardwareId(*idText);
    if (!id) {
        Usage(ToolTexts().IdDigits);
    }
    const Secrets secrets = ReadSecrets(parsed);
    const Words& legacy = Need(secrets.Legacy, ToolTexts().LegacyWords, LegacyKey, secrets);
    const Words& current = Need(secrets.Current, ToolTexts().CurrentWords, CurrentKey, secrets);
    const std::string& text =
        Need(secrets.UpgradeText, ToolTexts().UpgradeText, UpgradeKey, secrets);
    const bool upgraded = parsed.Has("upgraded");
    const auto image = Image::Create(*id, legacy, current, text, upgraded);
    if (!image) {
        Fail("the random generator failed; nothing was created");
    }
    const fs::path ports = Ports();
    MakeDirectory(ports);
    LockGuard guard;
    Hold(guard, ports, name);
    std::string why;
    switch (StoreImage(ports, name, *image, parsed.Has("force"), &why)) {
    case StoreStatus::Ok:
        break;
    case StoreStatus::Exists:
        Fail("a lock named " + Quote(name) + " is already plugged in (--force replaces it)");
    default:
        Fail(why);
    }
    context.Out << "created lock " << name << ": identifier " << Hex8(*id) << ", "
                << (upgraded ? "upgraded" : "not upgraded") << "\n";
    return SoftlockExitOk;
}

int List(Context& context, const Parsed& parsed) {
    ExpectPositional(parsed, 0, {});
    const fs::path ports = Ports();
    const fs::path dir = parsed.Has("drawer") ? DrawerDirectory(ports) : ports;
    const Listing listing = ListLocks(dir);
    if (listing.Status == FileStatus::Missing) {
        return SoftlockExitOk; // no directory yet: no lock
    }
    if (listing.Status != FileStatus::Ok) {
        Fail(Quote(dir.string()) + " " + listing.Why);
    }
    std::size_t width = 0;
    for (const std::string& name : listing.Names) {
        width = std::max(width, name.size());
    }
    for (const std::string& name : listing.Names) {
        const Loaded loaded = LoadImage(dir / name);
        context.Out << name << std::string(width - name.size() + 2, ' ');
        switch (loaded.Status) {
        case FileStatus::Ok:
            context.Out << Hex8(loaded.Lock->HardwareId) << "  "
                        << (loaded.Lock->Upgraded ? "upgraded" : "not upgraded") << "\n";
            break;
        case FileStatus::Missing:
            context.Out << "gone\n";
            break;
        case FileStatus::Damaged:
            context.Out << "damaged: " << loaded.Why << "\n";
            break;
        default:
            context.Out << "unreadable: " << loaded.Why << "\n";
            break;
        }
    }
    return SoftlockExitOk;
}

int Show(Context& context, const Parsed& parsed) {
    ExpectPositional(parsed, 1, {"NAME"});
    const std::string name = LockName(parsed.Positional[0]);
    const Secrets secrets = ReadSecrets(parsed);
    const Image lock = LoadPlugged(Ports(), name);
    std::ostream& out = context.Out;
    out << "lock              " << name << "\n"
        << "format version    " << FormatVersion << "\n"
        << "identifier        " << Hex8(lock.HardwareId) << "\n"
        << "upgraded          " << (lock.Upgraded ? "yes" : "no") << "\n";
    for (std::size_t i = 0; i < FaultKindCount; ++i) {
        const auto kind = static_cast<FaultKind>(i);
        const std::string label = "fault on " + std::string(FaultKindName(kind));
        out << label << std::string(18 - label.size(), ' ') << FaultText(kind, lock.Faults[i])
            << "\n";
    }
    ShowCompanyFields(out, lock, secrets.EnterpriseKey);
    out << "memory, " << MemorySize << " bytes:\n";
    WriteHexDump(out, lock.Memory);
    return SoftlockExitOk;
}

int Unplug(Context& context, const Parsed& parsed) {
    ExpectPositional(parsed, 1, {"NAME"});
    const std::string name = LockName(parsed.Positional[0]);
    const fs::path ports = Ports();
    const std::string missing = "no lock named " + Quote(name) + " is plugged in";
    if (!Present(ports / name)) {
        Fail(missing);
    }
    MoveHeld(ports, ports, DrawerDirectory(ports), name, missing,
             "the drawer already holds an image named " + Quote(name));
    context.Out << "unplugged lock " << name << "\n";
    return SoftlockExitOk;
}

int Plug(Context& context, const Parsed& parsed) {
    ExpectPositional(parsed, 1, {"NAME"});
    const std::string name = LockName(parsed.Positional[0]);
    const fs::path ports = Ports();
    const std::string missing = "the drawer holds no image named " + Quote(name);
    if (!Present(DrawerDirectory(ports) / name)) {
        Fail(missing);
    }
    MakeDirectory(ports);
    MoveHeld(ports, DrawerDirectory(ports), ports, name, missing,
             "a lock named " + Quote(name) + " is already plugged in");
    context.Out << "plugged in lock " << name << "\n";
    return SoftlockExitOk;
}

int Read(Context& context, const Parsed& parsed) {
    ExpectPositional(parsed, 3, {"NAME", "OFFSET", "COUNT"});
    const std::string name = LockName(parsed.Positional[0]);
    const std::uint16_t offset = Offset(parsed.Positional[1]);
    const auto count = ParseNumberUpTo(parsed.Positional[2], MemorySize - offset);
    if (!count) {
        Usage(Fill(ToolTexts().CountRange,
                   {std::to_string(MemorySize - offset), std::to_string(MemorySize)}));
    }
    const Reached reached = ReachLock(name, ReadSecrets(parsed));
    LockSession session(name, reached.AccessWords, reached.Lock.Upgraded);
    const std::string bytes = session.Read(offset, static_cast<std::uint16_t>(*count));
    session.Close();
    context.Out << LowerHex({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()})
                << "\n";
    return SoftlockExitOk;
}

int Write(Context& context, const Parsed& parsed) {
    std::string data;
    if (const auto hex = parsed.Value("hex")) {
        ExpectPositional(parsed, 2, {"NAME", "OFFSET"});
        const auto bytes = ParseHexBytes(*hex);
        if (!bytes) {
            Usage(ToolTexts().HexPairs);
        }
        data = *bytes;
    } else {
        ExpectPositional(parsed, 3, {"NAME", "OFFSET", "TEXT"});
        data = parsed.Positional[2];
    }
    const std::string name = LockName(parsed.Positional[0]);
    const std::uint16_t offset = Offset(parsed.Positional[1]);
    if (data.size() > MemorySize - offset) {
        Usage(Fill(ToolTexts().DoesNotFit, {std::to_string(data.size()), std::to_string(offset),
                                            std::to_string(MemorySize)}));
    }
    WriteThroughDriver(name, ReadSecrets(parsed), offset, data);
    context.Out << "wrote " << data.size() << " bytes at offset " << offset << " of lock " << name
                << "\n";
    return SoftlockExitOk;
}

int Upgrade(Context& context, const Parsed& parsed) {
    ExpectPositional(parsed, 1, {"NAME"});
    const std::string name = LockName(parsed.Positional[0]);
    const Secrets secrets = ReadSecrets(parsed);
    const std::string& text =
        Need(secrets.UpgradeText, ToolTexts().UpgradeText, UpgradeKey, secrets);
    if (LoadPlugged(Ports(), name).Upgraded && !secrets.Current) {
        Fail("lock " + Quote(name) + " is already upgraded");
    }
    const Reached reached = ReachLock(name, secrets);
    LockSession session(name, reached.AccessWords, reached.Lock.Upgraded);
    session.Upgrade(text);
    session.Close();
    context.Out << "upgraded lock " << name << "\n";
    return SoftlockExitOk;
}

namespace {

// The kinds of fault KIND names: one, or with --clear every kind for "all".
std::vector<FaultKind> FaultKinds(const std::string& kindName, bool clear) {
    if (const auto kind = FaultKindFromName(kindName)) {
        return {*kind};
    }
    if (!clear || kindName != "all") {
        Usage(clear ? ToolTexts().KindOneOfOrAll : ToolTexts().KindOneOf);
    }
    std::vector<FaultKind> kinds;
    for (std::size_t i = 0; i < FaultKindCount; ++i) {
        kinds.push_back(static_cast<FaultKind>(i));
    }
    return kinds;
}

// The fault N and CODE describe: at the Nth call, once or (--every) at every Nth.
Fault FaultToSet(const Parsed& parsed) {
    const auto nth = ParseNumber(parsed.Positional[2]);
    if (!nth || *nth < 1 || *nth > 0xFFFFFFFFu) {
        Usage(ToolTexts().NRange);
    }
    const auto code = ParseResultCode(parsed.Positional[3]);
    if (!code) {
        Usage(ToolTexts().CodeRange);
    }
    return {parsed.Has("every") ? FaultMode::Every : FaultMode::Once, *code,
            static_cast<std::uint32_t>(*nth), 0};
}

// Gives the lock that fault for each kind, with the ports held.
void StoreFaults(const std::string& name, const std::vector<FaultKind>& kinds, const Fault& fault) {
    const fs::path ports = Ports();
    LoadPlugged(ports, name); // an unknown or damaged lock is refused before anything is made
    LockGuard guard;
    Hold(guard, ports, name);
    Image lock = LoadPlugged(ports, name);
    for (const FaultKind kind : kinds) {
        lock.FaultOf(kind) = fault;
    }
    std::string why;
    if (StoreImage(ports, name, lock, true, &why) != StoreStatus::Ok) {
        Fail(why);
    }
}

} // namespace

int SetFault(Context& context, const Parsed& parsed) {
    const bool clear = parsed.Has("clear");
    if (clear && parsed.Has("every")) {
        Usage(Fill(ToolTexts().Together, {"--clear", "--every"}));
    }
    ExpectPositional(parsed, clear ? 2 : 4,
                     clear ? std::initializer_list<const char*>{"NAME", "KIND"}
                           : std::initializer_list<const char*>{"NAME", "KIND", "N", "CODE"});
    const std::string name = LockName(parsed.Positional[0]);
    const std::vector<FaultKind> kinds = FaultKinds(parsed.Positional[1], clear);
    const Fault fault = clear ? Fault{} : FaultToSet(parsed);
    StoreFaults(name, kinds, fault);
    for (const FaultKind kind : kinds) {
        context.Out << "lock " << name << ", " << FaultKindName(kind) << ": "
                    << (clear ? "no fault" : FaultText(kind, fault)) << "\n";
    }
    return SoftlockExitOk;
}

int PrintPorts(Context& context, const Parsed& parsed) {
    ExpectPositional(parsed, 0, {});
    context.Out << Ports().string() << "\n";
    return SoftlockExitOk;
}

} // namespace softlocktool
