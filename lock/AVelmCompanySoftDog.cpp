// The company layer: field table, text rule and the lock connection's operations.
#include "AVelmCompanySoftDog.h"

#include "EnterpriseCode.h"

#include <arpa/inet.h>

#include <charconv>
#include <new>

namespace {
// The cast matters where char is signed: bytes above 127, as in UTF-8 text, would be negative and
// would pass for blanks.
bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}
} // namespace

std::string FieldValue(const std::string& fieldBytes) {
    return CutAtChar(fieldBytes, FieldTerminator);
}

bool HoldsWritten(const TUpgradeWrite& write, const std::string& value) {
    switch (write.Written) {
    case TWrittenWhen::Exactly:
        return value == write.Value;
    case TWrittenWhen::IPv4Address: {
        // inet_pton takes exactly four decimal numbers of 0 to 255, without leading zeros.
        in_addr address{};
        // c_str() ends at the first NUL, so without the find a value with an address, a NUL and
        // more bytes would pass on its prefix alone.
        return value.find('\0') == std::string::npos &&
               inet_pton(AF_INET, value.c_str(), &address) == 1;
    }
    case TWrittenWhen::PortNumber: {
        unsigned port = 0;
        const char* end = value.data() + value.size();
        const auto [stop, error] = std::from_chars(value.data(), end, port);
        // The order counts: an empty value makes from_chars fail, so front() is never reached on
        // it. stop == end refuses "80x", the front() test refuses "080", and "70000" parses but
        // fails the range.
        return error == std::errc() && stop == end && value.front() != '0' && port >= 1 &&
               port <= 65535;
    }
    }
    return false;
}

std::optional<std::string> FieldText(const std::string& value, std::size_t fieldSize) {
    std::size_t first = 0;
    std::size_t last = value.size();
    while (first < last && IsBlank(value[first])) {
        ++first;
    }
    while (last > first && IsBlank(value[last - 1])) {
        --last;
    }
    // The 1 is the terminator's byte: a field of 5 bytes takes at most 4 characters. A value of
    // blanks only leaves first == last and is stored as the terminator alone.
    if (last - first + 1 > fieldSize) {
        return std::nullopt;
    }
    std::string text = value.substr(first, last - first);
    text += FieldTerminator;
    return text;
}

TVelmCompanySoftDog::TVelmCompanySoftDog(LockDriverEntry entry, const TLockSettings& settings,
                                         TLockReporter& reporter)
    : Settings_(settings), Reporter_(reporter) {
    // The handle starts with the legacy words, which is why OpenLegacy passes none to Open.
    const TAccessWords& w = Settings_.LegacyWords;
    Handle_ = std::make_unique<TSoftDog>(entry, w[0], w[1], w[2], w[3]);
}

TVelmCompanySoftDog::~TVelmCompanySoftDog() {
    // A destructor must not throw: a reporter short of memory here has nothing left to tell.
    try {
        if (IsOpen_) {
            CloseConnection();
        }
    } catch (const std::bad_alloc&) {
    }
    // The handle's own destructor closes the lock once more if it is still open.
}

bool TVelmCompanySoftDog::Open(const TAccessWords* words) {
    // A second open is refused before the handle is touched, so the connection already open keeps
    // its words and state.
    if (IsOpen_) {
        return false;
    }
    // The words must be in place before the lock is looked for and opened; null keeps those the
    // handle already holds.
    if (words != nullptr) {
        Handle_->SetAccessWords((*words)[0], (*words)[1], (*words)[2], (*words)[3]);
    }
    // The driver's calls answer failures as codes (TSoftDog guards them); nothing else here can
    // fail.
    if (!Handle_->FindLock() || !Handle_->OpenLock()) {
        return false;
    }
    // Set only once the lock is both found and opened; reads, writes and the upgrade all refuse to
    // run without it.
    IsOpen_ = true;
    return true;
}

bool TVelmCompanySoftDog::OpenLegacy() {
    return Open(nullptr);
}

bool TVelmCompanySoftDog::OpenUpgraded() {
    return Open(&Settings_.CurrentWords);
}

void TVelmCompanySoftDog::CloseConnection() {
    if (Handle_->CloseLock()) {
        // Cleared only on success, so after a failed close the destructor sees the connection as
        // open and tries again.
        IsOpen_ = false;
        return;
    }
    Reporter_.ShowError(CloseFailedText, CloseFailedCaption);
}

void TVelmCompanySoftDog::GetLockNumber(std::string& text) const {
    text.clear();
    if (IsOpen_) {
        Handle_->GetLockNumber(text);
    }
}

