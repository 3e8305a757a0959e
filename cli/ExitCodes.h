// upsoftdog's exit codes: the one table that the program returns, --help prints and the manual
// page documents. The numbers are stable: scripts depend on them.
#pragma once

#include <array>

namespace ExitCode {
inline constexpr int Done = 0;          // shown, upgraded, finished, or nothing to do
inline constexpr int StartupError = 1;  // settings, driver library, decoding, a required history,
                                        // a history, export or key that cannot be read
inline constexpr int Usage = 2;         // the command line or its orders file is wrong
inline constexpr int NoLock = 3;        // no lock, the wrong kind, not the lock --lock names,
                                        // or not a lock as the orders list it (number, fields)
inline constexpr int OpenFailed = 4;    // the lock did not open
inline constexpr int ReadFailed = 5;    // the lock could not be read
inline constexpr int UpgradeFailed = 6; // the upgrade stopped at a step (named in its line)
inline constexpr int Unfinished = 7;    // an interrupted upgrade was left unfinished
inline constexpr int Mismatch = 8;      // the read-back after the upgrade differs
inline constexpr int OutputFailed = 9;  // standard output could not be written
// history verify: not proven, a chain broke or could not be checked (no key), or its report could
// not be written. The same number as OutputFailed: for verify both say the report cannot be
// trusted, and scripts of the other commands keep their meaning of 9.
inline constexpr int ChainBroken = 9;
// history reconcile: a lock the orders list is not done (it failed, was interrupted, or has no
// press in the history).
inline constexpr int NotAllDone = 10;
inline constexpr int Stopped = 130; // stopped by Ctrl-C, SIGTERM or SIGHUP
} // namespace ExitCode

// One row of the table as --help shows it, in each language (UTF-8).
struct TExitCodeRow {
    int Code;
    const char* Chinese;
    const char* English;
};

inline constexpr std::array<TExitCodeRow, 13> ExitCodeTable{{
    {ExitCode::Done, "完成（已显示、已升级、已补写，或不需要升级）",
     "done: shown, upgraded, finished, or nothing to do"},
    {ExitCode::StartupError,
     "部署设置、锁驱动库或解码不可用；必需的历史记录无法写入；历史记录、导出文件或公钥无法读取，"
     "history --sync 有记录未能送出，或没有读者帐户；回执无法写入；central：数据库连不上、拒绝"
     "或结构不符",
     "the settings, the lock driver library or the decoding cannot be used; a required history "
     "cannot be written; the history, an export or a key cannot be read, history --sync left "
     "records unsent, or there is no reader's login; the receipt cannot be written; central: the "
     "database cannot be reached, refuses, or its schema does not fit"},
    {ExitCode::Usage, "命令行有误，或工作单文件有误",
     "the command line is wrong, or its orders file"},
    {ExitCode::NoLock,
     "没有数字安全锁、锁的种类不对、不是 --lock 指定的锁，"
     "或不是工作单列出的锁（或企业类别、编码与工作单不符）",
     "no lock, the wrong kind, not the lock --lock names, or not a lock as the orders list it "
     "(its number, category or code)"},
    {ExitCode::OpenFailed, "打开数字安全锁失败", "the lock did not open"},
    {ExitCode::ReadFailed, "数字安全锁信息读取失败", "the lock could not be read"},
    {ExitCode::UpgradeFailed, "升级在某一步失败（见输出中的步骤）",
     "the upgrade stopped at a step (named in its line)"},
    {ExitCode::Unfinished, "中断的升级没有补写", "an interrupted upgrade was left unfinished"},
    {ExitCode::Mismatch, "升级后回读校验不一致", "the read-back after the upgrade differs"},
    {ExitCode::OutputFailed, "标准输出无法写入（磁盘已满、输出已关闭或管道的读端已退出）",
     "standard output could not be written (a full disk, a closed output, or a pipe whose "
     "reader has gone)"},
    {ExitCode::ChainBroken,
     "history verify：历史记录的签名链有断裂，没有可用于检查的公钥，或没有可检查的条目",
     "history verify: a signed chain broke, there is no key to check it with, or no entry to "
     "check"},
    {ExitCode::NotAllDone, "history reconcile：订单文件中有锁未完成（失败、中断或缺失）",
     "history reconcile: a lock of the orders file is not done (failed, interrupted or "
     "missing)"},
    {ExitCode::Stopped, "被 Ctrl-C、SIGTERM 或 SIGHUP 停止",
     "stopped by Ctrl-C, SIGTERM or SIGHUP"},
}};
