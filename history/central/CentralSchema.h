// The central database's schema as the administrator installs it: its own namespace owned by a
// role that cannot log in, the stations' group and the readers' role, the one function through
// which a station hands over its entries, forced row security, and the entries kept by month.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <vector>

// The namespace, and the roles the schema installs (cluster-wide, made once, never logging in).
inline constexpr const char* CentralNamespace = "upsoftdog";
inline constexpr const char* CentralOwnerRole = "upsoftdog_owner";
inline constexpr const char* CentralStationRole = "upsoftdog_station";
inline constexpr const char* CentralReaderRole = "upsoftdog_reader";

// The schema this program speaks: a station sends only to a central database of this version,
// and `central init` brings an older one up to it.
inline constexpr int CentralSchemaVersion = 2;

// One step of the schema, applied once in order: what the administrator makes first (the
// namespace), what the owner makes, then what the administrator brings over from the tables that
// stations used to make themselves in the public namespace.
struct TCentralStep {
    QStringList Before;
    QStringList AsOwner;
    QStringList After;
};

// The steps: the Nth makes version N.
const std::vector<TCentralStep>& CentralSteps();

// The roles, made when missing and kept unable to log in: run by the administrator.
QString CentralRolesStatement();

// The month partition of the entries that holds day, as its table's name and the statements
// that make it (nothing when it is there), moving in any of its rows that the default partition
// caught meanwhile.
QString CentralPartitionName(const QDate& day);
QStringList CentralPartitionStatements(const QDate& day);

// How many months ahead of the current one `central init` and `central maintain` make.
inline constexpr int CentralMonthsAhead = 3;

// The entry's columns as this version's hand-over takes them, in the order the station's file
// keeps them.
QStringList CentralEntryColumns();
