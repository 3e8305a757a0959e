// The administrator's commands on the central database, through libpq: the schema installed or
// brought up to date, the month partitions made ahead, stations' and readers' logins added,
// listed and disabled.
#pragma once

#include "CentralAdminRequest.h"

// Runs request on its database as the administrator (a superuser): every change in one
// transaction, nothing changed unless all of it was. Every call answers, none throws.
TCentralAdminReport RunCentralAdmin(const TCentralAdminRequest& request);

// Whether name may be a login that the central commands make: lower-case letters, digits and
// "_", starting with a letter, at most 63 bytes, and none of PostgreSQL's own (pg_..., public,
// none) nor the schema's roles.
bool IsCentralLoginName(const QString& name);
