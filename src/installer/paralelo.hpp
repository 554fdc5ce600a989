#pragma once
// Runs a numbered list of jobs with a bounded window: the comparison (8 checks), the reuse search
// (8 searches) and the download workers (6) all go through here.

#include <cstddef>
#include <functional>
#include <stop_token>

namespace brimharrow {

// Runs trabajo(i, parar) for i = 0 .. n-1 on at most `ventana` threads, starting jobs in index order,
// and returns once every started job has ended. After each job ends, `seguir()` is asked (on that
// job's thread); when it answers false no further job starts and the running ones are asked to stop
// through their token. A job that throws stops the starting of new jobs but not the running ones;
// the first exception is rethrown once all have ended. Returns false when it stopped early.
bool enParalelo(
    std::size_t n, std::size_t ventana, const std::function<void(std::size_t, std::stop_token)>& trabajo,
    const std::function<bool()>& seguir = [] { return true; });

} // namespace brimharrow
