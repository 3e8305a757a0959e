// Fuzz target: any lock memory, hardware identifier and failing calls, through the view
// command's sequence of the lock connection (and, where Qt is built, the memo's display text).
#include "AVelmCompanySoftDog.h"
#include "EnterpriseCode.h"
#include "LockDriver.h"

#ifdef FUZZ_WITH_DISPLAY
#include "UpgradeSoftdog.h"
#endif

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A fixed key for fuzzing only; deployments supply their own.
const std::string FuzzKey = "fuzz-key-not-a-deployment-key";
const TAccessWords Legacy{1, 2, 3, 4};
const TAccessWords Current{5, 6, 7, 8};

// Input layout: 4 bytes hardware identifier, 1 byte of switches, then the lock's memory (zero
// padded; bytes beyond the memory size are ignored).
constexpr std::size_t HeaderSize = 5;
enum Switch : unsigned {
    FailFind = 1u << 0,
    FailOpen = 1u << 1,
    FailFirstRead = 1u << 2,
    FailSecondRead = 1u << 3,
    FailClose = 1u << 4,
    Upgraded = 1u << 5,
};

// The lock the fake entry point serves for the current input.
struct FuzzLock {
    std::uint32_t HardwareId = 0;
    unsigned Switches = 0;
    std::array<unsigned char, LOCKDRIVER_MEMORY_SIZE> Memory{};
    int Reads = 0;
    int Open = 0;
    int FailedCloses = 0;
} Lock;

std::uint16_t LOCKDRIVER_CALL Entry(std::uint16_t operation, std::uint16_t* lockHandle,
                                    std::uint32_t* hardwareId, std::uint32_t*, std::uint16_t* p1,
                                    std::uint16_t* p2, std::uint16_t* p3, std::uint16_t* p4,
                                    unsigned char* buffer) {
    const TAccessWords words{*p1, *p2, *p3, *p4};
    const bool accepted = words == ((Lock.Switches & Upgraded) != 0 ? Current : Legacy);
    switch (operation) {
    case LOCKDRIVER_OP_FIND:
        if ((Lock.Switches & FailFind) != 0 || !accepted) {
            return 1;
        }
        *hardwareId = Lock.HardwareId;
        return 0;
    case LOCKDRIVER_OP_OPEN:
        if ((Lock.Switches & FailOpen) != 0 || !accepted || *hardwareId != Lock.HardwareId) {
            return 2;
        }
        *lockHandle = static_cast<std::uint16_t>(++Lock.Open);
        return 0;
    case LOCKDRIVER_OP_CLOSE:
        // A failing close fails once per handle, as a lock that answers on the retry.
        if ((Lock.Switches & FailClose) != 0 && Lock.FailedCloses < Lock.Open) {
            ++Lock.FailedCloses;
            return 3;
        }
        return 0;
    case LOCKDRIVER_OP_READ: {
        const int read = ++Lock.Reads;
        if ((read == 1 && (Lock.Switches & FailFirstRead) != 0) ||
            (read == 2 && (Lock.Switches & FailSecondRead) != 0)) {
            return 4;
        }
        if (std::size_t{*p1} + *p2 > Lock.Memory.size()) {
            return 5;
        }
        std::memcpy(buffer, Lock.Memory.data() + *p1, *p2);
        return 0;
    }
    default:
        return 6; // the view command writes nothing
    }
}

class CountingReporter : public TLockReporter {
public:
    void ShowError(const std::string&, const std::string&) override { ++Boxes; }
    int Boxes = 0;
};

// A broken property is a finding like a crash: stop so that the input is kept.
void Require(bool property) {
    if (!property)
        std::abort();
}

bool IsLockNumber(const std::string& text) {
    if (text.size() != 8)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

#ifdef FUZZ_WITH_DISPLAY
// The memo shows each value on exactly one line.
void RequireOneLine(const std::string& value) {
    const QString text = LockText(value);
    Require(value.empty() || !text.isEmpty());
    for (const QChar c : text)
        Require(c.category() != QChar::Other_Control && c.category() != QChar::Separator_Line &&
                c.category() != QChar::Separator_Paragraph);
}
#endif

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < HeaderSize)
        return 0;
    Lock = FuzzLock{};
    std::memcpy(&Lock.HardwareId, data, 4);
    Lock.Switches = data[4];
    std::memcpy(Lock.Memory.data(), data + HeaderSize,
                std::min(size - HeaderSize, Lock.Memory.size()));

    TLockSettings settings;
    settings.LegacyWords = Legacy;
    settings.CurrentWords = Current;
    settings.UpgradeText = "FUZZTEXT";
    settings.EnterpriseKey = FuzzKey;
    CountingReporter reporter;

    // The view command: is it upgraded (open and close), then open again and read.
    bool upgraded = false;
    {
        const TConnectionHolder check = NewConnection(&Entry, settings, reporter);
        upgraded = check->OpenUpgraded();
    }
    std::string number, code, category;
    if (upgraded) {
        const TConnectionHolder connection = NewConnection(&Entry, settings, reporter);
        Require(connection->OpenUpgraded());
        connection->GetLockNumber(number);
        connection->GetEnterpriseCode(code);
        connection->GetEnterpriseCategory(category);
        Require(IsLockNumber(number));

        const std::string codeField =
            CutAtChar(std::string(Lock.Memory.begin() + CompanyFields::EnterpriseCode.Offset,
                                  Lock.Memory.begin() + CompanyFields::EnterpriseCode.Offset +
                                      CompanyFields::EnterpriseCode.Size),
                      FieldTerminator);
        const std::string categoryField =
            CutAtChar(std::string(Lock.Memory.begin() + CompanyFields::EnterpriseCategory.Offset,
                                  Lock.Memory.begin() + CompanyFields::EnterpriseCategory.Offset +
                                      CompanyFields::EnterpriseCategory.Size),
                      FieldTerminator);
        // A value that cannot be read is empty; one that can is the field's text (the code
        // decoded when it decodes: at most two DES blocks, else shown as stored).
        Require(category.empty() || category == categoryField);
        Require((Lock.Switches & FailSecondRead) == 0 || category.empty());
        Require(code.empty() || code.size() <= 16 || code == codeField);
        Require((Lock.Switches & FailFirstRead) == 0 || code.empty());
        Require(codeField.empty() ? code.empty() : true);
    }
    Require((Lock.Switches & Upgraded) == 0 || (Lock.Switches & (FailFind | FailOpen)) != 0 ||
            upgraded);
    // Every connection and handle is gone, and each failed close showed its box once.
    Require(TVelmCompanySoftDog::LiveInstances() == 0 && TSoftDog::LiveInstances() == 0);
    Require(reporter.Boxes == Lock.FailedCloses);

#ifdef FUZZ_WITH_DISPLAY
    RequireOneLine(number);
    RequireOneLine(code);
    RequireOneLine(category);
#endif
    return 0;
}
