// Writes the seeds of the lock-memory fuzz target: each road of both commands once, as the
// driver's answers that lead down it. Run by hand when the input format changes.
#include "AVelmCompanySoftDog.h"
#include "EnterpriseCode.h"
#include "ExpectedCalls.h"
#include "SoftLock.h"
#include "TestLock.h"
#include "Wiretap.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t Id = 0x0012ABCD;
// The upgrade's writes after the upgrade operation itself.
const std::size_t UpgradeWrites =
    testsupport::ExpectedUpgradeWrites(testsupport::ServerAddress).size();
// The first byte of an input: which button is pressed (and for the upgrade, whether the
// question to write the online-update settings is answered No).
const std::string View(1, '\0');
const std::string Upgrade(1, '\1');
const std::string UpgradeAnsweredNo(1, '\3');

// A field's bytes as a read of the whole field returns them: text, then zeros to its size.
std::string Field(std::string text, const TCompanyField& field) {
    text.resize(field.Size, '\0');
    return text;
}

const std::string Code = Field(EncryptTextToHex("ENT-000123", testsupport::EnterpriseKey) + "$",
                               CompanyFields::EnterpriseCode);
const std::string Category = Field("A1$", CompanyFields::EnterpriseCategory);

// The online-update fields of a lock: stored text by offset (a field not named is all zeros).
using Fields = std::map<std::uint16_t, std::string>;

// The fields as an upgrade that ran to its end leaves them.
Fields Complete() {
    Fields fields;
    for (const testsupport::TExpectedWrite& write :
         testsupport::ExpectedUpgradeWrites(testsupport::ServerAddress)) {
        fields[write.Offset] = write.Bytes;
    }
    return fields;
}

Fields With(Fields fields, std::uint16_t offset, const std::string& text) {
    fields[offset] = text;
    return fields;
}

// The check's reads of the online-update settings, each answered with its field.
TAnswerBytes& SettingsReads(TAnswerBytes& answers, const Fields& fields) {
    for (const testsupport::TExpectedRead& read : testsupport::ExpectedSettingsReads()) {
        const auto field = fields.find(read.Offset);
        std::string bytes = field == fields.end() ? std::string() : field->second;
        bytes.resize(read.Size, '\0');
        answers.Read(bytes);
    }
    return answers;
}

// The check of both commands on an upgraded lock: find, open and close with the current words.
TAnswerBytes Upgraded() {
    return TAnswerBytes().Found(Id).Ok().Ok();
}

// The view's second connection reading code and category, then closing.
TAnswerBytes& Info(TAnswerBytes& answers, const std::string& code, const std::string& category) {
    return answers.Found(Id).Ok().Read(code).Read(category).Ok();
}

std::string ViewOf(const std::string& code, const std::string& category) {
    TAnswerBytes answers = Upgraded();
    return View + Info(answers, code, category).Bytes;
}

// The upgrade of an old lock: the check finds nothing, then find, open, upgrade; writes answer
// ok until the failing one (0: none fails), which answers failure; then the close.
std::string UpgradeOf(std::size_t failingChange) {
    TAnswerBytes answers = TAnswerBytes().Fail(SOFTLOCK_NOT_FOUND).Found(Id).Ok();
    for (std::size_t change = 1; change <= 1 + UpgradeWrites; ++change) {
        if (change == failingChange) {
            answers.Fail(change == 1 ? SOFTLOCK_UPGRADE_REFUSED : SOFTLOCK_IO_ERROR);
            break;
        }
        answers.Ok();
    }
    return Upgrade + answers.Ok().Bytes;
}

// The upgrade of an upgraded lock: the check, then its settings' reads (find, open, the reads,
// close) answering fields.
TAnswerBytes UpgradedWithSettings(const Fields& fields) {
    TAnswerBytes answers = Upgraded().Found(Id).Ok();
    return SettingsReads(answers, fields).Ok();
}

// The question answered Yes: find, open, the upgrade's writes answering ok until the failing
// one (0: none fails), which answers failure; then the close.
std::string FinishedUpgrade(std::size_t failingWrite) {
    TAnswerBytes answers = UpgradedWithSettings({}).Found(Id).Ok();
    for (std::size_t write = 1; write <= UpgradeWrites; ++write) {
        if (write == failingWrite) {
            answers.Fail(SOFTLOCK_IO_ERROR);
            break;
        }
        answers.Ok();
    }
    return Upgrade + answers.Ok().Bytes;
}

// Every close of a handle fails: the connection's close, its retry when it is freed, and the
// lock handle's own when that is freed.
TAnswerBytes& ClosesFail(TAnswerBytes& answers) {
    return answers.Fail(SOFTLOCK_IO_ERROR).Fail(SOFTLOCK_IO_ERROR).Fail(SOFTLOCK_IO_ERROR);
}