bool TVelmCompanySoftDog::UpgradeLock() {
    if (!IsOpen_) {
        return false;
    }
    return Handle_->UpgradeMemory(Settings_.UpgradeText);
}

void TVelmCompanySoftDog::ReadField(std::uint16_t offset, std::uint16_t size, std::string& text) {
    TryReadField(offset, size, text);
}

bool TVelmCompanySoftDog::TryReadField(std::uint16_t offset, std::uint16_t size,
                                       std::string& text) {
    // Cleared first, so that every failure below leaves the empty text and not the caller's old
    // value.
    text.clear();
    std::string bytes;
    if (!IsOpen_ || !Handle_->ReadMemory(offset, size, bytes)) {
        return false;
    }
    // A port field of 10 bytes starting "8004$" gives "8004", whatever follows. Bytes without a
    // terminator give the empty text, and the call still answers true.
    text = FieldValue(bytes);
    return true;
}

bool TVelmCompanySoftDog::WriteField(const std::string& text, std::uint16_t offset) {
    if (!IsOpen_) {
        return false;
    }
    // Neither trimmed, terminated nor measured here: the caller passes the finished bytes, as
    // SetField does with FieldText's result.
    return Handle_->WriteMemory(text, offset);
}

void TVelmCompanySoftDog::GetEnterpriseCode(std::string& text) {
    TryGetEnterpriseCode(text);
}

void TVelmCompanySoftDog::GetEnterpriseCategory(std::string& text) {
    TryGetEnterpriseCategory(text);
}

bool TVelmCompanySoftDog::TryGetEnterpriseCode(std::string& text) {
    text.clear();
    // Declared outside the try so that a failed decoding still answers true: the field was read,
    // only its text stays undecoded.
    bool read = false;
    try {
        read = TryReadField(CompanyFields::EnterpriseCode.Offset,
                            CompanyFields::EnterpriseCode.Size, text);
        // An empty field is a successful read with nothing to decode.
        if (read && !text.empty()) {
            text = DecryptHexText(text, Settings_.EnterpriseKey);
        }
    } catch (const TDecodeError&) {
        // On a decoding error the field text as read stays in text.
    } catch (const std::bad_alloc&) {
        // The same when memory runs out while decoding; while reading, read stays false.
    }
    return read;
}

bool TVelmCompanySoftDog::TryGetEnterpriseCategory(std::string& text) {
    text.clear();
    try {
        return TryReadField(CompanyFields::EnterpriseCategory.Offset,
                            CompanyFields::EnterpriseCategory.Size, text);
    } catch (const std::bad_alloc&) {
        text.clear();
        return false;
    }
}

bool TVelmCompanySoftDog::SetFlag890(bool value) {
    try {
        // The literals carry FieldTerminator themselves, as WriteField adds none; they must change
        // with it.
        return WriteField(value ? "1$" : "0$", CompanyFields::Flag890.Offset);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool TVelmCompanySoftDog::SetField(const TCompanyField& field, const std::string& value) {
    try {
        const std::optional<std::string> text = FieldText(value, field.Size);
        // A value that does not fit gives no text, and the && then skips the write.
        return text && WriteField(*text, field.Offset);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool TVelmCompanySoftDog::SetServerAddress(const std::string& value) {
    return SetField(CompanyFields::ServerAddress, value);
}

bool TVelmCompanySoftDog::SetServerPort(const std::string& value) {
    return SetField(CompanyFields::ServerPort, value);
}

bool TVelmCompanySoftDog::SetServicePath(const std::string& value) {
    return SetField(CompanyFields::ServicePath, value);
}

bool TVelmCompanySoftDog::SetField370A(const std::string& value) {
    return SetField(CompanyFields::Field370, value);
}

// Writes the same field as SetField370A, so the later call replaces the earlier one's value.
bool TVelmCompanySoftDog::SetField370B(const std::string& value) {
    return SetField(CompanyFields::Field370, value);
}

void TCloseAndFree::operator()(TVelmCompanySoftDog* connection) const noexcept {
    try {
        // A successful close clears IsOpen_, so the destructor run by the delete does not call
        // CloseConnection a second time.
        connection->CloseConnection();
    } catch (const std::bad_alloc&) {
        // Nothing left to tell: the destructor below still tries to close once more.
    }
    delete connection;
}

TConnectionHolder NewConnection(LockDriverEntry entry, const TLockSettings& settings,
                                TLockReporter& reporter) {
    // make_unique cannot supply the custom deleter, hence the plain new. If the constructor
    // throws, the language frees the memory and the deleter does not run.
    return TConnectionHolder(new TVelmCompanySoftDog(entry, settings, reporter));
}
