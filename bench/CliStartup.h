// The command line's start-up rows, run by the start-up benchmark after the window's.
#pragma once

// upsoftdog view --json on the demo lock, history off and on, against the Qt Core floors and the
// history's against a bare SQLite commit; runs in turns, medians of runs.
void MeasureCommandLine(int runs, int warmUps);