std::vector<std::pair<std::string, std::string>> Seeds() {
    TAnswerBytes closeFailsOnce = TAnswerBytes().Found(Id).Ok().Fail(SOFTLOCK_IO_ERROR).Ok();
    TAnswerBytes everyCloseFails = TAnswerBytes().Found(Id).Ok();
    ClosesFail(ClosesFail(everyCloseFails).Found(Id).Ok().Read(Code).Read(Category));
    TAnswerBytes checkClosesFail = TAnswerBytes().Found(Id).Ok();
    SettingsReads(ClosesFail(checkClosesFail).Found(Id).Ok(), Complete());
    ClosesFail(checkClosesFail);
    return {
        {"view_no_lock", View + TAnswerBytes().Fail(SOFTLOCK_NOT_FOUND).Bytes},
        {"view_check_open_refused",
         View + TAnswerBytes().Found(Id).Fail(SOFTLOCK_ACCESS_REFUSED).Bytes},
        {"view_upgraded", ViewOf(Code, Category)},
        {"view_code_not_hex_category_gbk",
         ViewOf(Field("NOT-HEX-42$", CompanyFields::EnterpriseCode),
                Field("\xD6\xC6\xD4\xEC\xD2\xB5$", CompanyFields::EnterpriseCategory))},
        {"view_code_39_digits_category_controls",
         ViewOf(Field(std::string(39, '7') + "$", CompanyFields::EnterpriseCode),
                Field("A\n\x1b\x81$", CompanyFields::EnterpriseCategory))},
        {"view_fields_without_terminator", ViewOf(std::string(40, 'A'), std::string(10, 'B'))},
        {"view_fields_only_terminators", ViewOf(std::string(40, '$'), std::string(10, '$'))},
        {"view_high_bytes", ViewOf(std::string(40, '\xFF'), std::string(10, '\xFF'))},
        {"view_info_find_fails", View + Upgraded().Fail(SOFTLOCK_NOT_FOUND).Bytes},
        {"view_info_open_fails", View + Upgraded().Found(Id).Fail(SOFTLOCK_LOCK_REMOVED).Bytes},
        {"view_code_read_fails",
         View + Upgraded().Found(Id).Ok().Fail(SOFTLOCK_IO_ERROR).Ok().Bytes},
        {"view_category_read_fails",
         View + Upgraded().Found(Id).Ok().Read(Code).Fail(SOFTLOCK_IO_ERROR).Ok().Bytes},
        {"view_check_close_fails_once", View + Info(closeFailsOnce, Code, Category).Bytes},
        {"view_every_close_fails", View + everyCloseFails.Bytes},
        {"view_answers_run_out", View + Upgraded().Found(Id).Ok().Bytes},
        {"upgrade_old_lock", UpgradeOf(0)},
        {"upgrade_already_upgraded", Upgrade + UpgradedWithSettings(Complete()).Bytes},
        {"upgrade_other_server",
         Upgrade +
             UpgradedWithSettings(With(With(Complete(), 800, "192.0.2.7$"), 820, "443$")).Bytes},
        {"upgrade_only_service_path",
         UpgradeAnsweredNo + UpgradedWithSettings({{830, Complete().at(830)}}).Bytes},
        {"upgrade_service_path_near_miss",
         UpgradeAnsweredNo +
             UpgradedWithSettings(With(Complete(), 830, "CRMUpdateonline.asmxX$")).Bytes},
        {"upgrade_settings_unreadable",
         Upgrade + Upgraded().Found(Id).Ok().Fail(SOFTLOCK_IO_ERROR).Ok().Bytes},
        {"upgrade_unfinished_answered_no", UpgradeAnsweredNo + UpgradedWithSettings({}).Bytes},
        {"upgrade_unfinished_answered_yes", FinishedUpgrade(0)},
        {"upgrade_unfinished_write3_fails", FinishedUpgrade(3)},
        {"upgrade_unfinished_other_lock_plugged",
         Upgrade + UpgradedWithSettings({}).Found(Id + 1).Ok().Ok().Bytes},
        {"upgrade_unfinished_open_fails",
         Upgrade + UpgradedWithSettings({}).Found(Id).Fail(SOFTLOCK_LOCK_REMOVED).Bytes},
        {"upgrade_no_lock",
         Upgrade + TAnswerBytes().Fail(SOFTLOCK_NOT_FOUND).Fail(SOFTLOCK_NOT_FOUND).Bytes},
        {"upgrade_open_fails",
         Upgrade +
             TAnswerBytes().Fail(SOFTLOCK_NOT_FOUND).Found(Id).Fail(SOFTLOCK_ACCESS_REFUSED).Bytes},
        {"upgrade_step1_fails", UpgradeOf(1)},
        {"upgrade_step2_fails", UpgradeOf(2)},
        {"upgrade_step3_fails", UpgradeOf(3)},
        {"upgrade_last_write_fails", UpgradeOf(7)},
        {"upgrade_every_close_fails", Upgrade + checkClosesFail.Bytes},
    };
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " CORPUS_DIR\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    for (const auto& [name, bytes] : Seeds()) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        std::cout << name << ": " << bytes.size() << " bytes\n";
    }
    return 0;
}
