// The company layer over the lock handle: field table, text rule, access words, upgrade.
#pragma once

#include "LockSettings.h"
#include "SoftDogForAdvanced.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// One text field of the company's data in the lock's user memory.
struct TCompanyField {
    std::uint16_t Offset;
    std::uint16_t Size;
    // Its stable name, as a plan of the writes names it (JSON).
    std::string_view Name;
};

// The company's fields: the one place that fixes their positions, sizes and names.
namespace CompanyFields {
inline constexpr TCompanyField Field370{370, 5, "field-370"};
inline constexpr TCompanyField EnterpriseCode{500, 40, "enterprise-code"};
inline constexpr TCompanyField EnterpriseCategory{540, 10, "enterprise-category"};
inline constexpr TCompanyField ServerAddress{800, 20, "server-address"};
inline constexpr TCompanyField ServerPort{820, 10, "server-port"};
inline constexpr TCompanyField ServicePath{830, 60, "service-path"};
inline constexpr TCompanyField Flag890{890, 10, "flag-890"};
} // namespace CompanyFields

// What a field must hold, once read, for the upgrade's write there to count as made.
enum class TWrittenWhen {
    Exactly,     // the value the upgrade writes
    IPv4Address, // any dotted-decimal IPv4 address: a lock set up for another server is done
    PortNumber,  // any port number, 1 to 65535 in decimal
};

// One write of the upgrade after the driver's own upgrade: the field, the value stored there
// (the text rule adds the terminator), the number of the failure message when it fails, and
// what the field must hold for the write to count as made.
struct TUpgradeWrite {
    TCompanyField Field;
    std::string_view Value;
    int FailureNumber;
    TWrittenWhen Written;
};

// The number of the failure message when the driver's own upgrade fails: the upgrade's first
// step, before the plan's writes (which number the rest).
inline constexpr int LockUpgradeFailureNumber = 1;

// The web service of the online update, the service path an upgrade writes.
inline constexpr std::string_view UpdateServicePath = "CRMUpdateonline.asmx";

// The upgrade's writes in the order it makes them, with the deployment's update server address
// (which must outlive the plan). The first that fails ends the upgrade; the writes before it
// stay. An upgraded lock holds its online-update settings when every field holds its write.
constexpr std::array<TUpgradeWrite, 6> UpgradePlan(std::string_view serverAddress) {
    return {{
        {CompanyFields::Field370, "0", 2, TWrittenWhen::Exactly},
        {CompanyFields::Field370, "0", 3, TWrittenWhen::Exactly},
        {CompanyFields::Flag890, "1", 4, TWrittenWhen::Exactly},
        {CompanyFields::ServerAddress, serverAddress, 4, TWrittenWhen::IPv4Address},
        {CompanyFields::ServerPort, "8004", 4, TWrittenWhen::PortNumber},
        {CompanyFields::ServicePath, UpdateServicePath, 4, TWrittenWhen::Exactly},
    }};
}

// Whether value, read from the write's field, counts as that write made.
bool HoldsWritten(const TUpgradeWrite& write, const std::string& value);

// Every stored value ends with this byte; a stored value never contains it.
inline constexpr char FieldTerminator = '$';

// The value of a field from its raw bytes: the characters before the first terminator, or the
// empty text when there is none.
std::string FieldValue(const std::string& fieldBytes);

// The bytes to store for value in a field of fieldSize bytes: the value without leading and
// trailing characters of codes 0 to 32, then the terminator; nothing when that does not fit.
std::optional<std::string> FieldText(const std::string& value, std::size_t fieldSize);

// The texts of the connection's own error box (UTF-8).
inline constexpr const char* CloseFailedText = "数字安全锁关闭失败";
inline constexpr const char* CloseFailedCaption = "错误提示";

// A connection to one lock for one use: opened once, closed by its creator, then freed.
// Reports failure by result (false or the empty text), never by raising. It refers to the
// settings it is given, which must outlive it: the secrets are not copied.
class TVelmCompanySoftDog {
public:
    TVelmCompanySoftDog(LockDriverEntry entry, const TLockSettings& settings,
                        TLockReporter& reporter);
    // A temporary would be gone before the connection uses it.
    TVelmCompanySoftDog(LockDriverEntry, const TLockSettings&&, TLockReporter&) = delete;
    ~TVelmCompanySoftDog();
    TVelmCompanySoftDog(const TVelmCompanySoftDog&) = delete;
    TVelmCompanySoftDog& operator=(const TVelmCompanySoftDog&) = delete;

    // Opens a lock that has not been upgraded (legacy access words).
    bool OpenLegacy();
    // Opens an upgraded lock (current access words).
    bool OpenUpgraded();
    // Closes the lock; a failure shows the error box and leaves the connection open.
    void CloseConnection();

    // The lock number of the opened lock, or the empty text when not open.
    void GetLockNumber(std::string& text) const;
    // Runs the driver's upgrade with the deployment's upgrade text.
    bool UpgradeLock();
    // The value of the field at offset (size bytes), or the empty text.
    void ReadField(std::uint16_t offset, std::uint16_t size, std::string& text);
    // The same, but false (with the empty text) when the lock could not be read: an empty
    // field and an unreadable one call for different answers.
    bool TryReadField(std::uint16_t offset, std::uint16_t size, std::string& text);
    // Stores text exactly as given at offset.
    bool WriteField(const std::string& text, std::uint16_t offset);

    // The decoded enterprise code; the field text as stored when it does not decode.
    void GetEnterpriseCode(std::string& text);
    // The enterprise category, or the empty text.
    void GetEnterpriseCategory(std::string& text);
    // The same two, but false (with the empty text) when the field could not be read: an empty
    // field is shown with its label, an unreadable one is not shown at all.
    bool TryGetEnterpriseCode(std::string& text);
    bool TryGetEnterpriseCategory(std::string& text);

    // Stores value in field by the text rule; false, without touching the lock, when it does not
    // fit. The upgrade plan's writes go through here.
    bool SetField(const TCompanyField& field, const std::string& value);
    // Stores "1" or "0" with its terminator in the flag field at 890.
    bool SetFlag890(bool value);
    bool SetServerAddress(const std::string& value);
    bool SetServerPort(const std::string& value);
    bool SetServicePath(const std::string& value);
    bool SetField370A(const std::string& value);
    bool SetField370B(const std::string& value);

    bool IsOpen() const { return IsOpen_; }
    // Inspection only.
    const TSoftDog& Handle() const { return *Handle_; }

private:
    bool Open(const TAccessWords* words);

    std::unique_ptr<TSoftDog> Handle_;
    const TLockSettings& Settings_;
    TLockReporter& Reporter_;
    bool IsOpen_ = false;
};

// The creator's clean-up of a connection: close it, then free it, on every path.
struct TCloseAndFree {
    void operator()(TVelmCompanySoftDog* connection) const noexcept;
};

// A connection that is closed and freed when it goes out of scope, an exception included.
using TConnectionHolder = std::unique_ptr<TVelmCompanySoftDog, TCloseAndFree>;

// Creates a connection held for closing and freeing.
TConnectionHolder NewConnection(LockDriverEntry entry, const TLockSettings& settings,
                                TLockReporter& reporter);
// A temporary would be gone before the connection uses it.
TConnectionHolder NewConnection(LockDriverEntry, const TLockSettings&&, TLockReporter&) = delete;
