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
};

// The company's fields: the one place that fixes their positions and sizes.
namespace CompanyFields {
inline constexpr TCompanyField Field370{370, 5};
inline constexpr TCompanyField EnterpriseCode{500, 40};
inline constexpr TCompanyField EnterpriseCategory{540, 10};
inline constexpr TCompanyField ServerAddress{800, 20};
inline constexpr TCompanyField ServerPort{820, 10};
inline constexpr TCompanyField ServicePath{830, 60};
inline constexpr TCompanyField Flag890{890, 10};
} // namespace CompanyFields

// One write of the upgrade after the driver's own upgrade: the field, the value stored there
// (the text rule adds the terminator) and the number of the failure message when it fails.
struct TUpgradeWrite {
    TCompanyField Field;
    std::string_view Value;
    int FailureNumber;
};

// The web service of the online update, the service path an upgrade writes.
inline constexpr std::string_view UpdateServicePath = "CRMUpdateonline.asmx";

// The upgrade's writes in the order it makes them, with the deployment's update server address
// (which must outlive the plan). The first that fails ends the upgrade; the writes before it
// stay. The service path goes last: once it is in place, the settings count as written.
constexpr std::array<TUpgradeWrite, 6> UpgradePlan(std::string_view serverAddress) {
    return {{
        {CompanyFields::Field370, "0", 2},
        {CompanyFields::Field370, "0", 3},
        {CompanyFields::Flag890, "1", 4},
        {CompanyFields::ServerAddress, serverAddress, 4},
        {CompanyFields::ServerPort, "8004", 4},
        {CompanyFields::ServicePath, UpdateServicePath, 4},
    }};
}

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
