// Keeps the deployment's secrets inside the process that reads them.
#pragma once

// Makes the process non-dumpable (no core dump, no ptrace or /proc/PID/mem by another process of
// the same user) and its core size zero; call before any secret is read. False when the system
// refused.
bool KeepSecretsInProcess();
