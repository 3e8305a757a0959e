// The rules that turn a settings key's text into its value, one parser a key, for the reader's
// key table.
#pragma once

#include "DeploymentSettings.h"
#include "SettingsError.h"

#include <QString>

#include <cstdint>
#include <optional>

// One access word: decimal (at most five digits) or 0x-hexadecimal, 0 to 65535.
std::optional<std::uint16_t> ParseWord(const QString& text);

// Each parser answers false when the text breaks its key's rule; problem comes set to the key's
// problem kind and may be made more precise.
bool ParseLegacyWords(const QString& text, TDeploymentSettings& into, TSettingsProblem& problem);
bool ParseCurrentWords(const QString& text, TDeploymentSettings& into, TSettingsProblem& problem);
bool ParseUpgradeText(const QString& text, TDeploymentSettings& into, TSettingsProblem& problem);
bool ParseEnterpriseKey(const QString& text, TDeploymentSettings& into, TSettingsProblem& problem);
bool ParseServerAddress(const QString& text, TDeploymentSettings& into, TSettingsProblem& problem);
bool ParseDriverKind(const QString& text, TDeploymentSettings& into, TSettingsProblem& problem);
bool ParseDriverLibrary(const QString& text, TDeploymentSettings& into, TSettingsProblem& problem);
bool ParseDriverEntryPoint(const QString& text, TDeploymentSettings& into,
                           TSettingsProblem& problem);
bool ParseSkinActive(const QString& text, TDeploymentSettings& into, TSettingsProblem& problem);
bool ParseHistoryPath(const QString& text, TDeploymentSettings& into, TSettingsProblem& problem);
bool ParseHistoryActive(const QString& text, TDeploymentSettings& into, TSettingsProblem& problem);
bool ParseHistoryRequired(const QString& text, TDeploymentSettings& into,
                          TSettingsProblem& problem);
bool ParseHistoryDatabase(const QString& text, TDeploymentSettings& into,
                          TSettingsProblem& problem);
bool ParseHistoryPassword(const QString& text, TDeploymentSettings& into,
                          TSettingsProblem& problem);
bool ParseHistoryReaderDatabase(const QString& text, TDeploymentSettings& into,
                                TSettingsProblem& problem);
bool ParseHistoryReaderPassword(const QString& text, TDeploymentSettings& into,
                                TSettingsProblem& problem);
bool ParseHistorySslMode(const QString& text, TDeploymentSettings& into, TSettingsProblem& problem);
bool ParseHistorySslCert(const QString& text, TDeploymentSettings& into, TSettingsProblem& problem);
bool ParseHistorySslKey(const QString& text, TDeploymentSettings& into, TSettingsProblem& problem);
bool ParseHistoryConnectTimeout(const QString& text, TDeploymentSettings& into,
                                TSettingsProblem& problem);
bool ParseHistoryKey(const QString& text, TDeploymentSettings& into, TSettingsProblem& problem);
bool ParseHistoryUnsentDays(const QString& text, TDeploymentSettings& into,
                            TSettingsProblem& problem);
