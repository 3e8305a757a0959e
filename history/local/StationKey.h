// The station's signing key beside its history file: made once on first use, loaded after.
#pragma once

#include "EntrySeal.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The station's key, its id and what others need to check its signatures.
struct TStationKey {
    entryseal::SealKey Key;
    QString StationId;
    // The public key as PEM (SubjectPublicKeyInfo), as the public key file holds it.
    QByteArray PublicPem;
    // SHA-256 over the public key's DER (SubjectPublicKeyInfo), lower-case hexadecimal.
    QString Fingerprint;
};

// The key, or the problem that kept it (naming the file, never its bytes).
struct TStationKeyResult {
    std::optional<TStationKey> Key;
    QString Problem;
};

// The files beside the history, in the history's folder.
inline constexpr const char* StationKeyFileName = "station-key.pem";
inline constexpr const char* StationPublicKeyFileName = "station-key.pub.pem";
inline constexpr const char* StationIdFileName = "station-id";

// Loads the station's key from the folder, making each of its files first if it is missing.
// Files made by another process at the same moment win; nothing present is ever overwritten.
TStationKeyResult OpenStationKey(const QString& dir);

// Loads the station's key from keyFile, a private key provisioned for the station (never made
// here), and its id from dir (made when missing); the public key is the private key's own.
TStationKeyResult OpenStationKey(const QString& dir, const QString& keyFile);

// The private key in file when it is there and whole (never made); nothing with problem.
std::optional<entryseal::SealKey> ReadPrivateKey(const QString& file, QString& problem);

// The fingerprint of an Ed25519 key: SHA-256 over its public key's DER, lower-case hex.
QString PublicKeyFingerprint(const entryseal::SealKey& key);
